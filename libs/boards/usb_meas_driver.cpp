// CUSBMeasDriver: a LUN board over the shared USB board link.
#include "libs/boards/usb_meas_driver.h"

#include "libs/common/log_hook.h"
#include "libs/common/units_manager.h"

namespace {
// Codes looked up in the system-command list: ReinitialiseBoard sends 7 and then 18, while Reset
// sends only 7.
constexpr uint32_t kInitCommand = 7;
constexpr uint32_t kSetupCommand = 18;
}  // namespace

// Link calls use kMaskLun and report a failed transfer with kStatusMeasFailed. m_boardId is the
// value that BoardId and FindDriverById see.
CUSBMeasDriver::CUSBMeasDriver(const DriverDescription& description, uint32_t boardId,
                               uint32_t reconnectionTimeout)
    : CMeasDriver(description), m_link{boardId, kMaskLun, reconnectionTimeout, kStatusMeasFailed} {
  m_boardId = boardId;
}

bool CUSBMeasDriver::Init() { return ReinitialiseBoard(); }

bool CUSBMeasDriver::ReinitialiseBoard() {
  // A file that cannot be opened or holds a malformed line ends here, before anything is sent.
  if (!InitSysCommandList()) return false;
  BoardLog("CUSBMeasDriver::ReinitialiseBoard");
  uint32_t size = 0;
  if (!SendSystemCmd(kInitCommand, &size)) return false;
  return SendSystemCmd(kSetupCommand, &size);
}

bool CUSBMeasDriver::Reset() {
  // A failed read does not stop the reset. The list then holds only the entries before the
  // malformed line, or none, so command 7 goes out only if it is among them.
  InitSysCommandList();
  BoardLog("CUSBMeasDriver::ReinitialiseBoard");
  uint32_t size = 0;
  return SendSystemCmd(kInitCommand, &size);
}

bool CUSBMeasDriver::InitSysCommandList() {
  BoardLog("CUSBMeasDriver::InitSysCommandList");
  return ReadSysCommandFile(m_description.FilePath + m_description.SysCmdFile, &m_sysCommands);
}

bool CUSBMeasDriver::SendSystemCmd(uint32_t code, uint32_t* size) {
  return UsbSendSystemCmd(m_link, m_description.MaxBlockSize, m_sysCommands, code, size);
}

bool CUSBMeasDriver::SendCmd(SendStruct* command, ReceiveStruct* reply, const void* data) {
  BoardLog("CUSBMeasDriver::SendCmd");
  return UsbSendBlocks(m_link, m_description.MaxBlockSize, command, reply, data);
}

bool CUSBMeasDriver::GetRes(uint32_t length, void* buffer) {
  BoardLog("CUSBMeasDriver::GetRes");
  return UsbGetResult(m_link, length, buffer);
}

bool CUSBMeasDriver::Reset_Device() {
  // Only the unit handle is closed; the system-command list and m_link stay as they are.
  BoardLog("**** Connexion error", 2);
  return USBUnitsManager::CloseUnitHandle(static_cast<int32_t>(m_link.unitBoardId), kMaskLun);
}
