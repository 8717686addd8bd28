// Whole-program runs: the built Pelvorn program started as a child process
// with its own temporary directory, program directory and working directory;
// its exit status and trace file are checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/tests/oracle_text.h"
#include "system/tests/example_report.h"
#include "system/tests/program_run.h"

namespace {

constexpr const char* kPelvorn = QEL_PELVORN_BINARY;

std::string nouveau_repertoire(const std::string& base, const char* nom) {
  std::string tmpl = base + "/" + nom + "-XXXXXX";
  EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
  return tmpl;
}

std::string base_temporaire() {
  const char* t = getenv("TMPDIR");
  return t && *t ? t : "/tmp";
}

// The application form of a host path: '/' becomes '\'.
std::string forme_app(std::string p) {
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

struct Execution {
  int statut = -1;
  std::string trace;
  long ms = 0;
  long cpu_ms = 0;
};

// A fresh world for one run: temporary, program and working directories.
class PelvornRun : public ::testing::Test {
 protected:
  void SetUp() override {
    racine_ = nouveau_repertoire(base_temporaire(), "qel-run");
    tmp_ = racine_ + "/tmp";
    programme_ = racine_ + "/prog";
    travail_ = racine_ + "/work";
    for (const std::string& d : {tmp_, programme_, travail_}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  }

  // Runs Pelvorn with the arguments in the working directory, LANG as given.
  Execution lance(const std::vector<std::string>& args, const char* lang = "C") {
    const ProgramExit done = run_program(
        kPelvorn, args,
        {.cwd = travail_,
         .env = {"TMPDIR=" + tmp_, std::string("LANG=") + lang, "LC_ALL=", "PATH=/usr/bin:/bin"}});
    Execution ex;
    ex.statut = done.status;
    ex.ms = done.ms;
    ex.cpu_ms = done.cpu_ms;
    ex.trace = lit_trace();
    return ex;
  }

  // The trace file: "pelvorn.txt" in the temporary directory (TMPDIR).
  std::string lit_trace() {
    std::ifstream in(tmp_ + "/pelvorn.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string ligne_depart(const std::string& repertoire) {
    return "msdos_initialisation_repertoire_depart "
           "msdos_initialisation->msdos_repertoire_depart: " +
           repertoire + "\n";
  }

  std::string racine_, tmp_, programme_, travail_;
};

const char* const kAlerte =
    "INITIALISATION <alerte>: Probleme lors du chargement du fichier de message d'erreur\n";

TEST_F(PelvornRun, BatchWithoutApplicationFilesTracesItsStart) {
  Execution ex = lance({"-b", "x", "-d", programme_});
  EXPECT_EQ(ex.statut, 0);
  const std::string& t = ex.trace;
  EXPECT_EQ(t.rfind("QUENTRAX 2.2.0g. ", 0), 0u) << t;
  const std::string qts = programme_ + "\\pelvorn.qts";
  const std::string attendu[] = {
      "lpCmdLine: -b x -d " + programme_ + "\n",
      "STARTING: Loading string file: " + qts + "\n",
      "os_interprete_fichier_string: " + qts + "\n",
      kAlerte,
      ligne_depart(forme_app(travail_)),
  };
  size_t pos = 0;
  for (const std::string& ligne : attendu) {
    size_t trouve = t.find(ligne, pos);
    EXPECT_NE(trouve, std::string::npos) << "missing in order: " << ligne << "\n" << t;
    if (trouve != std::string::npos) pos = trouve + ligne.size();
  }
  // Processor time, not wall time: other processes may hold the machine.
  EXPECT_LT(ex.cpu_ms, 2000) << "a batch start takes well under a second";
}

TEST_F(PelvornRun, FrenchAndQuotedStartDirectory) {
  Execution ex = lance({"-lf", "-t", "my dir", "-b", "", "-d", programme_}, "en_US.UTF-8");
  EXPECT_EQ(ex.statut, 0);
  EXPECT_NE(ex.trace.find("lpCmdLine: -lf -t \"my dir\" -b  -d "), std::string::npos) << ex.trace;
  EXPECT_NE(ex.trace.find("INITIALISATION: Chargement du fichier de message: "), std::string::npos)
      << ex.trace;
  EXPECT_NE(ex.trace.find(kAlerte), std::string::npos);
  EXPECT_NE(ex.trace.find(ligne_depart("my dir")), std::string::npos) << ex.trace;
}

TEST_F(PelvornRun, EmptyOverrideGivesTheProgramDirectory) {
  Execution ex = lance({"-b", "x", "-d", programme_, "-t"});
  EXPECT_EQ(ex.statut, 0);
  EXPECT_NE(ex.trace.find(ligne_depart(programme_)), std::string::npos) << ex.trace;
}

TEST_F(PelvornRun, BadGeometryEndsStartUpAfterTheCommandLine) {
  Execution ex = lance({"-g", "10", "x", "300", "200", "-b", "y", "-d", programme_});
  EXPECT_EQ(ex.statut, 0);
  EXPECT_NE(ex.trace.find("lpCmdLine: -g 10 x 300 200"), std::string::npos) << ex.trace;
  EXPECT_EQ(ex.trace.find("os_interprete_fichier_string"), std::string::npos) << ex.trace;
  EXPECT_EQ(ex.trace.find("msdos_initialisation_repertoire_depart"), std::string::npos);
  EXPECT_NE(ex.trace.find("start-up ended: a value of the command line could not be read"),
            std::string::npos)
      << ex.trace;
}

TEST_F(PelvornRun, ProgramDirectoryIsTheExecutablesWithoutD) {
  Execution ex = lance({"-b", "x"});
  EXPECT_EQ(ex.statut, 0);
  std::string binaire = kPelvorn;
  std::string dossier = forme_app(binaire.substr(0, binaire.rfind('/')));
  EXPECT_NE(ex.trace.find("os_interprete_fichier_string: " + dossier + "\\pelvorn.qts\n"),
            std::string::npos)
      << ex.trace;
}

TEST_F(PelvornRun, WindowModeEndsWhenNothingCanArrive) {
  Execution ex = lance({"-d", programme_});
  EXPECT_EQ(ex.statut, 0);
  EXPECT_NE(ex.trace.find(ligne_depart(forme_app(travail_))), std::string::npos) << ex.trace;
}

}  // namespace

namespace {

// The example diagnostic application (examples/diagnostic), compiled into a
// start image at build time, run in batch mode: its report goes to the trace
// and to the file named by the batch argument, its sensors to the rows of a
// SQLite table (read back with sqlite3). A second run starts the table again.
TEST_F(PelvornRun, ExampleApplicationWritesItsReport) {
  Execution ex = lance({"-d", QEL_EXAMPLE_DIR, "-b", "rapport.txt"});
  EXPECT_EQ(ex.statut, 0);
  const std::string lignes =
      "temperature|97|90\npression|28|35\ntension|144|150\nregime|6200|6000\n";
  const std::string requete =
      "sqlite3 '" + travail_ +
      "/capteurs.db' 'select nom, mesure, limite from capteurs order by rowid'";
  EXPECT_EQ(command_output(requete), lignes);
  EXPECT_EQ(lance({"-d", QEL_EXAMPLE_DIR, "-b", "rapport.txt"}).statut, 0);
  EXPECT_EQ(command_output(requete), lignes);
  EXPECT_NE(ex.trace.find("capteurs en defaut: [temperature,regime]\n"), std::string::npos)
      << ex.trace;
  EXPECT_NE(ex.trace.find("nombre de defauts: 2\n"), std::string::npos) << ex.trace;
  EXPECT_EQ(read_file(travail_ + "/rapport.txt"), kRapportNormal);
}

}  // namespace

namespace {

std::string contenu(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A trace file planted in the temporary directory, as a link or as a file
// of another user, is neither followed nor emptied; the run still ends well.
TEST_F(PelvornRun, PlantedTraceFilesAreLeftAlone) {
  const std::string cible = racine_ + "/cible.txt";
  { std::ofstream(cible) << "intact"; }
  ASSERT_EQ(symlink(cible.c_str(), (tmp_ + "/pelvorn.txt").c_str()), 0);
  EXPECT_EQ(lance({"-b", "x", "-d", programme_}).statut, 0);
  EXPECT_EQ(contenu(cible), "intact");

  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  ASSERT_EQ(unlink((tmp_ + "/pelvorn.txt").c_str()), 0);
  { std::ofstream(tmp_ + "/pelvorn.txt") << "autre utilisateur"; }
  ASSERT_EQ(chown((tmp_ + "/pelvorn.txt").c_str(), 65534, 65534), 0);
  EXPECT_EQ(lance({"-b", "x", "-d", programme_}).statut, 0);
  EXPECT_EQ(contenu(tmp_ + "/pelvorn.txt"), "autre utilisateur");
}

}  // namespace

namespace {

// Runs a program to its end; its exit status.
int execute(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A fixed-record message file of 12-byte records after a 16-byte header.
std::string fichier_a_enregistrements(const std::vector<std::string>& textes) {
  constexpr char kTaille = 12;
  std::string f = std::string("\x78\x56\x34\x12\x10\x00", 6) + kTaille + std::string(9, '\0');
  for (std::string t : textes) {
    t.resize(kTaille, ' ');
    f += t;
  }
  return f;
}

// Rules that open the record file named by the batch argument and show its
// first record, or the empty text when it could not be opened.
const char* const kReglesFixes =
    "batch(Nom) :-\n"
    "    si(open_record_message_file(Nom), R -> ouvert, R -> refuse),\n"
    "    affiche_texte_valeur(\"ouverture\", R),\n"
    "    message_to_string(messages_fixes, 1, [monde], T),\n"
    "    affiche_texte_valeur(\"fixe\", T).\n";

// The record file's name comes from the rules in application form: '\'
// separators, relative to the start (working) directory. A directory of that
// name is refused and leaves the lookup on its empty text.
TEST_F(PelvornRun, RecordMessageFileNamedByAnApplicationPath) {
  const std::string source = racine_ + "/fixes.txt";
  { std::ofstream(source) << kReglesFixes; }
  ASSERT_EQ(execute({QEL_QVO_TOOL, QEL_CATALOGUE, programme_ + "/pelvorn.qvo", source}), 0);
  ASSERT_EQ(execute({"/bin/cp", std::string(QEL_EXAMPLE_DIR) + "/pelvorn.qts", programme_}), 0);
  ASSERT_EQ(mkdir((travail_ + "/textes").c_str(), 0700), 0);
  {
    std::ofstream(travail_ + "/textes/fixe.dat", std::ios::binary)
        << fichier_a_enregistrements({"#Bonjour *"});
  }
  struct Cas {
    const char* nom;
    const char* attendu;
  } cas[] = {
      {"textes\\fixe.dat", "ouverture: ouvert\nfixe: \"Bonjour monde\"\n"},
      {"textes", "ouverture: refuse\nfixe: \"\"\n"},
  };
  for (const Cas& c : cas) {
    Execution ex = lance({"-d", programme_, "-b", c.nom});
    EXPECT_EQ(ex.statut, 0) << c.nom;
    EXPECT_NE(ex.trace.find(c.attendu), std::string::npos) << c.nom << "\n" << ex.trace;
  }
}

}  // namespace
