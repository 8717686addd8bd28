// libFuzzer target of the dealer-information library's Zarnik.ini: each
// input is the file, from which the debug-log settings and the service
// library's path are read as the library reads them at attach, for a
// library on a drive, on a share and on a Linux path. Nothing is loaded or
// logged.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/private_dir.h"
#include "libs/dealerinfo/zarnik_ini.h"

namespace {

std::string g_dir;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_dir.empty()) g_dir = fuzz::private_dir("zarnik-fuzz");
  if (g_dir.empty()) __builtin_trap();
  const std::string ini = g_dir + "/Zarnik.ini";
  std::ofstream(ini, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const ZarnikLogSettings log = zarnik_log_settings(ini);
  if (log.to_file == log.file.empty()) __builtin_trap();
  for (const char* module : {"C:\\Nervia\\Zarnik.dll", "\\\\srv\\share\\bin\\Zarnik.dll",
                             "\\opt\\nervia\\libZarnik.so"}) {
    zarnik_service_path(ini, zarnik_drive_of(module));
  }
  return 0;
}
