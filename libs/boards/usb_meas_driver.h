// CUSBMeasDriver: one measurement board of type LUN, reached through the
// USB units manager; commands go out in blocks, and the board is
// initialised and reset by system commands read from a system-command file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "libs/common/driver.h"

struct SysCommand {
  uint32_t code;
  uint32_t timeout;  // milliseconds
};

class CUSBMeasDriver : public CMeasDriver {
 public:
  // Block sizes above this (or negative in the ini file) read as 1004.
  static constexpr uint32_t kMaxBlockSize = 65536;
  CUSBMeasDriver(const DriverDescription& description, uint32_t boardId,
                 uint32_t reconnectionTimeout);

  bool Init() override;
  bool Reset() override;
  bool SendCmd(SendStruct* command, ReceiveStruct* reply, const void* data) override;
  bool GetRes(uint32_t length, void* buffer) override;
  bool Init_Device() override { return true; }
  bool Reset_Device() override;

  bool InitSysCommandList();
  bool SendSystemCmd(uint32_t code, uint32_t* size);
  const std::vector<SysCommand>& SysCommands() const { return m_sysCommands; }

 private:
  bool ReinitialiseBoard();
  uint32_t m_unitBoardId;
  uint32_t m_reconnectionTimeout;
  std::vector<SysCommand> m_sysCommands;
};

// Reads one line of a system-command file. 1 and *out for an entry, 0 for
// a line that is skipped (empty, or not starting with 0xB3), -1 for a
// malformed one: separators not at bytes 3, 6 and 12, a line shorter than
// 13 bytes, or fields that are not hexadecimal / decimal digits.
int ParseSysCommandLine(const std::string& line, SysCommand* out);
