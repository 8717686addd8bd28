// GZR board detection over the device enumeration, limited in attempts by
// the GZR units manager, and the seam through which the GZR driver will be
// made once it exists.
#pragma once
#include <cstdint>
#include <string>

#include "libs/common/driver.h"

class CUSBDeviceEnum {
 public:
  // True when a present device of the GZR enumerator has a description that
  // contains board name (case-sensitive).
  static bool SearchGZRDetection(const std::string& boardName);
};

namespace cns_CmpGzr {

struct GzrRequest;

class CUSBGzrUnitsManager {
 public:
  // The only callers of the board library's functions (through the
  // wrapper): true when the function returned 1; false without a wrapper or
  // a bound function.
  static bool openGzr(uint32_t window);
  static bool closeGzr();
  static bool writeGzr(GzrRequest* request);
  static bool readGzr(GzrRequest* request);

  explicit CUSBGzrUnitsManager(int maxFailedDetection);
  ~CUSBGzrUnitsManager();
  // Runs a detection while the attempts made do not exceed those allowed.
  bool BoardDetection(const std::string& boardName);

 private:
  int m_maxFailedDetection;
};

}  // namespace cns_CmpGzr

// Makes the GZR measurement driver of a detected board; nullptr while the
// library has no GZR driver (the router then adds no driver for it).
using GzrDriverFactory = CDriver* (*)(const DriverDescription& description, uint32_t boardId);
void SetGzrDriverFactory(GzrDriverFactory factory);
CDriver* MakeGzrDriver(const DriverDescription& description, uint32_t boardId);
