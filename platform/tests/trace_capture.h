// Test helper: captures what channel 0 (the trace) receives.
#pragma once
#include <cstdio>
#include <string>

#include "base/channels.h"

// Sends channel 0 to a temporary stream for its lifetime.
class TraceCapture {
 public:
  TraceCapture() : f_(tmpfile()) {
    saved_ = out_trace();
    out_set_trace(f_);
    out_canal_log();
  }
  ~TraceCapture() {
    out_set_trace(saved_);
    fclose(f_);
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;
  // Everything written so far.
  std::string text() {
    fflush(f_);
    rewind(f_);
    std::string s;
    for (int c; (c = fgetc(f_)) != EOF;) s.push_back(static_cast<char>(c));
    return s;
  }

 private:
  FILE* f_;
  FILE* saved_;
};
