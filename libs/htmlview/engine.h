// The browser engine under the HTML view: what the view asks of it and what
// it tells the view. The library runs it on WebKitGTK; tests script one.
#pragma once
#include <memory>
#include <string>

// Ready states of the document, as the view waits on them.
inline constexpr int kReadyLoading = 1;
inline constexpr int kReadyComplete = 4;

// History commands of the command-state events.
inline constexpr int kCommandForward = 1;
inline constexpr int kCommandBack = 2;

// States of a print or of a document fetch the engine carries out.
enum class EngineTask { kIdle, kRunning, kDone, kFailed };

// What the engine tells its view, on the thread that runs it.
class EngineSink {
 public:
  virtual ~EngineSink() = default;
  // A navigation (a load, a link, script, history, a redirect, a frame) is
  // about to happen to url; called inside the engine's policy decision.
  virtual void before_navigate(const std::string& url) = 0;
  // A command became possible (enabled) or not: kCommandBack, kCommandForward
  // or another command number.
  virtual void command_state(int command, bool enabled) = 0;
};

class HtmlEngine {
 public:
  virtual ~HtmlEngine() = default;
  // Makes the engine's view, width by height pixels, offscreen, telling sink
  // of its events. false when it cannot be made (no display).
  virtual bool create(EngineSink* sink, int width, int height) = 0;
  // Starts loading an absolute URI.
  virtual void navigate(const std::string& uri) = 0;
  virtual void go_back() = 0;
  virtual void go_forward() = 0;
  virtual void refresh() = 0;
  // kReadyLoading while a load is under way, else kReadyComplete.
  virtual int ready_state() const = 0;
  // Runs JavaScript in the page; its result is discarded.
  virtual void run_script(const std::string& code) = 0;
  // true when the page shown is an HTML document (not PDF, not nothing).
  virtual bool shows_html() const = 0;
  // true when the page shown is a PDF document.
  virtual bool shows_pdf() const = 0;
  // The page's title ("" when none) and its URI.
  virtual std::string title() const = 0;
  virtual std::string uri() const = 0;
  // Starts printing the page to a PDF file at pdf_path (host form), with or
  // without background colours and images; false when it cannot start.
  virtual bool start_print(const std::string& pdf_path, bool backgrounds) = 0;
  virtual EngineTask print_state() const = 0;
  // Starts fetching the bytes of the document shown; false when it cannot
  // start. document_bytes gives them once the state is kDone.
  virtual bool start_fetch() = 0;
  virtual EngineTask fetch_state() const = 0;
  virtual const std::string& document_bytes() const = 0;
  // Runs what is pending in the engine's loop without blocking; true when
  // something ran.
  virtual bool iterate() = 0;
};

// Makes a new engine (nullptr when none can be made).
using EngineFactory = std::unique_ptr<HtmlEngine> (*)();
