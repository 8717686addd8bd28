// The USB board link shared by the measurement and DAV drivers.
#include "libs/boards/usb_board_link.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>

#include "libs/common/log_hook.h"
#include "libs/common/units_manager.h"

namespace {

constexpr uint8_t kSeparator = 0xB3;
constexpr size_t kSep1 = 3, kSep2 = 6, kSep3 = 12;
constexpr size_t kMinLine = 13;
constexpr size_t kPieceMax = 199;
constexpr uint32_t kTickMs = 55;
constexpr size_t kResultRequest = 10;

bool all_digits(const std::string& s, int (*is)(int)) {
  for (char c : s) {
    if (!is(static_cast<unsigned char>(c))) return false;
  }
  return !s.empty();
}

void fail_reply(ReceiveStruct* reply, uint16_t status) {
  *reply = ReceiveStruct{status, kCommFailed, 0};
}

}  // namespace

int ParseSysCommandLine(const std::string& line, SysCommand* out) {
  if (line.empty() || static_cast<uint8_t>(line[0]) != kSeparator) return 0;
  if (line.size() < kMinLine) return -1;
  size_t s1 = line.find(static_cast<char>(kSeparator), 1);
  size_t s2 = line.find(static_cast<char>(kSeparator), kSep1 + 1);
  size_t s3 = line.find(static_cast<char>(kSeparator), kSep2 + 1);
  if (s1 != kSep1 || s2 != kSep2 || s3 != kSep3) return -1;
  std::string code = line.substr(kSep1 + 1, kSep2 - kSep1 - 1);
  std::string ticks = line.substr(kSep2 + 1, kSep3 - kSep2 - 1);
  if (!all_digits(code, isxdigit) || !all_digits(ticks, isdigit)) return -1;
  out->code = static_cast<uint32_t>(strtoul(code.c_str(), nullptr, 16));
  out->timeout = static_cast<uint32_t>(strtoul(ticks.c_str(), nullptr, 10)) * kTickMs;
  return 1;
}

bool ReadSysCommandFile(const std::string& path, std::vector<SysCommand>* out) {
  out->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The file is read in pieces of at most 199 bytes: the rest of a longer
    // line counts as lines of its own.
    for (size_t at = 0; at < line.size() || at == 0; at += kPieceMax) {
      SysCommand cmd;
      int r = ParseSysCommandLine(line.substr(at, kPieceMax), &cmd);
      if (r < 0) return false;
      if (r > 0) out->push_back(cmd);
      if (line.size() <= kPieceMax) break;
    }
  }
  return true;
}

bool UsbSendSystemCmd(const UsbBoardLink& link, uint32_t blockSize,
                      const std::vector<SysCommand>& list, uint32_t code, uint32_t* size) {
  BoardLog("CUSBMeasDriver::SendSystemCmd");
  for (const SysCommand& entry : list) {
    if (entry.code != code) continue;
    SendStruct cmd{0, static_cast<uint8_t>(code), kBlockLast, 0, entry.timeout, 0};
    ReceiveStruct reply{};
    bool ok = UsbSendBlocks(link, blockSize, &cmd, &reply, nullptr);
    if (size) *size = reply.Received_Data_Size;
    return ok && reply.Status_General == kStatusSuccess;
  }
  return false;
}

bool UsbSendBlocks(const UsbBoardLink& link, uint32_t blockSize, SendStruct* command,
                   ReceiveStruct* reply, const void* data) {
  // A missing record, or data missing where a length needs it, sends
  // nothing.
  if (!command || !reply || (command->DataLength > 0 && !data)) return false;
  // Departure: a length above the largest command is refused with the
  // connection-error reply and nothing is sent, rather than read past the
  // host's buffer block after block.
  if (command->DataLength > kMaxCommandDataBytes) {
    fail_reply(reply, link.failedStatus);
    return false;
  }
  if (blockSize == 0) blockSize = kDefaultBlockSize;
  const uint32_t total = command->DataLength;
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t sent = 0;
  std::vector<uint8_t> block;
  for (bool first = true;; first = false) {
    uint32_t remaining = total - sent;
    uint32_t length = remaining > blockSize ? blockSize : remaining;
    SendStruct header{command->Prefix,
                      command->Command,
                      remaining > blockSize ? kBlockMore : command->BlockFlag,
                      0,
                      command->TimeOut_Command,
                      length};
    try {
      block.resize(sizeof header + length);
    } catch (const std::bad_alloc&) {
      fail_reply(reply, link.failedStatus);
      return false;
    }
    memcpy(block.data(), &header, sizeof header);
    if (length > 0) memcpy(block.data() + sizeof header, bytes + sent, length);
    BoardLogf(5, "pSendStruct->TimeOut_Command =%d", static_cast<int>(command->TimeOut_Command));
    BoardLog("CUSBMeasDriver::SendCmd : **** Calling USBDeviceIoControl - SEND COMMAND");
    uint32_t returned = 0;
    // Only the first block may be retried: a board that lost earlier blocks,
    // or already has this one, would otherwise run a tail or a repeated
    // block. A later failure ends the command.
    int done = USBUnitsManager::USBDeviceIoControl(
        block.data(), reply, link.reconnectionTimeout, USBUnitsManager::IOCTL_SEND_COMMAND,
        static_cast<uint32_t>(block.size()), sizeof(ReceiveStruct), &returned,
        static_cast<int32_t>(link.unitBoardId), link.mask, first);
    if (reply->Received_Data_Size < C_USB_MEASBOAD_HEADER_SIZE) {
      BoardLog(
          "CUSBMeasDriver::SendCmd: o_pReceiveStruct->Received_Data_Size <= "
          "C_USB_MEASBOAD_HEADER_SIZE");
    } else {
      BoardLog(
          "CUSBMeasDriver::SendCmd: o_pReceiveStruct->Received_Data_Size >= "
          "C_USB_MEASBOAD_HEADER_SIZE");
      reply->Received_Data_Size -= C_USB_MEASBOAD_HEADER_SIZE;
    }
    BoardLogf(5, "bRet =%d", done);
    BoardLogf(5, "Status_Comm =%d", reply->Status_Comm);
    BoardLogf(5, "Status_General =%d", reply->Status_General);
    bool connectionError = !done || reply->Status_Comm == kCommCableDisconnected;
    if (connectionError) {
      BoardLog("**** Connection error ****");
      fail_reply(reply, link.failedStatus);
    } else {
      BoardLog("CUSBMeasDriver::SendCmd : Retrieve the result");
      BoardLogf(5, "Status =%d", reply->Status_Comm);
    }
    sent += length;
    if (connectionError || reply->Status_General != kStatusSuccess ||
        reply->Status_Comm != kCommNextBlock || sent >= total) {
      break;
    }
  }
  return reply->Status_General == kStatusSuccess;
}

bool UsbGetResult(const UsbBoardLink& link, uint32_t length, void* buffer) {
  if (!buffer && length > 0) return false;
  // length + 20 is computed in 64 bits: it would wrap in 32. No stored
  // result is larger than the manager's maximum, so no more is allocated.
  const uint64_t wanted = static_cast<uint64_t>(length) + C_USB_MEASBOAD_HEADER_SIZE;
  const uint32_t outSize =
      static_cast<uint32_t>(std::min<uint64_t>(wanted, USBUnitsManager::kMaxResultBytes));
  std::vector<uint8_t> full;
  try {
    full.assign(outSize, 0);
  } catch (const std::bad_alloc&) {
    BoardLog("**** Connexion error", 2);
    return false;
  }
  BoardLog("**** Calling USBDeviceIoControl - GET RESULT");
  uint8_t request[kResultRequest] = {};
  const uint32_t request32 = static_cast<uint32_t>(std::min<uint64_t>(wanted, UINT32_MAX));
  memcpy(request, &request32, sizeof request32);
  uint32_t returned = 0;
  int done = USBUnitsManager::USBDeviceIoControl(
      request, full.data(), link.reconnectionTimeout, USBUnitsManager::IOCTL_GET_RESULT,
      sizeof request, outSize, &returned, static_cast<int32_t>(link.unitBoardId), link.mask);
  if (!done) {
    BoardLog("**** Connexion error", 2);
    return false;
  }
  // Bytes the stored result did not cover are zeros.
  const uint32_t covered = outSize - C_USB_MEASBOAD_HEADER_SIZE;
  auto* out = static_cast<uint8_t*>(buffer);
  if (length > 0) memcpy(out, full.data() + C_USB_MEASBOAD_HEADER_SIZE, std::min(length, covered));
  if (length > covered) memset(out + covered, 0, length - covered);
  return true;
}
