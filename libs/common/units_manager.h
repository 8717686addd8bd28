// USBUnitsManager: the USB units of the board types, their board IDs, the
// transfers to them (with retries and detection of a pulled cable) under
// the named lock of their board type, and the result of each command kept
// for the thread that sent it. One set of state per library; a process-local
// lock guards it and is never held while waiting for a type lock.
#pragma once
#include <cstdint>

#include "host/usb_devices.h"
#include "libs/common/records.h"

// One unit of the table; free when Unit is -1.
struct USBUnitEntry {
  int32_t BoardID = -1;
  int32_t TypeMask = 0;
  int32_t Unit = -1;
};

class USBUnitsManager {
 public:
  static constexpr uint32_t IOCTL_SEND_COMMAND = kHostIoctlSendCommand;
  static constexpr uint32_t IOCTL_GET_RESULT = kHostIoctlGetResult;
  static constexpr uint32_t kTableSize = 127;
  static constexpr uint32_t kMaxUnit = 126;
  // The largest result a board may announce (header included); a larger
  // Received_Data_Size stores nothing and fails the command.
  static constexpr uint32_t kMaxResultBytes = 16u * 1024 * 1024;
  static constexpr int kNoMutex = -3;

  // Scans the units of the types of mask and gives the number of boards
  // seen (entries of those types not seen any more are dropped; a full
  // table is logged and the boards it could not take are not counted). With
  // out given, *out receives an array of that many records (release it with
  // FreeDevicesIDList), or nullptr for none. kNoMutex when a type lock
  // cannot be made.
  static long GetDevicesIDList(BoardIdRecord** out, int32_t mask);
  static void FreeDevicesIDList(BoardIdRecord* list);
  // Carries out a transfer to the board (boardId, mask): IOCTL_GET_RESULT is
  // served from the calling thread's stored result; other codes go to the
  // unit, opened, used and closed under the type lock, retried until the
  // time-out (ms) when retry is set, else tried once. 1 done, 0 failed.
  static int USBDeviceIoControl(const void* in, void* out, uint32_t timeout, uint32_t code,
                                uint32_t inSize, uint32_t outSize, uint32_t* returned,
                                int32_t boardId, int32_t mask, bool retry = true);
  // Index of the first entry of (boardId, mask), or -1.
  static int FindUnit(int32_t boardId, int32_t mask);
  // Handles live only during a transfer, so there is never one to close:
  // true.
  static bool CloseUnitHandle(int32_t boardId, int32_t mask);
  // Releases every lock, path, entry and stored result; 1.
  static int KillUSBUnitsManager();
  // While set, a new unit gets the board ID 0 instead of asking the board.
  static void SetGzrDeclared(bool declared);
  // A copy of the table (tests).
  static USBUnitEntry Entry(uint32_t index);

  // The board ID read from a reply to the board-ID command: exactly 26
  // bytes whose six behind the header are decimal digits; else -1.
  static long ParseBoardIdReply(const uint8_t* reply, uint32_t size);
  // The unit number behind "broskusb" in a device path (0..kMaxUnit); false
  // when it is missing or out of range.
  static bool UnitFromDevicePath(const char* path, uint32_t* unit);
  // The mask of the first board type one of whose product identifiers is in
  // the path (case-sensitive), or 0.
  static int32_t TypeFromDevicePath(const char* path);
  // Asks a unit for its board ID (-1: no answer).
  static long QueryBoardId(uint32_t unit);
};
