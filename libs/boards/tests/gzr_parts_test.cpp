// The GZR parts on their own: the threshold against an integer oracle in
// Python, value and sample decoding, the rolling-ohm scale, the service
// parameters, and the frame buffer and communication thread over the board
// library stand-in beside this program.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <thread>

#include "libs/boards/gzr_detection.h"
#include "libs/boards/gzr_frames.h"
#include "libs/boards/gzr_thread.h"
#include "stand-ins/Drevonk/drevonk_control.h"

namespace cns_CmpGzr {
namespace {

// The threshold characters for ranges 4..13 and p -100..1200, one line
// each, "fail" where they do not fit five characters.
constexpr const char* kOracle = R"(python3 -c '
for r in range(4, 14):
    f = {5: 20, 6: 50, 7: 100, 8: 200, 9: 500, 10: 1000, 11: 2000, 12: 5000}.get(r, 10000)
    for p in range(-100, 1201):
        x = (p - 50) * f
        t = abs(x) // 100 * (1 if x >= 0 else -1)
        print(r, p, "%05d" % t if -9999 <= t <= 99999 else "fail")
')";

// The oracle prints one line for each range 4..13 and each p from -100 to 1200, so it must give 10
// × 1301 = 13010 lines, each compared with the range and p in the failure message.
TEST(GzrFrames, ThresholdMatchesAnIntegerOracle) {
  FILE* pipe = popen(kOracle, "r");
  ASSERT_NE(pipe, nullptr);
  char line[64];
  size_t lines = 0;
  // Each oracle line holds the range, p and either five characters or "fail". Five characters fit
  // easily in the 64-byte line.
  while (fgets(line, sizeof line, pipe)) {
    std::istringstream in(line);
    int range = 0, p = 0;
    std::string want;
    in >> range >> p >> want;
    char got[5];
    bool fits = ThresholdCharacters(p, range, got);
    // A false result must meet the oracle's "fail", which it prints when the truncated quotient t
    // lies outside -9999..99999.
    EXPECT_EQ(fits ? std::string(got, 5) : "fail", want) << "range " << range << " p " << p;
    ++lines;
  }
  // A zero status also shows that python3 ran and exited normally.
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(lines, 10u * 1301u);
  // Range 7 uses factor 100, so p 79 gives (79 − 50) × 100 = 2900 and 2900 / 100 = 29, which reads
  // "00029". Range 8 uses factor 200, so p 108 gives 58 × 200 / 100 = 116, which reads "00116".
  // INT32_MIN with range 13 must report no fit.
  char got[5];
  ASSERT_TRUE(ThresholdCharacters(79, 7, got));
  EXPECT_EQ(std::string(got, 5), "00029");
  ASSERT_TRUE(ThresholdCharacters(108, 8, got));
  EXPECT_EQ(std::string(got, 5), "00116");
  EXPECT_FALSE(ThresholdCharacters(std::numeric_limits<int32_t>::min(), 13, got));
}

// Kinds 5 and 18 scale by 10000 (1.5 → 15000), kind 14 by 1000, and kind 17 by 10 with truncation
// (12.34 → 123). Kind 3 keeps the value truncated (7.9 → 7). For kind 0, 1050000 fits but 1050001
// does not. For kind 5, ±500000 scales to ±5e9, beyond int32. Infinities and NaN also give -1.
TEST(GzrFrames, ValuesScaleByKindAndFitOrGiveMinusOne) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float f;
    int64_t kind;
    int32_t word;
  } cases[] = {{1.5f, 5, 15000},    {1.5f, 18, 15000},  {-2.25f, 14, -2250},
               {12.34f, 17, 123},   {7.9f, 3, 7},       {1050000.0f, 0, 1050000},
               {1050001.0f, 0, -1}, {500000.0f, 5, -1}, {-500000.0f, 5, -1},
               {inf, 0, -1},        {-inf, 0, -1},      {std::nanf(""), 0, -1}};
  for (const auto& c : cases) EXPECT_EQ(ScaledValue(c.f, c.kind), c.word) << c.f << " " << c.kind;
}

// Byte 0 = 7 marks a value frame. The '5' digits fill bytes 1..6 before the float at byte 7
// overwrites the rest, so the kind read is 555555. The area is prefilled with 0xAA to prove that
// decoding writes the word and zeroes bytes 4..39.
TEST(GzrFrames, DecodingReadsTheKindWithABound) {
  uint8_t data[kGzrDataBytes] = {};
  uint8_t area[kResultAreaBytes];
  memset(area, 0xAA, sizeof area);
  data[0] = 7;
  memset(data + 1, '5', kGzrDataBytes - 1);  // digits run into the value bytes
  float f = 2.0f;
  memcpy(data + 7, &f, sizeof f);
  float value = 0;
  EXPECT_EQ(DecodeFrame(data, area, &value), FrameKind::kValue);
  int32_t word;
  memcpy(&word, area, 4);
  EXPECT_EQ(word, 2);  // kind 555555: the value itself
  for (size_t i = 4; i < 40; ++i) EXPECT_EQ(area[i], 0);
  // Any other first byte, here 9, is not a value frame.
  data[0] = 9;
  EXPECT_EQ(DecodeFrame(data, area, &value), FrameKind::kOther);
  EXPECT_EQ(ScopeSample(0x80), -127);
  EXPECT_EQ(ScopeSample(0xFF), 0);
  EXPECT_EQ(ScopeSample(0x7F), 127);
}

TEST(GzrFrames, RollingOhmScale) {
  const struct {
    int32_t v;
    int16_t value;
    int32_t coefficient;
  } cases[] = {{-1, 4095, -4096},         {300000000, 4095, -4096},    {1000, 5096, -4096},
               {28671, 32767, -4096},     {28672, 6963, -40960},       {286711, 6963, -409600},
               {2867101, 6963, -4096000}, {28671001, 6963, -40960000}, {-40000, -32768, -4096}};
  for (const auto& c : cases) {
    RollingOhm r = ScaleRollingOhm(c.v);
    EXPECT_EQ(r.value, c.value) << c.v;
    EXPECT_EQ(r.coefficient, c.coefficient) << c.v;
  }
}

TEST(GzrFrames, ServiceParametersAndTimeBase) {
  const uint8_t data[5] = {1, 0, 0, 0, 0xFF};
  ServiceParams p = ReadServiceParams(data, 5);
  EXPECT_TRUE(p.present);
  EXPECT_EQ(p.p[0], 1);
  EXPECT_EQ(p.p[1], 0xFF);
  EXPECT_FALSE(ReadServiceParams(data, 0).present);
  std::vector<uint8_t> big(41, 1);
  EXPECT_FALSE(ReadServiceParams(big.data(), 41).present);
  EXPECT_FALSE(ReadServiceParams(nullptr, 4).present);
  const struct {
    int32_t t;
    const char* chars;
  } bases[] = {{1, "0001"},    {2, "0001"},    {5, "0001"},   {10, "0002"},  {20, "0004"},
               {50, "0010"},   {100, "0020"},  {200, "0040"}, {500, "0100"}, {1000, "0200"},
               {2000, "0400"}, {2500, "0500"}, {3, "1000"},   {0, "1000"}};
  for (const auto& b : bases) {
    auto c = TimeBaseCharacters(b.t);
    EXPECT_EQ(std::string(c.begin(), c.end()), b.chars) << b.t;
  }
}

GzrFrame tagged(uint8_t tag) {
  GzrFrame f = EmptyGzrFrame();
  f.Data[0] = tag;
  return f;
}

// Eleven pushes into ten slots: only the eleventh push reports one drop, and tag 0 is lost, so the
// pops give 1..10.
TEST(GzrBuffer, KeepsTheTenNewestAndCountsDrops) {
  CircularBuffer b;
  for (uint8_t i = 0; i < 11; ++i) EXPECT_EQ(b.Push(tagged(i)), i == 10 ? 1u : 0u);
  EXPECT_EQ(b.Count(), 10u);
  EXPECT_EQ(b.Dropped(), 1u);
  GzrFrame f;
  for (uint8_t i = 1; i <= 10; ++i) {
    ASSERT_TRUE(b.Pop(&f));
    EXPECT_EQ(f.Data[0], i);
  }
  // Popping an empty buffer must fail and leave the frame as it was, which the tag 77 shows.
  f = tagged(77);
  EXPECT_FALSE(b.Pop(&f));
  EXPECT_EQ(f.Data[0], 77);
}

// The bound on how long the thread may take to report its window ready.
constexpr uint32_t kReadyMs = 2000;

// The worker thread over the board library beside this program.
class GzrThread : public ::testing::Test {
 protected:
  // The board library's control entry points are reached through its own handle. Resetting it
  // keeps failures and counters from leaking between tests.
  void SetUp() override {
    control_ = dlopen(CmpGZRWrapper::LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(control_, nullptr) << dlerror();
    fn<DrevonkResetFn>("DrevonkReset")();
  }
  void TearDown() override {
    if (control_) fn<DrevonkResetFn>("DrevonkReset")();
  }
  template <class F>
  F* fn(const char* name) {
    return reinterpret_cast<F*>(dlsym(control_, name));
  }
  // Sends a one-byte frame whose only byte is the tag, so the order of arrival can be checked.
  bool send(uint8_t tag) { return fn<DrevonkSendFrameFn>("DrevonkSendFrame")(&tag, 1); }
  template <class F>
  static bool eventually(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::yield();
    }
    return true;
  }
  void* control_ = nullptr;
};

// The board is opened on the thread's window. Eleven notifications must reach the ten-slot buffer
// with exactly one drop, and the oldest is the one lost. killMe must join the thread and destroy
// its window.
TEST_F(GzrThread, ElevenNotificationsKeepTheTenNewest) {
  WndComGZRThreaded t;
  ASSERT_TRUE(t.startMe());
  ASSERT_TRUE(t.WaitReady(kReadyMs));
  ASSERT_TRUE(CUSBGzrUnitsManager::openGzr(t.windowHandle()));
  for (uint8_t i = 0; i < 11; ++i) ASSERT_TRUE(send(i));
  ASSERT_TRUE(eventually([&] { return t.Buffer().Dropped() == 1; }));
  GzrFrame f;
  for (uint8_t i = 1; i <= 10; ++i) {
    ASSERT_TRUE(t.Buffer().Pop(&f));
    EXPECT_EQ(f.Data[0], i);
  }
  EXPECT_TRUE(CUSBGzrUnitsManager::closeGzr());
  t.killMe();
  EXPECT_FALSE(t.running());
  EXPECT_FALSE(host_thread_window_exists(t.windowHandle()));
}

TEST_F(GzrThread, AFailedReadQueuesNothing) {
  WndComGZRThreaded t;
  ASSERT_TRUE(t.startMe());
  ASSERT_TRUE(t.WaitReady(kReadyMs));
  ASSERT_TRUE(CUSBGzrUnitsManager::openGzr(t.windowHandle()));
  // Only the next Lire call fails, so the first frame is read as a failure and never queued, while
  // the second arrives normally. Two Lire calls prove both notifications were handled.
  fn<DrevonkFailFn>("DrevonkFail")("Lire", 1);
  ASSERT_TRUE(send(1));
  ASSERT_TRUE(send(2));
  ASSERT_TRUE(eventually([&] { return t.Buffer().Count() == 1; }));
  GzrFrame f;
  ASSERT_TRUE(t.Buffer().Pop(&f));
  EXPECT_EQ(f.Data[0], 2);
  EXPECT_EQ(fn<DrevonkCallsFn>("DrevonkCalls")("Lire"), 2u);
  CUSBGzrUnitsManager::closeGzr();
}

}  // namespace
}  // namespace cns_CmpGzr
