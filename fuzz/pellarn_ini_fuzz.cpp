// libFuzzer target of Pellarn.ini: the input is the file's text, from which
// the DAV router builds its drivers (serial drivers and, with a USB section,
// the units present: none) and enumerates them into a buffer of a size the
// last byte chooses. Deleting the drivers talks to their RS devices (none
// exist) on a virtual clock.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/rs_device.h"
#include "libs/boards/dav_router.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static HostVirtualClock clock;
  static const std::string path = "/dev/shm/pellarn_ini_fuzz_" + std::to_string(getpid());
  host_set_clock(&clock);
  host_rs_sim_reset();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  {
    CDAVRouter router;
    router.BuildDrivers(path);
    std::vector<S_MeasDriverInfo> info(size > 0 ? data[size - 1] % 8 : 0);
    unsigned long count = 0;
    router.EnumDrivers(info.data(), static_cast<uint32_t>(info.size() * sizeof(S_MeasDriverInfo)),
                       &count);
    router.InitDriver(-1);
  }
  host_set_clock(nullptr);
  return 0;
}
