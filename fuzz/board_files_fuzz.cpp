// libFuzzer target of the measurement library's file readers: the selector
// byte picks the reader, the rest is the file. 0: Tolvarn.ini through
// CIniFile and the [TRACE] keys through the private-profile reader; 1: the
// registry store's file (parsed, written out, parsed again to the same
// keys); 2: the system-command file; 3: the simulation's record file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/profile.h"
#include "host/registry_store.h"
#include "host/usb_devices.h"
#include "libs/boards/usb_meas_driver.h"
#include "libs/common/ini_file.h"

namespace {

std::string scratch(const char* name) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/board_files_fuzz_XXXXXX";
    return std::string(mkdtemp(tmpl) ? tmpl : "/tmp");
  }();
  return dir + "/" + name;
}

void write(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void ini(const uint8_t* data, size_t size) {
  std::string path = scratch("Tolvarn.ini");
  write(path, data, size);
  CIniFile file(path);
  file.Load();
  uint32_t board = file.FindSection("MEASBOARD");
  file.EntryInt(board, file.FindEntry(board, "NB_Drivers"));
  file.EntryText(board, file.FindEntry(board, "1"), "");
  char out[64];
  host_private_profile_string(path.c_str(), "TRACE", "log_level", "", out, sizeof out);
  host_private_profile_int(path.c_str(), "TRACE", "max_nb_logfiles", 0);
}

void registry(const uint8_t* data, size_t size) {
  HostRegKeys keys = host_registry_parse(reinterpret_cast<const char*>(data), size);
  std::string text = host_registry_format(keys);
  HostRegKeys again = host_registry_parse(text.data(), text.size());
  if (host_registry_format(again) != text) __builtin_trap();
}

void system_commands(const uint8_t* data, size_t size) {
  write(scratch("sys.txt"), data, size);
  DriverDescription d;
  d.FilePath = scratch("");
  d.SysCmdFile = "sys.txt";
  CUSBMeasDriver driver(d, 1, 0);
  driver.InitSysCommandList();
}

void record(const uint8_t* data, size_t size) {
  std::vector<HostUsbBlock> blocks;
  std::vector<HostUsbCommand> commands;
  uint32_t overlaps = 0;
  host_usb_sim_parse_record(std::string(reinterpret_cast<const char*>(data), size), &blocks,
                            &commands, &overlaps);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 4) {
    case 0:
      ini(data + 1, size - 1);
      break;
    case 1:
      registry(data + 1, size - 1);
      break;
    case 2:
      system_commands(data + 1, size - 1);
      break;
    default:
      record(data + 1, size - 1);
  }
  return 0;
}
