// USBUnitsManager: scans, the units table, transfers under the type locks
// and the per-thread result store.
#include "libs/common/units_manager.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/named_lock.h"
#include "host/registry_store.h"
#include "host/waits.h"
#include "libs/common/log_hook.h"
#include "libs/common/named_lock_guard.h"
#include "libs/common/setupapi_wrapper.h"

namespace {

constexpr uint32_t kRetryPauseMs = 100;
constexpr uint32_t kCablePauseMs = 200;
// Both id transfers use 50-byte buffers; the reply is 26 bytes, a 20-byte header and six digits.
constexpr uint32_t kIdQueryBytes = 50;
constexpr uint32_t kIdReplyBytes = 26;
constexpr uint32_t kIdDigits = 6;
constexpr uint8_t kIdCommand = 9;
constexpr uint8_t kIdArg0 = 0x16, kIdArg1 = 0x06;
constexpr uint32_t kIdTimeout = 5000;
constexpr uint32_t kNameMax = 50;
// The registry value that marks a slot with no unit.
constexpr uint32_t kNoUnit = 0xFFFFFFFF;
constexpr int kDecimal = 10;
// The trailing X is replaced by a type's table id in m_InitReg.
constexpr const char* kUnitsKey = "System\\CurrentControlSet\\Control\\BroskUSBUnitsTableX";
// The text of a device interface path that comes right before the unit number.
constexpr const char* kPathTag = "broskusb";

// kNoBoard: the unit answered no board id. kTableFull: no free entry was left.
enum AddResult { kKnown = 0, kAdded = 1, kNoBoard = 2, kTableFull = 3 };

using Seen = std::set<std::pair<int32_t, int32_t>>;  // (type mask, unit)

// One mutex m guards every field. An entry whose Unit is -1 is free. devicePaths and table are
// indexed differently: paths by unit number, entries by slot. results holds one pending result per
// thread.
struct State {
  std::mutex m;
  USBUnitEntry table[USBUnitsManager::kTableSize];
  HostNamedLock* typeLocks[kBoardTypes] = {};
  bool useDevicePaths = true;
  std::string devicePaths[USBUnitsManager::kTableSize];
  bool gzrDeclared = false;
  std::map<std::thread::id, std::optional<std::vector<uint8_t>>> results;

  // Shared by the destructor and KillUSBUnitsManager; callers of the latter hold m.
  void Release() {
    for (HostNamedLock*& lock : typeLocks) {
      host_named_lock_close(lock);
      lock = nullptr;
    }
    for (std::string& path : devicePaths) path.clear();
    for (USBUnitEntry& e : table) e = USBUnitEntry();
    results.clear();
  }
  ~State() { Release(); }
};

// The state lives from its first use to the library's unload.
State& St() {
  static State state;
  return state;
}

// The name of the first table type whose bit is in mask, or "" when none is.
const char* TypeName(int32_t mask) {
  for (const BoardType& t : BoardTypeTable) {
    if (mask & t.mask) return t.name;
  }
  return "";
}

// Holds the type locks of a mask, lowest bit first, made when missing;
// given back in reverse order on every path.
class TypeLocks {
 public:
  // The handles are gathered under St().m, but acquired only after it is released. A thread
  // waiting on a named lock therefore never blocks others on the mutex. Taking locks in table
  // order gives every holder the same order. A lock that cannot be opened is skipped.
  explicit TypeLocks(int32_t mask) {
    std::vector<HostNamedLock*> locks;
    {
      std::lock_guard<std::mutex> guard(St().m);
      for (size_t i = 0; i < kBoardTypes; ++i) {
        if (!(mask & BoardTypeTable[i].mask)) continue;
        if (!St().typeLocks[i]) {
          std::string name = std::string("Event_") + BoardTypeTable[i].name + "_USB";
          St().typeLocks[i] = host_named_lock_open(name.c_str());
        }
        if (St().typeLocks[i]) locks.push_back(St().typeLocks[i]);
      }
    }
    for (HostNamedLock* lock : locks) m_guards.push_back(std::make_unique<NamedLockGuard>(lock));
  }
  // Popping from the back releases in the reverse of acquisition.
  ~TypeLocks() {
    while (!m_guards.empty()) m_guards.pop_back();
  }

 private:
  std::vector<std::unique_ptr<NamedLockGuard>> m_guards;
};

// Unlike TypeLocks, it reports a lock that cannot be opened. Locks opened before that failure stay
// open.
bool CreateTypeMutexes(int32_t mask) {
  std::lock_guard<std::mutex> guard(St().m);
  for (size_t i = 0; i < kBoardTypes; ++i) {
    if (!(mask & BoardTypeTable[i].mask) || St().typeLocks[i]) continue;
    std::string name = std::string("Event_") + BoardTypeTable[i].name + "_USB";
    St().typeLocks[i] = host_named_lock_open(name.c_str());
    if (!St().typeLocks[i]) return false;
  }
  return true;
}

// The slot of the first entry matching both board ID and mask, or -1. The caller holds m.
int FindUnitLocked(int32_t boardId, int32_t mask) {
  for (uint32_t i = 0; i < USBUnitsManager::kTableSize; ++i) {
    if (St().table[i].BoardID == boardId && St().table[i].TypeMask == mask)
      return static_cast<int>(i);
  }
  return -1;
}

// Also forgets the device path of the entry's unit when that number is a valid index, then resets
// the entry to its default.
void FreeEntryLocked(USBUnitEntry& e) {
  if (e.Unit >= 0 && static_cast<uint32_t>(e.Unit) < USBUnitsManager::kTableSize) {
    St().devicePaths[e.Unit].clear();
  }
  e = USBUnitEntry();
}

// Frees every entry of this type on this unit. The caller holds m.
void RemoveUnitLocked(int32_t mask, int32_t unit) {
  for (USBUnitEntry& e : St().table) {
    if (e.TypeMask != mask || e.Unit != unit) continue;
    BoardLogf(5, "UUM: Board %s removed (ID%d, Unit %d).\n", TypeName(e.TypeMask), e.BoardID,
              e.Unit);
    FreeEntryLocked(e);
  }
}

// Frees every entry of this board and type, skipping free slots. The caller holds m.
void RemoveBoardLocked(int32_t boardId, int32_t mask) {
  for (USBUnitEntry& e : St().table) {
    if (e.TypeMask != mask || e.BoardID != boardId || e.Unit == -1) continue;
    BoardLogf(5, "UUM: Board %s removed (ID%d).\n", TypeName(e.TypeMask), e.BoardID);
    FreeEntryLocked(e);
  }
}

// The name a unit is opened by.
std::string UnitName(uint32_t unit) {
  // The scanned device path in device-path mode, otherwise the host prefix followed by the number:
  // unit 3 gives the prefix and "3". The caller holds m.
  if (St().useDevicePaths && unit < USBUnitsManager::kTableSize &&
      !St().devicePaths[unit].empty()) {
    return St().devicePaths[unit];
  }
  return std::string(kHostUsbDeviceNamePrefix) + std::to_string(unit);
}

// The name is read under the mutex, and the open runs outside it, so a slow open does not stall
// other threads.
host_usb_handle m_CreateHandle(uint32_t unit) {
  std::string name;
  {
    std::lock_guard<std::mutex> guard(St().m);
    name = UnitName(unit);
  }
  // Either way, the raw handle is returned; a failure is only logged.
  host_usb_handle h = host_usb_open(name.c_str());
  if (!h) {
    BoardLogf(5, "UUM: m_CreateHandle(Unit %d)", static_cast<int>(unit));
    BoardLog(" failed.\n");
  }
  return h;
}

// Runs in two phases: a quick check under the mutex, then the id query under the type locks with
// the mutex free. The check is repeated after the query because another thread may have added the
// unit meanwhile.
AddResult AddUnit(int32_t mask, int32_t unit) {
  auto known = [&] {
    for (const USBUnitEntry& e : St().table) {
      if (e.TypeMask == mask && e.Unit == unit) return true;
    }
    return false;
  };
  auto first_free = [] {
    for (USBUnitEntry& e : St().table) {
      if (e.Unit == -1) return &e;
    }
    return static_cast<USBUnitEntry*>(nullptr);
  };
  bool gzr;
  {
    std::lock_guard<std::mutex> guard(St().m);
    if (known()) return kKnown;
    if (!first_free()) return kTableFull;
    gzr = St().gzrDeclared;
  }
  long id;
  AddResult result;
  {
    TypeLocks locks(mask);
    // With gzr declared, no query is sent and every unit gets id 0.
    id = gzr ? 0 : USBUnitsManager::QueryBoardId(static_cast<uint32_t>(unit));
    std::lock_guard<std::mutex> guard(St().m);
    if (known()) return kKnown;
    // Earlier entries of the same board on another unit are dropped, so a board that moved is
    // listed once.
    RemoveBoardLocked(static_cast<int32_t>(id), mask);
    USBUnitEntry* e = first_free();
    if (!e) return kTableFull;
    // An id of -1 fills no entry and counts as kNoBoard.
    result = id == -1 ? kNoBoard : kAdded;
    if (result == kAdded) *e = USBUnitEntry{static_cast<int32_t>(id), mask, unit};
  }
  BoardLogf(5, "UUM: New %s board (ID%ld, Unit %d).\n", TypeName(mask), id, unit);
  return result;
}

// Counts a unit the scan met: added or known, it is seen; a full table is
// noted.
bool Count(AddResult r, int32_t mask, int32_t unit, Seen* seen, bool* full) {
  // Only kKnown and kAdded count as seen; a unit that gave no board is not recorded.
  if (r == kTableFull) *full = true;
  if (r != kKnown && r != kAdded) return false;
  seen->insert({mask, unit});
  return true;
}

bool InterfacePath(C_WrapperSetupAPI& api, HostDevSet set, uint32_t index, std::string* path) {
  if (!api.SetupDiGetDeviceInterfaceDetailA) return false;
  uint32_t required = 0;
  // The first call, with no buffer, only asks for the size; a size of 0 counts as failure.
  api.SetupDiGetDeviceInterfaceDetailA(set, index, nullptr, 0, &required);
  if (required == 0) return false;
  std::vector<char> buf(required);
  if (!api.SetupDiGetDeviceInterfaceDetailA(set, index, buf.data(), required, &required))
    return false;
  *path = buf.data();
  return true;
}

// Walks the host's USB interfaces, up to kTableSize of them, and stops at the first index the host
// does not enumerate. It returns the count of units counted as seen. A result of 0 makes
// GetDevicesIDList fall back to the registry.
long ScanDeviceInterfaces(int32_t mask, Seen* seen, bool* full) {
  C_WrapperSetupAPI& api = C_WrapperSetupAPI::getInstance();
  if (!api.SetupDiGetClassDevsA || !api.SetupDiEnumDeviceInterfaces) return 0;
  HostDevSet set = api.SetupDiGetClassDevsA(kHostUsbInterfaceClass, nullptr);
  if (!set) return 0;
  long count = 0;
  for (uint32_t index = 0; index < USBUnitsManager::kTableSize; ++index) {
    if (!api.SetupDiEnumDeviceInterfaces(set, index)) break;
    std::string path;
    uint32_t unit;
    if (!InterfacePath(api, set, index, &path) ||
        !USBUnitsManager::UnitFromDevicePath(path.c_str(), &unit)) {
      continue;
    }
    int32_t type = USBUnitsManager::TypeFromDevicePath(path.c_str());
    {
      std::lock_guard<std::mutex> guard(St().m);
      // The old path is cleared first, so one left from an earlier scan cannot outlive a change of
      // type.
      St().devicePaths[unit].clear();
      // kMaskAllTypes takes any known type. Otherwise the path's single type bit must cover the
      // whole mask: with mask 2, a LUN path (2) is kept; with mask 6, none is, since 2 & 6 is 2.
      if (type == 0 || (mask != kMaskAllTypes && (mask & type) != mask)) continue;
      // The path is stored before AddUnit because QueryBoardId opens the unit by the name UnitName
      // reads from devicePaths.
      St().devicePaths[unit] = path;
    }
    AddResult r = AddUnit(type, static_cast<int32_t>(unit));
    if (Count(r, type, static_cast<int32_t>(unit), seen, full)) {
      ++count;
    } else {
      // A unit that does not count loses its path again.
      std::lock_guard<std::mutex> guard(St().m);
      St().devicePaths[unit].clear();
    }
  }
  // The set is destroyed only when that function is bound.
  if (api.SetupDiDestroyDeviceInfoList) api.SetupDiDestroyDeviceInfoList(set);
  return count;
}

bool m_InitReg(uint32_t id, std::vector<HostRegValue>* values) {
  std::string key = kUnitsKey;
  // The X becomes the id's digit: id 7 gives a key ending in "Table7". The ids 5..9 in
  // BoardTypeTable each give one digit.
  key.back() = static_cast<char>('0' + id);
  if (host_registry_read_key(key.c_str(), values)) return true;
  BoardLogf(5, "UUM: m_InitReg Failed on %s.\n", key.c_str());
  return false;
}

// The fallback scan: for each type in mask, the registry table's DWORD values name the units.
long ScanRegistry(int32_t mask, Seen* seen, bool* full) {
  long count = 0;
  for (const BoardType& t : BoardTypeTable) {
    std::vector<HostRegValue> values;
    if (!(mask & t.mask) || !m_InitReg(t.id, &values)) continue;
    for (const HostRegValue& v : values) {
      // A name or data that does not fit the buffers ends the enumeration.
      if (v.name.size() >= kNameMax || v.data.size() > sizeof(uint32_t)) break;
      // Only 4-byte DWORD values hold a unit number.
      if (v.type != kHostRegDword || v.data.size() != sizeof(uint32_t)) continue;
      uint32_t unit;
      memcpy(&unit, v.data.data(), sizeof unit);
      // The no-unit marker and numbers beyond kMaxUnit are skipped.
      if (unit == kNoUnit || unit > USBUnitsManager::kMaxUnit) continue;
      int32_t u = static_cast<int32_t>(unit);
      if (Count(AddUnit(t.mask, u), t.mask, u, seen, full)) ++count;
    }
  }
  return count;
}

// Drops the entries of the scanned types that the scan did not see (units
// unplugged since), so that they cannot take the places of present ones.
void DropUnseen(int32_t mask, const Seen& seen) {
  std::lock_guard<std::mutex> guard(St().m);
  for (USBUnitEntry& e : St().table) {
    // Entries with a type bit outside mask are kept: a scan of mask 2 leaves DAV entries (4)
    // alone.
    if (e.Unit == -1 || (e.TypeMask & ~mask) != 0 || seen.count({e.TypeMask, e.Unit})) continue;
    BoardLogf(5, "UUM: Board %s removed (ID%d, Unit %d).\n", TypeName(e.TypeMask), e.BoardID,
              e.Unit);
    FreeEntryLocked(e);
  }
}

// ---- The thread result store (callers hold St().m) ----

void ResetThreadEntry() { St().results[std::this_thread::get_id()].reset(); }

// An empty vector is stored as no result, so a later take fails.
void StoreThreadResult(std::vector<uint8_t> bytes) {
  auto& slot = St().results[std::this_thread::get_id()];
  if (bytes.empty()) {
    slot.reset();
  } else {
    slot = std::move(bytes);
  }
}

// The first four bytes of in ask for a length. The copy is the smallest of outSize, that length
// and the stored size: 100, 64 and 40 copy 40. The result is used up, so a second take fails.
int TakeThreadResult(uint32_t outSize, const void* in, uint32_t inSize, void* out,
                     uint32_t* returned) {
  // Bad arguments return 0 before *returned is touched.
  if (!in || inSize < sizeof(uint32_t)) return 0;
  uint32_t wanted;
  memcpy(&wanted, in, sizeof wanted);
  if (wanted == 0 || outSize == 0 || !out) return 0;
  if (returned) *returned = 0;
  auto it = St().results.find(std::this_thread::get_id());
  // No result stored for this thread (none sent, or already taken): the
  // request fails rather than handing over bytes that are not there.
  if (it == St().results.end() || !it->second) return 0;
  std::vector<uint8_t>& stored = *it->second;
  uint32_t n = std::min<uint32_t>({outSize, wanted, static_cast<uint32_t>(stored.size())});
  memcpy(out, stored.data(), n);
  if (returned) *returned = n;
  it->second.reset();
  return 1;
}

// Writes the 8-byte failure record at the start of out. The caller supplies at least that much.
void WriteFailureReply(void* out) {
  ReceiveStruct failed{kStatusMeasFailed, kCommFailed, 0};
  memcpy(out, &failed, sizeof failed);
}

// Reads the result a reply announced into the thread's store. An announced
// size above kMaxResultBytes, or one that cannot be allocated, stores
// nothing and turns the reply into a failure.
void FetchResult(host_usb_handle h, uint32_t size, void* reply) {
  std::vector<uint8_t> buf;
  // Sizes above kMaxResultBytes are refused before any allocation.
  bool allocated = size <= USBUnitsManager::kMaxResultBytes;
  if (allocated) {
    try {
      buf.resize(size);
    } catch (const std::bad_alloc&) {
      allocated = false;
    }
  }
  if (!allocated) {
    BoardLogf(2, "UUM: result of %u bytes refused.\n", size);
    WriteFailureReply(reply);
    return;
  }
  uint32_t got = 0;
  bool ok = host_usb_ioctl(h, USBUnitsManager::IOCTL_GET_RESULT, &size, sizeof size, buf.data(),
                           size, &got);
  // The mutex is taken only after the transfer, so other threads run during it.
  std::lock_guard<std::mutex> guard(St().m);
  // A count above size stores nothing. So does a failed call that reports the full size. A failed
  // call with fewer bytes still stores what arrived.
  if (got > size || (!ok && got == size)) {
    ResetThreadEntry();
    return;
  }
  buf.resize(got);
  StoreThreadResult(std::move(buf));
}

// Callers close h while uh is still in scope, so the type locks stay held through the close and
// are released only when uh goes.
struct UnitHandle {
  host_usb_handle h = 0;
  std::unique_ptr<TypeLocks> locks;
};

// Finds the unit of (boardId, mask), rescanning from the second pass, and
// opens it under the type lock, which the result keeps held.
UnitHandle GetUnitHandle(uint32_t timeout, int32_t boardId, int32_t mask, bool retry) {
  // The first pass uses the table as it is; later passes rescan first. Without retry there is one
  // pass, and a timeout of 0 runs none, giving an empty handle.
  uint32_t start = host_tick_ms();
  for (int pass = 0; host_elapsed_ms(start) < timeout; ++pass) {
    if (pass > 0) USBUnitsManager::GetDevicesIDList(nullptr, mask);
    int32_t unit = -1;
    {
      std::lock_guard<std::mutex> guard(St().m);
      int idx = FindUnitLocked(boardId, mask);
      if (idx >= 0) unit = St().table[idx].Unit;
    }
    if (unit != -1) {
      UnitHandle uh;
      // The locks are taken before the open, so the whole transfer runs under them.
      uh.locks = std::make_unique<TypeLocks>(mask);
      uh.h = m_CreateHandle(static_cast<uint32_t>(unit));
      if (uh.h) return uh;
      std::lock_guard<std::mutex> guard(St().m);
      // A unit that cannot be opened is dropped, so that the next rescan can list it anew.
      RemoveUnitLocked(mask, unit);
    }
    if (!retry) break;
    if (host_elapsed_ms(start) < timeout) host_sleep_ms(kRetryPauseMs);
  }
  return UnitHandle();
}

// One attempt on an open unit; *pause becomes the cable pause after a
// pulled cable.
bool Attempt(host_usb_handle h, const void* in, void* out, uint32_t code, uint32_t inSize,
             uint32_t outSize, uint32_t* returned, int32_t boardId, int32_t mask, uint32_t* pause) {
  // Tries one transfer on the open handle and reports whether it succeeded.
  uint32_t got = 0;
  bool ok = host_usb_ioctl(h, code, in, inSize, out, outSize, &got);
  if (returned) *returned = got;
  // Only replies to IOCTL_SEND_COMMAND are examined; other codes return what the transfer
  // returned.
  if (!ok || code != USBUnitsManager::IOCTL_SEND_COMMAND) return ok;
  // A reply shorter than its record, or longer than the buffer, is no reply.
  if (got < sizeof(ReceiveStruct) || got > outSize) return false;
  ReceiveStruct reply;
  memcpy(&reply, out, sizeof reply);
  // Status 101 or 52..55: the board is dropped and the caller waits 200 ms before retrying.
  if (IsCablePulledStatus(reply.Status_General)) {
    BoardLogf(5, "UUM: Cable disconnected (status %d)!\n", reply.Status_General);
    std::lock_guard<std::mutex> guard(St().m);
    RemoveBoardLocked(boardId, mask);
    *pause = kCablePauseMs;
    return false;
  }
  // FetchResult may overwrite out with the failure record, yet the attempt still counts as done.
  if (reply.Received_Data_Size != 0) FetchResult(h, reply.Received_Data_Size, out);
  return true;
}

}  // namespace

// Opens the type locks, scans the device interfaces in device-path mode, and falls back to the
// registry in name mode. It then drops unseen units and lists the entries of mask. The count is
// returned even when out is null. The array comes from new[] and goes back through
// FreeDevicesIDList.
long USBUnitsManager::GetDevicesIDList(BoardIdRecord** out, int32_t mask) {
  BoardLog("USBUnitsManager::GetDevicesIDList");
  // kNoMutex when a type lock cannot be opened; *out is then left untouched.
  if (!CreateTypeMutexes(mask)) {
    BoardLog("USBUnitsManager::GetDevicesIDList Unable to create Mutex", 2);
    return kNoMutex;
  }
  BoardLog("USBUnitsManager::GetDevicesIDList: succeful create Mutex", 2);
  // Null before the scan, so an empty list leaves *out null.
  if (out) *out = nullptr;
  Seen seen;
  bool full = false;
  {
    std::lock_guard<std::mutex> guard(St().m);
    // Device-path mode is set before the interface scan, because AddUnit opens units through
    // UnitName during it.
    St().useDevicePaths = true;
  }
  if (ScanDeviceInterfaces(mask, &seen, &full) == 0) {
    {
      std::lock_guard<std::mutex> guard(St().m);
      // Units found in the registry are opened by prefix names.
      St().useDevicePaths = false;
    }
    ScanRegistry(mask, &seen, &full);
  }
  DropUnseen(mask, seen);
  if (full) BoardLog("USBUnitsManager::GetDevicesIDList : units table full", 2);
  std::vector<BoardIdRecord> records;
  {
    std::lock_guard<std::mutex> guard(St().m);
    for (const USBUnitEntry& e : St().table) {
      // Entries with no board ID (-1), with no type, or outside mask are left out.
      if (e.Unit == -1 || e.BoardID == -1 || e.TypeMask == 0 || (e.TypeMask & ~mask) != 0) continue;
      records.push_back(BoardIdRecord{e.BoardID, e.TypeMask});
    }
  }
  if (out && !records.empty()) {
    *out = new BoardIdRecord[records.size()];
    std::copy(records.begin(), records.end(), *out);
  }
  return static_cast<long>(records.size());
}

void USBUnitsManager::FreeDevicesIDList(BoardIdRecord* list) { delete[] list; }

int USBUnitsManager::USBDeviceIoControl(const void* in, void* out, uint32_t timeout, uint32_t code,
                                        uint32_t inSize, uint32_t outSize, uint32_t* returned,
                                        int32_t boardId, int32_t mask, bool retry) {
  // A result request is served from the thread's store; the device is not touched.
  if (code == IOCTL_GET_RESULT) {
    std::lock_guard<std::mutex> guard(St().m);
    return TakeThreadResult(outSize, in, inSize, out, returned);
  }
  {
    std::lock_guard<std::mutex> guard(St().m);
    // Every other code first clears the thread's result, so a stale one never answers a later
    // request.
    ResetThreadEntry();
  }
  // A command needs room for the 8-byte reply record.
  if (code == IOCTL_SEND_COMMAND && (!out || outSize < sizeof(ReceiveStruct))) return 0;
  // The timeout is measured from here and checked after each pause. GetUnitHandle can itself spend
  // up to the whole timeout within one pass.
  uint32_t start = host_tick_ms();
  for (;;) {
    uint32_t pause = kRetryPauseMs;
    bool done = false;
    {
      // The handle is closed inside this scope, while its type locks are still held.
      UnitHandle uh = GetUnitHandle(timeout, boardId, mask, retry);
      if (uh.h) {
        done = Attempt(uh.h, in, out, code, inSize, outSize, returned, boardId, mask, &pause);
        host_usb_close(uh.h);
      }
    }
    if (done) return 1;
    if (!retry) return 0;
    host_sleep_ms(pause);
    if (host_elapsed_ms(start) > timeout) return 0;
  }
}

int USBUnitsManager::FindUnit(int32_t boardId, int32_t mask) {
  std::lock_guard<std::mutex> guard(St().m);
  return FindUnitLocked(boardId, mask);
}

// Always true: handles are closed after each transfer, so none is kept.
bool USBUnitsManager::CloseUnitHandle(int32_t, int32_t) { return true; }

int USBUnitsManager::KillUSBUnitsManager() {
  BoardLog("USBUnitsManager::KillUSBUnitsManager");
  std::lock_guard<std::mutex> guard(St().m);
  St().Release();
  // Back to the default mode; gzrDeclared is left as it was.
  St().useDevicePaths = true;
  return 1;
}

void USBUnitsManager::SetGzrDeclared(bool declared) {
  std::lock_guard<std::mutex> guard(St().m);
  St().gzrDeclared = declared;
}

// Returns a copy of the entry; an index out of range gives a default entry.
USBUnitEntry USBUnitsManager::Entry(uint32_t index) {
  std::lock_guard<std::mutex> guard(St().m);
  return index < kTableSize ? St().table[index] : USBUnitEntry();
}

// Needs exactly 26 bytes, with six ASCII digits after the 20-byte header. The digits "001234" give
// 1234; any other byte among them gives -1.
long USBUnitsManager::ParseBoardIdReply(const uint8_t* reply, uint32_t size) {
  if (!reply || size != kIdReplyBytes) return -1;
  long id = 0;
  for (uint32_t i = 0; i < kIdDigits; ++i) {
    uint8_t c = reply[C_USB_MEASBOAD_HEADER_SIZE + i];
    if (c < '0' || c > '9') return -1;
    id = id * kDecimal + (c - '0');
  }
  return id;
}

// Reads the number that follows the first occurrence of the tag: "...broskusb12#..." gives 12. A
// tag followed by no digit gives false.
bool USBUnitsManager::UnitFromDevicePath(const char* path, uint32_t* unit) {
  if (!path) return false;
  const char* at = strstr(path, kPathTag);
  if (!at) return false;
  at += strlen(kPathTag);
  if (*at < '0' || *at > '9') return false;
  uint32_t n = 0;
  // Digits are read while the number stays in range, so no length of digits
  // can overflow it.
  for (; *at >= '0' && *at <= '9'; ++at) {
    n = n * kDecimal + static_cast<uint32_t>(*at - '0');
    if (n > kMaxUnit) return false;
  }
  *unit = n;
  return true;
}

// The mask of the first type whose product id appears in path. The search is case-sensitive, and 0
// means no known type.
int32_t USBUnitsManager::TypeFromDevicePath(const char* path) {
  if (!path) return 0;
  for (const BoardType& t : BoardTypeTable) {
    if (strstr(path, t.products[0]) || strstr(path, t.products[1])) return t.mask;
  }
  return 0;
}

// AddUnit calls this with the type locks already held; it takes none itself. Any failure gives -1,
// and the handle is closed on every path.
long USBUnitsManager::QueryBoardId(uint32_t unit) {
  host_usb_handle h = m_CreateHandle(unit);
  if (!h) return -1;
  uint8_t in[kIdQueryBytes] = {};
  // Command 9, a single last block, a 5000 ms timeout and 2 data bytes. The two argument bytes
  // follow the 12-byte header, and the whole 50-byte buffer is sent.
  SendStruct cmd{0, kIdCommand, kBlockLast, 0, kIdTimeout, 2};
  memcpy(in, &cmd, sizeof cmd);
  in[sizeof cmd] = kIdArg0;
  in[sizeof cmd + 1] = kIdArg1;
  uint8_t out[kIdQueryBytes] = {};
  uint32_t got = 0;
  long id = -1;
  if (host_usb_ioctl(h, IOCTL_SEND_COMMAND, in, kIdQueryBytes, out, kIdQueryBytes, &got) &&
      got >= sizeof(ReceiveStruct) && got <= kIdQueryBytes) {
    uint8_t request[kIdQueryBytes] = {};
    // The size the reply announced, taken from bytes 4..7, becomes the first four bytes of the
    // result request.
    memcpy(request, out + offsetof(ReceiveStruct, Received_Data_Size), sizeof(uint32_t));
    uint8_t reply[kIdQueryBytes] = {};
    got = 0;
    if (host_usb_ioctl(h, IOCTL_GET_RESULT, request, kIdQueryBytes, reply, kIdQueryBytes, &got) &&
        got <= kIdQueryBytes) {
      id = ParseBoardIdReply(reply, got);
    }
  }
  host_usb_close(h);
  return id;
}
