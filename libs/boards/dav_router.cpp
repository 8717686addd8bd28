// CDAVRouter: the DAV driver list, its building from Pellarn.ini and the
// routing of the exports.
#include "libs/boards/dav_router.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "libs/boards/rs_dav_driver.h"
#include "libs/boards/usb_dav_driver.h"
#include "libs/common/module_dir.h"
#include "libs/common/units_manager.h"
#include "libs/common/usb_driver_list.h"

namespace {

// Joined onto the library's directory, or used alone, and so relative to the working directory,
// when that directory cannot be found.
constexpr const char* kIniName = "Pellarn.ini";
// Serial link codes: a section with link type RS232 gets 1, and any other built here (RS485) gets
// 2.
constexpr uint8_t kLinkRs232 = 1;
constexpr uint8_t kLinkRs485 = 2;

}  // namespace

CDAVRouter::CDAVRouter() { m_usbDescription.LinkType = "USB"; }

CDAVRouter::~CDAVRouter() {
  // The drivers go first, then the USB units manager is stopped.
  CleanDriverList();
  USBUnitsManager::KillUSBUnitsManager();
}

std::string CDAVRouter::IniPath() {
  std::string dir;
  // The address of this function locates the module that contains it. dir is concatenated with no
  // separator added.
  if (!ModuleDirectory(reinterpret_cast<const void*>(&CDAVRouter::IniPath), &dir)) return kIniName;
  return dir + kIniName;
}

bool CDAVRouter::Init() {
  CleanDriverList();
  BuildDrivers();
  bool result = true;
  // The call comes before &&, so every driver is initialised even after an earlier failure.
  for (const auto& d : m_drivers) result = d->Init_Device() && result;
  return result;
}

bool CDAVRouter::InitDriver(long id) {
  if (id == -1) {
    // For -1, each driver's result is ignored.
    for (const auto& d : m_drivers) d->Init();
    return true;
  }
  CDriver* d = FindDriver(id);
  return d && d->Init();
}

bool CDAVRouter::ResetDriver(long id) {
  if (id == -1) {
    for (const auto& d : m_drivers) d->Reset();
    return true;
  }
  CDriver* d = FindDriver(id);
  return d && d->Reset();
}

bool CDAVRouter::SendCommand(long id, SendStruct* command, ReceiveStruct* reply, const void* data) {
  CDriver* d = FindDriver(id);
  return d && d->SendCmd(command, reply, data);
}

bool CDAVRouter::GetResult(long id, uint32_t length, void* buffer) {
  CDriver* d = FindDriver(id);
  return d && d->GetRes(length, buffer);
}

CDriver* CDAVRouter::FindDriver(long id) const { return FindDriverById(m_drivers, id); }

void CDAVRouter::CleanDriverList() { m_drivers.clear(); }

void CDAVRouter::BuildUsb(const CIniFile& ini, uint32_t s, const DriverDescription& d) {
  // A later USB section replaces the description and time-out used by every USB refresh.
  m_usbDescription = d;
  m_usbDeclared = true;
  // As in the measurement library: a negative time-out would retry for 49
  // days as an unsigned count.
  m_reconnectionTimeout =
      static_cast<uint32_t>(std::max(0, IniInt(ini, s, "USBReconnectionTimeout")));
  UpdateUSBDrivers();
}

void CDAVRouter::BuildSerial(const CIniFile& ini, uint32_t s, const DriverDescription& d) {
  SerialPortSettings settings;
  if (IniHas(ini, s, "PortCOM")) settings.PortCOM = IniText(ini, s, "PortCOM");
  if (IniHas(ini, s, "PortSpeed"))
    settings.PortSpeed = static_cast<uint32_t>(IniInt(ini, s, "PortSpeed"));
  settings.LinkMode = d.LinkType == "RS232" ? kLinkRs232 : kLinkRs485;
  // The first number from kFirstSerialId that no driver holds, found over
  // one set of the numbers in use: a search of the list per candidate made
  // a section of thousands of serial drivers cost a cube of their count.
  std::unordered_set<uint32_t> pris;
  for (const auto& driver : m_drivers) pris.insert(driver->BoardId());
  // With 2000001 and 2000002 held, the new driver gets 2000003.
  uint32_t id = kFirstSerialId;
  while (pris.count(id)) ++id;
  m_drivers.push_back(std::make_unique<CRSDAVDriver>(d, settings, id));
}

bool CDAVRouter::BuildDrivers() { return BuildDrivers(IniPath()); }

bool CDAVRouter::BuildDrivers(const std::string& iniPath) {
  // Cleared so that a file with no USB section stops USB refreshes.
  m_usbDeclared = false;
  CIniFile ini(iniPath);
  if (!ini.Load()) return false;
  uint32_t board = ini.FindSection("DAVBOARD");
  // An unreadable file gives false, while a file without the DAVBOARD section gives true with no
  // drivers.
  if (board == CIniFile::kNotFound) return true;
  // The numbered keys have at most four digits.
  const int n = std::clamp(IniInt(ini, board, "NB_Drivers"), 0, kMaxNbDrivers);
  for (int i = 1; i <= n; ++i) {
    // Keys "1" to n of DAVBOARD name the driver sections. Missing sections and other link types
    // are skipped.
    uint32_t s = ini.FindSection(IniText(ini, board, std::to_string(i).c_str()));
    if (s == CIniFile::kNotFound) continue;
    DriverDescription d;
    ReadDriverSection(ini, s, &d);
    if (d.LinkType == "USB") {
      BuildUsb(ini, s, d);
    } else if (d.LinkType == "RS232" || d.LinkType == "RS485") {
      BuildSerial(ini, s, d);
    }
  }
  return true;
}

void CDAVRouter::UpdateUSBDrivers() {
  if (!m_usbDeclared) return;
  // USB units matching kMaskDav become drivers built with the current description and time-out.
  RefreshUsbDrivers(m_drivers, kMaskDav, [this](uint32_t id) {
    return std::make_unique<CUSBDAVDriver>(m_usbDescription, id, m_reconnectionTimeout);
  });
}

bool CDAVRouter::EnumDrivers(void* buffer, uint32_t bufferLength, unsigned long* count) {
  UpdateUSBDrivers();
  const uint64_t n = m_drivers.size();
  *count = n;
  // The count is written before the size check, so a short buffer still tells the caller the size
  // needed: 3 drivers need 3 × sizeof(S_MeasDriverInfo) bytes.
  if (bufferLength < n * sizeof(S_MeasDriverInfo)) return false;
  auto* info = static_cast<S_MeasDriverInfo*>(buffer);
  for (size_t i = 0; i < n; ++i) {
    const S_MeasDriverInfo record = DriverInfoOf(*m_drivers[i]);
    memcpy(info + i, &record, sizeof record);
  }
  return true;
}
