// libFuzzer target of the /proc/PID/stat line reader: any bytes, as a process
// with a hostile name could make the kernel show them.
#include <cstdint>

#include "host/proc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HostProcStat st{};
  host_parse_proc_stat(reinterpret_cast<const char*>(data), size, &st);
  return 0;
}
