// The headless window system: queue order, timers on the virtual clock,
// windows and classes, menus, clipboard, message boxes, modules.
#include "host/window.h"

#include <gtest/gtest.h>

#include <thread>

#include "host/clock.h"
#include "host/memory.h"

namespace {

// One message as RecordingProc received it.
struct Seen {
  u32 window;
  u32 message;
  u32 wparam;
};
std::vector<Seen> g_seen;

// Records every message, then lets the default procedure act, so a close message destroys the
// window.
i32 RecordingProc(u32 window, u32 message, u32 wparam, u32 lparam) {
  g_seen.push_back(Seen{window, message, wparam});
  return host_def_window_proc(window, message, wparam, lparam);
}

// Answering -1 to the create message makes window creation fail.
i32 RefusingCreateProc(u32, u32 message, u32, u32) { return message == kMsgCreate ? -1 : 0; }

std::vector<u32> g_timer_ids;
// A timer's own procedure gets the timer id as its third argument.
void TimerProc(u32, u32 message, u32 id, u32) {
  EXPECT_EQ(message, kMsgTimer);
  g_timer_ids.push_back(id);
}

class HostWindow : public ::testing::Test {
 protected:
  // The arena is set up before any window or memory call. Windows are reset, the virtual clock is
  // installed at tick 1000, and TestClass is registered with the recording procedure.
  void SetUp() override {
    ASSERT_TRUE(host_arena_init());
    host_window_reset();
    host_set_clock(&clock_);
    g_seen.clear();
    g_timer_ids.clear();
    HostWindowClass cls{0, RecordingProc, 0, 0, 1, 0, 0, 0, nullptr, "TestClass"};
    ASSERT_NE(host_register_class(&cls), 0u);
  }
  void TearDown() override {
    host_window_reset();
    host_set_clock(nullptr);
  }
  static u32 window() { return host_create_window("TestClass", "t", 0, 0, 0, 10, 10, 0, 0, 1); }
  // Messages taken until the queue answers something other than a message.
  static std::vector<HostMsg> drain(i32* last) {
    std::vector<HostMsg> out;
    HostMsg m{};
    while ((*last = host_get_message(&m)) == kHostGetMessage) out.push_back(m);
    return out;
  }

  // Tick 1000 is the time stamp that posted messages carry.
  HostVirtualClock clock_{0, 0, 1000};
};

TEST_F(HostWindow, PostedMessagesThenQuitThenNothing) {
  u32 w = window();
  ASSERT_NE(w, 0u);
  EXPECT_TRUE(host_post_message(w, kMsgUser, 1, 0));
  // The quit is requested between two posts, yet both posted messages are taken before it; window
  // 0 posts to the thread.
  host_post_quit_message(7);
  EXPECT_TRUE(host_post_message(0, kMsgUser + 1, 2, 0));
  // A post to an unknown window is refused.
  EXPECT_FALSE(host_post_message(w + 1000, kMsgUser, 0, 0));
  HostMsg m{};
  ASSERT_EQ(host_get_message(&m), kHostGetMessage);
  EXPECT_EQ(m.message, kMsgUser);
  EXPECT_EQ(m.time, 1000u);
  ASSERT_EQ(host_get_message(&m), kHostGetMessage);  // posted messages come before the quit
  EXPECT_EQ(m.message, kMsgUser + 1);
  ASSERT_EQ(host_get_message(&m), kHostGetQuit);
  EXPECT_EQ(m.message, kMsgQuit);
  EXPECT_EQ(m.wparam, 7u);
  // With the virtual clock, an empty queue answers at once instead of waiting.
  EXPECT_EQ(host_get_message(&m), kHostGetNothing);
  EXPECT_EQ(clock_.ticks(), 1000u);  // a get never moves the clock
}

TEST_F(HostWindow, TimersFireWhenDueInDueOrderAndRestartFromNow) {
  u32 w = window();
  // Due times from start: timer 6 at 100 ms, the host-numbered free timer at 200 ms, timer 5 at
  // 300 ms. At 350 ms they are 250, 150 and 50 ms overdue, which gives the order 6, free, 5.
  ASSERT_EQ(host_set_timer(w, 5, 300, nullptr), 5u);
  ASSERT_EQ(host_set_timer(w, 6, 100, nullptr), 6u);
  u32 free_id = host_set_timer(0, 0, 200, TimerProc);
  ASSERT_NE(free_id, 0u);
  EXPECT_LE(free_id, 0xFFFFu);
  i32 last = 0;
  clock_.advance(99);
  EXPECT_TRUE(drain(&last).empty());
  EXPECT_EQ(last, kHostGetNothing);
  clock_.advance(251);  // 350 ms after start: all three due, most overdue first
  std::vector<HostMsg> got = drain(&last);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].wparam, 6u);
  EXPECT_EQ(got[1].wparam, free_id);
  EXPECT_EQ(got[1].window, 0u);
  EXPECT_EQ(got[2].wparam, 5u);
  // The free timer's message goes to TimerProc; the window timers go to RecordingProc, after the
  // create message at g_seen[0].
  for (const HostMsg& m : got) host_dispatch_message(&m);
  EXPECT_EQ(g_timer_ids, std::vector<u32>{free_id});  // the timer's procedure took its own
  ASSERT_EQ(g_seen.size(), 3u);                       // create, then the two window timers
  EXPECT_EQ(g_seen[1].message, kMsgTimer);
  EXPECT_EQ(g_seen[1].wparam, 6u);
  // One message per due timer however late; the next period starts from the take.
  clock_.advance(99);
  EXPECT_TRUE(drain(&last).empty());
  clock_.advance(1);
  got = drain(&last);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].wparam, 6u);
  EXPECT_TRUE(host_kill_timer(w, 6));
  EXPECT_FALSE(host_kill_timer(w, 6));
  // Timer 5 and the free timer remain.
  EXPECT_EQ(host_timer_count(), 2u);
}

TEST_F(HostWindow, TimerDueAcrossTheTickCounterWrap) {
  // 64 ticks before the wrap; the timer becomes due 100 ticks later, after the counter has passed
  // zero, and must not fire early or late.
  clock_.set_ticks(0xFFFFFFC0u);
  ASSERT_NE(host_set_timer(0, 0, 100, nullptr), 0u);
  i32 last = 0;
  clock_.advance(99);  // ticks wrapped past zero, not yet due
  EXPECT_TRUE(drain(&last).empty());
  clock_.advance(1);
  EXPECT_EQ(drain(&last).size(), 1u);
}

TEST_F(HostWindow, TimerIdsAndRestarts) {
  u32 w = window();
  // A window timer asked for with id 0 answers 1; a timer on an unknown window answers 0.
  EXPECT_EQ(host_set_timer(w, 0, 10, nullptr), 1u);
  EXPECT_EQ(host_set_timer(w + 1000, 3, 10, nullptr), 0u);
  u32 a = host_set_timer(0, 0, 10, nullptr);
  u32 b = host_set_timer(0, 0, 10, nullptr);
  EXPECT_NE(a, b);
  // Setting an existing free timer again restarts it under the same id instead of adding one.
  EXPECT_EQ(host_set_timer(0, a, 50, nullptr), a);  // restarts, no new timer
  EXPECT_EQ(host_timer_count(), 3u);
  // The injected failure makes the next set fail.
  host_window_fail(kWinOpSetTimer);
  EXPECT_EQ(host_set_timer(0, 0, 10, nullptr), 0u);
  // Destroying the window stops its timers.
  EXPECT_TRUE(host_destroy_window(w));
  EXPECT_EQ(host_timer_count(), 2u);
}

TEST_F(HostWindow, PeekTakesTheKeyReleaseAndLeavesTheRest) {
  u32 w = window();
  // The queue holds key-down, a user message and key-up, in that order.
  host_post_key(w, kKeyEscape, true);
  host_post_message(w, kMsgUser, 0, 0);
  host_post_key(w, kKeyEscape, false);
  HostMsg m{};
  // Peeking without removal finds the key-up and leaves all three messages.
  EXPECT_TRUE(host_peek_message(&m, 0, kMsgKeyUp, kMsgKeyUp, false));
  EXPECT_EQ(host_queue_size(), 3u);
  // Removal takes only the matching key-up from behind the other two; a second peek finds none.
  ASSERT_TRUE(host_peek_message(&m, 0, kMsgKeyUp, kMsgKeyUp, true));
  EXPECT_EQ(m.message, kMsgKeyUp);
  EXPECT_EQ(m.wparam, kKeyEscape);
  EXPECT_FALSE(host_peek_message(&m, 0, kMsgKeyUp, kMsgKeyUp, true));
  EXPECT_EQ(host_queue_size(), 2u);
  // A key-down of a printable key is translated into a character message.
  ASSERT_EQ(host_get_message(&m), kHostGetMessage);
  EXPECT_TRUE(host_translate_message(&m));
  HostMsg c{};
  ASSERT_TRUE(host_peek_message(&c, w, kMsgChar, kMsgChar, true));
  EXPECT_EQ(c.wparam, kKeyEscape);
}

TEST_F(HostWindow, DispatchDestroyAndTheDefaultClose) {
  u32 w = window();
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].message, kMsgCreate);
  // The close and the user message are queued in that order.
  host_post_message(w, kMsgClose, 0, 0);
  host_post_message(w, kMsgUser, 0, 0);
  HostMsg m{};
  ASSERT_EQ(host_get_message(&m), kHostGetMessage);
  host_dispatch_message(&m);  // the default procedure destroys on close
  EXPECT_FALSE(host_window_exists(w));
  // The messages recorded are create, close and destroy.
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[2].message, kMsgDestroy);
  ASSERT_EQ(host_get_message(&m), kHostGetMessage);
  // The user message outlives its window: dispatching it answers 0 and reaches no procedure.
  EXPECT_EQ(host_dispatch_message(&m), 0);  // a destroyed window's message is dropped
  EXPECT_EQ(g_seen.size(), 3u);
  EXPECT_FALSE(host_destroy_window(w));
}

TEST_F(HostWindow, ClassesAndWindowCreation) {
  // Class names ignore case, so this registration duplicates TestClass and is refused.
  HostWindowClass dup{0, RecordingProc, 0, 0, 1, 0, 0, 0, nullptr, "TESTCLASS"};
  EXPECT_EQ(host_register_class(&dup), 0u);
  HostWindowClass none{0, nullptr, 0, 0, 1, 0, 0, 0, nullptr, "Other"};
  // A class without a procedure is refused.
  EXPECT_EQ(host_register_class(&none), 0u);
  HostWindowClass refusing{0, RefusingCreateProc, 0, 0, 1, 0, 0, 0, nullptr, "Refusing"};
  ASSERT_NE(host_register_class(&refusing), 0u);
  EXPECT_EQ(host_create_window("Refusing", "", 0, 0, 0, 0, 0, 0, 0, 1), 0u);
  EXPECT_EQ(host_create_window("Missing", "", 0, 0, 0, 0, 0, 0, 0, 1), 0u);
  // Neither failed creation leaves a window behind.
  EXPECT_EQ(host_window_count(), 0u);
  u32 w = host_create_window("testclass", "Title", kStyleCaption, 0, 0, 0, 0, 0, 0, 1);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(host_window_title(w), "Title");
  // Created by its lowercase name, the window reports the class's registered spelling.
  EXPECT_EQ(host_window_class(w), "TestClass");
  EXPECT_FALSE(host_window_visible(w));
  // Showing answers the previous visibility and adds kStyleVisible to the style.
  EXPECT_FALSE(host_show_window(w, 1));
  EXPECT_TRUE(host_window_visible(w));
  EXPECT_EQ(host_window_style(w), kStyleCaption | kStyleVisible);
}

TEST_F(HostWindow, MenusResourcesAndTheClassMenu) {
  u32 pop = host_create_menu();
  u32 bar = host_create_menu();
  ASSERT_TRUE(host_append_menu(pop, 0, 100, 0, ""));
  ASSERT_TRUE(host_append_menu(bar, 0x10, 0, pop, " "));
  // A menu cannot contain itself.
  EXPECT_FALSE(host_append_menu(bar, 0x10, 0, bar, "self"));
  ASSERT_TRUE(host_define_menu_resource("Res", bar));
  host_destroy_menu(bar);  // the resource keeps its own copy
  // The class's menu name "RES" finds the resource defined as "Res", so each window of the class
  // gets a menu built from the resource's copy.
  HostWindowClass cls{0, RecordingProc, 0, 0, 1, 0, 0, 0, "RES", "WithMenu"};
  ASSERT_NE(host_register_class(&cls), 0u);
  u32 w = host_create_window("WithMenu", "", 0, 0, 0, 0, 0, 0, 0, 1);
  u32 menu = host_window_menu(w);
  ASSERT_NE(menu, 0u);
  EXPECT_EQ(host_menu_resource(menu), "RES");
  std::vector<HostMenuItem> items = host_menu_items(menu);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, " ");
  std::vector<HostMenuItem> sub = host_menu_items(items[0].submenu);
  ASSERT_EQ(sub.size(), 1u);
  EXPECT_EQ(sub[0].id, 100u);
  u32 empty = host_create_menu();
  EXPECT_TRUE(host_set_menu(w, empty));
  EXPECT_TRUE(host_draw_menu_bar(w));
  EXPECT_EQ(host_window_menu(w), empty);
  EXPECT_EQ(host_menu_bar_draws(w), 1u);
  // An unknown menu cannot be set.
  EXPECT_FALSE(host_set_menu(w, 0xDEAD0));
}

TEST_F(HostWindow, ClipboardOwnsItsBlocks) {
  // The count of live memory handles at the start; the test ends by checking that the clipboard
  // freed every block handed to it.
  u32 live = host_mem_live_handles();
  // Emptying and setting data both need the clipboard to be open.
  EXPECT_FALSE(host_empty_clipboard());
  u32 h = host_mem_alloc(0, 4);
  EXPECT_EQ(host_set_clipboard_data(kClipText, h), 0u);  // not open
  ASSERT_TRUE(host_open_clipboard(0));
  // A second open fails while the clipboard is already open.
  EXPECT_FALSE(host_open_clipboard(0));
  // A handle that was never allocated is refused.
  EXPECT_EQ(host_set_clipboard_data(kClipText, 0xFFFF0), 0u);
  EXPECT_EQ(host_set_clipboard_data(kClipText, h), h);
  EXPECT_EQ(host_get_clipboard_data(kClipText), h);
  EXPECT_EQ(host_get_clipboard_data(kClipText + 1), 0u);
  ASSERT_TRUE(host_close_clipboard());
  EXPECT_FALSE(host_close_clipboard());
  // host_clipboard_put_text works without an explicit open, and its block replaces h, which is
  // freed.
  ASSERT_TRUE(host_clipboard_put_text("abc"));  // replaces and frees the first block
  std::string text;
  ASSERT_TRUE(host_clipboard_text(&text));
  EXPECT_EQ(text, "abc");
  ASSERT_TRUE(host_open_clipboard(0));
  // Emptying frees the text block, leaving no text.
  EXPECT_TRUE(host_empty_clipboard());
  EXPECT_FALSE(host_clipboard_text(&text));
  EXPECT_EQ(host_mem_live_handles(), live);
}

TEST_F(HostWindow, MessageBoxesAnswerFromTheScriptThenOk) {
  // The scripted answers are used in order, then every further box answers kBoxOk; each box's
  // text, caption and style are recorded, with a null caption recorded as empty.
  host_script_message_box({kBoxNo, kBoxCancel});
  EXPECT_EQ(host_message_box(0, "q1", "App", 4), kBoxNo);
  EXPECT_EQ(host_message_box(0, "q2", "App", 1), kBoxCancel);
  EXPECT_EQ(host_message_box(0, "q3", nullptr, 0), kBoxOk);
  const auto& shown = host_message_boxes_shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "q1");
  EXPECT_EQ(shown[0].caption, "App");
  EXPECT_EQ(shown[0].style, 4u);
  EXPECT_EQ(shown[2].caption, "");
}

TEST_F(HostWindow, RealClockWaitsOnlyForWhatCanArrive) {
  host_set_clock(nullptr);
  HostMsg m{};
  // With the real clock and no post expected, an empty queue answers at once instead of blocking.
  EXPECT_EQ(host_get_message(&m), kHostGetNothing);  // nothing can arrive
  // With one post expected, the get waits for the message from the other thread.
  host_window_expect_posts(1);
  std::thread poster([] { host_post_message(0, kMsgUser, 42, 0); });
  ASSERT_EQ(host_get_message(&m), kHostGetMessage);
  EXPECT_EQ(m.wparam, 42u);
  poster.join();
  host_window_expect_posts(-1);
  // After the expectation is set back with -1, an empty queue again answers nothing.
  EXPECT_EQ(host_get_message(&m), kHostGetNothing);
}

TEST_F(HostWindow, ModulesLoadAndResolveEntries) {
  u32 m = host_load_module("libm.so.6");
  ASSERT_NE(m, 0u);
  // Loading the same library again answers the same module number.
  EXPECT_EQ(host_load_module("libm.so.6"), m);
  EXPECT_NE(host_module_entry(m, "cos"), nullptr);
  EXPECT_EQ(host_module_entry(m, "no_such_entry_here"), nullptr);
  // An unknown module number resolves no entry.
  EXPECT_EQ(host_module_entry(m + 100, "cos"), nullptr);
  EXPECT_EQ(host_load_module("/no/such/library.so"), 0u);
}

}  // namespace
