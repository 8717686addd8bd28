// libFuzzer target of the text rule-script reader: each input is loaded as a
// script file into one script module, whose procedures every load replaces,
// and the loaded module is then written as a start image to memory.
#include <vector>

#include "engine/scripts/scripts.h"
#include "fuzz/fuzz_support.h"
#include "kbase/kbfile.h"
#include "tools/qvo_writer.h"

namespace {

constexpr u32 kMaxProcedures = 4096;
constexpr const char* kFileName = "script.txt";

bool prepare(Value* script) {
  return fuzz::bring_up_interpreter() && qel_atome_script("fuzz_script", script) == qel_res_ok;
}

// The module as a start image in memory; a module the reader accepted must
// always be writable but for the limits the writer documents.
void write_image(const Value* script) {
  static std::vector<QvoProcedure> procs(kMaxProcedures);
  u32 count = 0;
  if (qvo_collecte_module(script, procs.data(), kMaxProcedures, &count) != qel_res_ok) return;
  const QvoModule module{*script, procs.data(), count};
  const QvoImage image{&module, 1, nullptr, 0};
  KbMemoire mem;
  qel_kb_memoire_init(&mem, 0);
  const KbStream out = qel_kb_flux_memoire(&mem);
  qvo_ecrit_image(&image, &out);
  qel_kb_memoire_libere(&mem);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Value script = kFreeValue;
  static const bool ready = prepare(&script);
  if (!ready) __builtin_trap();
  fuzz::Scratch& scratch = fuzz::Scratch::get();
  if (!scratch.write(kFileName, data, size)) return 0;
  if (qel_init_script(scratch.path(kFileName).c_str(), &script) == qel_res_ok) write_image(&script);
  return 0;
}
