// libFuzzer target of the command-line scan: each input (up to its first
// zero byte) is scanned into a fresh start record after the global settings
// are reset; every path field must stay terminated inside its room, and the
// environment variables the scan may set are put back afterwards.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "system/startup.h"

namespace {

// The variables -z and -y set.
constexpr const char* kSetByScan[] = {"QTX_REPERTOIRE_TEMPORAIRE", "$HOME"};

struct SavedVariable {
  bool present;
  std::string value;
};

SavedVariable save(const char* name) {
  const char* v = getenv(name);
  return SavedVariable{v != nullptr, v ? v : ""};
}

void restore(const char* name, const SavedVariable& s) {
  if (s.present)
    setenv(name, s.value.c_str(), 1);
  else
    unsetenv(name);
}

void check_terminated(const StartContext& ctx) {
  const char* fields[] = {ctx.configuration,        ctx.repertoire_res, ctx.repertoire_depart,
                          ctx.repertoire_programme, ctx.depart_force,   ctx.fichier_string,
                          ctx.argument_batch,       ctx.valeur_c,       ctx.valeur_i,
                          ctx.repertoire_string};
  for (const char* f : fields)
    if (memchr(f, '\0', kCheminMax) == nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (fuzz::quiet_trace(), true);
  if (!ready) return 0;
  // A buffer of exactly the line and its zero, so a read past it is caught.
  const size_t n = strnlen(reinterpret_cast<const char*>(data), size);
  const std::unique_ptr<char[]> line = std::make_unique<char[]>(n + 1);
  memcpy(line.get(), data, n);
  SavedVariable saved[std::size(kSetByScan)];
  for (size_t i = 0; i < std::size(kSetByScan); ++i) saved[i] = save(kSetByScan[i]);
  qel_reglages_defaut();
  static StartContext ctx;
  memset(&ctx, 0, sizeof ctx);
  qel_analyse_ligne_commande(line.get(), &ctx);
  check_terminated(ctx);
  for (size_t i = 0; i < std::size(kSetByScan); ++i) restore(kSetByScan[i], saved[i]);
  return 0;
}
