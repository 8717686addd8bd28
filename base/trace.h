// Label lines: a label, ": ", a text or a number, a newline, written to the
// current output channel.
#pragma once
#include "base/value.h"

// label: text
void qel_trace_texte(const char* label, const char* text);
// label: integer ("%10i" with its leading blanks removed)
void qel_trace_entier(const char* label, i32 n);
// label: long ("%10li" of a 32-bit long, blanks kept)
void qel_trace_long(const char* label, i32 n);
// label: UTF-16 text through the channel's UTF-16 writer
void qel_trace_texte_unicode(const char* label, const u16* text);
