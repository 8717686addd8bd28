// The line stream over the C library's custom stream functions.
#include "host/line_stream.h"

#include <string>

namespace {

struct LineSink {
  host_line_fn fn;
  void* user;
  std::string pending;
};

// Bytes are gathered in pending until a line feed, which hands the line over and starts the next.
// Returning size tells stdio everything was consumed.
ssize_t write_lines(void* cookie, const char* data, size_t size) {
  LineSink* sink = static_cast<LineSink*>(cookie);
  for (size_t k = 0; k < size; ++k) {
    if (data[k] != '\n') {
      sink->pending += data[k];
      continue;
    }
    sink->fn(sink->pending.c_str(), sink->user);
    sink->pending.clear();
  }
  return static_cast<ssize_t>(size);
}

int close_lines(void* cookie) {
  LineSink* sink = static_cast<LineSink*>(cookie);
  // A last line without a line feed is delivered here. The sink is freed with the stream.
  if (!sink->pending.empty()) sink->fn(sink->pending.c_str(), sink->user);
  delete sink;
  return 0;
}

}  // namespace

FILE* host_line_stream(host_line_fn fn, void* user) {
  LineSink* sink = new LineSink{fn, user, {}};
  FILE* f = fopencookie(sink, "w", {nullptr, write_lines, nullptr, close_lines});
  // Without this, a failed fopencookie would leak the sink.
  if (!f) delete sink;
  return f;
}
