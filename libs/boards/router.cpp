// CRouter: the driver list, its building from Tolvarn.ini and the routing of
// the exports.
#include "libs/boards/router.h"

#include <algorithm>
#include <cstring>

#include "host/lib_files.h"
#include "host/settings.h"
#include "libs/boards/usb_meas_driver.h"
#include "libs/common/log_hook.h"
#include "libs/common/units_manager.h"
#include "libs/common/usb_driver_list.h"

namespace {

constexpr const char* kIniName = "Tolvarn.ini";
constexpr uint32_t kDefaultGzrBoardId = 9999;
constexpr int kDefaultMaxFailedDetection = 1000;
constexpr const char* kDefaultBoardName = "Tendrik";
constexpr long kMaxBoardId = 0xFFFFFFFFL;

enum class OsClass { kXp, kLater, kUnknown };

// Copies text into a 50-byte field: at most 49 characters and the
// terminator, the rest of the field zero.
void put_field(char* field, const std::string& text) {
  memset(field, 0, kDriverInfoText);
  memcpy(field, text.data(), std::min(text.size(), kDriverInfoText - 1));
}

std::string entry(const CIniFile& ini, uint32_t section, const char* key,
                  const std::string& def = "") {
  return ini.EntryText(section, ini.FindEntry(section, key), def);
}

bool has(const CIniFile& ini, uint32_t section, const char* key) {
  return ini.FindEntry(section, key) != CIniFile::kNotFound;
}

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

CRouter::~CRouter() {
  BoardLog("CRouter::~CRouter : call CleanDriverList");
  CleanDriverList();
  USBUnitsManager::KillUSBUnitsManager();
  m_gzrManager.reset();
}

std::string CRouter::IniPath() {
  std::string path;
  if (!host_module_path_of(reinterpret_cast<const void*>(&CRouter::IniPath), &path))
    return kIniName;
  std::replace(path.begin(), path.end(), '\\', '/');
  size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kIniName;
}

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

bool CRouter::GetResult(long id, uint32_t length, void* buffer) {
  BoardLog("CRouter::GetResult", 2);
  CDriver* d = FindDriver(id);
  return d && d->GetRes(length, buffer);
}

CDriver* CRouter::FindDriver(long id) const {
  // A long of 64 bits can name no board outside the 32-bit IDs.
  if (id < 0 || id > kMaxBoardId) return nullptr;
  for (const auto& d : m_drivers) {
    if (d->BoardId() == static_cast<uint32_t>(id)) return d.get();
  }
  return nullptr;
}

void CRouter::CleanDriverList() {
  BoardLog("CRouter::CleanDriverList");
  m_drivers.clear();
}

void CRouter::ReadDescription(const CIniFile& ini, uint32_t s, DriverDescription* d) const {
  d->ToolName = entry(ini, s, "ToolName");
  d->DriverInterface = entry(ini, s, "DriverInterface");
  d->DriverName = entry(ini, s, "DriverName");
  d->FilePath = entry(ini, s, "FilePath");
  d->FirmwareFile = entry(ini, s, "FirmwareFile");
  d->SysCmdFile = entry(ini, s, "SysCmdFile");
  int block = ini.EntryInt(s, ini.FindEntry(s, "MaxBlockSize"));
  if (block < 0 || static_cast<uint32_t>(block) > CUSBMeasDriver::kMaxBlockSize) {
    BoardLogf(2, "CRouter::BuildDrivers : MaxBlockSize %d out of range, read as %u", block,
              kDefaultBlockSize);
    block = static_cast<int>(kDefaultBlockSize);
  }
  d->MaxBlockSize = static_cast<uint32_t>(block);
  d->DriverType = entry(ini, s, "DriverType");
  d->LinkType = entry(ini, s, "LinkType");
}

void CRouter::BuildUsb(const CIniFile& ini, uint32_t s, const DriverDescription& d) {
  m_usbDeclared = true;
  m_usbDescription = d;
  m_reconnectionTimeout = 0;
  if (has(ini, s, "USBReconnectionTimeout")) {
    int timeout = ini.EntryInt(s, ini.FindEntry(s, "USBReconnectionTimeout"));
    if (timeout < 0) {
      // As an unsigned count a negative time-out would retry for 49 days.
      BoardLogf(2, "CRouter::BuildDrivers : USBReconnectionTimeout %d read as 0", timeout);
      timeout = 0;
    }
    m_reconnectionTimeout = static_cast<uint32_t>(timeout);
  }
  UpdateUSBDrivers();
}

std::unique_ptr<CDriver> CRouter::BuildGzr(const CIniFile& ini, uint32_t s,
                                           const DriverDescription& d) {
  USBUnitsManager::SetGzrDeclared(true);
  m_usbDeclared = true;
  BoardLog("CRouter::BuildDriversCMP GZR Declared in .ini.\n");
  uint32_t boardId = has(ini, s, "BoardID")
                         ? static_cast<uint32_t>(ini.EntryInt(s, ini.FindEntry(s, "BoardID")))
                         : kDefaultGzrBoardId;
  entry(ini, s, "DetectionTimeout");
  int maxFailed = has(ini, s, "MaxFailedDetection")
                      ? ini.EntryInt(s, ini.FindEntry(s, "MaxFailedDetection"))
                      : kDefaultMaxFailedDetection;
  std::string key;
  OsClass os = system_class(&key);
  std::string boardName =
      key.empty() || !has(ini, s, key.c_str()) ? kDefaultBoardName : entry(ini, s, key.c_str());
  DriverDescription gzr;
  gzr.ToolName = d.ToolName;
  gzr.DriverInterface = d.DriverInterface;
  gzr.DriverName = d.DriverName;
  gzr.FilePath = d.FilePath;
  gzr.LinkType = d.LinkType;
  gzr.SysCmdFile = d.SysCmdFile;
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
  int n = ini.EntryInt(board, ini.FindEntry(board, "NB_Drivers"));
  if (n < 0 || n > kMaxNbDrivers) {
    // The numbered keys have at most four digits.
    BoardLogf(2, "CRouter::BuildDrivers : NB_Drivers %d clamped to 0..%d", n, kMaxNbDrivers);
    n = std::clamp(n, 0, kMaxNbDrivers);
  }
  for (int i = 1; i <= n; ++i) {
    uint32_t s = ini.FindSection(entry(ini, board, std::to_string(i).c_str()));
    if (s == CIniFile::kNotFound) continue;
    DriverDescription d;
    ReadDescription(ini, s, &d);
    std::unique_ptr<CDriver> driver;
    if (d.LinkType == "USB") {
      BuildUsb(ini, s, d);
    } else if (d.LinkType == "USB_GZR") {
      driver = BuildGzr(ini, s, d);
    } else if (d.LinkType == "Serial") {
      entry(ini, s, "DriverType");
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
  if (!m_usbDeclared) return;
  RefreshUsbDrivers(m_drivers, kMaskLun, [this](uint32_t id) {
    return std::make_unique<CUSBMeasDriver>(m_usbDescription, id, m_reconnectionTimeout);
  });
}

bool CRouter::EnumDrivers(void* buffer, uint32_t bufferLength, unsigned long* count) {
  BoardLog("CRouter::EnumDrivers");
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
    const DriverDescription& d = m_drivers[i]->Description();
    S_MeasDriverInfo record;
    put_field(record.DriverName, d.DriverName);
    put_field(record.LinkType, d.LinkType);
    record.ulDriverID = m_drivers[i]->BoardId();
    memcpy(info + i, &record, sizeof record);
    BoardLogf(4, "pDriverInfo+i)->DriverName :%s\n", record.DriverName);
    BoardLogf(4, "(pDriverInfo+i)->LinkType :%s\n", record.LinkType);
    BoardLogf(4, "(pDriverInfo+i)->ulDriverID :%u\n", record.ulDriverID);
  }
  return true;
}
