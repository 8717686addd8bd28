// Expansion of LZ-compressed files ("SZDD" header, LZSS with a 4096-byte
// window that starts filled with spaces); files without that header are
// copied unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/value.h"
#include "host/files.h"

// The 14-byte header: signature, mode 'A', the name's missing last
// character and the expanded length (least significant byte first).
inline constexpr size_t kLzHeaderBytes = 14;
inline constexpr unsigned char kLzSignature[8] = {0x53, 0x5A, 0x44, 0x44, 0x88, 0xF0, 0x27, 0x33};
inline constexpr unsigned char kLzModeA = 0x41;
inline constexpr uint32_t kLzWindow = 4096;
inline constexpr uint32_t kLzStart = kLzWindow - 16;

// Outcome of an expansion.
enum LzStatus : int {
  kLzDone = 0,       // the whole expanded length was written
  kLzTruncated = 1,  // the compressed data ended before the expanded length
  kLzBadHeader = 2,  // signature present but mode not 'A' or header cut short
  kLzReadFailed = 3,
  kLzWriteFailed = 4
};

// Expands from the source handle's start into the destination handle (from
// its position). A source without the signature is copied byte for byte.
LzStatus lz_expand_handles(host_file source, host_file destination);
// Opens source for reading and creates destination, expands, closes both;
// a destination left incomplete by a failure is deleted. 1 when expanded;
// 0 when either file does not open or the expansion fails.
qel_res lz_expand_file(const char* source, const char* destination);
