// CRSDAVDriver: one DAV board on an RS232 or RS485 link, reached through the
// RS device (opened by the section's DriverName path), which carries each
// command and its data in one request. Its waits are part of the board's
// protocol and run on the host clock.
#pragma once
#include <cstdint>
#include <string>

#include "host/rs_device.h"
#include "libs/common/driver.h"

// The serial part of a driver section.
struct SerialPortSettings {
  std::string PortCOM = "COM1";
  uint32_t PortSpeed = 19200;
  uint8_t LinkMode = 1;  // 1 RS232, 2 RS485
};

class CRSDAVDriver : public CDAVDriver {
 public:
  // Port names reach the device in four bytes.
  static constexpr size_t kPortNameBytes = 4;

  // Copies the three; no port is opened.
  CRSDAVDriver(const DriverDescription& description, const SerialPortSettings& settings,
               uint32_t boardId);
  // Runs the boot start, asks the device for its result, closes the port
  // (the handle is closed even when the port's close fails).
  ~CRSDAVDriver() override;

  // Opens the port, starts the board and sends command 18: true when it
  // answered Status_General 0 and Status_Comm 255.
  bool Init() override;
  // The boot start (commands 13 and 7); always true.
  bool Reset() override;
  // One request carrying the header and DataLength data bytes; a failed
  // request (or a reply under 8 bytes) gives 109 / 30 / 0. true when
  // Status_General is 0.
  bool SendCmd(SendStruct* command, ReceiveStruct* reply, const void* data) override;
  // The last command's result data into buffer; false when the request
  // fails or the device reports more bytes than asked.
  bool GetRes(uint32_t length, void* buffer) override;
  bool Init_Device() override { return true; }
  bool Reset_Device() override { return ClosePort(); }

  // Opens the device and its port; false when the name is longer than four
  // characters, the device cannot be opened or refuses the port.
  bool OpenPort(const std::string& devicePath, const SerialPortSettings& settings);
  // Closes the port and the handle; false without a handle or when the
  // device refuses (the handle is then kept).
  bool ClosePort();
  // The 9-byte open-port input of the settings.
  static void OpenPortInput(const SerialPortSettings& settings, uint8_t out[9]);

  bool HasHandle() const { return m_handle != 0; }
  const SerialPortSettings& Settings() const { return m_settings; }

 private:
  bool SendOwnCommand(uint8_t prefix, uint8_t command, uint32_t timeout, ReceiveStruct* reply);
  void ForceClose();

  host_rs_handle m_handle = 0;
  SerialPortSettings m_settings;
};
