// qvo: compiles text rule scripts into a start image.
//
//   qvo CATALOGUE OUTPUT SCRIPT...
//
// CATALOGUE is the system's message catalogue (sections "[#c]" of text
// message records), which names the built-ins, constructs and operators the
// scripts use. Each SCRIPT is loaded as a script module named after its file
// (without directory and extension); all of them are written to OUTPUT.
// Every report names its file and line ("diag.txt:7: ..."), on standard
// error. Exit 0 and nothing printed on success; 1 when a script has a syntax
// error, a refused clause or cannot be loaded, or the image cannot be made
// (then OUTPUT is not written); 2 for bad usage.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/channels.h"
#include "engine/interp/canaux.h"
#include "engine/interp/interp.h"
#include "engine/scripts/scripts.h"
#include "engine/text/messages.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "host/files.h"
#include "host/line_stream.h"
#include "kbase/kbfile.h"
#include "kbase/objects.h"
#include "system/application.h"
#include "system/engine_init.h"
#include "system/startup.h"
#include "tools/line_reports.h"
#include "tools/qvo_writer.h"
#include "tools/text_files.h"

namespace {

// As many procedures as one script can hold (its procedure list).
constexpr u32 kMaxProcedures = kListGrowMax;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kFirstScript = 3;

constexpr const char* kUsageText =
    "usage: qvo CATALOGUE OUTPUT SCRIPT...\n"
    "  Compiles the text rule SCRIPTs into the start image OUTPUT.\n"
    "  CATALOGUE  the message catalogue (messages/pelvorn.txt)\n"
    "  OUTPUT     the start image to write (pelvorn.qvo of the application)\n"
    "  SCRIPT     a rule script; its module and script atom are named after the\n"
    "             file name without directory and extension\n"
    "  Reports go to standard error as FILE:LINE: text. Exit 0 on success (the\n"
    "  image is written, nothing is printed), 1 on any error (no image is\n"
    "  written), 2 for bad usage.\n";

// Where the trace lines of the engine go: kept until the engine is up (shown
// only when it fails to start), then reshaped as FILE:LINE reports of the
// script being loaded.
struct TraceRoute {
  bool starting = true;
  std::vector<std::string> start_lines;
  std::string script;       // path of the script being loaded, "" between
  std::string line_prefix;  // the catalogue's "line " of reader reports
  size_t reports = 0;       // reports given so far
};

TraceRoute g_route;

void route_line(const char* text, void*) {
  const std::string line(text);
  if (g_route.starting) {
    g_route.start_lines.push_back(line);
    return;
  }
  if (line.empty()) return;
  u32 number = qel_ligne_script_en_cours();
  std::string rest = line;
  qel_tool_line_report(g_route.line_prefix, line, &number, &rest);
  const char* where = g_route.script.empty() ? "qvo" : g_route.script.c_str();
  ++g_route.reports;
  if (number)
    fprintf(stderr, "%s:%u: %s\n", where, number, rest.c_str());
  else
    fprintf(stderr, "%s: %s\n", where, rest.c_str());
}

bool start_engine(const char* catalogue) {
  std::string text;
  if (!qel_tool_read_text(catalogue, &text)) {
    fprintf(stderr, "qvo: cannot read the catalogue %s\n", catalogue);
    return false;
  }
  if (qel_init_memoire_objets() != qel_res_ok || qel_charge_catalogue(text.c_str()) != qel_res_ok) {
    fprintf(stderr, "qvo: %s is not a message catalogue\n", catalogue);
    return false;
  }
  // The atoms Pelvorn's start-up gives a kind before it opens the image are
  // made here too: a script named like one of them would make the image
  // unreadable at start-up, so it must be refused now.
  const bool up = qel_init_dico() == qel_res_ok && qel_init_canaux(0) == qel_res_ok &&
                  qel_cree_contexte_msdos() == qel_res_ok && init_application() == qel_res_ok;
  fflush(out_trace());
  if (!up) {
    for (const std::string& l : g_route.start_lines) fprintf(stderr, "qvo: %s\n", l.c_str());
    fprintf(stderr, "qvo: the engine could not start\n");
  }
  g_route.starting = false;
  g_route.line_prefix = qel_tool_line_prefix();
  return up;
}

std::string module_name(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// What the atom of a name already is, when a script cannot be named by it.
const char* kind_of(const std::string& name) {
  Value atom = kFreeValue;
  if (qel_atome_depuis_texte(&atom, name.c_str()) != qel_res_ok) return "another kind of atom";
  const Atom* a = atom_rec(atom.data);
  const BuiltinDescriptor* d = (a->flags & kFlagDescripteur) ? qel_descripteur(atom.data) : nullptr;
  if (d && d->natif == 1) return "a built-in";
  if (a->value.tag == qel_tag_pointeur) return "a control construct";
  if (d) return "a procedure of another script";
  if (a->flags & kFlagModele) return "a model of the knowledge base";
  if (a->flags & kFlagSlot) return "a slot that the system needs";
  return "another kind of atom";
}

// Tells why the script's atom clashes: it is made from the file name.
void explain_clash(const std::string& path, const std::string& name, const std::string& why) {
  fprintf(stderr,
          "%s: the script's own atom `%s` is made from its file name, and %s; a script "
          "cannot be named like a built-in, construct, slot or procedure it defines or uses: "
          "rename the file\n",
          path.c_str(), name.c_str(), why.c_str());
}

// True when the text holds the name as a whole word.
bool holds_word(const std::string& text, const std::string& name) {
  const auto word = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const bool start = at == 0 || !word(text[at - 1]);
    const bool end = at + name.size() == text.size() || !word(text[at + name.size()]);
    if (start && end) return true;
  }
  return false;
}

// True when the script's text names the atom of its own file name (as a
// procedure it defines or calls): the load then stops on that atom.
bool names_itself(const std::string& path, const std::string& name) {
  std::string text;
  return qel_tool_read_text(path.c_str(), &text) && holds_word(text, name);
}

// Loads one script and collects its procedures; false (reported) when the
// script cannot make part of an image.
bool load_script(const std::string& path, Value* script, std::vector<QvoProcedure>* procs) {
  if (!std::ifstream(path, std::ios::binary)) {
    fprintf(stderr, "%s: cannot open the script: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  const std::string name = module_name(path);
  g_route.script = path;
  const size_t first_report = g_route.reports;
  if (qel_atome_script(name.c_str(), script) != qel_res_ok) {
    explain_clash(path, name, "`" + name + "` is already " + kind_of(name));
    return false;
  }
  const qel_res r = qel_init_script(path.c_str(), script);
  fflush(out_trace());
  const BilanScript bilan = qel_bilan_dernier_script();
  // A load that stops or refuses clauses without saying why, in a script
  // that names its own atom, went wrong on that atom.
  const bool unexplained = r != qel_res_ok && g_route.reports == first_report;
  if ((unexplained || bilan.clauses_refusees) && names_itself(path, name))
    explain_clash(path, name, "the script defines or calls a procedure `" + name + "` too");
  else if (unexplained)
    fprintf(stderr, "%s: the script could not be loaded (%d)\n", path.c_str(), r);
  if (r != qel_res_ok || bilan.erreurs_syntaxe || bilan.clauses_refusees) return false;
  procs->resize(kMaxProcedures);
  u32 count = 0;
  if (qvo_collecte_module(script, procs->data(), kMaxProcedures, &count) != qel_res_ok) {
    fprintf(stderr, "%s: more than %u procedures in one script\n", path.c_str(), kMaxProcedures);
    return false;
  }
  procs->resize(count);
  return true;
}

// The atoms of a namespace other than the ordinary one, not yet in *seen.
qel_res note_namespaced(u32 atom, void* user) {
  auto* seen = static_cast<std::vector<u32>*>(user);
  if (atom_stored_name(atom)[0] != kNamespaceOrdinary &&
      std::find(seen->begin(), seen->end(), atom) == seen->end())
    seen->push_back(atom);
  return qel_res_ok;
}

// A start image's atom table holds the ordinary namespace only: atoms read
// with a prefix (@2nom) are reported against the script that made them.
bool no_namespaced_atoms(const std::string& path, std::vector<u32>* seen) {
  const size_t before = seen->size();
  qel_parcourt_atomes(note_namespaced, seen);
  for (size_t k = before; k < seen->size(); ++k) {
    const u32 a = (*seen)[k];
    fprintf(stderr,
            "%s: the atom `@%d%s` has a namespace prefix; a start image holds atoms of the "
            "ordinary namespace only: load this script at run time with "
            "charge_fichier_script instead\n",
            path.c_str(), static_cast<unsigned char>(atom_stored_name(a)[0]) - 1, atom_name(a));
  }
  return seen->size() == before;
}

bool write_image(const char* path, std::vector<Value>& scripts,
                 std::vector<std::vector<QvoProcedure>>& procedures) {
  std::vector<QvoModule> modules;
  for (size_t i = 0; i < scripts.size(); ++i)
    modules.push_back(
        QvoModule{scripts[i], procedures[i].data(), static_cast<u32>(procedures[i].size())});
  host_file fichier = 0;
  if (host_file_open(path, kHostWrite, kHostCreateAlways, 0, &fichier) != 0) {
    fprintf(stderr, "qvo: cannot create %s\n", path);
    return false;
  }
  KbStream out = qel_kb_flux_fichier(fichier);
  QvoImage image{modules.data(), static_cast<u32>(modules.size()), nullptr, 0};
  qel_res r = qvo_ecrit_image(&image, &out);
  if (host_file_close(fichier) != 0 && r == qel_res_ok) r = kKbErrWrite;
  if (r != qel_res_ok) {
    fprintf(stderr, "qvo: writing %s failed (%d)\n", path, r);
    host_remove_file(path);
    return false;
  }
  return true;
}

bool asks_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (asks_help(argc, argv)) {
    fputs(kUsageText, stdout);
    return 0;
  }
  if (argc <= kFirstScript) {
    fputs(kUsageText, stderr);
    return kUsage;
  }
  FILE* trace = host_line_stream(route_line, nullptr);
  if (!trace) {
    fprintf(stderr, "qvo: cannot route the engine's reports\n");
    return kFailed;
  }
  out_set_trace(trace);
  if (!start_engine(argv[1])) {
    out_set_trace(stderr);
    fclose(trace);
    return kFailed;
  }
  bool ok = true;
  std::vector<u32> namespaced;
  qel_parcourt_atomes(note_namespaced, &namespaced);
  std::vector<Value> scripts;
  std::vector<std::vector<QvoProcedure>> procedures;
  for (int i = kFirstScript; i < argc; ++i) {
    Value script = kFreeValue;
    std::vector<QvoProcedure> procs;
    if (!load_script(argv[i], &script, &procs) || !no_namespaced_atoms(argv[i], &namespaced)) {
      ok = false;
      continue;
    }
    scripts.push_back(script);
    procedures.push_back(std::move(procs));
  }
  // Every script is read even after one failed, so that one run reports the
  // errors of all of them; the image is written only when none failed.
  ok = ok && write_image(argv[2], scripts, procedures);
  g_route.script.clear();
  out_set_trace(stderr);
  fclose(trace);
  return ok ? 0 : kFailed;
}
