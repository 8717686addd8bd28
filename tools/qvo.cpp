// qvo: compiles text rule scripts into a start image.
//
//   qvo CATALOGUE OUTPUT SCRIPT...
//
// CATALOGUE is the system's message catalogue (sections "[#c]" of text
// message records), which names the built-ins, constructs and operators the
// scripts use. Each SCRIPT is loaded as a script module named after its file
// (without directory and extension); all of them are written to OUTPUT. Exit
// 0 on success, 1 when a script or the image could not be made (the reader's
// reports go to standard error), 2 for bad usage.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/channels.h"
#include "engine/canaux.h"
#include "engine/messages.h"
#include "engine/scripts.h"
#include "host/files.h"
#include "kbase/kbfile.h"
#include "system/application.h"
#include "kbase/objects.h"
#include "system/engine_init.h"
#include "tools/qvo_writer.h"

namespace {

constexpr u32 kMaxProcedures = 4096;

bool read_text(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

// Loads the catalogue file into the message categories.
bool load_catalogue(const char* path) {
  std::string text;
  return read_text(path, &text) && qel_charge_catalogue(text.c_str()) == qel_res_ok;
}

std::string module_name(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: qvo CATALOGUE OUTPUT SCRIPT...\n");
    return 2;
  }
  out_set_trace(stderr);
  if (qel_init_memoire_objets() != qel_res_ok || !load_catalogue(argv[1])) {
    fprintf(stderr, "qvo: cannot load the catalogue %s\n", argv[1]);
    return 1;
  }
  if (qel_init_dico() != qel_res_ok || qel_init_canaux(0) != qel_res_ok ||
      init_application() != qel_res_ok) {
    fprintf(stderr, "qvo: the engine could not start\n");
    return 1;
  }
  std::vector<Value> scripts;
  std::vector<std::vector<QvoProcedure>> procedures;
  for (int i = 3; i < argc; ++i) {
    Value script = kFreeValue;
    if (qel_atome_script(module_name(argv[i]).c_str(), &script) != qel_res_ok ||
        qel_init_script(argv[i], &script) != qel_res_ok) {
      fprintf(stderr, "qvo: cannot load the script %s\n", argv[i]);
      return 1;
    }
    std::vector<QvoProcedure> procs(kMaxProcedures);
    u32 count = 0;
    if (qvo_collecte_module(&script, procs.data(), kMaxProcedures, &count) != qel_res_ok) {
      fprintf(stderr, "qvo: cannot collect the procedures of %s\n", argv[i]);
      return 1;
    }
    procs.resize(count);
    scripts.push_back(script);
    procedures.push_back(std::move(procs));
  }
  std::vector<QvoModule> modules;
  for (size_t i = 0; i < scripts.size(); ++i)
    modules.push_back(
        QvoModule{scripts[i], procedures[i].data(), static_cast<u32>(procedures[i].size())});
  host_file fichier = 0;
  if (host_file_open(argv[2], kHostWrite, kHostCreateAlways, 0, &fichier) != 0) {
    fprintf(stderr, "qvo: cannot create %s\n", argv[2]);
    return 1;
  }
  KbStream out = qel_kb_flux_fichier(fichier);
  QvoImage image{modules.data(), static_cast<u32>(modules.size()), nullptr, 0};
  qel_res r = qvo_ecrit_image(&image, &out);
  if (host_file_close(fichier) != 0 && r == qel_res_ok) r = kKbErrWrite;
  if (r != qel_res_ok) {
    fprintf(stderr, "qvo: writing %s failed (%d)\n", argv[2], r);
    host_remove_file(argv[2]);
    return 1;
  }
  return 0;
}
