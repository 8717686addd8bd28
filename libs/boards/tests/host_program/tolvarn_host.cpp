// A small host of the measurement library for the tests: loads the copy of
// libTolvarn.so beside it and runs one job, so that several processes can
// use the library (and its logs and locks) at once.
//   tolvarn_host send N   load, enumerate, send N commands to the first
//                         board and check each result (exit 0 when all do)
//   tolvarn_host log P N  N unknown-board commands, board IDs P*1000000+i,
//                         each logging one line of its own
//   tolvarn_host hold     take the LUN type lock, say "held", wait forever
//   tolvarn_host davsend N  the same as send through libPellarn.so
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/named_lock.h"
#include "libs/common/records.h"

namespace {

constexpr long kLogBase = 1000000;
constexpr uint32_t kCommandBytes = 100;

// The names of one library's exports.
struct Exports {
  const char* file;
  const char* load;
  const char* enumerate;
  const char* send;
  const char* result;
};
constexpr Exports kTolvarn{"libTolvarn.so", "LoadMeasDrivers", "EnumMeasDrivers",
                           "SendMeasBoardCmd", "GetMeasBoardResult"};
constexpr Exports kPellarn{"libPellarn.so", "_LoadDAVDrivers", "_EnumDAVDrivers",
                           "_SendDAVBoardCmd", "_GetDAVBoardResult"};

void* load(const char* file) {
  char self[4096] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return nullptr;
  std::string dir(self, static_cast<size_t>(n));
  dir = dir.substr(0, dir.rfind('/') + 1);
  return dlopen((dir + file).c_str(), RTLD_NOW | RTLD_LOCAL);
}

template <class F>
F* sym(void* lib, const char* name) {
  return reinterpret_cast<F*>(dlsym(lib, name));
}

int send(void* lib, const Exports& e, int count) {
  if (!sym<bool()>(lib, e.load)()) return 2;
  S_MeasDriverInfo info[4];
  unsigned long n = 0;
  if (!sym<bool(void*, uint32_t, unsigned long*)>(lib, e.enumerate)(info, sizeof info, &n) ||
      n == 0) {
    return 3;
  }
  long id = info[0].ulDriverID;
  auto send_cmd = sym<bool(long, SendStruct*, ReceiveStruct*, const void*)>(lib, e.send);
  auto get_res = sym<bool(long, uint32_t, void*)>(lib, e.result);
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> data(kCommandBytes, static_cast<uint8_t>(getpid() + i));
    SendStruct cmd{0, 0x21, kBlockLast, 0, 1000, kCommandBytes};
    ReceiveStruct reply{};
    if (!send_cmd(id, &cmd, &reply, data.data()) || reply.Received_Data_Size != kCommandBytes) {
      return 4;
    }
    std::vector<uint8_t> back(kCommandBytes);
    if (!get_res(id, kCommandBytes, back.data()) || back != data) return 5;
  }
  return 0;
}

int log_lines(void* lib, long process, long count) {
  auto send_cmd =
      sym<bool(long, SendStruct*, ReceiveStruct*, const void*)>(lib, "SendMeasBoardCmd");
  for (long i = 0; i < count; ++i) {
    SendStruct cmd{};
    ReceiveStruct reply{};
    send_cmd(process * kLogBase + i, &cmd, &reply, nullptr);
  }
  return 0;
}

int hold() {
  HostNamedLock* lock = host_named_lock_open("Event_LUN_USB");
  if (!lock || !host_named_lock_acquire(lock)) return 2;
  printf("held\n");
  fflush(stdout);
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::string job = argv[1];
  if (job == "hold") return hold();
  void* lib = load(job == "davsend" ? kPellarn.file : kTolvarn.file);
  if (!lib) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  int rc = 1;
  if (job == "send" && argc == 3) rc = send(lib, kTolvarn, atoi(argv[2]));
  if (job == "davsend" && argc == 3) rc = send(lib, kPellarn, atoi(argv[2]));
  if (job == "log" && argc == 4) rc = log_lines(lib, atol(argv[2]), atol(argv[3]));
  dlclose(lib);
  return rc;
}
