// The seven exports of the DAV board library: plain C functions over the
// one router, returning one-byte bools; no exception leaves them. The
// library writes no log (the board code's log hook stays empty).
#include <cstdint>

#include "libs/boards/dav_router.h"
#include "libs/common/export_guard.h"
#include "libs/common/units_manager.h"

namespace {

// The library's state: the units manager's tables are made first, so that
// they outlive the router, whose destruction at unload still uses them.
struct Library {
  Library() { USBUnitsManager::Entry(0); }
  CDAVRouter router;
};

CDAVRouter& router() {
  static Library instance;
  return instance.router;
}

}  // namespace

#define PELLARN_EXPORT extern "C" __attribute__((visibility("default")))

PELLARN_EXPORT bool _LoadDAVDrivers() {
  return GuardedExport([] { return router().Init(); });
}

PELLARN_EXPORT bool _EnumDAVDrivers(void* buffer, uint32_t bufferLength, unsigned long* count) {
  if (!buffer || !count) return false;
  return GuardedExport([&] { return router().EnumDrivers(buffer, bufferLength, count); });
}

PELLARN_EXPORT bool _InitialiseDAVBoard(long boardId) {
  return GuardedExport([&] { return router().InitDriver(boardId); });
}

PELLARN_EXPORT bool _ResetDAVBoard(long boardId) {
  return GuardedExport([&] { return router().ResetDriver(boardId); });
}

PELLARN_EXPORT bool _SendDAVBoardCmd(long boardId, SendStruct* command, ReceiveStruct* reply,
                                     const void* data) {
  return GuardedExport([&] { return router().SendCommand(boardId, command, reply, data); });
}

PELLARN_EXPORT bool _GetDAVBoardResult(long boardId, uint32_t length, void* buffer) {
  return GuardedExport([&] { return router().GetResult(boardId, length, buffer); });
}

PELLARN_EXPORT bool _CleanupDAV() {
  GuardedExport([] {
    router();
    return USBUnitsManager::KillUSBUnitsManager() == 1;
  });
  return true;
}
