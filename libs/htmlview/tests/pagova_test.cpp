// libPagova.so as a host loads it, on WebKitGTK under the test's X display:
// its exports, navigations from a loopback server reaching the host's window,
// script, history, destruction from the host's procedure, and printing read
// back with poppler.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "host/registry_store.h"
#include "host/spooler.h"
#include "host/tests/oracle_text.h"
#include "host/window.h"
#include "libs/htmlview/tests/fixtures.h"
#include "libs/htmlview/tests/loopback_server.h"

namespace {

namespace fs = std::filesystem;

// Long enough for a first page on a loaded machine (the browser's processes
// start then).
constexpr u32 kPatienceMs = 30000;

// The exports the tests call, each filled by bind in SetUp.
struct Exports {
  int (*create)(int, int, int, int, unsigned);
  void (*destroy)();
  void (*open)(const char*);
  void (*show)();
  void (*print)(int, int);
  void (*scroll_vertical)(int);
  void (*exec_script)(const char*, const char*);
  void (*back)();
  void (*forward)();
  int (*can_forward)();
  int (*can_back)();
};

template <typename F>
void bind(void* lib, const char* name, F* out) {
  *out = reinterpret_cast<F>(dlsym(lib, name));
  // A fatal assertion here ends only bind, not SetUp, which goes on to the next name.
  ASSERT_NE(*out, nullptr) << name;
}

const char* kPage = "<html><head><title>Page</title></head><body>page</body></html>";
// Tells the host it is loaded by a navigation to its own "#loaded".
const char* kRed =
    "<html><head><title>Red</title><style>html,body{background:#ff0000;height:100%}</style>"
    "</head><body onload=\"location.hash='loaded'\">x</body></html>";

// "/redirect" answers 302 to "/page", and "/frame" loads "/inner" in an iframe, so one open yields
// two navigations.
std::map<std::string, LoopbackServer::Answer> site() {
  return {
      {"/redirect", {"302 Found", "Location: /page\r\n", "text/plain", ""}},
      {"/page", {"200 OK", "", "text/html", kPage}},
      {"/frame",
       {"200 OK", "", "text/html", "<html><body><iframe src=\"/inner\"></iframe></body></html>"}},
      {"/inner", {"200 OK", "", "text/html", "<html><body>inner</body></html>"}},
      {"/red", {"200 OK", "", "text/html", kRed}},
  };
}

class Pagova : public ::testing::Test {
 protected:
  // The store file is set before the library is loaded, and the host window is made after the
  // lookups, since make_host_window clears the record.
  void SetUp() override {
    host_window_reset();
    host_spool_reset();
    store_ = use_temp_store();
    lib_ = dlopen(PAGOVA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
    bind(lib_, "HTMLCreerCtrl", &x_.create);
    bind(lib_, "HTMLDetruireCtrl", &x_.destroy);
    bind(lib_, "HTMLOuvrirFichier", &x_.open);
    bind(lib_, "HTMLAfficherCtrl", &x_.show);
    bind(lib_, "HTMLImprimerCtrl", &x_.print);
    bind(lib_, "HTMLScrollVertical", &x_.scroll_vertical);
    bind(lib_, "HTMLExecScript", &x_.exec_script);
    bind(lib_, "HTMLPagePrecedente", &x_.back);
    bind(lib_, "HTMLPageSuivante", &x_.forward);
    bind(lib_, "HTMLExistePageSuivante", &x_.can_forward);
    bind(lib_, "HTMLExistePagePrecedente", &x_.can_back);
    host_ = make_host_window();
    // Without an X display the engine cannot start: the test fails.
    ASSERT_NE(x_.create(0, 0, 400, 300, host_), 0) << "no X display?";
  }
  void TearDown() override {
    // destroy is called only if it was bound, and before dlclose.
    if (x_.destroy) x_.destroy();
    if (lib_) dlclose(lib_);
    host_registry_set_file(nullptr);
    std::remove(store_.c_str());
    host_window_reset();
  }
  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const auto& url : host_record().urls) out.push_back(url.text);
    return out;
  }
  // Runs the host's message loop until done() holds or kPatienceMs passed.
  bool pump_until(const std::function<bool()>& done) {
    u32 start = host_tick_count();
    while (!done()) {
      if (host_tick_count() - start > kPatienceMs) return false;
      HostMsg msg{};
      if (host_get_message(&msg) != kHostGetMessage) return false;
      host_dispatch_message(&msg);
    }
    return true;
  }
  fs::path temp_file(const std::string& name, const std::string& text) {
    // The process id keeps concurrent runs apart; the destructor removes every file made here.
    fs::path path = fs::temp_directory_path() / ("pagova_" + std::to_string(getpid()) + "_" + name);
    std::ofstream(path, std::ios::binary) << text;
    files_.push_back(path);
    return path;
  }
  ~Pagova() override {
    for (const fs::path& path : files_) fs::remove(path);
  }

  void* lib_ = nullptr;
  Exports x_{};
  u32 host_ = 0;
  std::string store_;
  std::vector<fs::path> files_;
};

// The colour at the middle of a job's first page: 'r' red, 'w' white, '?'.
char middle_colour(const std::string& pdf) {
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
  if (!doc || doc->pages() < 1) return '?';
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  poppler::page_renderer renderer;
  // At 36 dpi one pixel covers two points, so an A4 page is about 297 by 421 pixels.
  poppler::image image = renderer.render_page(page.get(), 36, 36);
  const auto* row = reinterpret_cast<const unsigned char*>(image.const_data()) +
                    static_cast<size_t>(image.bytes_per_row()) * (image.height() / 2);
  const unsigned char* px = row + 4 * (image.width() / 2);  // B, G, R, A
  if (px[2] > 200 && px[1] < 60 && px[0] < 60) return 'r';
  if (px[2] > 200 && px[1] > 200 && px[0] > 200) return 'w';
  return '?';
}

TEST_F(Pagova, ExportsExactlyTheSixteenNames) {
  // The sorted dynamic symbol names must match the sixteen exactly, so any further exported symbol
  // fails the test.
  std::string names = command_output("nm -D --defined-only " + std::string(PAGOVA_LIBRARY) +
                                     " | awk '{print $3}' | sort");
  EXPECT_EQ(names,
            "HTMLAfficherCtrl\nHTMLCacherCtrl\nHTMLCreerCtrl\nHTMLDetruireCtrl\nHTMLExecScript\n"
            "HTMLExistePagePrecedente\nHTMLExistePageSuivante\nHTMLImprimerCtrl\n"
            "HTMLInitBaseRegistrePDF\nHTMLOuvrirFichier\nHTMLPagePrecedente\nHTMLPageSuivante\n"
            "HTMLRefresh\nHTMLRestaurerFocus\nHTMLScrollHorizontal\nHTMLScrollVertical\n");
}

TEST_F(Pagova, RedirectsAndFramesReachTheHostBeforeTheyLoad) {
  LoopbackServer server(site());
  x_.open(server.url("/redirect").c_str());
  // Both the URL opened and its redirect target reach the host, in that order, each with dwData 1,
  // a cbData equal to the text length, and a trailing zero.
  ASSERT_TRUE(pump_until([&] { return urls().size() >= 2; }));
  EXPECT_EQ(urls()[0], server.url("/redirect"));
  EXPECT_EQ(urls()[1], server.url("/page"));
  for (const auto& url : host_record().urls) {
    EXPECT_EQ(url.dw_data, 1u);
    EXPECT_EQ(url.cb_data, url.text.size());
    EXPECT_TRUE(url.terminated);
  }
  host_record().urls.clear();
  x_.open(server.url("/frame").c_str());
  ASSERT_TRUE(pump_until([&] { return urls().size() >= 2; }));
  EXPECT_EQ(urls()[0], server.url("/frame"));
  EXPECT_EQ(urls()[1], server.url("/inner"));
}

TEST_F(Pagova, ScriptAndScrollingAreSeenThroughTheNavigationsTheyMake) {
  fs::path page = temp_file(
      "tall.html",
      "<html><body style=\"height:5000px\" onload=\"location.hash='loaded'\">tall</body></html>");
  x_.open(page.c_str());
  // open returns only once the host was told, so urls() is not empty when back() is first called.
  ASSERT_TRUE(pump_until([&] { return urls().back().ends_with("#loaded"); }));
  x_.scroll_vertical(300);
  // The VBScript call must do nothing: had it run, the first "about:blank#" URL seen would be
  // "about:blank#vb300", not the JavaScript one carrying scrollY.
  x_.exec_script("location.href = 'about:blank#vb' + window.scrollY;", "VBScript");
  x_.exec_script("location.href = 'about:blank#' + window.scrollY;", "JavaScript");
  ASSERT_TRUE(pump_until([&] { return urls().back().rfind("about:blank#", 0) == 0; }));
  EXPECT_EQ(urls().back(), "about:blank#300");
}

TEST_F(Pagova, HistoryFlagsFollowTheBrowser) {
  LoopbackServer server(site());
  EXPECT_EQ(x_.can_back(), 0);
  x_.open(server.url("/page").c_str());
  x_.open(server.url("/inner").c_str());
  ASSERT_TRUE(pump_until([&] { return x_.can_back() == 1; }));
  EXPECT_EQ(x_.can_forward(), 0);
  size_t told = urls().size();
  // With nothing ahead in history, going forward must send the host no navigation.
  x_.forward();  // nothing to go forward to
  EXPECT_EQ(urls().size(), told);
  x_.back();
  ASSERT_TRUE(pump_until([&] { return x_.can_forward() == 1; }));
  EXPECT_EQ(urls().back(), server.url("/page"));
  EXPECT_EQ(x_.can_back(), 0);
  x_.forward();
  ASSERT_TRUE(pump_until([&] { return x_.can_forward() == 0; }));
  EXPECT_EQ(x_.can_back(), 1);
}

TEST_F(Pagova, TheHostMayDestroyTheViewOrQuitFromItsProcedure) {
  LoopbackServer server(site());
  // The view is destroyed from inside the host's copy-data procedure while open is still waiting.
  host_record().on_url = [&] { x_.destroy(); };
  x_.open(server.url("/redirect").c_str());
  // Only the first URL was reported, history is cleared and only the host window is left, so both
  // of the view's windows are gone.
  EXPECT_EQ(urls().size(), 1u);
  EXPECT_EQ(x_.can_back(), 0);
  EXPECT_EQ(host_window_count(), 1u);
  ASSERT_NE(x_.create(0, 0, 400, 300, host_), 0);
  // A quit posted inside the procedure must reach the host's own loop with its exit code, here 3.
  host_record().on_url = [] { host_post_quit_message(3); };
  x_.open(server.url("/page").c_str());
  HostMsg msg{};
  ASSERT_EQ(host_get_message(&msg), kHostGetQuit);
  EXPECT_EQ(msg.wparam, 3u);
}

TEST_F(Pagova, BackgroundsArePrintedOnlyWhenAsked) {
  LoopbackServer server(site());
  x_.open(server.url("/red").c_str());
  ASSERT_TRUE(pump_until([&] { return urls().back() == server.url("/red#loaded"); }));
  // The first print sets Print_Background to "yes" and puts the old setting's "no" back
  // afterwards, so the second, with backgrounds off, reads "no" and prints white where the first
  // printed red.
  x_.print(1, 1);
  x_.print(1, 0);
  const std::vector<HostPrintJob>& jobs = host_spool_all_jobs();
  ASSERT_EQ(jobs.size(), 2u);
  // The page's title, or its URL while the browser has not taken the title.
  EXPECT_TRUE(jobs[0].document == "Red" || jobs[0].document.starts_with(server.url("/red")))
      << jobs[0].document;
  EXPECT_EQ(middle_colour(jobs[0].data), 'r');
  EXPECT_EQ(middle_colour(jobs[1].data), 'w');
}

TEST_F(Pagova, APdfDocumentIsPrintedFromItsOwnPages) {
  fs::path pdf = temp_file("two.pdf", make_pdf(2));
  // A ".pdf" open does not wait for the load, so printing has to wait for it; the job must carry
  // the document's own two pages rather than a print of the viewer.
  x_.open(pdf.c_str());
  x_.print(0, 0);
  const std::vector<HostPrintJob>& jobs = host_spool_all_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(
      jobs[0].data.data(), static_cast<int>(jobs[0].data.size())));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->pages(), 2);
}

}  // namespace
