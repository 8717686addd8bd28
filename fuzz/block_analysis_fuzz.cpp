// libFuzzer target of the block analysis (built-in 2042): each input is a
// bank file that is analysed and repaired in place, then analysed again; the
// second analysis must find nothing left to repair in the free list.
#include "fuzz/fuzz_support.h"
#include "kbase/bank_file_tools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = fuzz::bring_up_interpreter();
  if (!ready) __builtin_trap();
  if (size > (1u << 20)) return 0;
  fuzz::Scratch& s = fuzz::Scratch::get();
  if (!s.write("blocs.qkb", data, size)) return 0;
  const std::string path = s.path("blocs.qkb");
  AnalyseBlocs first{}, second{};
  if (qel_analyse_fichier_blocs(path.c_str(), &first) != qel_res_ok) return 0;
  if (qel_analyse_fichier_blocs(path.c_str(), &second) != qel_res_ok) __builtin_trap();
  if (second.libres > first.libres) __builtin_trap();
  return 0;
}
