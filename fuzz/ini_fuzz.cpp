// libFuzzer target of the ini reader: each input is an ini file under the
// start directory; it is read into the section list, a key is looked up in
// it, and the list is released for the next input.
#include <cstring>

#include "engine/files/ini.h"
#include "engine/files/start_info.h"
#include "engine/values/values.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* kFileName = "fuzz.ini";
std::string g_dir;

void scratch_dir(char* out) { strcpy(out, g_dir.c_str()); }

bool prepare() {
  fuzz::quiet_trace();
  if (qel_init_memoire_objets() != qel_res_ok) return false;
  const std::string path = fuzz::Scratch::get().path(kFileName);
  g_dir = path.substr(0, path.size() - strlen(kFileName));
  qel_info_depart()->repertoire_depart = scratch_dir;
  return g_dir.size() < 200;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = prepare();
  if (!ready) __builtin_trap();
  if (!fuzz::Scratch::get().write(kFileName, data, size)) return 0;
  Value list = kFreeValue;
  msdos_lit_fichier_ini(kFileName, &list);
  release_value(&list);
  char buf[64];
  msdos_GetPrivateProfileString("Main", "Path", "", buf, sizeof buf, kFileName);
  return 0;
}
