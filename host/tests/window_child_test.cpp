// Child windows of the headless window system: parents, rectangles, control
// IDs, the keyboard focus and messages with pointer-sized parameters; and
// file URIs of application paths.
#include <gtest/gtest.h>

#include "host/file_uri.h"
#include "host/files.h"
#include "host/window.h"

namespace {

// Window and wparam of each focus message, in the order they arrive.
std::vector<std::pair<u32, u32>> g_focus;  // (window, wparam) of each kMsgSetFocus
std::string g_copied;

// Records focus messages and passes everything on to the default procedure.
i32 Proc(u32 window, u32 message, u32 wparam, u32 lparam) {
  if (message == kMsgSetFocus) g_focus.emplace_back(window, wparam);
  return host_def_window_proc(window, message, wparam, lparam);
}

// Takes only copy-data messages: lparam is the address of a HostCopyData record, cbData bytes are
// copied from lpData, and dwData is the answer.
intptr_t WideProc(u32, u32 message, uintptr_t, intptr_t lparam) {
  if (message != kMsgCopyData) return 0;
  const auto* record = reinterpret_cast<const HostCopyData*>(lparam);
  g_copied.assign(static_cast<const char*>(record->lpData), record->cbData);
  return static_cast<intptr_t>(record->dwData);
}

// Each test starts with no windows, the class "Plain" and a top-level window at (5, 6) of size 100
// by 50.
class HostChildWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    host_window_reset();
    g_focus.clear();
    g_copied.clear();
    HostWindowClass cls{};
    cls.proc = Proc;
    cls.class_name = "Plain";
    ASSERT_NE(host_register_class(&cls), 0u);
    top_ = host_create_window("Plain", "top", 0, 5, 6, 100, 50, 0, 0, 0);
  }
  void TearDown() override { host_window_reset(); }
  u32 top_ = 0;
};

TEST_F(HostChildWindow, ChildrenKeepParentRectangleAndControlId) {
  // A child's menu argument is its control ID, so passing a menu's number must not attach that
  // menu.
  u32 menu = host_create_menu();  // a control ID that is also a menu's number
  u32 child = host_create_window("Plain", "", kStyleChild, 1, 2, 30, 40, top_, menu, 0);
  ASSERT_NE(child, 0u);
  EXPECT_EQ(host_window_parent(child), top_);
  EXPECT_EQ(host_window_parent(top_), 0u);
  EXPECT_EQ(host_window_control_id(child), menu);
  EXPECT_EQ(host_window_menu(child), 0u);
  EXPECT_EQ(host_window_control_id(top_), 0u);
  HostRect r = host_window_rect(child);
  // Position (1, 2) with size 30 by 40 gives right 1 + 30 = 31 and bottom 2 + 40 = 42.
  EXPECT_EQ((std::vector<i32>{r.left, r.top, r.right, r.bottom}), (std::vector<i32>{1, 2, 31, 42}));
  ASSERT_TRUE(host_destroy_window(child));
  EXPECT_TRUE(host_menu_exists(menu));  // the control ID was never a menu
  // A destroyed window reports no control ID.
  EXPECT_EQ(host_window_control_id(child), 0u);
  // A destroyed window cannot be the parent of a new window.
  EXPECT_EQ(host_create_window("Plain", "", kStyleChild, 0, 0, 1, 1, child, 1, 0), 0u);
}

TEST_F(HostChildWindow, DefaultPositionsAndSizesAreKeptAsGiven) {
  // The default markers are kept rather than replaced: right comes out as 0 instead of left plus
  // width, while top 3 plus height 4 still gives bottom 7.
  u32 w = host_create_window("Plain", "", 0, kUseDefault, 3, kUseDefault, 4, 0, 0, 0);
  HostRect r = host_window_rect(w);
  EXPECT_EQ((std::vector<i32>{r.left, r.top, r.right, r.bottom}),
            (std::vector<i32>{kUseDefault, 3, 0, 7}));
}

TEST_F(HostChildWindow, FocusMovesAndIsLostWithItsWindow) {
  u32 child = host_create_window("Plain", "", kStyleChild, 0, 0, 1, 1, top_, 7, 0);
  // host_set_focus answers the previous focus. Each change sends kMsgSetFocus to the new window,
  // with the window losing focus as wparam, which gives the two recorded pairs.
  EXPECT_EQ(host_set_focus(top_), 0u);
  EXPECT_EQ(host_set_focus(child), top_);
  // An unknown window gets no focus and sends no message.
  EXPECT_EQ(host_set_focus(child + 400), 0u);  // unknown: focus stays
  EXPECT_EQ(host_get_focus(), child);
  EXPECT_EQ(g_focus, (std::vector<std::pair<u32, u32>>{{top_, 0}, {child, top_}}));
  host_destroy_window(child);
  // Destroying the focused window leaves no window with focus.
  EXPECT_EQ(host_get_focus(), 0u);
}

TEST_F(HostChildWindow, PointerSizedMessagesReachOnlyAProcedureThatTakesThem) {
  char text[] = "abc";
  HostCopyData record{9, 3, text};
  auto address = reinterpret_cast<intptr_t>(&record);
  // Without a wide procedure, the message answers 0 and the record is not read.
  EXPECT_EQ(host_send_message_wide(top_, kMsgCopyData, 0, address), 0);  // no wide procedure
  ASSERT_TRUE(host_set_window_wide_proc(top_, WideProc));
  EXPECT_EQ(host_send_message_wide(top_, kMsgCopyData, 0, address), 9);
  EXPECT_EQ(g_copied, "abc");
  EXPECT_FALSE(host_set_window_wide_proc(top_ + 400, WideProc));
  EXPECT_EQ(host_send_message_wide(top_ + 400, kMsgCopyData, 0, address), 0);
  // Removing the wide procedure with null sends wide messages back to the plain procedure, with
  // narrow values.
  ASSERT_TRUE(host_set_window_wide_proc(top_, nullptr));
  host_send_message_wide(top_, kMsgSetFocus, 3, 0);  // narrow values: the plain procedure
  EXPECT_EQ(g_focus, (std::vector<std::pair<u32, u32>>{{top_, 3}}));
}

TEST(HostFileUri, PathsAreAbsoluteAndPercentEncoded) {
  struct Case {
    const char* path;
    const char* uri;
  } cases[] = {
      {"C:\\a b\\c#d?e%f.html", "file:///a%20b/c%23d%3Fe%25f.html"},
      {"/x/\xC3\xA9.pdf", "file:///x/%C3%A9.pdf"},
  };
  for (const Case& c : cases) {
    std::string uri;
    ASSERT_TRUE(host_file_uri(c.path, &uri)) << c.path;
    EXPECT_EQ(uri, c.uri) << c.path;
  }
  char cwd[4096];
  ASSERT_TRUE(host_current_directory(cwd, sizeof cwd));
  std::string uri;
  ASSERT_TRUE(host_file_uri("rel\\p.htm", &uri));
  // A relative path is placed under the current directory.
  EXPECT_EQ(uri, "file://" + std::string(cwd) + "/rel/p.htm");
  // An empty or null path gives no URI.
  EXPECT_FALSE(host_file_uri("", &uri));
  EXPECT_FALSE(host_file_uri(nullptr, &uri));
}

}  // namespace
