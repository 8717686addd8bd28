// The seven exports of the measurement library: plain C functions over the
// one router, returning one-byte bools; no exception leaves them.
#include <cstdint>

#include "libs/boards/gzr_meas_driver.h"
#include "libs/boards/router.h"
#include "libs/common/export_guard.h"
#include "libs/common/log_hook.h"
#include "libs/common/logger.h"
#include "libs/common/units_manager.h"

namespace {

// The library's state: the logger is made first, so that it outlives the
// router, whose destruction at unload still logs.
struct Library {
  Library() {
    SetBoardLogHook(LogThroughLogger);
    SetGzrDriverFactory(cns_CmpGzr::MakeUsbGzrMeasDriver);
    C_Logger::Instance();
    C_Lock::Instance();
    USBUnitsManager::Entry(0);
  }
  CRouter router;
};

Library& lib() {
  static Library instance;
  return instance;
}

}  // namespace

#define TOLVARN_EXPORT extern "C" __attribute__((visibility("default")))

TOLVARN_EXPORT bool LoadMeasDrivers() {
  return GuardedExport([] { return lib().router.Init(); });
}

TOLVARN_EXPORT bool EnumMeasDrivers(void* buffer, uint32_t bufferLength, unsigned long* count) {
  if (!buffer || !count) return false;
  return GuardedExport([&] { return lib().router.EnumDrivers(buffer, bufferLength, count); });
}

TOLVARN_EXPORT bool InitialiseMeasBoard(long boardId) {
  return GuardedExport([&] { return lib().router.InitDriver(boardId); });
}

TOLVARN_EXPORT bool ResetMeasBoard(long boardId) {
  return GuardedExport([&] { return lib().router.ResetDriver(boardId); });
}

TOLVARN_EXPORT bool SendMeasBoardCmd(long boardId, SendStruct* command, ReceiveStruct* reply,
                                     const void* data) {
  return GuardedExport([&] { return lib().router.SendCommand(boardId, command, reply, data); });
}

TOLVARN_EXPORT bool GetMeasBoardResult(long boardId, uint32_t length, void* buffer) {
  return GuardedExport([&] { return lib().router.GetResult(boardId, length, buffer); });
}

TOLVARN_EXPORT bool CleanupMeas() {
  GuardedExport([] {
    lib();
    return USBUnitsManager::KillUSBUnitsManager() == 1;
  });
  return true;
}
