// The debugger-output sink.
#include "host/debug_sink.h"

#include <cstdlib>
#include <cstring>

#include "host/lib_files.h"

namespace {

constexpr const char* kSinkVariable = "QEL_DEBUG_SINK";

// Constant-initialised, so that it is there for the whole life of a module
// that carries this layer, from its first constructor to its last destructor.
constinit std::string g_sink;

}  // namespace

void host_debug_output(const char* text) {
  if (!text) return;
  g_sink += text;
  const char* file = std::getenv(kSinkVariable);
  if (file && *file) host_append_own_file(file, text, std::strlen(text));
}

const std::string& host_debug_sink_text() { return g_sink; }

void host_debug_sink_clear() { g_sink.clear(); }
