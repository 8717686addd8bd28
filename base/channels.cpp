// Output channels.
#include "base/channels.h"

#include <cstring>

#include "host/files.h"

namespace {
u32 g_canal = qel_canal_trace;
FILE* g_trace = nullptr;
bool g_trace_ouverte = false;
FILE* g_fichier = nullptr;
u32 g_canal_sauve = qel_canal_trace;
out_sink_fn g_sink = nullptr;
std::string g_capture;

constexpr size_t kUnicodeMax = 2056;

FILE* trace_stream() {
  if (!g_trace_ouverte) {
    g_trace = fopen("message.txt", "a");
    g_trace_ouverte = true;
  }
  return g_trace;
}

void to_tampon(const char* text, size_t n) {
  if (g_sink)
    g_sink(text, n);
  else
    g_capture.append(text, n);
}
}  // namespace

void out_text(const char* text) {
  if (!text || !*text) return;
  switch (g_canal) {
    case qel_canal_trace:
      if (FILE* f = trace_stream()) fputs(text, f);
      break;
    case qel_canal_tampon:
      to_tampon(text, strlen(text));
      break;
    case qel_canal_fichier:
      if (g_fichier) fputs(text, g_fichier);
      break;
    default:
      break;
  }
}

void out_newline() {
  switch (g_canal) {
    case qel_canal_trace:
      if (FILE* f = trace_stream()) {
        fputc('\n', f);
        fflush(f);
      }
      break;
    case qel_canal_tampon:
      to_tampon("\n\r", 2);
      break;
    case qel_canal_fichier:
      if (g_fichier) fputc('\n', g_fichier);
      break;
    default:
      break;
  }
}

void out_text_unicode(const u16* text) {
  size_t n = 0;
  while (text[n]) {
    if (++n >= kUnicodeMax) {
      out_text("chaine UNICODE trop longue");
      return;
    }
  }
  std::string narrow(n, '\0');
  for (size_t i = 0; i < n; ++i) narrow[i] = static_cast<char>(text[i] & 0xFF);
  out_text(narrow.c_str());
}

void out_canal_log() { g_canal = qel_canal_trace; }
void out_canal_fenetre(u32* prev) {
  *prev = g_canal;
  g_canal = qel_canal_tampon;
}
void out_canal(u32 n) { g_canal = n; }
u32 out_canal_courant() { return g_canal; }

qel_res out_ouvre_fichier_nomme(const char* name) {
  if (g_canal == qel_canal_fichier) out_ferme_fichier();
  // The application's name goes through the path conversion ('\' and "X:"
  // names) and is opened as any program opens its output file, so devices
  // such as "/dev/stdout" work.
  FILE* f = host_open_output(name);
  if (!f) return qel_res_echec;
  g_fichier = f;
  g_canal_sauve = g_canal;
  g_canal = qel_canal_fichier;
  return qel_res_ok;
}

qel_res out_ferme_fichier() {
  if (g_canal != qel_canal_fichier) return qel_res_ok;
  g_canal = g_canal_sauve;
  fclose(g_fichier);
  g_fichier = nullptr;
  return qel_res_ok;
}

void out_set_trace(FILE* f) {
  g_trace = f;
  g_trace_ouverte = f != nullptr;
}
FILE* out_trace() { return g_trace; }
bool out_trace_ouverte() { return g_trace_ouverte; }

void out_set_sink_tampon(out_sink_fn sink) { g_sink = sink; }
std::string& out_capture_tampon() { return g_capture; }

void out_reset() {
  g_canal = qel_canal_trace;
  g_canal_sauve = qel_canal_trace;
  g_trace = nullptr;
  g_trace_ouverte = false;
  g_fichier = nullptr;
  g_sink = nullptr;
  g_capture.clear();
}
