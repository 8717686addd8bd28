// A host of the DAV-board library: a copy of libPellarn.so (and its
// Pellarn.ini) in the test's directory, beside the measurement library's
// copy, with the simulated RS device and USB units shared through the host
// layer.
#pragma once
#include "host/rs_device.h"
#include "tolvarn_fixture.h"

namespace tolvarn_test {

inline constexpr uint32_t kDav = 2;  // board type index of DAV in the simulation
inline constexpr const char* kRsPath = "\\\\.\\RsDevice";

class PellarnHost : public TolvarnHost {
 protected:
  void SetUp() override {
    TolvarnHost::SetUp();
    fs::copy_file(PELLARN_LIBRARY, dir_ / "libPellarn.so");
    host_rs_sim_reset();
    host_rs_sim_add_device(kRsPath);
  }
  void TearDown() override {
    unload_pellarn();
    host_rs_sim_reset();
    TolvarnHost::TearDown();
  }
  void dav_ini(const std::string& text) { write_file(dir_ / "Pellarn.ini", text); }
  void load_pellarn() { library_host::open_library(dir_ / "libPellarn.so", &pellarn_); }
  void unload_pellarn() { library_host::close_library(&pellarn_); }
  template <class F>
  F* dav(const char* name) {
    return library_host::entry_point<F>(pellarn_, name);
  }
  bool dav_load() { return dav<bool()>("_LoadDAVDrivers")(); }
  bool dav_enum(std::vector<S_MeasDriverInfo>* out, unsigned long* count, uint32_t room = 16) {
    return enumerate(dav<EnumExport>("_EnumDAVDrivers"), out, count, room);
  }
  bool dav_init(long id) { return dav<bool(long)>("_InitialiseDAVBoard")(id); }
  bool dav_reset(long id) { return dav<bool(long)>("_ResetDAVBoard")(id); }
  bool dav_send(long id, SendStruct* cmd, ReceiveStruct* reply, const void* data) {
    return dav<bool(long, SendStruct*, ReceiveStruct*, const void*)>("_SendDAVBoardCmd")(
        id, cmd, reply, data);
  }
  bool dav_result(long id, uint32_t length, void* buffer) {
    return dav<bool(long, uint32_t, void*)>("_GetDAVBoardResult")(id, length, buffer);
  }
  bool dav_cleanup() { return dav<bool()>("_CleanupDAV")(); }

  // An ini with one serial section of that link type and port.
  static std::string serial_ini(const std::string& link, const std::string& port) {
    return "[DAVBOARD]\nNB_Drivers=1\n1=S\n[S]\nDriverName=" + std::string(kRsPath) +
           "\nLinkType=" + link + "\n" + (port.empty() ? "" : "PortCOM=" + port + "\n") +
           "PortSpeed=38400\n";
  }
  std::vector<HostRsRequest> rs_requests() { return host_rs_sim_requests(kRsPath); }

  void* pellarn_ = nullptr;
};

}  // namespace tolvarn_test
