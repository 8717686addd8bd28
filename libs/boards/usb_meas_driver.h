// CUSBMeasDriver: one measurement board of type LUN, reached through the
// USB units manager; commands go out in blocks, and the board is
// initialised and reset by system commands read from a system-command file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "libs/boards/usb_board_link.h"
#include "libs/common/driver.h"

class CUSBMeasDriver : public CMeasDriver {
 public:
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
  UsbBoardLink m_link;
  std::vector<SysCommand> m_sysCommands;
};
