// libFuzzer target of the LZ expansion: each input is expanded from one
// file handle into another, and the output is checked against what the
// header promises (a plain file comes out unchanged; a complete expansion
// has exactly the header's length, an incomplete one never more).
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/files.h"
#include "platform/lzexpand.h"

namespace {

constexpr const char* kSourceName = "packed.bin";
constexpr const char* kOutputName = "expanded.bin";
constexpr size_t kLengthAt = 10;
constexpr u32 kChunk = 4096;

std::vector<unsigned char> read_back(host_file h) {
  std::vector<unsigned char> out;
  if (host_file_seek(h, 0, kHostSeekSet, nullptr) != 0) __builtin_trap();
  unsigned char buf[kChunk];
  for (u32 got = kChunk; got == kChunk;) {
    if (host_file_read(h, buf, kChunk, &got) != 0) __builtin_trap();
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

bool compressed(const uint8_t* data, size_t size) {
  return size >= sizeof kLzSignature && memcmp(data, kLzSignature, sizeof kLzSignature) == 0;
}

void check(const uint8_t* data, size_t size, LzStatus st, const std::vector<unsigned char>& out) {
  if (!compressed(data, size)) {
    if (st != kLzDone || out.size() != size || (size && memcmp(out.data(), data, size) != 0))
      __builtin_trap();
    return;
  }
  if (st == kLzBadHeader) {
    if (!out.empty()) __builtin_trap();
    return;
  }
  uint32_t length = 0;
  for (int i = 3; i >= 0; --i) length = (length << 8) | data[kLengthAt + static_cast<size_t>(i)];
  if (st == kLzDone && out.size() != length) __builtin_trap();
  if (st == kLzTruncated && out.size() >= length) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (fuzz::quiet_trace(), true);
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  if (!ready || !scratch.write(kSourceName, data, size)) return 0;
  host_file in = 0, out = 0;
  if (host_file_open(scratch.path(kSourceName).c_str(), kHostRead, kHostOpenExisting,
                     kHostShareRead, &in) != 0)
    __builtin_trap();
  if (host_file_open(scratch.path(kOutputName).c_str(), kHostRead | kHostWrite, kHostCreateAlways,
                     kHostShareRead, &out) != 0)
    __builtin_trap();
  const LzStatus st = lz_expand_handles(in, out);
  check(data, size, st, read_back(out));
  host_file_close(in);
  host_file_close(out);
  return 0;
}
