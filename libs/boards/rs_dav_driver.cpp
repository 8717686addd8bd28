// The serial DAV board driver over the RS device.
#include "libs/boards/rs_dav_driver.h"

#include <cstring>
#include <new>
#include <vector>

#include "host/debug_sink.h"
#include "host/waits.h"

namespace {

constexpr uint32_t kBeforeCommandMs = 500;
constexpr uint32_t kAfterOpenMs = 500;
constexpr uint32_t kBootPauseMs = 500;
constexpr uint32_t kAfterBootMs = 6000;
constexpr uint32_t kAfterInitMs = 1000;
constexpr uint32_t kAroundResultMs = 1000;
constexpr uint8_t kBootFirst = 13;
constexpr uint32_t kBootFirstTimeout = 1000;
constexpr uint8_t kBootSecond = 7;
constexpr uint32_t kBootSecondTimeout = 2000;
constexpr uint8_t kInitCommand = 18;
constexpr uint32_t kInitTimeout = 5000;

bool board_done(bool sent, const ReceiveStruct& r) {
  return sent && r.Status_General == kStatusSuccess && r.Status_Comm == kRsCommDone;
}

void fail_reply(ReceiveStruct* reply) {
  *reply = ReceiveStruct{kStatusDavSerialFailed, kCommFailed, 0};
}

}  // namespace

CRSDAVDriver::CRSDAVDriver(const DriverDescription& description, const SerialPortSettings& settings,
                           uint32_t boardId)
    : CDAVDriver(description), m_settings(settings) {
  m_boardId = boardId;
}

CRSDAVDriver::~CRSDAVDriver() {
  Reset();
  host_sleep_ms(kAroundResultMs);
  if (m_handle) host_rs_ioctl(m_handle, kRsGetResultPlain, nullptr, 0, nullptr, 0, nullptr);
  host_sleep_ms(kAroundResultMs);
  // Departure: a handle whose port close failed is still closed here.
  if (!ClosePort()) ForceClose();
}

void CRSDAVDriver::OpenPortInput(const SerialPortSettings& settings, uint8_t out[9]) {
  memset(out, 0, kRsOpenPortBytes);
  memcpy(out, settings.PortCOM.data(), std::min(settings.PortCOM.size(), kPortNameBytes));
  memcpy(out + kPortNameBytes, &settings.PortSpeed, sizeof settings.PortSpeed);
  out[kPortNameBytes + sizeof settings.PortSpeed] = settings.LinkMode;
}

void CRSDAVDriver::ForceClose() {
  if (m_handle) host_rs_close(m_handle);
  m_handle = 0;
}

bool CRSDAVDriver::OpenPort(const std::string& devicePath, const SerialPortSettings& settings) {
  // Departure: a handle whose port close failed is closed all the same
  // before the device is opened again, so no handle is lost.
  if (m_handle && !ClosePort()) ForceClose();
  // Departure: a name of more than four characters would reach the device
  // cut to another port ("COM12" as "COM1"); it is refused.
  if (settings.PortCOM.size() > kPortNameBytes) return false;
  m_handle = host_rs_open(devicePath.c_str());
  if (!m_handle) return false;
  uint8_t input[kRsOpenPortBytes];
  OpenPortInput(settings, input);
  if (!host_rs_ioctl(m_handle, kRsOpenPort, input, sizeof input, nullptr, 0, nullptr)) {
    return false;
  }
  host_rs_ioctl(m_handle, kRsSendCommand, nullptr, 0, nullptr, 0, nullptr);
  return true;
}

bool CRSDAVDriver::ClosePort() {
  if (!m_handle) return false;
  if (!host_rs_ioctl(m_handle, kRsClosePort, nullptr, 0, nullptr, 0, nullptr)) {
    host_debug_output("IOCTL_RSDEVICE_CLOSEPORT KO\n");
    return false;
  }
  if (!host_rs_close(m_handle)) {
    host_debug_output("CLOSEHANDLE KO\n");
    return false;
  }
  m_handle = 0;
  host_debug_output("CLOSEHANDLE OK\n");
  return true;
}

bool CRSDAVDriver::Init() {
  OpenPort(m_description.DriverName, m_settings);
  host_sleep_ms(kAfterOpenMs);
  Reset();
  host_sleep_ms(kAfterBootMs);
  ReceiveStruct reply{};
  const bool sent = SendOwnCommand(0, kInitCommand, kInitTimeout, &reply);
  host_sleep_ms(kAfterInitMs);
  return board_done(sent, reply);
}

bool CRSDAVDriver::Reset() {
  ReceiveStruct reply{};
  SendOwnCommand(1, kBootFirst, kBootFirstTimeout, &reply);
  host_sleep_ms(kBootPauseMs);
  const bool sent = SendOwnCommand(0, kBootSecond, kBootSecondTimeout, &reply);
  host_debug_output(board_done(sent, reply) ? "Pellarn : BOOT START OK !!!!!\n"
                                            : "Pellarn : BOOT START KO !!!!!\n");
  return true;
}

bool CRSDAVDriver::SendOwnCommand(uint8_t prefix, uint8_t command, uint32_t timeout,
                                  ReceiveStruct* reply) {
  SendStruct cmd{prefix, command, kBlockLast, 0, timeout, 0};
  return SendCmd(&cmd, reply, nullptr);
}

bool CRSDAVDriver::SendCmd(SendStruct* command, ReceiveStruct* reply, const void* data) {
  if (!command || !reply) return false;
  host_sleep_ms(kBeforeCommandMs);
  // Departure: 12 + DataLength is computed in 64 bits and bounded, and data
  // missing where a length needs it sends nothing.
  const uint64_t total = sizeof(SendStruct) + static_cast<uint64_t>(command->DataLength);
  std::vector<uint8_t> request;
  bool sent = false;
  if (command->DataLength <= kMaxCommandDataBytes && (data || command->DataLength == 0)) {
    try {
      request.resize(total);
      memcpy(request.data(), command, sizeof(SendStruct));
      if (command->DataLength > 0 && data) {
        memcpy(request.data() + sizeof(SendStruct), data, command->DataLength);
      }
      uint32_t returned = 0;
      sent =
          m_handle && host_rs_ioctl(m_handle, kRsSendCmd, request.data(),
                                    static_cast<uint32_t>(total), reply, sizeof *reply, &returned);
      // Departure: a reply of fewer than 8 bytes is a failed request.
      sent = sent && returned >= sizeof *reply;
    } catch (const std::bad_alloc&) {
      sent = false;
    }
  }
  if (!sent) fail_reply(reply);
  return reply->Status_General == kStatusSuccess;
}

bool CRSDAVDriver::GetRes(uint32_t length, void* buffer) {
  if (!m_handle || (!buffer && length > 0)) return false;
  uint32_t returned = 0;
  // Departure: the device reporting more bytes than were asked is a failed
  // request.
  return host_rs_ioctl(m_handle, kRsGetResult, nullptr, 0, buffer, length, &returned) &&
         returned <= length;
}
