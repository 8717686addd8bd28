// CDAVRouter: reads Pellarn.ini beside the library, builds the DAV board
// drivers (USB units of board type DAV, one serial driver per RS232 or
// RS485 section) and routes each export to the driver of the board ID the
// host names. Writes no log.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/common/driver_list.h"

class CDAVRouter {
 public:
  static constexpr uint32_t kDefaultReconnectionTimeout = 5000;
  static constexpr int kMaxNbDrivers = 9999;
  static constexpr uint32_t kFirstSerialId = 2000001;

  CDAVRouter();
  ~CDAVRouter();
  CDAVRouter(const CDAVRouter&) = delete;
  CDAVRouter& operator=(const CDAVRouter&) = delete;

  // Rebuilds the driver list and initialises every device; false when one
  // fails (it stays in the list).
  bool Init();
  // -1 stands for every driver (always true); an ID that no driver has
  // gives false.
  bool InitDriver(long id);
  bool ResetDriver(long id);
  bool SendCommand(long id, SendStruct* command, ReceiveStruct* reply, const void* data);
  bool GetResult(long id, uint32_t length, void* buffer);
  // Rebuilds the USB drivers, writes their number to *count and fills
  // buffer with one S_MeasDriverInfo each; false when it is too small.
  bool EnumDrivers(void* buffer, uint32_t bufferLength, unsigned long* count);

  CDriver* FindDriver(long id) const;
  void CleanDriverList();
  bool BuildDrivers();
  // The same from the ini file at iniPath.
  bool BuildDrivers(const std::string& iniPath);
  void UpdateUSBDrivers();
  size_t DriverCount() const { return m_drivers.size(); }
  CDriver* DriverAt(size_t i) const { return m_drivers.at(i).get(); }

  // The path of Pellarn.ini: beside the library.
  static std::string IniPath();

 private:
  void BuildUsb(const CIniFile& ini, uint32_t section, const DriverDescription& d);
  void BuildSerial(const CIniFile& ini, uint32_t section, const DriverDescription& d);

  DriverList m_drivers;
  DriverDescription m_usbDescription;
  uint32_t m_reconnectionTimeout = kDefaultReconnectionTimeout;
  bool m_usbDeclared = false;
};
