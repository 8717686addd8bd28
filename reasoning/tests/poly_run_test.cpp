// Whole-program run of a rule script that builds a polynomial with a shared
// alias, expands it under a limit, prints, sorts and lists it, and expands a
// list of lists: the built Pelvorn in batch mode, its trace compared.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "reasoning/tests/poly_support.h"
#include "system/tests/program_run.h"

namespace {

// Reads the whole file byte for byte; if the file cannot be opened the result is empty, so the
// later search fails and the test prints the trace it got.
std::string lit(const std::string& chemin) {
  std::ifstream in(chemin, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PolyRun, BatchScriptBuildsExpandsAndListsCutSets) {
  const char* t = getenv("TMPDIR");
  // The root is TMPDIR when it is set and non-empty, else /tmp, followed by a mkdtemp template;
  // mkdtemp rewrites the X's in place through racine.data(), so racine holds the real path
  // afterwards.
  std::string racine = std::string(t && *t ? t : "/tmp") + "/qel-poly-XXXXXX";
  ASSERT_NE(mkdtemp(racine.data()), nullptr);
  const std::string tmp = racine + "/tmp", prog = racine + "/prog", travail = racine + "/work";
  // Three separate directories: tmp becomes the program's TMPDIR, where the trace file appears,
  // prog holds the built files, and travail is its working directory.
  for (const std::string& d : {tmp, prog, travail}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  // Writes prog/pelvorn.qvo from the catalogue and the polynomial script; the run below needs this
  // file and the copied pelvorn.qts in the same directory.
  ASSERT_EQ(
      run_program(QEL_QVO_TOOL,
                  {QEL_CATALOGUE, prog + "/pelvorn.qvo", QEL_POLY_SCRIPTS "/polynomes.txt"}, {})
          .status,
      0);
  ASSERT_EQ(
      run_program("/bin/cp", {std::string(QEL_EXAMPLE_DIR) + "/pelvorn.qts", prog}, {}).status, 0);
  // A fixed environment with an empty LC_ALL and LANG=C keeps the trace from depending on the
  // caller's locale, temporary directory or PATH.
  const ProgramExit e = run_program(
      QEL_PELVORN_BINARY, {"-d", prog, "-b", "x"},
      {.cwd = travail, .env = {"TMPDIR=" + tmp, "LANG=C", "LC_ALL=", "PATH=/usr/bin:/bin"}});
  EXPECT_EQ(e.status, 0);
  const std::string trace = lit(tmp + "/pelvorn.txt");
  const std::string attendu =
      "alias: alias_existant\n"
      "avant: [[pompe,@0],[capteur,@0],calculateur,[relais,cable,masse,fusible]]\n"
      "Aliasatomalimentation\n"
      "  Polynome: [fusible,[relais,cable]]\n"
      "  Etatshort integer0\n"
      "  Nb occurenceshort integer2\n"
      "statut: polynome_developpe\n"
      "coupes: [calculateur,[pompe,cable,fusible],[relais,pompe,fusible],[capteur,cable,fusible],"
      "[relais,capteur,fusible]]\n"
      "liste: [polynome_developpe,[[calculateur],[pompe,cable,fusible],[relais,pompe,fusible],"
      "[capteur,cable,fusible],[relais,capteur,fusible]]]\n"
      "evenements: [calculateur,pompe,cable,fusible,relais,capteur]\n"
      "Aliasatomalimentation\n"
      "  Polynome: Polynome detruit\n"
      "  Etatshort integer2\n"
      "  Nb occurenceshort integer1\n"
      "produit de sommes: [[a,c],[a,b]]";
  // The expected block is searched for rather than compared whole, so other lines may surround it;
  // on failure the full trace is shown.
  EXPECT_NE(trace.find(attendu), std::string::npos) << trace;
  // Files go first and the directories last, innermost before racine, because rmdir removes only
  // empty directories.
  for (const char* f : {"/pelvorn.qvo", "/pelvorn.qts"}) std::remove((prog + f).c_str());
  std::remove((tmp + "/pelvorn.txt").c_str());
  for (const std::string& d : {tmp, prog, travail, racine}) rmdir(d.c_str());
}

}  // namespace
