// libFuzzer target of the LZW files: each input is expanded as a stream
// (a refusal must be 33 and leave no output; an expansion must compress and
// expand back to itself) and is compressed and expanded back to itself.
#include <cstring>
#include <string>

#include "builtins/lzw.h"
#include "engine/values/values.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string read_all(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  for (size_t n = 0; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  fclose(f);
  return out;
}

// A built-in on two files of the scratch directory.
qel_res run(qel_res (*builtin)(qel_mot_contexte, Value*, Value*), const char* from,
            const char* to) {
  fuzz::Scratch& s = fuzz::Scratch::get();
  Value a = kFreeValue, b = kFreeValue;
  if (qel_unifie_chaine(kCtxEngine, &a, s.path(from).c_str()) != qel_res_ok ||
      qel_unifie_chaine(kCtxEngine, &b, s.path(to).c_str()) != qel_res_ok)
    __builtin_trap();
  const qel_res r = builtin(kCtxEngine, &a, &b);
  release_value(&a);
  release_value(&b);
  return r;
}

// compress then expand from, which must come back unchanged.
void round_trip(const char* from) {
  fuzz::Scratch& s = fuzz::Scratch::get();
  if (run(qel_lzw_compress, from, "packed.lzw") != qel_res_ok) __builtin_trap();
  if (run(qel_lzw_expand, "packed.lzw", "unpacked.bin") != qel_res_ok) __builtin_trap();
  if (read_all(s.path("unpacked.bin")) != read_all(s.path(from))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = fuzz::bring_up_interpreter();
  fuzz::Scratch& s = fuzz::Scratch::get();
  if (!ready || !s.write("input.bin", data, size)) return 0;
  remove(s.path("expanded.bin").c_str());
  const qel_res r = run(qel_lzw_expand, "input.bin", "expanded.bin");
  const bool present = access(s.path("expanded.bin").c_str(), F_OK) == 0;
  if (r == qel_res_format && present) __builtin_trap();
  if (r != qel_res_ok && r != qel_res_format) __builtin_trap();
  if (r == qel_res_ok) round_trip("expanded.bin");
  round_trip("input.bin");
  return 0;
}
