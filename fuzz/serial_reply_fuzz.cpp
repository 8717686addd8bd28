// libFuzzer target of the serial DAV driver's device answers: the input is a
// script of RS device replies (status words, announced sizes, result bytes,
// reported reply lengths) and failed requests, then the driver opens its
// port, starts the board, sends a command with data and fetches a result
// of a length the input chooses, all on a virtual clock. No answer may make
// the driver read or write out of bounds or lose its handle.
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/clock.h"
#include "host/rs_device.h"
#include "libs/boards/rs_dav_driver.h"

namespace {

constexpr const char* kPath = "\\\\.\\RsFuzz";

void script(Input& in) {
  static constexpr uint32_t kCodes[] = {kRsOpenPort, kRsClosePort, kRsSendCmd, kRsGetResult, 0};
  for (int i = 0; i < 8 && in.more(); ++i) {
    if (in.byte() % 3 == 0) {
      host_rs_sim_script_failure(kPath, kCodes[in.byte() % 5]);
      continue;
    }
    std::string bytes = in.text(64);
    const uint16_t general = in.byte() % 4 == 0 ? in.byte() : 0;
    const uint16_t comm = in.byte() % 2 ? 255 : in.byte();
    host_rs_sim_script_reply(kPath, general, comm, in.u32(),
                             std::vector<uint8_t>(bytes.begin(), bytes.end()), in.byte() % 12);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static HostVirtualClock clock;
  host_set_clock(&clock);
  host_rs_sim_reset();
  host_rs_sim_add_device(kPath);
  Input in(data, size);
  DriverDescription d;
  d.DriverName = kPath;
  SerialPortSettings settings;
  settings.PortCOM = in.text(6);
  settings.PortSpeed = in.u32();
  settings.LinkMode = in.byte();
  script(in);
  {
    CRSDAVDriver driver(d, settings, 2000001);
    driver.Init();
    std::string body = in.text(255);
    SendStruct cmd{in.byte(), in.byte(), in.byte(), 0, 100, static_cast<uint32_t>(body.size())};
    ReceiveStruct reply{};
    driver.SendCmd(&cmd, &reply, body.data());
    std::vector<uint8_t> out(in.byte());
    driver.GetRes(static_cast<uint32_t>(out.size()), out.data());
  }
  if (host_rs_sim_open_handles() != 0) __builtin_trap();
  host_set_clock(nullptr);
  return 0;
}
