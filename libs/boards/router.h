// CRouter: reads Tolvarn.ini, builds the list of board drivers and routes
// each export to the driver of the board ID the host names.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/boards/gzr_detection.h"
#include "libs/common/driver_list.h"

class CRouter {
 public:
  static constexpr uint32_t kDefaultReconnectionTimeout = 5000;
  static constexpr int kMaxNbDrivers = 9999;

  CRouter();
  ~CRouter();

  // Rebuilds the driver list and initialises every device; false when one
  // fails (it stays in the list).
  bool Init();
  // -1 stands for every driver (always true); an ID that no driver has
  // (or one outside 0..0xFFFFFFFF) gives false.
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
  void UpdateUSBDrivers();
  size_t DriverCount() const { return m_drivers.size(); }

  // The path of Tolvarn.ini: beside the library.
  static std::string IniPath();

 private:
  void ReadDescription(const CIniFile& ini, uint32_t section, DriverDescription* d) const;
  void BuildUsb(const CIniFile& ini, uint32_t section, const DriverDescription& d);
  std::unique_ptr<CDriver> BuildGzr(const CIniFile& ini, uint32_t section,
                                    const DriverDescription& d);

  DriverList m_drivers;
  DriverDescription m_usbDescription;
  uint32_t m_reconnectionTimeout = kDefaultReconnectionTimeout;
  bool m_usbDeclared = false;
  std::unique_ptr<cns_CmpGzr::CUSBGzrUnitsManager> m_gzrManager;
};
