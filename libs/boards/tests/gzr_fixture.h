// A Tolvarn host with a GZR board: the board library stand-in copied beside
// the library, a detected board on Windows XP, and helpers that drive the
// stand-in's control interface and wait (in real time, bounded) for the
// communication thread.
#pragma once
#include <chrono>
#include <cstring>
#include <thread>

#include "stand-ins/Drevonk/drevonk_control.h"
#include "tolvarn_fixture.h"

namespace tolvarn_test {

inline constexpr long kGzrId = 42;
inline constexpr auto kThreadDeadline = std::chrono::seconds(10);

// Waits until done() holds or the deadline passes; done()'s last answer.
template <class F>
bool eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + kThreadDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// A value frame of a kind (its decimal digits) holding f.
inline std::vector<uint8_t> value_frame(const char* kind, float f) {
  std::vector<uint8_t> d(11, 0);
  d[0] = 7;
  memcpy(d.data() + 1, kind, strlen(kind));
  memcpy(d.data() + 7, &f, sizeof f);
  return d;
}

class GzrHost : public TolvarnHost {
 protected:
  void SetUp() override {
    TolvarnHost::SetUp();
    windows(5, 1);
    host_usb_sim_add_device("USB\\VID_079B&PID_0004", "Board Tendrik GZR");
  }

  // Copies the board library (or the given variant) beside the library and
  // opens it for control.
  void board_library(const char* path = DREVONK_LIBRARY) {
    fs::copy_file(path, dir_ / "Drevonk.dll");
    control_ = dlopen((dir_ / "Drevonk.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(control_, nullptr) << dlerror();
    ctl<DrevonkResetFn>("DrevonkReset")();
  }
  template <class F>
  F* ctl(const char* name) {
    return reinterpret_cast<F*>(dlsym(control_, name));
  }
  // Loads the library with a GZR section and the board library.
  void start_gzr() {
    board_library();
    ini("[MEASBOARD]\nNB_Drivers=1\n1=G\n[G]\nLinkType=USB_GZR\nBoardID=42\n");
    load();
    ASSERT_TRUE(load_drivers());
  }
  bool send_frame(const std::vector<uint8_t>& d) {
    return ctl<DrevonkSendFrameFn>("DrevonkSendFrame")(d.data(), static_cast<uint32_t>(d.size()));
  }
  // Runs a command with the ten parameters (or none) and gives the reply.
  ReceiveStruct command(uint8_t code, const std::vector<int32_t>& params = {}, bool* ok = nullptr) {
    SendStruct cmd{0, code, kBlockLast, 0, 1000, static_cast<uint32_t>(params.size() * 4)};
    ReceiveStruct reply{0xEEEE, 0xEEEE, 0xEEEEEEEE};
    bool r = send(kGzrId, &cmd, &reply, params.empty() ? nullptr : params.data());
    if (ok) *ok = r;
    return reply;
  }
  // Polls the voltmeter result until a frame is queued.
  bool frame_ready() {
    return eventually([&] { return command(3).Status_Comm == 0; });
  }
  std::vector<uint8_t> get(uint32_t length, bool* ok = nullptr) {
    std::vector<uint8_t> out(length);
    bool r = result(kGzrId, length, out.data());
    if (ok) *ok = r;
    return out;
  }
  uint32_t written_count() { return ctl<DrevonkWrittenCountFn>("DrevonkWrittenCount")(); }
  // The frames written from the from-th on: their Length bytes of data,
  // after checking the request head and the frame head.
  std::vector<std::string> written(uint32_t from = 0) {
    std::vector<std::string> out;
    const uint32_t n = written_count();
    for (uint32_t i = from; i < n; ++i) {
      uint8_t head[4], frame[4086];
      ctl<DrevonkWrittenFn>("DrevonkWritten")(i, head, frame);
      EXPECT_EQ(head[0], 0x80);
      EXPECT_EQ(head[3], 1);
      const uint16_t length = static_cast<uint16_t>(head[1] | head[2] << 8);
      EXPECT_EQ(frame[0] | frame[1] << 8, 4007);
      EXPECT_EQ(frame[2] | frame[3] << 8, 2);
      EXPECT_EQ(frame[4] | frame[5] << 8, 0);
      for (size_t k = 6u + length; k < sizeof frame; ++k) EXPECT_EQ(frame[k], 0) << k;
      out.emplace_back(reinterpret_cast<const char*>(frame + 6), length);
    }
    return out;
  }
  uint32_t board_window() { return ctl<DrevonkWindowFn>("DrevonkWindow")(); }

  void* control_ = nullptr;
};

inline int32_t word_at(const std::vector<uint8_t>& b, size_t index) {
  int32_t v;
  memcpy(&v, b.data() + index * 4, 4);
  return v;
}

}  // namespace tolvarn_test
