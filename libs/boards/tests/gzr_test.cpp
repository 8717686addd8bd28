// The GZR board through the measurement library and the board library
// stand-in: the frames of every service byte for byte, the results built
// from the board's frames, the scope polls, the communication thread's life
// across Reset and Init, and the board library's loading.
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "gzr_fixture.h"
#include "host/window_threads.h"

namespace tolvarn_test {
namespace {

using S = std::string;

// Frames as the tables of the board give them.
const S kStop("\x06", 1);
// kStop and kIdent are the one-byte frames that commands 23, 36 and 252 are expected to write.
const S kIdent("\x01", 1);
// The explicit length keeps the embedded zero bytes, because a string built from a bare char
// pointer would stop at the first '\0'.
const S kNotifConfig(
    "\x04\x01"
    "049\0"
    "0250\0",
    11);
const S kNotifStart(
    "\x05\x01"
    "049\0",
    6);
// Each field is zero-terminated. config("005", '0') is 2 + 3 + 1 + 1 + 1 + 5 = 13 bytes.
S config(const char* code, char mode) {
  return S("\x04\x01", 2) + code + S(1, '\0') + mode + S(1, '\0') + S("0250\0", 5);
}
S go(const char* code) { return S("\x05\x01", 2) + code + S(1, '\0'); }
// The fields are range, trigger, threshold, slope, version, time base and coupling, each followed
// by a zero. The time base also carries a trailing "0".
S scope(char range, char trigger, const char* threshold, char slope, const char* version,
        const char* timebase, char coupling) {
  S f = S("\x04\x01"
          "006\0",
          6) +
        range + S(1, 0) + "0" + S(1, 0) + "D" + S(1, 0) + trigger + S(1, 0) + threshold + S(1, 0) +
        slope + S(1, 0) + "000" + S(1, 0) + version + S(1, 0) + timebase + "0" + S(1, 0) +
        coupling + S(1, 0) + "0500" + S(1, 0);
  // The head (6) plus the fields with their zeros (2+2+2+2+6+2+4+5+6+2+5) make 44 bytes. A
  // threshold, version or time base of the wrong width breaks this check.
  EXPECT_EQ(f.size(), 44u);
  return f;
}

// Each case compares only the frames written since its own start. A refused command must report
// Status_General 106 and write no frame.
TEST_F(GzrHost, EveryServiceWritesTheFramesOfTheTables) {
  start_gzr();
  ASSERT_TRUE(init_board(kGzrId));
  const struct {
    uint8_t code;
    std::vector<int32_t> params;
    bool ok;
    std::vector<S> frames;
  } cases[] = {
      {1, {}, true, {config("005", '0'), go("005")}},
      {1, {3, 0, 0, 1}, true, {kNotifConfig, kNotifStart, config("005", '1'), go("005")}},
      {9, {3, 0, 1}, true, {kNotifConfig, kNotifStart, config("017", '1'), go("017")}},
      {72, {3, 0, 1}, true, {config("017", '1'), go("017")}},
      {11, {1}, true, {kNotifConfig, kNotifStart, config("018", '0'), go("018")}},
      {5, {}, true, {config("014", '2'), go("014")}},
      {13, {3}, true, {config("014", '2'), go("014")}},
      {23, {}, true, {kStop}},
      {36, {}, true, {kStop}},
      {252, {}, true, {kStop, kIdent}},
      {32,
       {3, 9, 2500, 0, 150},
       true,
       {scope('5', 'A', "00500", '+', "0000", "0500", '1'), go("006")}},
      {32,
       {0, 7, 1, 1, 79},
       true,
       {kNotifConfig, kNotifStart, scope('3', 'I', "00029", '+', "0000", "0001", '0'), go("006")}},
      {34,
       {0, 8, 9, 9, 20, 3, 40},
       true,
       {scope('4', 'I', "-0020", '-', "+001", "0004", '0'), go("006")}},
      {34,
       {0, 8, 0, 0, 10, 7, 108},
       true,
       {scope('4', 'I', "00116", '+', "+001", "0002", '0'), go("006")}},
      {60,
       {3, 7, 10, 3, 999},
       true,
       {scope('3', 'R', "00000", '+', "0000", "0002", '1'), go("006")}},
      {64,
       {0, 12, 0, 0, 200, 3, 999},
       true,
       {scope('8', 'R', "00000", '+', "+001", "0040", '0'), go("006")}},
      {32, {}, true, {}},
      {32, {0, 9, 1, 4, 50}, false, {}},
      {34, {0, 9, 1, 0, 0, 9, 50}, false, {}},
      {32, {0, 13, 1, 0, 1050}, false, {}},
      {19, {}, true, {}},
  };
  // The trace names the command, so a failure shows which case broke.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "command " << int(c.code));
    const uint32_t before = written_count();
    bool ok = false;
    ReceiveStruct r = command(c.code, c.params, &ok);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(r.Status_General, c.ok ? 0 : 106);
    EXPECT_EQ(written(before), c.frames);
  }
}

// One failed Ecrire refuses the whole service, giving 106 / 30 / 0, and no later frame of it is
// written. The next command, 200, still gives 106 but with Status_Comm 156.
TEST_F(GzrHost, AFailedWriteFailsTheServiceAndStopsItsFrames) {
  start_gzr();
  ASSERT_TRUE(init_board(kGzrId));
  ctl<DrevonkFailFn>("DrevonkFail")("Ecrire", 1);
  const uint32_t before = written_count();
  ReceiveStruct r = command(1, {3, 0, 0, 1});
  EXPECT_EQ(r.Status_General, 106);
  EXPECT_EQ(r.Status_Comm, 30);
  EXPECT_EQ(r.Received_Data_Size, 0u);
  EXPECT_TRUE(written(before).empty());
  r = command(200);
  EXPECT_EQ(r.Status_General, 106);
  EXPECT_EQ(r.Status_Comm, 156);
}

// Command 25 answers 16 bytes, with first word 21, without waiting for any frame.
TEST_F(GzrHost, ResultsAreBuiltFromTheBoardsFrames) {
  start_gzr();
  ASSERT_TRUE(init_board(kGzrId));
  // Command 25 needs no frame.
  ReceiveStruct r = command(25);
  EXPECT_EQ(r.Received_Data_Size, 16u);
  std::vector<uint8_t> res = get(16);
  EXPECT_EQ(word_at(res, 0), 21);
  EXPECT_EQ(word_at(res, 1) | word_at(res, 2) | word_at(res, 3), 0);
  // A value of kind 5.
  ASSERT_EQ(command(1).Status_General, 0);
  // Before any frame arrives, the poll reports Status_Comm 1. Once a frame is queued it reports 0.
  EXPECT_EQ(command(3).Status_Comm, 1);
  ASSERT_TRUE(send_frame(value_frame("5", 1.5f)));
  ASSERT_TRUE(frame_ready());
  EXPECT_EQ(command(3).Received_Data_Size, 32u);
  bool ok = false;
  // Kind 5 scales 1.5 to 15000. Of the 3000 bytes asked for, only the 2040-byte record is copied,
  // and the other 960 are '0'.
  res = get(3000, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(word_at(res, 0), 15000);
  for (size_t i = 4; i < 40; ++i) EXPECT_EQ(res[i], 0);
  // At most the 2040-byte record is copied.
  EXPECT_EQ(std::count(res.begin() + 2040, res.end(), '0'), 960);
  // Nothing queued: false, the buffer filled with '0'.
  res = get(8, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(res, std::vector<uint8_t>(8, '0'));
}

// In the scope frame, byte 0 = 7 and kind '6' carry raw sample bytes from byte 7. These decode as
// 0x80 → -127, 0xFF → 0 and 127 → 127, and sit as int16 values after the 40-byte head.
TEST_F(GzrHost, ScopeSamplesAndRollingValues) {
  start_gzr();
  ASSERT_TRUE(init_board(kGzrId));
  ASSERT_EQ(command(34, {0, 9, 0, 0, 2500, 0, 150}).Status_General, 0);
  std::vector<uint8_t> d(600, 0);
  d[0] = 7;
  d[1] = '6';
  d[7] = 0x80;
  d[8] = 0xFF;
  d[9] = 127;
  d[10] = 5;
  ASSERT_TRUE(send_frame(d));
  ASSERT_TRUE(eventually([&] { return command(37).Status_Comm == 0; }));
  std::vector<uint8_t> res = get(1040);
  auto sample = [&](size_t k) {
    int16_t v;
    memcpy(&v, res.data() + 40 + 2 * k, 2);
    return v;
  };
  EXPECT_EQ(word_at(res, 0), 9);  // the range of the scope start
  EXPECT_EQ(sample(0), -127);
  EXPECT_EQ(sample(1), 0);
  EXPECT_EQ(sample(2), 127);
  EXPECT_EQ(sample(3), 5);
  // Rolling ohm: a value too large for the samples reads as the maximum.
  ASSERT_EQ(command(72).Status_General, 0);
  ASSERT_TRUE(send_frame(value_frame("5", 30000.0f)));  // 300000000
  ASSERT_TRUE(eventually([&] { return command(73).Status_Comm == 0; }));
  res = get(2040);
  EXPECT_EQ(word_at(res, 0), 5);
  EXPECT_EQ(word_at(res, 1), -4096);
  EXPECT_EQ(word_at(res, 3), 500);
  EXPECT_EQ(sample(0), 4095);
  EXPECT_EQ(sample(999), 4095);
}

// The frame holds letters from byte 3 cycling through A..Z. Byte 22 would hold 'T' but is zero, so
// the record shows "_UVW". Byte 48 is zero, and the 11 bytes past it are '0' filler.
TEST_F(GzrHost, IdentificationGivesTheInformationRecord) {
  start_gzr();
  ASSERT_TRUE(init_board(kGzrId));
  ReceiveStruct r = command(250);
  EXPECT_EQ(r.Status_General, 0);
  EXPECT_EQ(r.Status_Comm, 1);
  EXPECT_EQ(r.Received_Data_Size, 49u);
  std::vector<uint8_t> d(40, 0);
  d[0] = 1;
  for (size_t i = 3; i < 40; ++i) d[i] = static_cast<uint8_t>('A' + (i - 3) % 26);
  d[3 + 19] = 0;  // a zero byte reads as '_'
  ASSERT_TRUE(send_frame(d));
  // GetRes fails, touching nothing but the buffer, until the frame is there.
  std::vector<uint8_t> res;
  ASSERT_TRUE(eventually([&] {
    bool ok = false;
    res = get(60, &ok);
    return ok;
  }));
  EXPECT_EQ(word_at(res, 0), 52);
  EXPECT_EQ(S(res.begin() + 6, res.begin() + 15), "GZR_BOARD");
  EXPECT_EQ(S(res.begin() + 20, res.begin() + 25), "APPLI");
  EXPECT_EQ(S(res.begin() + 28, res.begin() + 32), "_UVW");
  EXPECT_EQ(S(res.begin() + 34, res.begin() + 38), "HIJK");
  EXPECT_EQ(S(res.begin() + 40, res.begin() + 44), "YZAB");
  EXPECT_EQ(S(res.begin() + 44, res.begin() + 48), "CDEF");
  EXPECT_EQ(res[48], 0);
  EXPECT_EQ(S(res.begin() + 49, res.end()), S(11, '0'));
}

// Ten empty polls answer 1. The eleventh searches the board, finds it still present and answers 1.
// Once the simulated devices are removed, the next poll fails with 106 / 30 / 0.
TEST_F(GzrHost, ScopePollsSearchTheBoardAfterTenEmptyPolls) {
  start_gzr();
  ASSERT_TRUE(init_board(kGzrId));
  ASSERT_EQ(command(32, {0, 9, 1, 0, 50}).Status_General, 0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(command(37).Status_Comm, 1) << i;
  // The board is still there: not yet, and the search runs again.
  EXPECT_EQ(command(37).Status_Comm, 1);
  host_usb_sim_reset();
  bool ok = true;
  ReceiveStruct r = command(37, {}, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(r.Status_General, 106);
  EXPECT_EQ(r.Status_Comm, 30);
  EXPECT_EQ(r.Received_Data_Size, 0u);
}

// The thread window exists only between Init and Reset. Init fails when the window cannot be
// created or the board refuses Ouvrir, and either failure leaves no window behind. Unloading
// leaves none either.
TEST_F(GzrHost, TheWorkerThreadLivesFromInitToReset) {
  start_gzr();
  EXPECT_EQ(host_thread_window_count(), 0u);
  ASSERT_TRUE(init_board(kGzrId));
  const uint32_t window = board_window();
  EXPECT_NE(window, 0u);
  EXPECT_TRUE(host_thread_window_exists(window));
  EXPECT_TRUE(reset_board(kGzrId));
  EXPECT_FALSE(host_thread_window_exists(window));
  EXPECT_EQ(board_window(), 0u);
  // A window that cannot be made fails Init, and the next Init starts anew.
  host_thread_window_fail_create(1);
  EXPECT_FALSE(init_board(kGzrId));
  EXPECT_EQ(host_thread_window_count(), 0u);
  ASSERT_TRUE(init_board(kGzrId));
  EXPECT_TRUE(host_thread_window_exists(board_window()));
  // A refused open joins the thread too.
  ASSERT_TRUE(reset_board(kGzrId));
  ctl<DrevonkFailFn>("DrevonkFail")("Ouvrir", 1);
  EXPECT_FALSE(init_board(kGzrId));
  EXPECT_EQ(host_thread_window_count(), 0u);
  unload();
  EXPECT_EQ(host_thread_window_count(), 0u);
}

// The sender keeps at most five frames pending, each holding the current round. Because the reset
// and the round update happen under the same lock, every frame sent after the reset carries r.
// Kind 0 is unscaled, so the first result word must equal r.
TEST_F(GzrHost, FiftyResetsAndInitsWhileFramesArrive) {
  start_gzr();
  std::mutex order;
  std::atomic<int> round{0};
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    while (!stop) {
      {
        std::lock_guard<std::mutex> lock(order);
        if (ctl<DrevonkPendingFn>("DrevonkPending")() < 5) {
          send_frame(value_frame("0", static_cast<float>(round.load())));
        }
      }
      std::this_thread::yield();
    }
  });
  for (int r = 1; r <= 50; ++r) {
    SCOPED_TRACE(r);
    {
      std::lock_guard<std::mutex> lock(order);
      const auto before = std::chrono::steady_clock::now();
      ASSERT_TRUE(reset_board(kGzrId));
      // The reset must join the thread within 100 ms even while frames keep arriving.
      EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
      round = r;
    }
    ASSERT_TRUE(init_board(kGzrId));
    EXPECT_TRUE(host_thread_window_exists(board_window()));
    ASSERT_TRUE(frame_ready());
    std::vector<uint8_t> res = get(4);
    EXPECT_EQ(word_at(res, 0), r);
  }
  stop = true;
  sender.join();
}

// The only copy of the board library is in the current directory, so Init fails and services give
// 106 / 30 without leaving a thread window.
TEST_F(GzrHost, TheBoardLibraryIsLoadedOnlyBesideTheLibrary) {
  // A board library in the current directory is never run.
  fs::create_directory(dir_ / "cwd");
  fs::copy_file(DREVONK_LIBRARY, dir_ / "cwd" / "Drevonk.dll");
  const fs::path previous = fs::current_path();
  fs::current_path(dir_ / "cwd");
  ini("[MEASBOARD]\nNB_Drivers=1\n1=G\n[G]\nLinkType=USB_GZR\nBoardID=42\n");
  load();
  ASSERT_TRUE(load_drivers());
  EXPECT_FALSE(init_board(kGzrId));
  ReceiveStruct r = command(1);
  EXPECT_EQ(r.Status_General, 106);
  EXPECT_EQ(r.Status_Comm, 30);
  fs::current_path(previous);
  EXPECT_EQ(host_thread_window_count(), 0u);
}

// This board library has no Lire entry point, so Init fails, command 23 answers Status_Comm 30,
// and no frame is ever written.
TEST_F(GzrHost, ABoardLibraryWithoutLireGivesFalse) {
  board_library(DREVONK_WITHOUT_LIRE);
  ini("[MEASBOARD]\nNB_Drivers=1\n1=G\n[G]\nLinkType=USB_GZR\nBoardID=42\n");
  load();
  ASSERT_TRUE(load_drivers());
  EXPECT_FALSE(init_board(kGzrId));
  EXPECT_EQ(command(23).Status_Comm, 30);
  EXPECT_EQ(written_count(), 0u);
}

}  // namespace
}  // namespace tolvarn_test
