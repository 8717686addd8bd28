// A host for Tolvarn's tests: each test gets a fresh directory holding a
// copy of the library (and, for the tests of several processes, of the small
// host program), Tolvarn.ini, the lock directory, the registry store and the
// log, loads the copy with dlopen() and calls the exports by name. The
// simulated boards are scripted through the host layer, which the test and
// the library share.
#pragma once
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host/clock.h"
#include "host/debug_sink.h"
#include "host/files.h"
#include "host/registry_store.h"
#include "host/settings.h"
#include "host/usb_devices.h"
#include "libs/common/records.h"
#include "libs/common/tests/library_host.h"

namespace tolvarn_test {

namespace fs = std::filesystem;
using library_host::read_file;
using library_host::write_file;

inline constexpr uint32_t kLun = 1;  // board type index of LUN in the simulation
inline constexpr uint32_t kKr = 0;

// Tolvarn.ini with one "USB" section and the [TRACE] lines given.
inline std::string usb_ini(const std::string& extra = "", const std::string& trace = "") {
  return "[MEASBOARD]\nNB_Drivers=1\n1=LUNBOARD\n[LUNBOARD]\nDriverName=Lun driver\n"
         "LinkType=USB\nUSBReconnectionTimeout=1000\n" +
         extra + trace;
}

inline constexpr uint8_t kBoardIdCommand = 9;

// What LUN boards received, without the board-ID queries of the scans.
inline std::vector<HostUsbBlock> lun_blocks() {
  std::vector<HostUsbBlock> out;
  for (const auto& b : host_usb_sim_blocks(kLun)) {
    if (b.command != kBoardIdCommand) out.push_back(b);
  }
  return out;
}
inline std::vector<HostUsbCommand> lun_commands() {
  std::vector<HostUsbCommand> out;
  for (const auto& c : host_usb_sim_commands(kLun)) {
    if (c.command != kBoardIdCommand) out.push_back(c);
  }
  return out;
}

class TolvarnHost : public library_host::FreshDirectoryTest {
 protected:
  TolvarnHost() : FreshDirectoryTest("tolvarn_test") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshDirectoryTest::SetUp());
    fs::copy_file(TOLVARN_LIBRARY, dir_ / "libTolvarn.so");
    fs::create_directory(dir_ / "locks");
    chmod((dir_ / "locks").c_str(), 0700);
    setenv("QEL_LOCK_DIR", (dir_ / "locks").c_str(), 1);
    setenv("QEL_REGISTRY_FILE", (dir_ / "registry.txt").c_str(), 1);
    host_registry_set_file(nullptr);
    host_usb_sim_set_dir(nullptr);
    host_usb_sim_reset();
    host_debug_sink_clear();
    host_settings_reset();
    module_ = (dir_ / "host").string();
    HostSystemDirs dirs{};
    dirs.module = module_.c_str();
    host_set_system_dirs(dirs);
    host_set_clock(&clock_);
  }

  void TearDown() override {
    unload();
    host_set_clock(nullptr);
    host_reset_system_dirs();
    host_usb_sim_set_dir(nullptr);
    host_usb_sim_reset();
    host_settings_reset();
    unsetenv("QEL_LOCK_DIR");
    unsetenv("QEL_REGISTRY_FILE");
    FreshDirectoryTest::TearDown();
  }

  void ini(const std::string& text) { write_file(dir_ / "Tolvarn.ini", text); }

  void load() { library_host::open_library(dir_ / "libTolvarn.so", &lib_); }
  void unload() { library_host::close_library(&lib_); }

  template <class F>
  F* exp(const char* name) {
    return library_host::entry_point<F>(lib_, name);
  }

  // A LUN unit answering board_id, and a version record of Windows XP.
  void plug(uint32_t unit, long board_id, uint32_t type = kLun) {
    host_usb_sim_add_unit(host_usb_sim_unit(unit, type, board_id));
  }
  void windows(uint32_t major, uint32_t minor) {
    HostVersion v{};
    v.major = major;
    v.minor = minor;
    v.platform = kHostPlatformNt;
    host_set_version(&v, true);
  }

  // ---- Exports ----
  using EnumExport = bool(void*, uint32_t, unsigned long*);
  // Enumerates through an enumeration export with room for that many
  // drivers (never a null buffer): its answer, the drivers into *out.
  static bool enumerate(EnumExport* fn, std::vector<S_MeasDriverInfo>* out, unsigned long* count,
                        uint32_t room) {
    out->assign(room + 1, S_MeasDriverInfo{});
    bool ok = fn(out->data(), static_cast<uint32_t>(room * sizeof(S_MeasDriverInfo)), count);
    out->resize(ok ? *count : 0);
    return ok;
  }
  bool load_drivers() { return exp<bool()>("LoadMeasDrivers")(); }
  bool enum_drivers(std::vector<S_MeasDriverInfo>* out, unsigned long* count, uint32_t room = 16) {
    return enumerate(exp<EnumExport>("EnumMeasDrivers"), out, count, room);
  }
  bool init_board(long id) { return exp<bool(long)>("InitialiseMeasBoard")(id); }
  bool reset_board(long id) { return exp<bool(long)>("ResetMeasBoard")(id); }
  bool send(long id, SendStruct* cmd, ReceiveStruct* reply, const void* data) {
    return exp<bool(long, SendStruct*, ReceiveStruct*, const void*)>("SendMeasBoardCmd")(
        id, cmd, reply, data);
  }
  bool result(long id, uint32_t length, void* buffer) {
    return exp<bool(long, uint32_t, void*)>("GetMeasBoardResult")(id, length, buffer);
  }
  bool cleanup() { return exp<bool()>("CleanupMeas")(); }

  // Loads the library with an ini of one USB section and enumerates.
  std::vector<S_MeasDriverInfo> start(const std::string& extra = "") {
    ini(usb_ini(extra));
    load();
    EXPECT_TRUE(load_drivers());
    std::vector<S_MeasDriverInfo> drivers;
    unsigned long count = 0;
    EXPECT_TRUE(enum_drivers(&drivers, &count));
    return drivers;
  }

  std::string module_;
  void* lib_ = nullptr;
  HostVirtualClock clock_{1700000000, 0, 1000};
};

}  // namespace tolvarn_test
