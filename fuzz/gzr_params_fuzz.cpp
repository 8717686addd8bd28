// libFuzzer target of the GZR services' parameters: the input is a host
// command's data (its first byte chooses the version and rolling start),
// read as the ten parameters and encoded as every frame a service writes.
// A threshold either fits five characters or is refused, and a scope frame
// is always 44 bytes.
#include <cstring>

#include "libs/boards/gzr_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cns_CmpGzr;
  if (size == 0) return 0;
  const bool version12 = data[0] & 1;
  ServiceParams p = ReadServiceParams(data + 1, static_cast<uint32_t>(size - 1));
  const size_t range = 1, timeBase = version12 ? 4 : 2;
  const size_t trigger = version12 ? 5 : 3, threshold = version12 ? 6 : 4;
  ScopeSettings s;
  s.version12 = version12;
  s.range = RangeCharacter(p.p[range]);
  s.timeBase = TimeBaseCharacters(p.p[timeBase]);
  TriggerMode mode{};
  if (TriggerFromParameter(p.p[trigger], &mode)) {
    s.trigger = data[0] & 2 ? 'R' : mode.trigger;
    s.slope = mode.slope;
  }
  char text[5];
  if (ThresholdCharacters(p.p[threshold], p.p[range], text)) memcpy(s.threshold, text, 5);
  if (ScopeConfigFrame(s).size() != kScopeFrameBytes) __builtin_trap();
  if (FunctionConfigFrame(p.p[0], '0').size() != 13) __builtin_trap();
  if (FunctionStartFrame(p.p[1]).size() != 6) __builtin_trap();
  return 0;
}
