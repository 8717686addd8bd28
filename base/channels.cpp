// Output channels.
#include "base/channels.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/lost_output.h"
#include "base/trace.h"
#include "host/files.h"
#include "host/output_files.h"

namespace {
u32 g_canal = qel_canal_trace;
FILE* g_trace = nullptr;
bool g_trace_ouverte = false;
FILE* g_fichier = nullptr;
std::string g_fichier_nom;  // the second file's application name
int g_fichier_erreur = 0;   // host error of its first failed write, 0 while none
u32 g_canal_sauve = qel_canal_trace;
out_sink_fn g_sink = nullptr;
std::string g_capture;
bool g_perdue = false;          // output was lost since the last out_oublie_perte
bool g_trace_en_echec = false;  // a write of the trace failed (said once)

constexpr size_t kUnicodeMax = 2056;

FILE* trace_stream() {
  if (!g_trace_ouverte) {
    g_trace = fopen("message.txt", "a");
    g_trace_ouverte = true;
  }
  return g_trace;
}

int erreur_courante() { return host_error_from_errno(errno ? errno : EIO); }

// A trace that cannot be written cannot tell it either: standard error
// says it, once, and the run counts as having lost output.
void trace_en_echec(FILE* f) {
  g_perdue = true;
  if (g_trace_en_echec) return;
  g_trace_en_echec = true;
  if (f != stderr)
    fprintf(stderr, "Pelvorn: the trace could not be written (%s)\n",
            host_error_text(erreur_courante()));
}

// A write to the second file: once one failed (a full disk) the rest is
// dropped, and the close reports the loss.
void ecrit_fichier(const char* text) {
  if (g_fichier_erreur != 0) return;
  errno = 0;
  if (fputs(text, g_fichier) < 0) g_fichier_erreur = erreur_courante();
}

// Closes the second file. false when some of its text is not in the file
// (a write, the last flush or the close failed): the file is then removed
// and the loss signalled.
bool ferme_second() {
  int erreur = g_fichier_erreur;
  errno = 0;
  if (fclose(g_fichier) != 0 && erreur == 0) erreur = erreur_courante();
  g_fichier = nullptr;
  g_fichier_erreur = 0;
  if (erreur == 0) return true;
  // The file does not hold what the rules wrote: a truncated copy must not
  // pass for the whole one, so it is removed (a device or pipe is left be).
  const bool retire = host_remove_partial_output(g_fichier_nom.c_str()) == 0;
  out_signale_perte(
      retire ? "output file not written whole, removed" : "output file not written whole",
      g_fichier_nom.c_str(), erreur);
  return false;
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
      if (FILE* f = trace_stream()) {
        errno = 0;
        if (fputs(text, f) < 0) trace_en_echec(f);
      }
      break;
    case qel_canal_tampon:
      to_tampon(text, strlen(text));
      break;
    case qel_canal_fichier:
      if (g_fichier) ecrit_fichier(text);
      break;
    default:
      break;
  }
}

void out_newline() {
  switch (g_canal) {
    case qel_canal_trace:
      if (FILE* f = trace_stream()) {
        errno = 0;
        if (fputc('\n', f) == EOF || fflush(f) != 0) trace_en_echec(f);
      }
      break;
    case qel_canal_tampon:
      to_tampon("\n\r", 2);
      break;
    case qel_canal_fichier:
      if (g_fichier) ecrit_fichier("\n");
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
  errno = 0;
  FILE* f = host_open_output(name);
  if (!f) {
    // Still 0 to the rule, but said: a run whose report cannot be created
    // (a read-only folder) must not end silently as a success.
    out_signale_perte("output file not created", name, erreur_courante());
    return qel_res_echec;
  }
  g_fichier = f;
  g_fichier_nom = name;
  g_fichier_erreur = 0;
  g_canal_sauve = g_canal;
  g_canal = qel_canal_fichier;
  return qel_res_ok;
}

qel_res out_ferme_fichier() {
  if (g_canal != qel_canal_fichier) return qel_res_ok;
  g_canal = g_canal_sauve;
  // A text that did not reach the file gives 0 rather than 1: a truncated
  // report must not be taken for a finished one.
  return ferme_second() ? qel_res_ok : qel_res_echec;
}

void out_ferme_sorties() {
  if (!g_fichier) return;
  if (g_canal == qel_canal_fichier) g_canal = g_canal_sauve;
  ferme_second();
}

void out_signale_perte(const char* label, const char* name, int host_err) {
  const std::string texte = std::string(name ? name : "") + " (" + host_error_text(host_err) + ")";
  out_signale_perte_texte(label, texte.c_str());
}

void out_signale_perte_texte(const char* label, const char* texte) {
  g_perdue = true;
  // Said on the trace only once one is open: the fall-back "message.txt"
  // would put a file in the working directory, the very place that may be
  // refusing files.
  if (g_trace_ouverte) {
    const u32 canal = g_canal;
    g_canal = qel_canal_trace;
    qel_trace_texte(label, texte);
    g_canal = canal;
  }
  if (out_trace() != stderr) fprintf(stderr, "Pelvorn: %s: %s\n", label, texte);
}

bool out_sortie_perdue() { return g_perdue; }
void out_oublie_perte() { g_perdue = false; }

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
  g_fichier_nom.clear();
  g_fichier_erreur = 0;
  g_sink = nullptr;
  g_capture.clear();
  g_perdue = false;
  g_trace_en_echec = false;
}
