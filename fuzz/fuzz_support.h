// Shared set-up of the libFuzzer targets: a quiet trace, a private scratch
// directory whose files each input is written to, and the engine brought up
// the way the qvo tool brings it up (catalogue first, then the start chain).
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "base/channels.h"
#include "engine/interp/canaux.h"
#include "engine/text/messages.h"
#include "kbase/objects.h"
#include "system/application.h"
#include "system/engine_init.h"

namespace fuzz {

inline constexpr const char* kMemoryDir = "/dev/shm";

// Every engine text goes to a sink nobody reads.
inline void quiet_trace() {
  out_set_trace(fopen("/dev/null", "w"));
  out_canal_log();
}

// A private directory made once per process and removed at its exit, with
// the files the targets name in it.
class Scratch {
 public:
  static Scratch& get() {
    static Scratch s;
    return s;
  }
  // The path of a file of the directory, which is removed at exit.
  std::string path(const char* name) {
    names_.insert(name);
    return dir_ + "/" + name;
  }
  // Replaces the file's content by the bytes; false when it cannot be written.
  bool write(const char* name, const void* bytes, size_t n) {
    FILE* f = fopen(path(name).c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(bytes, 1, n, f) == n;
    return fclose(f) == 0 && ok;
  }

 private:
  Scratch() {
    // Memory-backed by default: every input is written to a file, and a disk
    // busy with other work would set the pace.
    const char* base = getenv("TMPDIR");
    if (!base || !*base) base = access(kMemoryDir, W_OK) == 0 ? kMemoryDir : "/tmp";
    std::string tmpl = std::string(base) + "/qel-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    dir_ = tmpl;
  }
  ~Scratch() {
    for (const std::string& n : names_) unlink((dir_ + "/" + n).c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
  std::set<std::string> names_;
};

// Loads each "[#c]" section of the system's message catalogue into message
// category c, as the qvo tool does, so constructs and operators have names.
inline bool load_catalogue(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  return qel_charge_catalogue(text.str().c_str()) == qel_res_ok;
}

// Engine memory, the catalogue, the dictionary, the channels and the start
// chain of the application, once per process. False when any step failed.
inline bool bring_up_interpreter() {
  quiet_trace();
  return qel_init_memoire_objets() == qel_res_ok && load_catalogue(QEL_FUZZ_CATALOGUE) &&
         qel_init_dico() == qel_res_ok && qel_init_canaux(0) == qel_res_ok &&
         init_application() == qel_res_ok;
}

}  // namespace fuzz
