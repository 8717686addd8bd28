// The fixed-layout records serveur exchanges with its host: zero-terminated
// 8-bit texts in fields of fixed width, owned by the host (the library keeps
// no pointer to them past a call).
#pragma once
#include <cstddef>
#include <cstdint>

// Outcome of a request (28 bytes).
struct ErrorInfo {
  char code[7];         // "000000": no error; the library's own codes begin with 'Z'
  char level;           // 'I', 'W' or 'E'
  char operation[16];   // operation id of a failed request
  int32_t return_code;  // last result of the server library (2 = success); -1 after a reset
};
static_assert(sizeof(ErrorInfo) == 28);
static_assert(offsetof(ErrorInfo, level) == 7);
static_assert(offsetof(ErrorInfo, operation) == 8);
static_assert(offsetof(ErrorInfo, return_code) == 24);

// The host's ECU record (65 bytes; the primary flag at 63 is unaligned and
// read with memcpy).
struct CalcInfo {
  char f[3];
  char s[3];
  char a[3];
  char v[3];
  char e[5];
  char family[21];
  char iea[3];
  char soft[11];
  char hard[11];
  unsigned char primary[2];  // short, 1 = primary ECU
};
static_assert(sizeof(CalcInfo) == 65);
static_assert(offsetof(CalcInfo, s) == 3);
static_assert(offsetof(CalcInfo, a) == 6);
static_assert(offsetof(CalcInfo, v) == 9);
static_assert(offsetof(CalcInfo, e) == 12);
static_assert(offsetof(CalcInfo, family) == 17);
static_assert(offsetof(CalcInfo, iea) == 38);
static_assert(offsetof(CalcInfo, soft) == 41);
static_assert(offsetof(CalcInfo, hard) == 52);
static_assert(offsetof(CalcInfo, primary) == 63);

// The five parts of an FSAVE.
struct Fsave {
  char f[3];
  char s[3];
  char a[3];
  char v[3];
  char e[5];
};
static_assert(sizeof(Fsave) == 17);

// The record of a download request (238 bytes).
struct M10Info {
  char vin[18];
  char family[21];
  char iea[3];
  char hard[11];
  char soft_sent[11];
  char soft_received[11];
  Fsave fsave_sent;
  Fsave fsave_received;
  char path[129];
};
static_assert(sizeof(M10Info) == 238);
static_assert(offsetof(M10Info, family) == 18);
static_assert(offsetof(M10Info, iea) == 39);
static_assert(offsetof(M10Info, hard) == 42);
static_assert(offsetof(M10Info, soft_sent) == 53);
static_assert(offsetof(M10Info, soft_received) == 64);
static_assert(offsetof(M10Info, fsave_sent) == 75);
static_assert(offsetof(M10Info, fsave_received) == 92);
static_assert(offsetof(M10Info, path) == 109);

// An acknowledge: code, level character, then the comment up to its NUL
// (as long as the host chose).
struct AckInfo {
  char code[7];
  char level;
  char comment[1];
};
static_assert(offsetof(AckInfo, level) == 7);
static_assert(offsetof(AckInfo, comment) == 8);

// A photo of the ECU's final state (44 bytes).
struct PhotoInfo {
  char s1[5];
  char s2[7];
  char s3[7];
  char s4[11];
  char s5[11];
  char iea[3];
};
static_assert(sizeof(PhotoInfo) == 44);
static_assert(offsetof(PhotoInfo, s2) == 5);
static_assert(offsetof(PhotoInfo, s3) == 12);
static_assert(offsetof(PhotoInfo, s4) == 19);
static_assert(offsetof(PhotoInfo, s5) == 30);
static_assert(offsetof(PhotoInfo, iea) == 41);

// The telecoding outcome given to the host (36 bytes; bytes 0-20 are the
// host's own and never touched).
struct M34Info {
  char host_bytes[21];
  char dote_ref[11];
  unsigned char count[4];  // int32_t, unaligned: written with memcpy
};
static_assert(sizeof(M34Info) == 36);
static_assert(offsetof(M34Info, dote_ref) == 21);
static_assert(offsetof(M34Info, count) == 32);

// One telecoding parameter (25 bytes).
struct TelecodingParam {
  char mnemonic[4];
  char value[21];
};
static_assert(sizeof(TelecodingParam) == 25);
static_assert(offsetof(TelecodingParam, value) == 4);

// Widths of the texts kept in the records (without the NUL).
constexpr size_t kCodeChars = 6;
constexpr size_t kOperationChars = 15;
constexpr size_t kDoteRefChars = 10;
constexpr size_t kMnemonicChars = 3;
constexpr size_t kValueChars = 20;

// The ECU record of the compatibility exchange and of the kept ECU list
// (196 bytes): a CalcInfo, its status text and a download counter.
struct CalcInfoEtat {
  CalcInfo calc;
  char status[129];          // "CALC_OK", "CALC_INCONNU" or "CALC_ABSENT"
  unsigned char counter[2];  // short, not interpreted by the library
};
static_assert(sizeof(CalcInfoEtat) == 196);
static_assert(offsetof(CalcInfoEtat, status) == 65);
static_assert(offsetof(CalcInfoEtat, counter) == 194);

// One slot of the IEA list handed to the host: two characters and a NUL.
constexpr size_t kIeaSlot = 3;
