// One-call system wrappers: result codes, out-parameters and the lock traces.
#include "platform/wrappers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/channels.h"
#include "engine/tests/support.h"
#include "host/clock.h"
#include "host/memory.h"
#include "host/settings.h"

namespace {

// The clipboard's owner in these tests: no main window.
constexpr u32 kSansFenetre = 0;

// Window procedure that answers 0 to every message.
i32 NullProc(u32, u32, u32, u32) { return 0; }

// Each test starts with no windows, no memory faults, a virtual clock and output captured in the
// buffer channel, then registers class "W" and creates window_; TearDown returns output to the log
// channel and removes the virtual clock.
class Wrappers : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    host_window_reset();
    host_mem_reset_faults();
    host_set_clock(&clock_);
    out_canal(qel_canal_tampon);
    out_capture_tampon().clear();
    HostWindowClass cls{0, NullProc, 0, 0, 1, 0, 0, 0, nullptr, "W"};
    u16 atom = 0;
    ASSERT_EQ(msdos_RegisterClass(&cls, &atom), qel_res_ok);
    // Registered class atoms are expected at 0xC000 or above.
    EXPECT_GE(atom, 0xC000u);
    ASSERT_EQ(msdos_CreateWindow("W", "", 0, 0, 0, 1, 1, 0, 0, 1, &window_), qel_res_ok);
  }
  void TearDown() override {
    out_canal_log();
    host_window_reset();
    host_set_clock(nullptr);
  }
  // The one line written to the capture channel (empty when none or several).
  static std::string first_line() {
    const std::string& out = out_capture_tampon();
    if (std::count(out.begin(), out.end(), '\n') != 1) return "";
    return out.substr(0, out.find('\n'));
  }
  HostVirtualClock clock_;
  u32 window_ = 0;
};

TEST_F(Wrappers, RefusedCallsGiveTheirFixedCodeAndLeaveOutUntouched) {
  // Sentinel showing that no failing call wrote its out-parameter.
  constexpr u32 kUntouched = 0xABCDu;
  u32 out = kUntouched;
  // Both allocations below are expected to fail from this one setting.
  host_mem_fail(kMemOpAlloc, 0, 2);
  EXPECT_EQ(msdos_GlobalAlloc(16, kMemMoveable, &out), qel_res_trop_long);
  EXPECT_EQ(msdos_LocalAlloc(16, 0, &out), qel_res_trop_long);
  EXPECT_EQ(out, kUntouched);
  EXPECT_EQ(msdos_CreateWindow("Unknown", "", 0, 0, 0, 1, 1, 0, 0, 1, &out), qel_res_echec_systeme);
  EXPECT_EQ(out, kUntouched);
  // "w" is refused as a duplicate of the fixture's "W", so class names are compared without regard
  // to case.
  HostWindowClass dup{0, NullProc, 0, 0, 1, 0, 0, 0, nullptr, "w"};
  u16 atom = 7;
  EXPECT_EQ(msdos_RegisterClass(&dup, &atom), qel_res_echec_systeme);
  EXPECT_EQ(atom, 7u);
  host_window_fail(kWinOpCreateMenu);
  EXPECT_EQ(msdos_CreateMenu(&out), qel_res_echec_systeme);
  EXPECT_EQ(out, kUntouched);
  // 0xFFFF0 names no menu.
  EXPECT_EQ(msdos_SetMenu(window_, 0xFFFF0), qel_res_echec_systeme);
  host_window_fail(kWinOpSetTimer);
  EXPECT_EQ(msdos_SetTimer(0, 0, 10, nullptr, &out), qel_res_echec_systeme);
  EXPECT_EQ(out, kUntouched);
  msdos_proc proc_out = nullptr;
  EXPECT_EQ(msdos_MakeProcInstance(nullptr, 1, &proc_out), qel_res_echec_systeme);
  EXPECT_EQ(msdos_DestroyWindow(window_ + 1000), qel_res_echec_systeme);
  // None of the refused calls above wrote to the capture buffer.
  EXPECT_TRUE(out_capture_tampon().empty());  // only the lock wrappers trace
}

TEST_F(Wrappers, WindowMenuAndProcInstance) {
  u32 menu = 0;
  ASSERT_EQ(msdos_CreateMenu(&menu), qel_res_ok);
  EXPECT_EQ(msdos_SetMenu(window_, menu), qel_res_ok);
  EXPECT_EQ(host_window_menu(window_), menu);
  auto proc = reinterpret_cast<msdos_proc>(&NullProc);
  msdos_proc same = nullptr;
  EXPECT_EQ(msdos_MakeProcInstance(proc, 1, &same), qel_res_ok);
  EXPECT_EQ(same, proc);
  EXPECT_EQ(msdos_DestroyWindow(window_), qel_res_ok);
  EXPECT_FALSE(host_window_exists(window_));
}

// A timer tied to a window reports id 0 yet runs under the id given, as the message's wparam
// shows; a windowless timer reports its own nonzero id within 16 bits.
TEST_F(Wrappers, SetTimerGivesZeroForAWindowTimerAndTheChosenIdOtherwise) {
  u32 id = 99;
  ASSERT_EQ(msdos_SetTimer(window_, 2, 1000, nullptr, &id), qel_res_ok);
  EXPECT_EQ(id, 0u);
  clock_.advance(1000);
  HostMsg m{};
  ASSERT_EQ(host_get_message(&m), kHostGetMessage);  // it runs under the given id
  EXPECT_EQ(m.wparam, 2u);
  ASSERT_EQ(msdos_SetTimer(0, 0, 1000, nullptr, &id), qel_res_ok);
  EXPECT_NE(id, 0u);
  EXPECT_LE(id, 0xFFFFu);
}

TEST_F(Wrappers, GlobalFreeAndDeleteObjectGiveTheSystemsAnswer) {
  u32 h = 0;
  ASSERT_EQ(msdos_GlobalAlloc(8, kMemMoveable, &h), qel_res_ok);
  EXPECT_EQ(msdos_GlobalFree(h), 0u);
  // A second free of the same handle is refused and gives kMemDiscarded instead of 0.
  EXPECT_EQ(msdos_GlobalFree(h), kMemDiscarded);  // already freed: refused
  u32 object = host_create_gdi_object();
  // DeleteObject gives 1 for a live object and 0 once it is gone.
  EXPECT_EQ(msdos_DeleteObject(object), 1u);
  EXPECT_EQ(msdos_DeleteObject(object), 0u);
}

TEST_F(Wrappers, LockFailuresTraceOneLineWithATenColumnNumber) {
  u32 address = 0x1234;
  EXPECT_EQ(msdos_GlobalLock(0xFFFF0, &address), qel_res_echec_systeme);
  EXPECT_EQ(address, 0x1234u);
  // The failing handle's number is right-aligned in ten columns: nine spaces then "6".
  EXPECT_EQ(first_line(), "msdos_GlobalLock error: " + std::string(9, ' ') + "6");
  out_capture_tampon().clear();
  EXPECT_EQ(msdos_LocalLock(0xFFFF0, &address), qel_res_echec_systeme);
  EXPECT_EQ(first_line(), "msdos_LocalLock error: " + std::string(9, ' ') + "6");
  u32 h = 0;
  ASSERT_EQ(msdos_LocalAlloc(8, 0, &h), qel_res_ok);
  ASSERT_EQ(msdos_LocalLock(h, &address), qel_res_ok);
  EXPECT_TRUE(host_arena_contains(address, 8));
  // Released through the host directly, so no wrapper traces anything.
  host_mem_unlock(h);
  host_mem_free(h);
}

TEST_F(Wrappers, Clipboard) {
  // Emptying before opening is refused, and closing a clipboard that is not open gives 0.
  EXPECT_EQ(msdos_EmptyClipboard(), qel_res_echec_systeme);  // not open
  EXPECT_EQ(msdos_CloseClipboard(), 0u);
  ASSERT_EQ(msdos_OpenClipboard(kSansFenetre), qel_res_ok);
  EXPECT_EQ(msdos_OpenClipboard(kSansFenetre), qel_res_echec_systeme);
  EXPECT_EQ(msdos_EmptyClipboard(), qel_res_ok);
  u32 got = 77;
  EXPECT_EQ(msdos_GetClipboardData(kClipText, &got), qel_res_echec);  // nothing: 0, not 35
  EXPECT_EQ(got, 77u);
  u32 h = 0;
  ASSERT_EQ(msdos_GlobalAlloc(4, kMemMoveable, &h), qel_res_ok);
  // 0xFFFF0 is not an allocated handle, so storing it is refused, while the real handle h is
  // accepted and read back.
  EXPECT_EQ(msdos_SetClipboardData(kClipText, 0xFFFF0), qel_res_echec_systeme);
  EXPECT_EQ(msdos_SetClipboardData(kClipText, h), qel_res_ok);
  EXPECT_EQ(msdos_GetClipboardData(kClipText, &got), qel_res_ok);
  EXPECT_EQ(got, h);
  EXPECT_EQ(msdos_CloseClipboard(), 1u);
}

TEST_F(Wrappers, ModulesAndEntries) {
  u32 module = 0;
  // A missing library fails as a system refusal, while a missing entry in a loaded one gives
  // qel_res_echec and leaves entry as it was.
  EXPECT_EQ(msdos_LoadLibrary("/no/such/lib.so", &module), qel_res_echec_systeme);
  EXPECT_EQ(module, 0u);
  ASSERT_EQ(msdos_LoadLibrary("libm.so.6", &module), qel_res_ok);
  void* entry = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(msdos_GetProcAddress(module, "no_such_entry", &entry), qel_res_echec);
  EXPECT_EQ(entry, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(msdos_GetProcAddress(module, "cos", &entry), qel_res_ok);
  EXPECT_NE(entry, nullptr);
}

TEST_F(Wrappers, ProfileStringIsOneOnlyForANonEmptyAnswer) {
  host_profile_set("intl", "sDecimal", ".");
  host_profile_set("intl", "sLanguage", nullptr);
  char buf[16];
  EXPECT_EQ(msdos_GetProfileString("intl", "sDecimal", "", buf, sizeof buf), qel_res_ok);
  EXPECT_STREQ(buf, ".");
  // With no stored value and an empty default the answer is empty, so the result is qel_res_echec;
  // a non-empty default is copied and counts as an answer.
  EXPECT_EQ(msdos_GetProfileString("intl", "sLanguage", "", buf, sizeof buf), qel_res_echec);
  EXPECT_EQ(msdos_GetProfileString("intl", "sLanguage", "FR", buf, sizeof buf), qel_res_ok);
  EXPECT_STREQ(buf, "FR");
  // Stored profile values are cleared here, since TearDown does not do it.
  host_profile_reset();
}

}  // namespace
