// The beep recorder.
#include "host/beep.h"

#include <cstdlib>
#include <string>

#include "host/lib_files.h"

namespace {

constexpr const char* kBeepVariable = "QEL_BEEP_SINK";
uint32_t g_beeps = 0;

}  // namespace

void host_beep(uint32_t kind) {
  // The count rises even when no sink is set, so host_beep_count sees every call.
  ++g_beeps;
  const char* file = std::getenv(kBeepVariable);
  // With the variable unset or empty, the beep is only counted.
  if (!file || !*file) return;
  std::string line = "beep " + std::to_string(kind) + "\n";
  host_append_own_file(file, line.data(), line.size());
}

uint32_t host_beep_count() { return g_beeps; }

void host_beep_reset() { g_beeps = 0; }
