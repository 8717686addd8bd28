// The debugger-output sink.
#include "host/debug_sink.h"

#include <cstdlib>
#include <cstring>

#include "host/lib_files.h"

namespace {

constexpr const char* kSinkVariable = "QEL_DEBUG_SINK";

// Made on first use, so that a module carrying this layer can write to it
// from its own constructors, whatever the order of its objects.
std::string& sink() {
  static std::string text;
  return text;
}

}  // namespace

void host_debug_output(const char* text) {
  if (!text) return;
  sink() += text;
  const char* file = std::getenv(kSinkVariable);
  if (file && *file) host_append_own_file(file, text, std::strlen(text));
}

const std::string& host_debug_sink_text() { return sink(); }

void host_debug_sink_clear() { sink().clear(); }
