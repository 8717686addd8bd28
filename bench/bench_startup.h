// Start-up shared by every benchmark that needs the engine: the trace sent to a
// temporary file, the object memory, the catalogue, the dictionary's chain of
// module initialisers and the channels, once per process, as the program
// starts. A second start in one process would make the object memory again
// under atoms that still name the first one's objects, so no benchmark file
// starts the engine by itself: whichever benchmark runs first starts it here.
#pragma once
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/channels.h"
#include "engine/interp/canaux.h"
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
    return qel_charge_catalogue(ss.str().c_str()) == qel_res_ok && qel_init_dico() == qel_res_ok &&
           qel_init_canaux(0) == qel_res_ok;
  }();
  return pret;
}
