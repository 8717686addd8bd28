// libFuzzer target of the measurement library's device answers: the input
// is cut into the device path and description of a unit, the six bytes of
// its board-ID reply and a script of replies (status words, announced sizes,
// result bytes, failed calls, short byte counts), then a command is sent
// through CUSBMeasDriver in blocks and its result fetched. Every reply the
// library reads (the board-ID query's first) comes from the input; nothing
// it is given may make it read or write out of bounds.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/clock.h"
#include "host/usb_devices.h"
#include "libs/boards/gzr_detection.h"
#include "libs/boards/usb_meas_driver.h"
#include "libs/common/units_manager.h"

namespace {

constexpr uint32_t kUnit = 3;
constexpr uint32_t kLunType = 1;

void script(Input& in) {
  for (int i = 0; i < 8 && in.more(); ++i) {
    switch (in.byte() % 4) {
      case 0: {
        std::string bytes = in.text(64);
        std::vector<uint8_t> result(bytes.begin(), bytes.end());
        uint16_t sg = in.byte() % 4 == 0 ? in.byte() : 0;
        uint16_t sc = in.byte();
        int64_t size = in.byte() % 2 ? static_cast<int64_t>(in.u32()) : -1;
        host_usb_sim_script_reply(kUnit, sg, sc, size, &result);
        break;
      }
      case 1:
        host_usb_sim_script_failure(kUnit,
                                    in.byte() % 2 ? kHostIoctlSendCommand : kHostIoctlGetResult);
        break;
      case 2:
        host_usb_sim_script_returned(kUnit, kHostIoctlGetResult, in.u32());
        break;
      default:
        host_usb_sim_script_returned(kUnit, kHostIoctlSendCommand, in.byte());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static HostVirtualClock clock;
  host_set_clock(&clock);
  host_usb_sim_reset();
  USBUnitsManager::KillUSBUnitsManager();
  Input in(data, size);
  HostUsbUnit unit = host_usb_sim_unit(kUnit, kLunType, 0);
  unit.path = in.text(80);
  unit.id_reply = in.text(8);
  host_usb_sim_add_unit(unit);
  host_usb_sim_add_device("USB\\VID_079B&PID_0004", in.text(40).c_str());
  CUSBDeviceEnum::SearchGZRDetection("Tendrik");
  script(in);
  BoardIdRecord* list = nullptr;
  long count = USBUnitsManager::GetDevicesIDList(&list, 2);
  long id = count > 0 ? list[0].BoardID : 0;
  USBUnitsManager::FreeDevicesIDList(list);
  DriverDescription d;
  d.MaxBlockSize = in.byte() % 64;
  CUSBMeasDriver driver(d, static_cast<uint32_t>(id), 300);
  std::string body = in.text(255);
  SendStruct cmd{0, in.byte(), 0xAA, 0, 100, static_cast<uint32_t>(body.size())};
  ReceiveStruct reply{};
  driver.SendCmd(&cmd, &reply, body.data());
  std::vector<uint8_t> out(reply.Received_Data_Size % 4096);
  driver.GetRes(static_cast<uint32_t>(out.size()), out.data());
  host_set_clock(nullptr);
  return 0;
}
