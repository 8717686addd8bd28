// CmpGZRWrapper: the GZR board library (Drevonk.dll) loaded by full path
// from the measurement library's own directory on first need, its five
// functions bound by name once per library instance; and the records
// crossing those functions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace cns_CmpGzr {

inline constexpr uint16_t kGzrFrameMagic = 4007;
inline constexpr uint16_t kGzrFrameKind = 2;
inline constexpr size_t kGzrDataBytes = 4080;
inline constexpr uint8_t kGzrWrite = 0x80;
inline constexpr uint8_t kGzrRead = 0x00;
inline constexpr uint32_t kGzrLink = 4;  // the link number given to every call

#pragma pack(push, 1)
// One frame of the board: a fixed head and the data bytes.
struct GzrFrame {
  uint16_t Magic;
  uint16_t Kind;
  uint16_t Reserved;
  uint8_t Data[kGzrDataBytes];
};
// A read or write request. The first four bytes are those the board
// library expects; the frame address is a full pointer (the board library
// of this system is 64-bit), so the record is 16 bytes.
struct GzrRequest {
  uint8_t Direction;
  uint16_t Length;
  uint8_t Flag;
  uint32_t Padding;
  GzrFrame* Frame;
};
#pragma pack(pop)
static_assert(sizeof(GzrFrame) == 4086);
static_assert(offsetof(GzrFrame, Data) == 6);
static_assert(sizeof(GzrRequest) == 16);
static_assert(offsetof(GzrRequest, Length) == 1 && offsetof(GzrRequest, Flag) == 3);
static_assert(offsetof(GzrRequest, Frame) == 8);

// The empty frame {4007, 2, 0, zeros}.
GzrFrame EmptyGzrFrame();

using GzrOpenFn = int (*)(uint32_t window, uint32_t link);
using GzrCloseFn = int (*)(uint32_t link);
using GzrVersionFn = int (*)();
using GzrTransferFn = int (*)(GzrRequest* request, uint32_t link);

class CmpGZRWrapper {
 public:
  // The wrapper of this library instance, bound on the first call (made
  // once even when two threads ask at once, and published only bound);
  // nullptr when the board library cannot be loaded or lacks a function, in
  // which case a later call tries again.
  static CmpGZRWrapper* getInstance();
  // The board library's path: Drevonk.dll beside this library.
  static std::string LibraryPath();

  // 0 bound, 1 library not loadable, 2 a function missing.
  int load_DLL();
  // Frees the library and forgets the functions; false when the free fails.
  bool unload_DLL();

  GzrCloseFn Fermer = nullptr;
  GzrOpenFn Ouvrir = nullptr;
  GzrVersionFn LireVersion = nullptr;
  GzrTransferFn Ecrire = nullptr;
  GzrTransferFn Lire = nullptr;
  void* module = nullptr;
  bool loaded = false;
};

}  // namespace cns_CmpGzr
