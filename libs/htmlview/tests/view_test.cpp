// The HTML view on the scripted engine, under a virtual clock: windows,
// notifications, waits and their limits, history, script, destruction from
// the host's procedures, and printing to the host's spooler.
#include "libs/htmlview/view.h"

#include <gtest/gtest.h>
#include <poppler-document.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>

#include "host/clock.h"
#include "host/debug_sink.h"
#include "host/files.h"
#include "host/registry_store.h"
#include "host/spooler.h"
#include "host/window.h"
#include "libs/htmlview/html_base.h"
#include "libs/htmlview/target.h"
#include "libs/htmlview/tests/fixtures.h"
#include "libs/htmlview/tests/scripted_engine.h"
#include "libs/htmlview/webkit_engine.h"

namespace {

// The key under which the view keeps its Print_Background setting, read by setting() and cleared
// by the print test.
constexpr const char* kMainKey = "Software\\Microsoft\\Internet Explorer\\Main";

// Each test starts with fresh host windows, spooler, debug output, engine script and registry
// store. The virtual clock is shared by the host and the engine, and the view's engine factory is
// the scripted one.
class HtmlView : public ::testing::Test {
 protected:
  void SetUp() override {
    host_window_reset();
    host_spool_reset();
    host_debug_sink_clear();
    reset_engine_script();
    host_set_clock(&clock_);
    // The engine advances the clock the host reads. Each run of the engine's loop therefore moves
    // host_tick_count by step_ms, and waits are measured in those steps.
    engine_script().clock = &clock_;
    store_ = use_temp_store();
    view_set_engine_factory(make_scripted_engine);
    host_ = make_host_window();
  }
  void TearDown() override {
    // Destroys any view a test left behind, so the next test starts with no view.
    view_destroy();
    host_set_clock(nullptr);
    host_registry_set_file(nullptr);
    std::remove(store_.c_str());
    host_window_reset();
    // The last command seen is global, so it is cleared to keep one test's commands from affecting
    // the next test's focus restores.
    s_lastCommand = 0;
  }
  // Makes the view at (10, 20), 300 by 200, under the host window.
  void create() { ASSERT_EQ(view_create(10, 20, 300, 200, host_), 1); }
  // The texts of the URLs the host's recorder received, in the order they came.
  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const auto& url : host_record().urls) out.push_back(url.text);
    return out;
  }
  // The virtual milliseconds a call took.
  u32 elapsed(const std::function<void()>& call) {
    u32 start = host_tick_count();
    call();
    return host_tick_count() - start;
  }
  std::string setting() {
    std::vector<HostRegValue> values;
    if (!host_registry_read_key(kMainKey, &values)) return "<none>";
    for (const HostRegValue& v : values) {
      if (v.name == "Print_Background") return reinterpret_cast<const char*>(v.data.data());
    }
    return "<none>";
  }

  HostVirtualClock clock_{0, 0, 1000};
  std::string store_;
  u32 host_ = 0;
};

// The outer window sits at the given position in the host, and the inner control fills it from (0,
// 0). Both start hidden. Showing focuses the outer window, and destroying leaves only the host
// window and no engine.
TEST_F(HtmlView, WindowsAreHiddenChildrenOfTheHostWithTheirIdsAndRectangles) {
  create();
  CHTMLBase* view = view_current();
  EXPECT_EQ(host_window_parent(view->m_hWnd), host_);
  EXPECT_EQ(host_window_parent(view->m_hWndCtl), view->m_hWnd);
  EXPECT_EQ(host_window_control_id(view->m_hWnd), 1001u);
  EXPECT_EQ(host_window_control_id(view->m_hWndCtl), 1000u);
  HostRect outer = host_window_rect(view->m_hWnd);
  HostRect inner = host_window_rect(view->m_hWndCtl);
  // The right and bottom edges are x + cx and y + cy: 10 + 300 = 310 and 20 + 200 = 220.
  EXPECT_EQ((std::vector<i32>{outer.left, outer.top, outer.right, outer.bottom}),
            (std::vector<i32>{10, 20, 310, 220}));
  EXPECT_EQ((std::vector<i32>{inner.left, inner.top, inner.right, inner.bottom}),
            (std::vector<i32>{0, 0, 300, 200}));
  EXPECT_EQ(host_window_title(view->m_hWndCtl), "CHTMLCtl");
  EXPECT_FALSE(host_window_visible(view->m_hWnd));
  EXPECT_FALSE(host_window_visible(view->m_hWndCtl));
  view_show();
  EXPECT_TRUE(host_window_visible(view->m_hWnd));
  EXPECT_TRUE(host_window_visible(view->m_hWndCtl));
  EXPECT_EQ(host_get_focus(), view->m_hWnd);
  view_hide();
  EXPECT_FALSE(host_window_visible(view->m_hWnd));
  EXPECT_FALSE(host_window_visible(view->m_hWndCtl));
  view_destroy();
  EXPECT_EQ(view_current(), nullptr);
  EXPECT_EQ(host_window_count(), 1u);
  EXPECT_EQ(engine_script().engines, 0);
}

// An unknown parent fails, and so does an engine that cannot be created. Both leave no view, no
// extra windows and no live engine.
TEST_F(HtmlView, FailedCreationLeavesNothing) {
  EXPECT_EQ(view_create(0, 0, 10, 10, host_ + 4000), 0);  // unknown parent
  engine_script().fail_create = true;                     // no display
  EXPECT_EQ(view_create(0, 0, 10, 10, host_), 0);
  EXPECT_EQ(view_current(), nullptr);
  EXPECT_EQ(host_window_count(), 1u);
  EXPECT_EQ(engine_script().engines, 0);
}

// Runs the WebKit engine with no display variables set, so GTK cannot start and the view is not
// made.
TEST_F(HtmlView, WithoutADisplayTheBrowserDoesNotStart) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  view_set_engine_factory(make_webkit_engine);
  EXPECT_EQ(view_create(0, 0, 10, 10, host_), 0);
  EXPECT_EQ(view_current(), nullptr);
  EXPECT_EQ(host_window_count(), 1u);
}

// Every export called with no view does nothing: no load, no print job and no registry setting.
TEST_F(HtmlView, WithoutAViewEveryCallIsHarmless) {
  view_open("about:blank");
  view_show();
  view_hide();
  view_print(1, 1);
  view_scroll_vertical(5);
  view_scroll_horizontal(5);
  view_init_pdf_presets();
  view_exec_script("x", "");
  view_refresh();
  view_back();
  view_forward();
  view_restore_focus(1);
  EXPECT_EQ(view_can_back(), 0);
  EXPECT_EQ(view_can_forward(), 0);
  EXPECT_TRUE(engine_script().loads.empty());
  EXPECT_TRUE(host_spool_all_jobs().empty());
  EXPECT_EQ(setting(), "<none>");
}

// Both the navigation's own target and the follow-ups the engine reports reach the host, in order.
// Each carries dw_data 1, a byte count equal to the text's size, and a terminating NUL.
TEST_F(HtmlView, EachNavigationReachesTheHostFirstWithItsUrl) {
  create();
  engine_script().follow_ups = {"http://127.0.0.1/page", "http://127.0.0.1/frame"};
  view_open("http://127.0.0.1/redirect");
  ASSERT_EQ(urls(), (std::vector<std::string>{"http://127.0.0.1/redirect", "http://127.0.0.1/page",
                                              "http://127.0.0.1/frame"}));
  for (const auto& url : host_record().urls) {
    EXPECT_EQ(url.dw_data, 1u);
    EXPECT_EQ(url.cb_data, url.text.size());
    EXPECT_TRUE(url.terminated);
  }
}

// The URL is 17 bytes of prefix plus 283 letters, 300 bytes in all, and the host receives its
// first 254.
TEST_F(HtmlView, LongUrlsAreCutTo254Bytes) {
  create();
  std::string url = "http://127.0.0.1/" + std::string(300 - 17, 'a');
  view_open(url.c_str());
  ASSERT_EQ(host_record().urls.size(), 1u);
  EXPECT_EQ(host_record().urls[0].cb_data, 254u);
  EXPECT_EQ(host_record().urls[0].text, url.substr(0, 254));
  EXPECT_TRUE(host_record().urls[0].terminated);
}

// With the host's procedure removed, the send fails. The view then writes this exact line to the
// debugger and still starts the load.
TEST_F(HtmlView, AFailedSendIsWrittenToTheDebugger) {
  create();
  host_set_window_wide_proc(host_, nullptr);  // the host cannot take addresses
  view_open("about:blank");
  EXPECT_EQ(engine_script().loads.size(), 1u);  // carried out all the same
  EXPECT_EQ(host_debug_sink_text(),
            "CHTMLBase::OnBeforeNavigate2, The operation completed successfully.\r\n");
}

// A Windows path loses its drive letter and turns its backslashes into slashes. A, #, ? and % are
// percent-encoded, and a space becomes %20. Web, about: and file: URIs pass unchanged, with case
// kept. javascript:, data: and the empty string are refused.
TEST_F(HtmlView, PathsBecomeEncodedFileUrisAndOtherSchemesAreRefused) {
  struct Case {
    const char* target;
    const char* uri;  // nullptr: refused
  } cases[] = {
      {"C:\\docs\\a#b?c%d.html", "file:///docs/a%23b%3Fc%25d.html"},
      {"/srv/x y.htm", "file:///srv/x%20y.htm"},
      {"about:blank", "about:blank"},
      {"HTTP://host/p?q#f", "HTTP://host/p?q#f"},
      {"https://host/", "https://host/"},
      {"file:///a/b.html", "file:///a/b.html"},
      {"javascript:alert(1)", nullptr},
      {"data:text/html,x", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::string uri;
    bool ok = target_uri(c.target, &uri);
    EXPECT_EQ(ok, c.uri != nullptr) << c.target;
    if (c.uri) {
      EXPECT_EQ(uri, c.uri) << c.target;
    }
  }
  // A relative path is joined to the current directory.
  char cwd[4096];
  ASSERT_TRUE(host_current_directory(cwd, sizeof cwd));
  std::string uri;
  ASSERT_TRUE(target_uri("sub\\page.html", &uri));
  EXPECT_EQ(uri, "file://" + std::string(cwd) + "/sub/page.html");
  create();
  // A refused target is never loaded, and the view logs a line containing "refused".
  view_open("javascript:alert(1)");
  EXPECT_TRUE(engine_script().loads.empty());
  EXPECT_NE(host_debug_sink_text().find("refused"), std::string::npos);
}

// Only the extension of the last path segment counts, before any ? or #, in any case. For example,
// "/x.pdf/dir" is not a PDF because its last dot comes before its last slash.
TEST_F(HtmlView, PdfIsKnownByThePathsExtension) {
  struct Case {
    const char* target;
    bool pdf;
  } cases[] = {
      {"C:\\a\\B.PDF", true},          {"http://h/a.pdf?p=2", true}, {"http://h/getpdf", false},
      {"http://h/a.pdf#page=3", true}, {"/x/notpdf", false},         {"/x.pdf/dir", false},
      {"about:blank", false},
  };
  for (const Case& c : cases) EXPECT_EQ(target_is_pdf(c.target), c.pdf) << c.target;
}

TEST_F(HtmlView, WaitsEndAtTheLoadAtTheirLimitOrAfterTenSeconds) {
  create();
  // about:blank takes the two runs of the loop (decide, then load), well under 100 ms.
  u32 loaded = elapsed([] { view_open("about:blank"); });
  EXPECT_LT(loaded, 100u);
  EXPECT_EQ(engine_script().history.size(), 1u);
  engine_script().never_loads = true;
  // A load that never completes holds the wait until its 10-second limit, by less than 100 ms
  // more.
  u32 never = elapsed([] { view_open("http://127.0.0.1/never"); });
  EXPECT_GE(never, 10000u);
  EXPECT_LT(never, 10100u);
  // A PDF: back once the host was told, without waiting for the load.
  u32 pdf = elapsed([] { view_open("http://127.0.0.1/doc.PDF?x=1"); });
  EXPECT_LT(pdf, 100u);
  EXPECT_EQ(urls().back(), "http://127.0.0.1/doc.PDF?x=1");
}

// Moves are guarded by the flags the engine reports. Forward with nothing ahead, or back at the
// first page, starts no load, and refresh reloads the shown page.
TEST_F(HtmlView, HistoryFlagsFollowTheEngineAndGuardTheMoves) {
  create();
  view_forward();  // no forward history: nothing asked of the engine
  EXPECT_TRUE(engine_script().loads.empty());
  view_open("http://127.0.0.1/1");
  EXPECT_EQ(view_can_back(), 0);
  view_open("http://127.0.0.1/2");
  EXPECT_EQ(view_can_back(), 1);
  EXPECT_EQ(view_can_forward(), 0);
  view_back();
  EXPECT_EQ(engine_script().loads.back(), "http://127.0.0.1/1");
  EXPECT_EQ(view_can_back(), 0);
  EXPECT_EQ(view_can_forward(), 1);
  size_t before = engine_script().loads.size();
  view_back();
  EXPECT_EQ(engine_script().loads.size(), before);
  view_forward();
  EXPECT_EQ(engine_script().loads.back(), "http://127.0.0.1/2");
  view_refresh();
  EXPECT_EQ(engine_script().loads.back(), "http://127.0.0.1/2");
}

// With restore on, the focus is restored each time the command differs from the last one. The
// commands 2, 2, 7, 1, 1, then the load's own 2 and 1, change five times (2, 7, 1, 2, 1) and end
// at 1. A value of 2 turns restoring off, since only 1 turns it on.
TEST_F(HtmlView, FocusIsRestoredOnceForEachChangeOfCommand) {
  create();
  view_restore_focus(1);
  engine_script().commands = {{2, true}, {2, true}, {7, false}, {1, true}, {1, false}};
  view_open("about:blank");  // then the load's own 2 and 1
  u32 own = view_current()->m_hWnd;
  EXPECT_EQ(host_record().focus_from, (std::vector<u32>{own, own, own, own, own}));
  EXPECT_EQ(s_lastCommand, 1);
  view_restore_focus(2);
  engine_script().commands = {{2, true}};
  view_open("about:blank");
  EXPECT_EQ(host_record().focus_from.size(), 5u);
}

// Commands 2 and 1 set both history flags, and command 5 changes neither. The wait runs the engine
// until the queued commands are taken.
TEST_F(HtmlView, OtherCommandsLeaveTheHistoryFlags) {
  create();
  engine_script().commands = {{2, true}, {1, true}, {5, false}};
  view_current()->Wait(10, [] { return !engine_script().commands.empty(); });
  EXPECT_EQ(view_can_back(), 1);
  EXPECT_EQ(view_can_forward(), 1);
}

// A quit posted from the host's procedure while the view waits ends the wait early. The quit is
// then found by the host's own message loop with its code 7.
TEST_F(HtmlView, AQuitTakenByAWaitReachesTheHost) {
  create();
  engine_script().never_loads = true;
  host_record().on_url = [] { host_post_quit_message(7); };
  u32 spent = elapsed([] { view_open("http://127.0.0.1/slow"); });
  EXPECT_LT(spent, 100u);
  HostMsg msg{};
  ASSERT_EQ(host_get_message(&msg), kHostGetQuit);
  EXPECT_EQ(msg.wparam, 7u);
}

// Destroying from inside the notification clears the view at once. The engine stays alive until
// view_open returns, and the follow-up navigation is never sent to the host.
TEST_F(HtmlView, DestroyingTheViewFromTheHostsProcedureWaitsForTheOutermostCall) {
  create();
  host_record().on_url = [] {
    view_destroy();
    EXPECT_EQ(view_current(), nullptr);
    EXPECT_EQ(engine_script().engines, 1);  // still in use by the wait
  };
  engine_script().follow_ups = {"http://127.0.0.1/after"};
  view_open("http://127.0.0.1/first");
  EXPECT_EQ(urls(), (std::vector<std::string>{"http://127.0.0.1/first"}));
  EXPECT_EQ(engine_script().engines, 0);
  EXPECT_EQ(host_window_count(), 1u);
}

// The second view replaces the first, leaving one engine. The four windows are the two hosts and
// the new view's outer and inner windows. Once its parent is destroyed, the next call drops the
// view.
TEST_F(HtmlView, ASecondViewReplacesTheFirstAndADestroyedParentDropsIt) {
  create();
  u32 other = host_create_window("TestHost", "other", 0, 0, 0, 10, 10, 0, 0, 0);
  ASSERT_EQ(view_create(0, 0, 50, 50, other), 1);
  EXPECT_EQ(engine_script().engines, 1);
  EXPECT_EQ(host_window_count(), 4u);
  view_open("about:blank");
  EXPECT_TRUE(host_record().urls.empty());  // the other window has no recorder
  host_destroy_window(other);
  EXPECT_EQ(view_can_back(), 0);
  EXPECT_EQ(view_current(), nullptr);
  EXPECT_EQ(engine_script().engines, 0);
  EXPECT_EQ(host_window_count(), 1u);
}

// Only the JavaScript languages, an empty language or a null language run, and only while an HTML
// page is shown. Scrolls become window.scrollBy calls with x first.
TEST_F(HtmlView, OnlyJavaScriptRunsAndOnlyInAnHtmlPage) {
  create();
  view_exec_script("a()", "");  // nothing shown yet
  view_open("about:blank");
  struct Case {
    const char* language;
    bool runs;
  } cases[] = {{"JavaScript", true}, {"jscript", true},   {"", true},
               {nullptr, true},      {"VBScript", false}, {"Perl", false}};
  for (const Case& c : cases) {
    engine_script().scripts.clear();
    view_exec_script("f()", c.language);
    EXPECT_EQ(engine_script().scripts.size(), c.runs ? 1u : 0u)
        << (c.language ? c.language : "null");
  }
  engine_script().scripts.clear();
  view_scroll_vertical(120);
  view_scroll_horizontal(-4);
  EXPECT_EQ(engine_script().scripts,
            (std::vector<std::string>{"window.scrollBy(0, 120);", "window.scrollBy(-4, 0);"}));
  engine_script().pdf = true;
  engine_script().scripts.clear();
  view_scroll_vertical(1);
  view_exec_script("f()", "");
  EXPECT_TRUE(engine_script().scripts.empty());
}

// Printing with backgrounds shows the engine backgrounds. Afterwards a missing setting reads "no",
// and an existing one keeps its value. Printing without backgrounds writes nothing, so a missing
// setting stays missing.
TEST_F(HtmlView, PrintBackgroundIsYesOnlyWhilePrintingWithBackgrounds) {
  struct Case {
    const char* before;  // nullptr: missing
    int backgrounds;
    bool engine_saw;
    const char* after;
  } cases[] = {
      {nullptr, 1, true, "no"}, {"no", 1, true, "no"},         {"yes", 1, true, "yes"},
      {"no", 0, false, "no"},   {nullptr, 0, false, "<none>"},
  };
  create();
  engine_script().print_bytes = make_pdf(1);
  view_open("about:blank");
  for (const Case& c : cases) {
    host_registry_delete_key(kMainKey);
    if (c.before) {
      HostRegValue v{"Print_Background", kHostRegString, {}};
      v.data.assign(c.before, c.before + strlen(c.before) + 1);
      host_registry_set_value(kMainKey, v);
    }
    engine_script().print_backgrounds.clear();
    view_print(0, c.backgrounds);
    ASSERT_EQ(engine_script().print_backgrounds.size(), 1u);
    EXPECT_EQ(engine_script().print_backgrounds[0], c.engine_saw) << (c.before ? c.before : "-");
    EXPECT_EQ(setting(), c.after) << (c.before ? c.before : "-");
  }
}

// With no title the job is named after the URL. Once the page has a title, that names the job, on
// the default "PDF" printer, carrying the engine's bytes.
TEST_F(HtmlView, TheJobCarriesTheTitleElseTheUrl) {
  create();
  engine_script().print_bytes = make_pdf(1);
  view_open("http://127.0.0.1/page.html");
  view_print(0, 0);
  engine_script().title = "Report";
  view_print(0, 0);
  ASSERT_EQ(host_spool_all_jobs().size(), 2u);
  EXPECT_EQ(host_spool_all_jobs()[0].document, "http://127.0.0.1/page.html");
  EXPECT_EQ(host_spool_all_jobs()[1].document, "Report");
  EXPECT_EQ(host_spool_all_jobs()[1].printer, "PDF");
  EXPECT_EQ(host_spool_all_jobs()[1].data, make_pdf(1));
}

// The first print leaves a job of the same name in the spooler. The wait must still last until
// this call's own job shows (here at least 1000 ms), and when the job never shows it stops after
// 20 seconds.
TEST_F(HtmlView, TheSpoolerWaitEndsWhenThisCallsJobShows) {
  create();
  engine_script().print_bytes = make_pdf(1);
  engine_script().title = "Same";
  view_open("about:blank");
  view_print(0, 0);  // an older job of the same name, already shown
  host_spool_script_delay(500);
  u32 spent = elapsed([] { view_print(1, 0); });
  EXPECT_GE(spent, 1000u);
  EXPECT_LT(spent, 1100u);
  host_spool_script_delay(60000);
  spent = elapsed([] { view_print(1, 0); });
  EXPECT_GE(spent, 20000u);
  EXPECT_LT(spent, 21000u);
}

// Whether the engine fails, the bytes are no PDF, there is no printer or the spooler refuses, the
// same line is logged, no job is queued, and the call returns without waiting.
TEST_F(HtmlView, AFailedPrintQueuesNothingAndDoesNotWait) {
  create();
  view_open("about:blank");
  struct Case {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"engine fails", [] { engine_script().print_fails = true; }},
      {"not a PDF", [] { engine_script().print_bytes = "garbage"; }},
      {"no printer", [] { host_spool_set_default_printer(""); }},
      {"refused", [] { host_spool_fail(kSpoolSubmit); }},
  };
  for (const Case& c : cases) {
    engine_script().print_bytes = make_pdf(1);
    engine_script().print_fails = false;
    host_spool_reset();
    host_debug_sink_clear();
    c.arrange();
    u32 spent = elapsed([] { view_print(1, 0); });
    EXPECT_LT(spent, 100u) << c.name;
    EXPECT_TRUE(host_spool_all_jobs().empty()) << c.name;
    EXPECT_EQ(host_debug_sink_text(), "CHTMLBase::Imprimer, the page could not be printed\n")
        << c.name;
  }
}

// A shown PDF is spooled from the document's own fetched bytes, two pages here, without the engine
// printing. Bytes that do not parse as a PDF queue no second job.
TEST_F(HtmlView, APdfDocumentPrintsFromItsOwnBytes) {
  create();
  engine_script().pdf = true;
  engine_script().print_bytes = make_pdf(2);
  view_open("C:\\docs\\two.pdf");
  view_print(0, 0);
  ASSERT_EQ(host_spool_all_jobs().size(), 1u);
  std::string data = host_spool_all_jobs()[0].data;
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->pages(), 2);
  EXPECT_TRUE(engine_script().print_backgrounds.empty());  // the engine did not print
  engine_script().print_bytes = "%PDF-1.4 broken";
  view_print(0, 0);
  EXPECT_EQ(host_spool_all_jobs().size(), 1u);
}

// Both values are DWORDs holding 1, stored little-endian as 1, 0, 0, 0.
TEST_F(HtmlView, ThePdfViewerPresetsAreTwoDwordsOfOne) {
  create();
  view_init_pdf_presets();
  std::vector<HostRegValue> values;
  ASSERT_TRUE(
      host_registry_read_key("Software\\Adobe\\Acrobat Reader\\6.0\\AVAlert\\cCheckbox", &values));
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].name, "iexitWithExternalDocsOpen");
  EXPECT_EQ(values[1].name, "iRememberNoMSAA");
  for (const HostRegValue& v : values) {
    EXPECT_EQ(v.type, kHostRegDword);
    EXPECT_EQ(v.data, (std::vector<uint8_t>{1, 0, 0, 0}));
  }
}

}  // namespace
