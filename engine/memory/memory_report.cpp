// The trace line that says which engine memory ran out.
#include "engine/memory/memory_report.h"

#include "base/channels.h"

namespace {
bool g_signale = false;
}  // namespace

void qel_signale_memoire_epuisee(const char* what) {
  if (g_signale) return;
  g_signale = true;
  u32 canal = out_canal_courant();
  out_canal(qel_canal_trace);
  out_text(what);
  out_newline();
  out_canal(canal);
}

void qel_rearme_memoire_epuisee() { g_signale = false; }

bool qel_memoire_epuisee() { return g_signale; }
