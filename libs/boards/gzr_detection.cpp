// GZR board detection and its attempt count.
#include "libs/boards/gzr_detection.h"

#include <vector>

#include "libs/common/log_hook.h"
#include "libs/common/setupapi_wrapper.h"

namespace {
// Enumerator filter passed to the device-set query.
constexpr const char* kGzrEnumerator = "USB\\VID_079B&PID_0004";
constexpr uint32_t kDescriptionBytes = 264;
// One attempt count shared by every units manager and reset by any of their destructors.
int g_attempts = 0;
GzrDriverFactory g_factory = nullptr;
}  // namespace

bool CUSBDeviceEnum::SearchGZRDetection(const std::string& boardName) {
  C_WrapperSetupAPI& api = C_WrapperSetupAPI::getInstance();
  if (!api.SetupDiGetClassDevsA) return false;
  HostDevSet set = api.SetupDiGetClassDevsA(nullptr, kGzrEnumerator);
  if (!set) return false;
  bool found = false;
  // Stops at the first index the enumeration refuses.
  for (uint32_t index = 0; api.SetupDiEnumDeviceInfo && api.SetupDiEnumDeviceInfo(set, index);
       ++index) {
    // Zero-filled, so the text read is terminated.
    char description[kDescriptionBytes] = {};
    if (!api.SetupDiGetDeviceRegistryPropertyA ||
        !api.SetupDiGetDeviceRegistryPropertyA(set, index, description, sizeof description)) {
      continue;
    }
    if (std::string(description).find(boardName) != std::string::npos) {
      found = true;
      break;
    }
  }
  // The set is destroyed whether or not the board was found.
  if (api.SetupDiDestroyDeviceInfoList) api.SetupDiDestroyDeviceInfoList(set);
  BoardLog(found ? "CUSBDeviceEnum::SearchGZRDetection : GZR Board Detected"
                 : "CUSBDeviceEnum::SearchGZRDetection : Failed GZR board Detection");
  return found;
}

namespace cns_CmpGzr {

CUSBGzrUnitsManager::CUSBGzrUnitsManager(int maxFailedDetection)
    : m_maxFailedDetection(maxFailedDetection) {
  BoardLog("cns_CmpGzr::CUSBGzrUnitsManager::CUSBGzrUnitsManager");
}

CUSBGzrUnitsManager::~CUSBGzrUnitsManager() {
  BoardLog("cns_CmpGzr::CUSBGzrUnitsManager::~CUSBGzrUnitsManager");
  g_attempts = 0;
}

bool CUSBGzrUnitsManager::BoardDetection(const std::string& boardName) {
  BoardLog("cns_CmpGzr::CUSBGzrUnitsManager::BoardDetection");
  // With a maximum of 3, detections run while the count is 0 to 3, four in all, and every later
  // call returns false.
  if (g_attempts > m_maxFailedDetection) {
    BoardLog(
        "cns_CmpGzr::CUSBGzrUnitsManager::BoardDetection: Nombre de tentatives de d\xe9tection sup "
        "\xe0 nombre max autoris\xe9.");
    return false;
  }
  ++g_attempts;
  return CUSBDeviceEnum::SearchGZRDetection(boardName);
}

}  // namespace cns_CmpGzr

void SetGzrDriverFactory(GzrDriverFactory factory) { g_factory = factory; }

CDriver* MakeGzrDriver(const DriverDescription& description, uint32_t boardId) {
  // With no factory set, no driver is made.
  return g_factory ? g_factory(description, boardId) : nullptr;
}
