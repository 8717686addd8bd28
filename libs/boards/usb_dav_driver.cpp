// CUSBDAVDriver: a DAV board over the shared USB board link.
#include "libs/boards/usb_dav_driver.h"

#include "libs/common/units_manager.h"

namespace {
// Codes looked up in the system-command list: Init sends 7 and then 18, while Reset sends only 7.
constexpr uint32_t kInitCommand = 7;
constexpr uint32_t kSetupCommand = 18;
}  // namespace

// Every link call of this driver uses kMaskDav and reports a failed transfer with
// kStatusDavUsbFailed. m_boardId is the value that BoardId and FindDriverById see.
CUSBDAVDriver::CUSBDAVDriver(const DriverDescription& description, uint32_t boardId,
                             uint32_t reconnectionTimeout)
    : CDAVDriver(description), m_link{boardId, kMaskDav, reconnectionTimeout, kStatusDavUsbFailed} {
  m_boardId = boardId;
}

bool CUSBDAVDriver::Init() {
  // The list is read again on each Init, and 18 goes out only after 7 succeeded.
  if (!InitSysCommandList()) return false;
  uint32_t size = 0;
  return SendSystemCmd(kInitCommand, &size) && SendSystemCmd(kSetupCommand, &size);
}

bool CUSBDAVDriver::Reset() {
  uint32_t size = 0;
  // Before any Init the list is empty, so no entry matches and false comes back without sending.
  return SendSystemCmd(kInitCommand, &size);
}

bool CUSBDAVDriver::InitSysCommandList() {
  return ReadSysCommandFile(m_description.FilePath + m_description.SysCmdFile, &m_sysCommands);
}

bool CUSBDAVDriver::SendSystemCmd(uint32_t code, uint32_t* size) {
  return UsbSendSystemCmd(m_link, m_description.MaxBlockSize, m_sysCommands, code, size);
}

bool CUSBDAVDriver::SendCmd(SendStruct* command, ReceiveStruct* reply, const void* data) {
  return UsbSendBlocks(m_link, m_description.MaxBlockSize, command, reply, data);
}

bool CUSBDAVDriver::GetRes(uint32_t length, void* buffer) {
  return UsbGetResult(m_link, length, buffer);
}

bool CUSBDAVDriver::Reset_Device() {
  return USBUnitsManager::CloseUnitHandle(static_cast<int32_t>(m_link.unitBoardId), kMaskDav);
}
