// The GZR board's frames and their encodings and decodings.
#include "libs/boards/gzr_frames.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace cns_CmpGzr {

namespace {

// Builds the byte frames the driver writes to the GZR board and decodes the frames the board sends
// back. Text fields are ASCII characters followed by a 0 byte, so the put_ helpers append
// characters and then that terminator. The frame builders chain these helpers after a command byte
// and the sub byte 1. DecodeFrame sorts an incoming frame by its first byte into the result area,
// using ScopeSample and ScaledValue. ScaleRollingOhm and InfoRecord reshape that area afterwards.
constexpr uint8_t kConfigure = 4;
constexpr uint8_t kStart = 5;
constexpr uint8_t kStop = 6;
constexpr uint8_t kIdentify = 1;
constexpr uint8_t kSub = 1;
constexpr int64_t kThresholdCentre = 50;
constexpr int64_t kHundred = 100;
constexpr int64_t kMinThreshold = -9999;
constexpr int64_t kMaxThreshold = 99999;
constexpr uint8_t kFrameIdent = 1;
constexpr uint8_t kFrameValues = 7;
constexpr int64_t kKindScope = 6;
constexpr size_t kKindFirst = 1;
constexpr size_t kKindEnd = 7;  // the value's bytes start here
constexpr size_t kValueAt = 7;
constexpr size_t kIdentFrom = 3;
constexpr size_t kScopeCharAt = 256;
constexpr float kMaxValue = 1050000.0f;
constexpr int kSampleMax = 127;
constexpr int kSampleShift = 255;
constexpr int32_t kOhmMaxValue = 4095;
constexpr int32_t kOhmMaxCoefficient = -4096;
constexpr double kOhmScale = 4096.0;

void put_code(Frame* f, int function) {
  // Only the last three decimal digits are kept, each written as an ASCII digit; function 49 gives
  // '0', '4', '9' and then 0.
  const int code = function % 1000;
  f->push_back(static_cast<uint8_t>('0' + code / 100));
  f->push_back(static_cast<uint8_t>('0' + code / 10 % 10));
  f->push_back(static_cast<uint8_t>('0' + code % 10));
  f->push_back(0);
}

void put_text(Frame* f, const char* text) {
  f->insert(f->end(), text, text + strlen(text));
  f->push_back(0);
}

void put_char(Frame* f, char c) {
  f->push_back(static_cast<uint8_t>(c));
  f->push_back(0);
}

// Reads decimal digits from byte 1 and stops at the first non-digit; bytes '0','0','6',0 give kind
// 6, and a frame with no digit at byte 1 gives kind 0.
int64_t value_kind(const uint8_t* data) {
  // The kind's digits are read up to the value's bytes at most.
  int64_t kind = 0;
  for (size_t i = kKindFirst; i < kKindEnd && data[i] >= '0' && data[i] <= '9'; ++i) {
    kind = kind * 10 + (data[i] - '0');
  }
  return kind;
}

void put_i32(uint8_t* at, int32_t v) { memcpy(at, &v, sizeof v); }
void put_i16(uint8_t* at, int16_t v) { memcpy(at, &v, sizeof v); }

}  // namespace

ServiceParams ReadServiceParams(const void* data, uint32_t length) {
  ServiceParams out;
  if (!data || length == 0 || length > kMaxParamBytes) return out;
  uint8_t bytes[kMaxParamBytes] = {};
  memcpy(bytes, data, length);
  memcpy(out.p.data(), bytes, sizeof bytes);
  out.present = true;
  return out;
}

Frame IdentifyFrame() { return {kIdentify}; }
Frame StopFrame() { return {kStop}; }

Frame FunctionConfigFrame(int function, char mode) {
  Frame f{kConfigure, kSub};
  put_code(&f, function);
  put_char(&f, mode);
  put_text(&f, "0250");
  return f;
}

Frame NotificationConfigFrame() {
  Frame f{kConfigure, kSub};
  put_code(&f, kFnNotification);
  put_text(&f, "0250");
  return f;
}

Frame FunctionStartFrame(int function) {
  Frame f{kStart, kSub};
  put_code(&f, function);
  return f;
}

// Ranges 5 to 12 give '1' to '8', so range 9 gives '5'; any other range, negative included, gives
// '9'.
char RangeCharacter(int32_t range) {
  return range >= 5 && range <= 12 ? static_cast<char>('1' + (range - 5)) : '9';
}

int64_t RangeFactorHundredths(int32_t range) {
  static constexpr int64_t kFactors[] = {20, 50, 100, 200, 500, 1000, 2000, 5000};
  return range >= 5 && range <= 12 ? kFactors[range - 5] : 10000;
}

bool ThresholdCharacters(int32_t threshold, int32_t range, char out[5]) {
  // Departure: computed in integers, (p - 50) x F / 100 with F in
  // hundredths; floating point truncated 29 to 28 (p 79, range 7). A value
  // of more than five characters would overwrite the slope byte, so the
  // service fails instead.
  const int64_t t = (threshold - kThresholdCentre) * RangeFactorHundredths(range) / kHundred;
  // Threshold 0 at range 5 gives (0 - 50) x 20 / 100 = -10, which prints as "-0010"; the sign
  // takes one of the five places, so -9999 is the lowest value that fits.
  if (t < kMinThreshold || t > kMaxThreshold) return false;
  char text[8];
  snprintf(text, sizeof text, "%05d", static_cast<int>(t));
  memcpy(out, text, 5);
  return true;
}

std::array<char, 4> TimeBaseCharacters(int32_t timeBase) {
  std::array<char, 4> c{'0', '0', '0', '0'};
  // Each listed time base sets one digit to 1, 2, 4 or 5, so 200 gives "0040"; 1, 2 and 5 share
  // "0001", and any unlisted value gives "1000".
  switch (timeBase) {
    case 1:
    case 2:
    case 5:
      c[3] = '1';
      break;
    case 10:
      c[3] = '2';
      break;
    case 20:
      c[3] = '4';
      break;
    case 50:
      c[2] = '1';
      break;
    case 100:
      c[2] = '2';
      break;
    case 200:
      c[2] = '4';
      break;
    case 500:
      c[1] = '1';
      break;
    case 1000:
      c[1] = '2';
      break;
    case 2000:
      c[1] = '4';
      break;
    case 2500:
      c[1] = '5';
      break;
    default:
      c[0] = '1';
      break;
  }
  return c;
}

Frame ScopeConfigFrame(const ScopeSettings& s) {
  // The field order is the frame's layout: range, '0', 'D', trigger, threshold, slope, "000", the
  // version field, time base, '0', coupling and "0500". Each field is followed by a 0 byte except
  // the time base, which runs straight into the next '0'.
  Frame f{kConfigure, kSub};
  put_code(&f, kFnScope);
  put_char(&f, s.range);
  put_char(&f, '0');
  put_char(&f, 'D');
  put_char(&f, s.trigger);
  f.insert(f.end(), s.threshold, s.threshold + 5);
  f.push_back(0);
  put_char(&f, s.slope);
  put_text(&f, "000");
  put_text(&f, s.version12 ? "+001" : "0000");
  f.insert(f.end(), s.timeBase.begin(), s.timeBase.end());
  put_char(&f, '0');
  put_char(&f, s.coupling);
  put_text(&f, "0500");
  return f;
}

bool TriggerFromParameter(int32_t parameter, TriggerMode* out) {
  // Parameters n and n + 5, for n from 0 to 3, give the same mode; 4, values of 9 and above, and
  // negatives return false without writing *out.
  switch (parameter) {
    case 0:
    case 5:
      *out = {'A', '+', false};
      return true;
    case 1:
    case 6:
      *out = {'I', '+', true};
      return true;
    case 2:
    case 7:
      *out = {'I', '+', false};
      return true;
    case 3:
    case 8:
      *out = {'I', '-', false};
      return true;
    default:
      return false;
  }
}

int16_t ScopeSample(uint8_t b) {
  // Bytes above 127 become negative: 200 gives -55, 128 gives -127, and 255 gives 0.
  return static_cast<int16_t>(b <= kSampleMax ? b : b - kSampleShift);
}

int32_t ScaledValue(float f, int64_t kind) {
  // Departure: the scaled value is computed in double and given as -1 when
  // it does not fit an i32 (kind 5 at 500000 overflowed), and infinities
  // are out of range like NaN.
  if (!std::isfinite(f) || f > kMaxValue) return kValueOutOfRange;
  // Kinds 5 and 18 are scaled by 10000, 14 by 1000, 17 by 10 and any other kind by 1; for example,
  // 1.5 at kind 14 gives 1500.
  double scale = 1;
  if (kind == 5 || kind == 18)
    scale = 10000;
  else if (kind == 14)
    scale = 1000;
  else if (kind == 17)
    scale = 10;
  const double v = std::trunc(static_cast<double>(f) * scale);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    return kValueOutOfRange;
  }
  return static_cast<int32_t>(v);
}

FrameKind DecodeFrame(const uint8_t* data, uint8_t* resultArea, float* value) {
  // An identification frame copies 37 bytes, starting at byte 3, to the start of the result area,
  // showing 0 bytes as '_'; *value is left unchanged.
  if (data[0] == kFrameIdent) {
    for (size_t i = 0; i < kIdentBytes; ++i) {
      const uint8_t b = data[kIdentFrom + i];
      resultArea[i] = b == 0 ? '_' : b;
    }
    return FrameKind::kIdentification;
  }
  if (data[0] != kFrameValues) return FrameKind::kOther;
  const int64_t kind = value_kind(data);
  if (kind == kKindScope) {
    // The 500 samples at bytes 7 to 506 become i16 values at result bytes 40 to 1039; bytes 0 to
    // 39 are untouched, so word 0 keeps its earlier content.
    for (size_t k = 0; k < kScopeSamples; ++k) {
      put_i16(resultArea + kSampleOffset + 2 * k, ScopeSample(data[kValueAt + k]));
    }
    *value = static_cast<float>(data[kScopeCharAt]);
    return FrameKind::kScope;
  }
  float f = 0;
  // The float at byte 7 is read in host order; its scaled word fills result bytes 0 to 3, bytes 4
  // to 39 are zeroed, and samples from byte 40 onward stay from earlier frames.
  memcpy(&f, data + kValueAt, sizeof f);
  put_i32(resultArea, ScaledValue(f, kind));
  memset(resultArea + sizeof(int32_t), 0, kSampleOffset - sizeof(int32_t));
  *value = f;
  return FrameKind::kValue;
}

RollingOhm ScaleRollingOhm(int32_t v) {
  if (v == kValueOutOfRange) return {kOhmMaxValue, kOhmMaxCoefficient, true};
  // The coefficient grows tenfold per band of v, and scaled is 4096 x (v + |c|) / |c|. For
  // example, v 100000 keeps -40960 and gives 14096, while v 0 takes -4096 and gives 4096.
  int32_t coefficient = -40960;
  if (v >= 28671001)
    coefficient = -40960000;
  else if (v >= 2867101)
    coefficient = -4096000;
  else if (v >= 286711)
    coefficient = -409600;
  else if (v < 28672)
    coefficient = -4096;
  const double scaled = kOhmScale / (0.0 - coefficient) * (static_cast<double>(v) - coefficient);
  // Departure: a value above the i16 range (v 300000000 gave 34096, which
  // wrapped) reads as the maximum reached; one below it is clamped.
  if (scaled > std::numeric_limits<int16_t>::max()) {
    return {kOhmMaxValue, kOhmMaxCoefficient, true};
  }
  if (scaled < std::numeric_limits<int16_t>::min()) {
    return {std::numeric_limits<int16_t>::min(), coefficient, false};
  }
  // Six significant digits read back as an integer: truncation for every
  // value of this range.
  char text[32];
  snprintf(text, sizeof text, "%.6g", scaled);
  return {static_cast<int16_t>(strtol(text, nullptr, 10)), coefficient, false};
}

std::array<uint8_t, kInfoRecordBytes> InfoRecord(const uint8_t* ident, bool boot) {
  std::array<uint8_t, kInfoRecordBytes> r{};
  const uint32_t size = 52;
  memcpy(r.data(), &size, sizeof size);
  memcpy(r.data() + 6, "GZR_BOARD", 9);
  if (boot)
    memcpy(r.data() + 20, "BOOT", 4);
  else
    memcpy(r.data() + 20, "APPLI", 5);
  struct Span {
    size_t to, boot, appli;
  };
  // Each span copies four identification bytes to offset to, from the boot or appli position; a
  // boot record gets ident bytes 0 to 3 at 28, an application record bytes 19 to 22.
  static constexpr Span kSpans[] = {{28, 0, 19}, {34, 14, 33}, {40, 5, 24}, {44, 9, 28}};
  for (const Span& s : kSpans) memcpy(r.data() + s.to, ident + (boot ? s.boot : s.appli), 4);
  return r;
}

}  // namespace cns_CmpGzr
