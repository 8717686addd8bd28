// Label lines of the trace.
#include "base/trace.h"

#include <cstdio>

#include "base/channels.h"

namespace {
// Writes each piece through out_text, so an empty label or text adds nothing, then ends the line
// with the current channel's newline.
void label_line(const char* label, const char* text) {
  out_text(label);
  out_text(": ");
  out_text(text);
  out_newline();
}
}  // namespace

void qel_trace_texte(const char* label, const char* text) { label_line(label, text); }

void qel_trace_entier(const char* label, i32 n) {
  char buf[16];
  snprintf(buf, sizeof buf, "%d", n);
  label_line(label, buf);
}

void qel_trace_long(const char* label, i32 n) {
  char buf[16];
  // "%10d" pads to ten columns: 42 becomes eight blanks then "42".
  snprintf(buf, sizeof buf, "%10d", n);
  label_line(label, buf);
}

void qel_trace_texte_unicode(const char* label, const u16* text) {
  // A null text prints as an empty one.
  static const u16 kVide[] = {0};
  out_text(label);
  out_text(": ");
  out_text_unicode(text ? text : kVide);
  out_newline();
}
