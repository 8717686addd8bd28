// Whole-program run of a rule script over the file, directory, ini, system
// and process built-ins, each called by its catalogue name.
#include <gtest/gtest.h>

#include <string>

#include "system/tests/program_run.h"

namespace {

// Compiles the script into pelvorn.qvo, puts the example's start image beside it and runs the
// program in batch mode. Each expected report line is then searched for.
TEST(FilesSystemRun, ScriptReachesEveryBuiltin) {
  const RunDirs dirs = make_run_dirs("files_system");
  ASSERT_FALSE(dirs.base.empty());
  // References into dirs, so the paths below stay as short as the run's own.
  const std::string &tmp = dirs.tmp, &prog = dirs.prog, &work = dirs.work;
  const ProgramRun run{.cwd = work, .env = batch_env(tmp)};
  // entree.txt holds six bytes, which the script's copy, size and part checks count on ("taille
  // copie: 6", "tailles: [6,6]", "source intacte: 6").
  ASSERT_TRUE(write_file(work + "/entree.txt", "abcdef"));
  // An ini file with a comment line, a [Main] section and a Path value holding a backslash: the
  // profile read is expected to give "C:\data" and the broken read an empty string.
  ASSERT_TRUE(write_file(work + "/config.ini", "; settings\n[Main]\nPath=C:\\data\n"));
  // The compile step must succeed before anything else; the tool takes the catalogue, the output
  // file and the script.
  ASSERT_EQ(
      run_program(QEL_QVO_TOOL,
                  {QEL_CATALOGUE, prog + "/pelvorn.qvo", QEL_TEST_SCRIPTS "/files_system.txt"}, run)
          .status,
      0);
  // The run is pointed at prog with -d, so the start image has to sit there next to the compiled
  // file.
  ASSERT_TRUE(write_file(prog + "/pelvorn.qts", read_file(QEL_EXAMPLE_DIR "/pelvorn.qts")));
  ASSERT_EQ(run_program(QEL_PELVORN_BINARY, {"-d", prog, "-b", "rapport.txt"}, run).status, 0);

  // The report is read from work because the run's working directory is work. The trace comes from
  // tmp, where the run's TMPDIR points.
  const std::string rapport = read_file(work + "/rapport.txt");
  const std::string trace = read_file(tmp + "/pelvorn.txt");
  // Each line is looked for anywhere in the report, not in order.
  for (const char* ligne : {
           "decoupe: [\"a/b\",\"c.txt\"]",
           "joint: \"donnees\\f.txt\"",
           "chemin de depart ouvre: oui",
           "chemin programme: \"x.qvo\"",
           "profil: \"C:\\data\"",
           "profil casse: \"\"",
           "repertoire: oui",
           "taille copie: 6",
           "tailles: [6,6]",
           "concatene sur sa source: non",
           "source intacte: 6",
           "partie: 3",
           "deplace: oui",
           "date remise: oui",
           "supprime: non",
           "liste: [[\"entree.txt\"],[]]",
           "liste donnees: [[\"copie.txt\"],[]]",
           "liste absent: non",
           "courant: \"donnees\"",
           "lance: oui",
           "commande: oui",
           "commande montree: oui",
           "commande absente: non",
           "application: oui",
           "espace: oui",
           "espace 9x: non",
           "hasard: 0",
           "puissance: 1024",
           "puissance -8: indefini",
           "mantisse: [0.5,4]",
           "son absent: non",
           "version: [1,9,9,3]",
           "cle 270: non",
           "boite: oui",
           "arguments: [[],[]]",
           "programme: \"pelvorn\"",
           "non disponible: non",
           "presse papiers: \"42\"",
           "processus: 1",
           "option courte: non",
       }) {
    // The trailing newline stops a line from matching as the prefix of a longer one. On a miss,
    // the line, the report and the trace are all printed.
    EXPECT_NE(rapport.find(std::string(ligne) + "\n"), std::string::npos) << ligne << "\n"
                                                                          << rapport << trace;
  }
  // The box's text is traced on channel 0, which the script sends to its report.
  EXPECT_NE((rapport + trace).find("bonjour du lot"), std::string::npos) << trace;
}

}  // namespace
