// libFuzzer target of the GZR driver's frame decoding: the input is the data
// of a frame from the board (padded with zeros or cut to 4080 bytes),
// decoded into the result area as FetchFrame does, then its value scaled as
// a rolling-ohm reading and the information records built from it. No
// frame may make the decoding read or write outside the frame or the area.
#include <cstring>

#include "libs/boards/gzr_frames.h"
#include "libs/boards/gzr_wrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cns_CmpGzr;
  static uint8_t frame[kGzrDataBytes];
  static uint8_t area[kResultAreaBytes];
  memset(frame, 0, sizeof frame);
  memcpy(frame, data, std::min(size, sizeof frame));
  float value = 0;
  DecodeFrame(frame, area, &value);
  int32_t word;
  memcpy(&word, area, sizeof word);
  RollingOhm r = ScaleRollingOhm(word);
  if (r.maxReached && r.value != 4095) __builtin_trap();
  InfoRecord(area, true);
  InfoRecord(area, false);
  return 0;
}
