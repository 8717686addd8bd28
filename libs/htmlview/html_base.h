// The HTML view: two hidden child windows under the host's window (the view's
// own, control ID 1001, holding the browser's, control ID 1000), a browser
// engine, and the messages it sends the host's window.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/arena.h"
#include "libs/htmlview/engine.h"

inline constexpr u32 kHostWindowId = 1001;
inline constexpr u32 kControlWindowId = 1000;
// dwData of the kMsgCopyData record carrying a navigation's URL.
inline constexpr uintptr_t kCopyDataUrl = 1;
// The URL text sent to the host: at most this many bytes, then a zero.
inline constexpr size_t kUrlBytes = 254;
// Messages a wait dispatches for the host at most (its own timer not
// counted), and the longest it lasts on the host clock.
inline constexpr u32 kWaitMessages = 100;
inline constexpr u32 kWaitLimitMs = 10000;

// The command of the last command-state change, shared by every view.
extern int s_lastCommand;

struct CHTMLBase final : EngineSink {
  std::unique_ptr<HtmlEngine> m_pBrowser;
  std::string m_strURL;
  int m_bBack = 0;
  int m_bForward = 0;
  u32 m_hWndNotify = 0;
  bool m_bRestoreFocus = false;
  u32 m_hWnd = 0;     // the view's window
  u32 m_hWndCtl = 0;  // the browser's window
  // Navigations reported to the host so far.
  uint64_t m_reported = 0;
  // Being destroyed: its waits stop and it reports nothing more.
  bool m_closing = false;

  ~CHTMLBase() override;
  // Makes both windows (hidden) in the parent at x, y, cx by cy, and the
  // engine from factory. false when a window or the engine cannot be made.
  bool Creer(int x, int y, int cx, int cy, u32 parent, EngineFactory factory);
  // Stores pathOrUrl, loads it, returns once the host was told of the
  // navigation, then waits for the load (not for a PDF document).
  void OuvrirFichier(const char* pathOrUrl);
  void Afficher();
  void Cacher();
  void ScrollVertical(int pixels);
  void ScrollHorizontal(int pixels);
  // Runs JavaScript ("JavaScript", "JScript" or an empty language) in an
  // HTML page; any other language does nothing.
  void ExecScript(const char* code, const char* language);
  void Refresh();
  void PagePrecedente();
  void PageSuivante();
  // Prints the page as a PDF job on the default printer of the spooler.
  void Imprimer(int waitForSpooler, int printBackgrounds);
  void InitBaseRegistrePDF();

  void before_navigate(const std::string& url) override;
  void command_state(int command, bool enabled) override;

  // Runs the engine and dispatches host messages while keep_waiting holds,
  // for at most `messages` host messages and kWaitLimitMs. Ends at once on
  // the quit request (posted again for the host), when the view is closing,
  // and when stop_timer (a windowless timer) fires (that message is not
  // dispatched). true when keep_waiting no longer holds or the stop timer
  // fired.
  bool Wait(u32 messages, const std::function<bool()>& keep_waiting, u32 stop_timer = 0);
  // Takes at most n pending messages (of one window, or 0: of the thread),
  // translating and dispatching each; a quit request stops it, posted again.
  void PumpMessages(u32 window, u32 n);
  void WaitDocumentComplete();
};

// The windowless timer that runs the engine's loop while a view exists, and
// the procedure it calls (set by the one who keeps the view).
inline constexpr u32 kPumpPeriodMs = 10;
u32 html_pump_timer();
void html_set_pump_timer(u32 id);
