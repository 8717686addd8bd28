// What the USB board drivers of both libraries share: the system-command
// file, the command transfer in blocks through the USB units manager, and
// the pick-up of the calling thread's result. Each driver passes its board
// type's mask and its status for a connection error.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "libs/common/records.h"

struct SysCommand {
  uint32_t code;
  uint32_t timeout;  // milliseconds
};

// Reads one line of a system-command file. 1 and *out for an entry, 0 for
// a line that is skipped (empty, or not starting with 0xB3), -1 for a
// malformed one: separators not at bytes 3, 6 and 12, a line shorter than
// 13 bytes, or fields that are not hexadecimal / decimal digits.
int ParseSysCommandLine(const std::string& line, SysCommand* out);
// Reads the system-command file at path into *out (emptied first); false
// when it cannot be opened or holds a malformed line (the entries before it
// stay).
bool ReadSysCommandFile(const std::string& path, std::vector<SysCommand>* out);

// The USB link of one unit: its board ID, board-type mask, reconnection
// time-out and the Status_General of a connection error.
struct UsbBoardLink {
  uint32_t unitBoardId;
  int32_t mask;
  uint32_t reconnectionTimeout;
  uint16_t failedStatus;
};

// Sends a command in blocks of blockSize bytes (0: 1004): 0x55 on every
// block but the last, the caller's flag on the last, 20 taken off
// Received_Data_Size when it is at least 20; the next block only while the
// reply asks for it. A failed transfer or a pulled cable gives
// failedStatus / 30 / 0. Only the first block is retried. true when
// Status_General is 0.
bool UsbSendBlocks(const UsbBoardLink& link, uint32_t blockSize, SendStruct* command,
                   ReceiveStruct* reply, const void* data);
// Copies length bytes of the calling thread's stored result (behind its
// 20-byte header) into buffer; bytes it does not cover are zeros. false
// without a stored result.
bool UsbGetResult(const UsbBoardLink& link, uint32_t length, void* buffer);
// Sends the system command of that code from the list (its time-out, no
// data); false when the list has no such entry or the board refused it.
bool UsbSendSystemCmd(const UsbBoardLink& link, uint32_t blockSize,
                      const std::vector<SysCommand>& list, uint32_t code, uint32_t* size);
