// The GZR board's frames: the service parameters of a host command, the
// frames the services write (with the scope's encodings), and the decoding
// of the frames the board sends back into the result record.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cns_CmpGzr {

inline constexpr size_t kParamCount = 10;
inline constexpr size_t kMaxParamBytes = 40;
inline constexpr size_t kResultAreaBytes = 2040;
inline constexpr size_t kInfoRecordBytes = 49;
inline constexpr size_t kIdentBytes = 37;
inline constexpr size_t kScopeFrameBytes = 44;
inline constexpr size_t kScopeSamples = 500;
inline constexpr size_t kSampleOffset = 40;
inline constexpr int32_t kValueOutOfRange = -1;

// Function codes of the board.
inline constexpr int kFnVoltmeter = 5;
inline constexpr int kFnScope = 6;
inline constexpr int kFnAmmeter = 14;
inline constexpr int kFnOhmmeter = 17;
inline constexpr int kFnDiode = 18;
inline constexpr int kFnNotification = 49;

// The ten little-endian i32 parameters of a command's data of 1 to 40 bytes
// (bytes beyond the data are 0); none for no data or more than 40 bytes.
struct ServiceParams {
  bool present = false;
  std::array<int32_t, kParamCount> p{};
};
ServiceParams ReadServiceParams(const void* data, uint32_t length);

using Frame = std::vector<uint8_t>;
Frame IdentifyFrame();
Frame StopFrame();
// 4, 1, the function code (3 digits), 0, mode, 0, "0250", 0.
Frame FunctionConfigFrame(int function, char mode);
Frame NotificationConfigFrame();
// 5, 1, the function code (3 digits), 0.
Frame FunctionStartFrame(int function);

// The range character ('1'..'9') and the factor in hundredths of a range
// parameter.
char RangeCharacter(int32_t range);
int64_t RangeFactorHundredths(int32_t range);
// The five threshold characters: "%05d" of (threshold - 50) x factor / 100
// computed in integers and truncated toward zero. false (nothing written)
// when the value lies outside -9999..99999 and would not fit five
// characters.
bool ThresholdCharacters(int32_t threshold, int32_t range, char out[5]);
// The four time-base characters.
std::array<char, 4> TimeBaseCharacters(int32_t timeBase);

// The encoded settings of a scope configuration frame.
struct ScopeSettings {
  char range = '9';
  char trigger = 'A';
  char threshold[5] = {'0', '0', '0', '0', '0'};
  char slope = '+';
  std::array<char, 4> timeBase{'0', '0', '0', '0'};
  char coupling = '0';
  bool version12 = false;
};
Frame ScopeConfigFrame(const ScopeSettings& s);

// The trigger parameter's encoding: false for an unsupported mode.
struct TriggerMode {
  char trigger;
  char slope;
  bool notification;
};
bool TriggerFromParameter(int32_t parameter, TriggerMode* out);

// What a frame from the board held.
enum class FrameKind { kIdentification, kScope, kValue, kOther };
// Decodes the data bytes of a frame (kGzrDataBytes) into the result area
// (kResultAreaBytes), as FetchFrame does; *value receives the number of a
// value frame.
FrameKind DecodeFrame(const uint8_t* data, uint8_t* resultArea, float* value);
// The word of a value frame: f scaled by its kind and truncated toward
// zero, or -1 when f is above 1050000, not finite, or the scaled value does
// not fit an i32.
int32_t ScaledValue(float f, int64_t kind);
// A scope sample: b up to 127, else b - 255.
int16_t ScopeSample(uint8_t b);

// The rolling-ohm scaling of a measured value.
struct RollingOhm {
  int16_t value;
  int32_t coefficient;
  bool maxReached;
};
RollingOhm ScaleRollingOhm(int32_t v);

// The 49-byte information record of command 252 (boot) or 250 from the
// identification bytes (the first 37 bytes of the result area).
std::array<uint8_t, kInfoRecordBytes> InfoRecord(const uint8_t* ident, bool boot);

}  // namespace cns_CmpGzr
