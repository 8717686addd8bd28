// The board routers' shared handling of their driver list and ini file.
#include "libs/common/driver_list.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr long kMaxBoardId = 0xFFFFFFFFL;

// Copies text into a 50-byte field: at most 49 characters and the
// terminator, the rest of the field zero.
void put_field(char* field, const std::string& text) {
  memset(field, 0, kDriverInfoText);
  memcpy(field, text.data(), std::min(text.size(), kDriverInfoText - 1));
}

}  // namespace

CDriver* FindDriverById(const DriverList& drivers, long id) {
  if (id < 0 || id > kMaxBoardId) return nullptr;
  for (const auto& d : drivers) {
    if (d->BoardId() == static_cast<uint32_t>(id)) return d.get();
  }
  return nullptr;
}

S_MeasDriverInfo DriverInfoOf(const CDriver& driver) {
  const DriverDescription& d = driver.Description();
  S_MeasDriverInfo record;
  put_field(record.DriverName, d.DriverName);
  put_field(record.LinkType, d.LinkType);
  record.ulDriverID = driver.BoardId();
  return record;
}

int ReadDriverSection(const CIniFile& ini, uint32_t s, DriverDescription* d) {
  d->ToolName = IniText(ini, s, "ToolName");
  d->DriverInterface = IniText(ini, s, "DriverInterface");
  d->DriverName = IniText(ini, s, "DriverName");
  d->FilePath = IniText(ini, s, "FilePath");
  d->FirmwareFile = IniText(ini, s, "FirmwareFile");
  d->SysCmdFile = IniText(ini, s, "SysCmdFile");
  const int block = IniInt(ini, s, "MaxBlockSize");
  const bool in_range = block >= 0 && static_cast<uint32_t>(block) <= kMaxBlockSize;
  d->MaxBlockSize = in_range ? static_cast<uint32_t>(block) : kDefaultBlockSize;
  d->DriverType = IniText(ini, s, "DriverType");
  d->LinkType = IniText(ini, s, "LinkType");
  return block;
}
