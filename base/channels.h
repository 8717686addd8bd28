// Output channels: where engine text goes. 0 the trace file, 3 the text
// buffer of message expansion, 4 a second file opened by a built-in.
#pragma once
#include <cstdio>
#include <string>

#include "base/value.h"

enum : u32 { qel_canal_trace = 0, qel_canal_tampon = 3, qel_canal_fichier = 4 };

// Writes a zero-terminated text to the current channel; "" writes nothing.
void out_text(const char* text);
// Ends the line: "\n" and a flush on 0, LF CR on 3, "\n" on 4.
void out_newline();
// Writes the low byte of each unit; 2056 units or more print
// "chaine UNICODE trop longue" instead.
void out_text_unicode(const u16* text);

void out_canal_log();               // channel := 0
void out_canal_fenetre(u32* prev);  // gives the current channel, makes 3 current
void out_canal(u32 n);              // channel := n
u32 out_canal_courant();

// Opens a second file (emptied, made when absent) by its application path
// name and makes it current, closing an open one first; 1, 0 when it cannot
// be created or is a link or a file of another user.
qel_res out_ouvre_fichier_nomme(const char* name);
// Closes the second file, restores the saved channel; 1, 0 when text was lost (lost_output.h).
qel_res out_ferme_fichier();

// The trace stream (channel 0). Writing channel 0 before a trace is set opens
// "message.txt" in append mode.
void out_set_trace(FILE* f);
FILE* out_trace();
bool out_trace_ouverte();
// Channel 0 with no trace stream set (the caller keeps any stream it set), no
// second file, the capture buffer empty and its default sink: a fresh process.
void out_reset();

// Channel 3 goes to a sink: by default a plain capture buffer that tests
// read; the message module installs its own bounded buffer.
using out_sink_fn = void (*)(const char* text, size_t n);
void out_set_sink_tampon(out_sink_fn sink);  // nullptr restores the capture buffer
std::string& out_capture_tampon();
