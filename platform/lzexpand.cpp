// Expansion of LZ-compressed files ("SZDD"): a buffered reader and writer
// over checked host handles and the LZSS decoder.
#include "platform/lzexpand.h"

#include <cstring>

#include "base/lost_output.h"

namespace {

constexpr u32 kIoBuffer = 4096;
constexpr int kEnd = -1;
constexpr u32 kMatchMin = 3;
constexpr u32 kSignatureBytes = sizeof kLzSignature;

struct Reader {
  host_file h;
  unsigned char buf[kIoBuffer];
  u32 pos = 0;
  u32 len = 0;
  bool failed = false;

  // The next byte, or kEnd at end of input or after a failed read.
  int get() {
    if (pos == len) {
      if (failed || host_file_read(h, buf, kIoBuffer, &len) != 0) {
        failed = true;
        len = 0;
      }
      pos = 0;
      if (len == 0) return kEnd;
    }
    return buf[pos++];
  }
};

struct Writer {
  host_file h;
  unsigned char buf[kIoBuffer];
  u32 len = 0;
  bool failed = false;

  bool flush() {
    u32 put = 0;
    if (!failed && len && (host_file_write(h, buf, len, &put) != 0 || put != len)) failed = true;
    len = 0;
    return !failed;
  }
  void put(unsigned char c) {
    buf[len++] = c;
    if (len == kIoBuffer) flush();
  }
};

uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Copies the bytes already read, then the rest of the input, unchanged.
LzStatus copy_plain(Reader& in, Writer& out, const unsigned char* head, u32 n) {
  for (u32 i = 0; i < n; ++i) out.put(head[i]);
  for (int c = in.get(); c != kEnd; c = in.get()) out.put(static_cast<unsigned char>(c));
  if (in.failed) return kLzReadFailed;
  return out.flush() ? kLzDone : kLzWriteFailed;
}

// The LZSS body: up to `length` bytes. The window is indexed modulo its size,
// so no match position or length can reach outside it.
LzStatus decode(Reader& in, Writer& out, uint32_t length) {
  unsigned char window[kLzWindow];
  memset(window, ' ', sizeof window);
  uint32_t pos = kLzStart;
  uint32_t produced = 0;
  auto emit = [&](unsigned char c) {
    window[pos] = c;
    pos = (pos + 1) & (kLzWindow - 1);
    out.put(c);
    ++produced;
  };
  while (produced < length) {
    int control = in.get();
    if (control == kEnd) break;
    for (u32 bit = 1; bit < 0x100 && produced < length; bit <<= 1) {
      int a = in.get();
      if (a == kEnd) break;
      if (control & bit) {
        emit(static_cast<unsigned char>(a));
        continue;
      }
      int b = in.get();
      if (b == kEnd) break;
      uint32_t match = static_cast<uint32_t>(a) | (static_cast<uint32_t>(b & 0xF0) << 4);
      uint32_t count = static_cast<uint32_t>(b & 0x0F) + kMatchMin;
      for (; count > 0 && produced < length; --count) {
        emit(window[match]);
        match = (match + 1) & (kLzWindow - 1);
      }
    }
    if (in.failed) break;
  }
  if (in.failed) return kLzReadFailed;
  if (!out.flush()) return kLzWriteFailed;
  return produced == length ? kLzDone : kLzTruncated;
}

}  // namespace

LzStatus lz_expand_handles(host_file source, host_file destination) {
  if (host_file_seek(source, 0, kHostSeekSet, nullptr) != 0) return kLzReadFailed;
  Reader in;
  in.h = source;
  Writer out;
  out.h = destination;
  unsigned char head[kLzHeaderBytes];
  u32 n = 0;
  for (int c; n < kLzHeaderBytes && (c = in.get()) != kEnd; ++n) {
    head[n] = static_cast<unsigned char>(c);
  }
  if (in.failed) return kLzReadFailed;
  if (n < kSignatureBytes || memcmp(head, kLzSignature, kSignatureBytes) != 0) {
    return copy_plain(in, out, head, n);
  }
  if (n < kLzHeaderBytes || head[kSignatureBytes] != kLzModeA) return kLzBadHeader;
  return decode(in, out, le32(head + kSignatureBytes + 2));
}

qel_res lz_expand_file(const char* source, const char* destination) {
  host_file in = 0;
  host_file out = 0;
  if (host_file_open(source, kHostRead, kHostOpenExisting, kHostShareRead, &in) != 0) {
    return qel_res_echec;
  }
  if (host_file_open(destination, kHostWrite, kHostCreateAlways, kHostShareRead, &out) != 0) {
    host_file_close(in);
    return qel_res_echec;
  }
  LzStatus st = lz_expand_handles(in, out);
  host_file_close(in);
  bool closed = host_file_close(out) == 0;
  if (st == kLzDone && closed) return qel_res_ok;
  host_remove_file(destination);
  // A destination that could not be written (unlike a bad source) is lost
  // output, said as every other.
  if (st == kLzWriteFailed || !closed)
    out_signale_perte("lz_expand_file error", destination, kHostErrGeneral);
  return qel_res_echec;
}
