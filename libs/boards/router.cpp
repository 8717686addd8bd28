// CRouter: the driver list, its building from Tolvarn.ini and the routing of
// the exports.
#include "libs/boards/router.h"

#include <algorithm>
#include <cstring>

#include "host/settings.h"
#include "libs/boards/usb_meas_driver.h"
#include "libs/common/log_hook.h"
#include "libs/common/module_dir.h"
#include "libs/common/units_manager.h"
#include "libs/common/usb_driver_list.h"

namespace {

// IniPath looks for this file beside the module, or uses the bare name when the module's directory
// cannot be found.
constexpr const char* kIniName = "Tolvarn.ini";
constexpr uint32_t kDefaultGzrBoardId = 9999;
// Given to the GZR units manager when the section has no MaxFailedDetection key.
constexpr int kDefaultMaxFailedDetection = 1000;
// Used when the system class has no key or the section lacks that key.
constexpr const char* kDefaultBoardName = "Tendrik";

enum class OsClass { kXp, kLater, kUnknown };

// Maps the host version to a class and to the INI key naming the board. For example, NT 6.1 gives
// kLater and "GZR_VISTABoardName", while NT 10.0 gives kUnknown with an empty key. A failed
// version query is treated as XP.
OsClass system_class(std::string* key) {
  HostVersion v{};
  if (!host_version(true, &v)) {
    BoardLog("CRouter::BuildDrivers : Cannot Get Windows Version");
    *key = "GZR_XPBoardName";
    return OsClass::kXp;
  }
  bool nt = v.platform == kHostPlatformNt;
  if (nt && v.major == 5 && v.minor == 1) {
    BoardLog("CRouter::BuildDrivers : OS Windows XP");
    *key = "GZR_XPBoardName";
    return OsClass::kXp;
  }
  if (nt && v.major == 6 && (v.minor == 0 || v.minor == 1)) {
    BoardLog(v.minor == 0 ? "CRouter::BuildDrivers : OS Windows Vista"
                          : "CRouter::BuildDrivers : OS Windows Seven");
    *key = "GZR_VISTABoardName";
    return OsClass::kLater;
  }
  BoardLog("CRouter::BuildDrivers : OS numner unknown");
  key->clear();
  return OsClass::kUnknown;
}

}  // namespace

CRouter::CRouter() { m_usbDescription.LinkType = "USB"; }

// The driver list is released first, then the units manager is killed, and the GZR manager is
// reset last.
CRouter::~CRouter() {
  BoardLog("CRouter::~CRouter : call CleanDriverList");
  CleanDriverList();
  USBUnitsManager::KillUSBUnitsManager();
  m_gzrManager.reset();
}

std::string CRouter::IniPath() {
  std::string dir;
  if (!ModuleDirectory(reinterpret_cast<const void*>(&CRouter::IniPath), &dir)) return kIniName;
  return dir + kIniName;
}

// Each call rebuilds the list from the INI file and tries Init_Device on every driver even after
// one fails; the result is false if any failed. The result of BuildDrivers is not checked, so an
// unreadable file gives an empty list and true.
bool CRouter::Init() {
  BoardLog("CRouter::Init");
  BoardLog("CRouter::Init :Clear the driver list (CleanDriverList)");
  CleanDriverList();
  BuildDrivers();
  bool result = true;
  for (const auto& d : m_drivers) {
    if (d->Init_Device()) continue;
    BoardLog(("CRouter::InitUnable to init Device !!!" + d->Description().DriverName).c_str(), 2);
    result = false;
  }
  return result;
}

// An id of -1 means every driver. The individual results are ignored, so this returns true even
// for an empty list.
bool CRouter::InitDriver(long id) {
  BoardLog("CRouter::InitDriver");
  if (id == -1) {
    for (const auto& d : m_drivers) d->Init();
    return true;
  }
  if (CDriver* d = FindDriver(id)) return d->Init();
  BoardLog("CRouter::InitDriver: Unable to retreive and init Driver !!!", 2);
  return false;
}

bool CRouter::ResetDriver(long id) {
  if (id == -1) {
    for (const auto& d : m_drivers) d->Reset();
    return true;
  }
  if (CDriver* d = FindDriver(id)) return d->Reset();
  BoardLog("CRouter::ResetDriver: Canot retreive the requested driver (pDriver is NIL) !!!", 2);
  return false;
}

bool CRouter::SendCommand(long id, SendStruct* command, ReceiveStruct* reply, const void* data) {
  BoardLog("CRouter::SendCommand", 2);
  if (CDriver* d = FindDriver(id)) return d->SendCmd(command, reply, data);
  BoardLog(
      ("CRouter::SendCommand: Canot SendCmd to " + std::to_string(id) + " (pDriver is NIL) !!!")
          .c_str(),
      2);
  return false;
}

// An unknown id gives false with no error line.
bool CRouter::GetResult(long id, uint32_t length, void* buffer) {
  BoardLog("CRouter::GetResult", 2);
  CDriver* d = FindDriver(id);
  return d && d->GetRes(length, buffer);
}

CDriver* CRouter::FindDriver(long id) const { return FindDriverById(m_drivers, id); }

void CRouter::CleanDriverList() {
  BoardLog("CRouter::CleanDriverList");
  m_drivers.clear();
}

void CRouter::ReadDescription(const CIniFile& ini, uint32_t s, DriverDescription* d) const {
  const int block = ReadDriverSection(ini, s, d);
  // The description keeps the block size as written unless it is out of range.
  if (static_cast<uint32_t>(block) != d->MaxBlockSize) {
    BoardLogf(2, "CRouter::BuildDrivers : MaxBlockSize %d out of range, read as %u", block,
              kDefaultBlockSize);
  }
}

// The latest USB section replaces the stored description. The time-out is reset to 0 first so that
// an earlier section's value does not carry over.
void CRouter::BuildUsb(const CIniFile& ini, uint32_t s, const DriverDescription& d) {
  m_usbDeclared = true;
  m_usbDescription = d;
  m_reconnectionTimeout = 0;
  if (IniHas(ini, s, "USBReconnectionTimeout")) {
    int timeout = IniInt(ini, s, "USBReconnectionTimeout");
    if (timeout < 0) {
      // As an unsigned count a negative time-out would retry for 49 days.
      BoardLogf(2, "CRouter::BuildDrivers : USBReconnectionTimeout %d read as 0", timeout);
      timeout = 0;
    }
    m_reconnectionTimeout = static_cast<uint32_t>(timeout);
  }
  UpdateUSBDrivers();
}

// The GZR description copies only six fields from d; its other fields keep their defaults. The
// board name comes from the OS key, and only the XP class goes on to detection.
std::unique_ptr<CDriver> CRouter::BuildGzr(const CIniFile& ini, uint32_t s,
                                           const DriverDescription& d) {
  USBUnitsManager::SetGzrDeclared(true);
  m_usbDeclared = true;
  BoardLog("CRouter::BuildDriversCMP GZR Declared in .ini.\n");
  uint32_t boardId = IniHas(ini, s, "BoardID") ? static_cast<uint32_t>(IniInt(ini, s, "BoardID"))
                                               : kDefaultGzrBoardId;
  IniText(ini, s, "DetectionTimeout");
  int maxFailed = IniHas(ini, s, "MaxFailedDetection") ? IniInt(ini, s, "MaxFailedDetection")
                                                       : kDefaultMaxFailedDetection;
  std::string key;
  OsClass os = system_class(&key);
  std::string boardName = key.empty() || !IniHas(ini, s, key.c_str())
                              ? kDefaultBoardName
                              : IniText(ini, s, key.c_str());
  DriverDescription gzr;
  gzr.ToolName = d.ToolName;
  gzr.DriverInterface = d.DriverInterface;
  gzr.DriverName = d.DriverName;
  gzr.FilePath = d.FilePath;
  gzr.LinkType = d.LinkType;
  gzr.SysCmdFile = d.SysCmdFile;
  // On a later GZR section or Init, the manager already exists, and the driver list is emptied,
  // including drivers added earlier in this pass.
  if (m_gzrManager) {
    BoardLog("CRouter::BuildDrivers : CRouter :: BuildDrivers-> CleanDriverList");
    if (os != OsClass::kXp) {
      BoardLog("CRouter::BuildDrivers : CRouter :: GZR card on VISTA/SEVEN/Unknown not supported.");
    }
    CleanDriverList();
  } else {
    BoardLog("CRouter::BuildDrivers : check if the board is already detected");
    m_gzrManager = std::make_unique<cns_CmpGzr::CUSBGzrUnitsManager>(maxFailed);
  }
  // kLater and kUnknown return no driver, even after the manager has just been created.
  if (os != OsClass::kXp) return nullptr;
  BoardLog("CRouter::BuildDrivers :try to connect to the GZR board");
  if (!m_gzrManager->BoardDetection(boardName)) {
    BoardLog("CRouter::BuildDrivers :UUM : BoardDetection KO.\n", 2);
    return nullptr;
  }
  BoardLog("CRouter::BuildDrivers : UUM : BoardDetection OK.\n", 0);
  std::unique_ptr<CDriver> driver(MakeGzrDriver(gzr, boardId));
  if (!driver) BoardLog("CRouter::BuildDrivers : no GZR driver in this library", 2);
  return driver;
}

// Both declared flags are reset on each pass. A missing MEASBOARD section gives true with an empty
// list.
bool CRouter::BuildDrivers() {
  BoardLog("CRouter::BuildDrivers");
  m_usbDeclared = false;
  USBUnitsManager::SetGzrDeclared(false);
  CIniFile ini(IniPath());
  if (!ini.Load()) {
    BoardLog("CRouter::BuildDrivers Cannot Read Tolvarn.ini file !!!", 1);
    return false;
  }
  uint32_t board = ini.FindSection("MEASBOARD");
  if (board == CIniFile::kNotFound) return true;
  int n = IniInt(ini, board, "NB_Drivers");
  if (n < 0 || n > kMaxNbDrivers) {
    // The numbered keys have at most four digits.
    BoardLogf(2, "CRouter::BuildDrivers : NB_Drivers %d clamped to 0..%d", n, kMaxNbDrivers);
    // For example, a value of -3 becomes 0, so no section is read.
    n = std::clamp(n, 0, kMaxNbDrivers);
  }
  for (int i = 1; i <= n; ++i) {
    // Keys "1" to "n" name the sections. With NB_Drivers 3 and key "2" naming an absent section,
    // only sections 1 and 3 are built.
    uint32_t s = ini.FindSection(IniText(ini, board, std::to_string(i).c_str()));
    if (s == CIniFile::kNotFound) continue;
    DriverDescription d;
    ReadDescription(ini, s, &d);
    std::unique_ptr<CDriver> driver;
    if (d.LinkType == "USB") {
      BuildUsb(ini, s, d);
    } else if (d.LinkType == "USB_GZR") {
      driver = BuildGzr(ini, s, d);
    } else if (d.LinkType == "Serial") {
      // Serial sections read DriverType but build no driver.
      IniText(ini, s, "DriverType");
    }
    if (driver) {
      BoardLog("CRouter::BuildDrivers : add the board to the list");
      m_drivers.push_back(std::move(driver));
    }
  }
  return true;
}

void CRouter::UpdateUSBDrivers() {
  BoardLog("CRouter::UpdateUSBDrivers");
  // Nothing is refreshed unless a USB or GZR section set m_usbDeclared. New CUSBMeasDriver objects
  // take the description and time-out current at the time of the call.
  if (!m_usbDeclared) return;
  RefreshUsbDrivers(m_drivers, kMaskLun, [this](uint32_t id) {
    return std::make_unique<CUSBMeasDriver>(m_usbDescription, id, m_reconnectionTimeout);
  });
}

bool CRouter::EnumDrivers(void* buffer, uint32_t bufferLength, unsigned long* count) {
  BoardLog("CRouter::EnumDrivers");
  // The USB list is refreshed first so that the count matches the records written.
  UpdateUSBDrivers();
  const uint64_t n = m_drivers.size();
  *count = n;
  BoardLogf(4, "Nb drivers : %lu\n", static_cast<unsigned long>(n));
  BoardLogf(4, "(o_ulNbDrivers * sizeof(S_MeasDriverInfo)) : %lu\n",
            static_cast<unsigned long>(n * sizeof(S_MeasDriverInfo)));
  if (bufferLength < n * sizeof(S_MeasDriverInfo)) {
    BoardLog("CRouter::EnumDrivers : bRet = false", 3);
    return false;
  }
  auto* info = static_cast<S_MeasDriverInfo*>(buffer);
  for (size_t i = 0; i < n; ++i) {
    const S_MeasDriverInfo record = DriverInfoOf(*m_drivers[i]);
    // memcpy writes each record into the caller's buffer without relying on its alignment.
    memcpy(info + i, &record, sizeof record);
    BoardLogf(4, "pDriverInfo+i)->DriverName :%s\n", record.DriverName);
    BoardLogf(4, "(pDriverInfo+i)->LinkType :%s\n", record.LinkType);
    BoardLogf(4, "(pDriverInfo+i)->ulDriverID :%u\n", record.ulDriverID);
  }
  return true;
}
