// CUSBDAVDriver: one DAV board of the USB units manager (board type DAV),
// the twin of the measurement driver over the same USB board link: its own
// mask and connection-error status, and a Reset that does not read the
// system-command file again.
#pragma once
#include <cstdint>
#include <vector>

#include "libs/boards/usb_board_link.h"
#include "libs/common/driver.h"

class CUSBDAVDriver : public CDAVDriver {
 public:
  CUSBDAVDriver(const DriverDescription& description, uint32_t boardId,
                uint32_t reconnectionTimeout);

  // Reads the system-command file, then sends system commands 7 and 18;
  // true only when all three succeeded.
  bool Init() override;
  // System command 7 from the list the last Init read: false, sending
  // nothing, before the first Init.
  bool Reset() override;
  // Blocks through the units manager; a failed transfer or a pulled cable
  // gives 108 / 30 / 0.
  bool SendCmd(SendStruct* command, ReceiveStruct* reply, const void* data) override;
  // The calling thread's stored result, behind its header.
  bool GetRes(uint32_t length, void* buffer) override;
  bool Init_Device() override { return true; }
  bool Reset_Device() override;

  bool InitSysCommandList();
  bool SendSystemCmd(uint32_t code, uint32_t* size);
  const std::vector<SysCommand>& SysCommands() const { return m_sysCommands; }

 private:
  UsbBoardLink m_link;
  std::vector<SysCommand> m_sysCommands;
};
