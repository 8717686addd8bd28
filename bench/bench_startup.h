// Start-up shared by the benchmarks that call built-ins: the trace sent to a
// temporary file, the object memory, the catalogue and the dictionary, once
// per process.
#pragma once
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/channels.h"
#include "engine/text/messages.h"
#include "kbase/objects.h"
#include "system/engine_init.h"

// True once the system is up (the first call brings it up).
inline bool bench_demarre_systeme() {
  static const bool pret = [] {
    static FILE* const trace = tmpfile();
    out_set_trace(trace);
    if (qel_init_memoire_objets() != qel_res_ok) return false;
    std::ifstream in(QEL_CATALOGUE, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return qel_charge_catalogue(ss.str().c_str()) == qel_res_ok && qel_init_dico() == qel_res_ok;
  }();
  return pret;
}
