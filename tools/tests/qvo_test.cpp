// qvo on broken and sound scripts: every report names its file and line, one
// mistake gives one report, and any error leaves no image and exits 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tests/support.h"
#include "system/tests/program_run.h"
#include "tools/text_files.h"

namespace {

constexpr const char* kQvo = QEL_QVO_TOOL;
const std::string kCatalogue = std::string(QEL_SOURCE_DIR) + "/messages/pelvorn.txt";

struct QvoRun {
  int status = -1;
  std::vector<std::string> lines;  // standard error, line by line
  bool image = false;              // the output file exists
};

// One mistake per script: the single report starts with "FILE:LINE: ".
struct Broken {
  const char* name;
  const char* text;
  int line;
  const char* says;  // part of the report's text
};

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

class Qvo : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_engine();
    const char* t = getenv("TMPDIR");
    dir_ = std::string(t && *t ? t : "/tmp") + "/qvo-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir_.data()), nullptr);
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }

  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  QvoRun run(const std::vector<std::string>& args) {
    const std::string err = dir_ + "/stderr.txt";
    QvoRun r;
    r.status = run_program(kQvo, args, {.env = {"LANG=C"}, .stderr_path = err}).status;
    std::ifstream in(err);
    for (std::string l; std::getline(in, l);) r.lines.push_back(l);
    r.image = access((dir_ + "/out.qvo").c_str(), F_OK) == 0;
    return r;
  }

  QvoRun compile(const std::vector<std::string>& scripts) {
    std::vector<std::string> args{kCatalogue, dir_ + "/out.qvo"};
    args.insert(args.end(), scripts.begin(), scripts.end());
    return run(args);
  }

  // Compiles the one script of case c (its path into *path), which must be
  // refused: exit 1 and no image.
  QvoRun refused(const Broken& c, std::string* path) {
    *path = write(c.name, c.text);
    const QvoRun r = compile({*path});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.image);
    return r;
  }

  // The same, with a single report (into *report) that starts with
  // "FILE:LINE: " and holds c.says.
  void expect_one_report(const Broken& c, std::string* report) {
    std::string path;
    const QvoRun r = refused(c, &path);
    ASSERT_EQ(r.lines.size(), 1u) << joined(r.lines);
    *report = r.lines[0];
    EXPECT_EQ(report->rfind(path + ":" + std::to_string(c.line) + ": ", 0), 0u) << *report;
    EXPECT_NE(report->find(c.says), std::string::npos) << *report;
  }

  std::string dir_;
};

TEST_F(Qvo, SoundScriptsCompileSilently) {
  const std::string a = write("regles.txt",
                              "etat(M, L, E) :- si(M > L, E -> defaut, E -> normal).\n"
                              "# un commentaire\n   sur deux lignes #\n"
                              "sur_erreur(X) :- lit_slot_brut(x, s, X) on_error reussit.\n");
  const std::string b = write("autres.txt", "verdict(0, V) :- V -> \"ok\".\n");
  // The reader looks past an operator's first letter across the end of its
  // file buffer (512 bytes): "is" and "on_error" split there still read.
  const std::string first = "# " + std::string(493, '-') + "#calcul(A) :- A is 1.\n";
  const std::string second = "rattrape(X) :- lit_slot_brut(x, s, X) ";
  ASSERT_EQ(first.find("is 1"), 511u);
  const std::string c =
      write("tampon.txt", first + second + std::string(1023 - first.size() - second.size(), ' ') +
                              "on_error reussit.\n");
  const QvoRun r = compile({a, b, c});
  EXPECT_EQ(r.status, 0) << joined(r.lines);
  EXPECT_TRUE(r.lines.empty()) << joined(r.lines);
  EXPECT_TRUE(r.image);
}

TEST_F(Qvo, OneMistakeGivesOneReportWithFileAndLine) {
  // The word after the missing full stop starts on the last byte of the
  // reader's first file buffer (512 bytes).
  const std::string frontiere = "# " + std::string(500, '-') + "#\na :- b\nactif :- c.\n";
  ASSERT_EQ(frontiere.find("actif"), 511u);
  const Broken cases[] = {
      {"frontiere.txt", frontiere.c_str(), 3, ""},
      {"liste.txt", "a.\ntete([H|T]) :- b(H, T).\nc.\n", 2, ""},
      {"point.txt", "a :- b\nc :- d.\n", 2, ""},
      {"chaine.txt", "a.\nb(X) :- X -> \"pas fini.\nc.\nd.\n", 2, "string"},
      {"commentaire.txt", "a.\n# pas fini\nb.\nc.\n", 2, "comment"},
      {"parenthese.txt", "a.\nb(a :- c.\n", 2, ""},
      {"majuscule.txt", "a :- b\nactif :- c.\n", 2, ""},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    std::string report;
    expect_one_report(c, &report);
    EXPECT_EQ(report.find("activate"), std::string::npos) << report;
  }
}

TEST_F(Qvo, EveryScriptIsReportedAndNoImageIsWritten) {
  const std::string good = write("bon.txt", "a.\n");
  const std::string bad1 = write("mauvais1.txt", "b :- c\n");
  const std::string bad2 = write("mauvais2.txt", "d.\n\ne :- f(.\n");
  const QvoRun r = compile({good, bad1, bad2});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.image);
  const std::string all = joined(r.lines);
  EXPECT_NE(all.find(bad1 + ":2: end of file inside a body"), std::string::npos) << all;
  EXPECT_NE(all.find(bad2 + ":3: "), std::string::npos) << all;
  EXPECT_EQ(all.find(good), std::string::npos) << all;
}

// A script's own atom is made from its file name: a name that is a built-in,
// a construct, a slot the system makes at start-up (Pelvorn could not open
// an image holding it), or a procedure it defines is refused with the reason.
TEST_F(Qvo, ScriptNamesThatClashAreExplained) {
  struct Clash {
    Broken script;
    const char* why;
  };
  const Clash cases[] = {
      {{"batch.txt", "batch(A) :- affiche_texte_valeur(\"arg\", A).\n", 0, "batch"},
       "the script defines or calls a procedure `batch` too"},
      {{"si.txt", "a(X) :- si(X > 1, reussit, echoue).\n", 0, "si"},
       "`si` is already a control construct"},
      {{"affiche_texte_valeur.txt", "a.\n", 0, "affiche_texte_valeur"},
       "`affiche_texte_valeur` is already a built-in"},
      {{"fichiers.txt", "a.\n", 0, "fichiers"},
       "`fichiers` is already a slot that the system needs"},
  };
  for (const Clash& c : cases) {
    SCOPED_TRACE(c.script.name);
    std::string path;
    const std::string all = joined(refused(c.script, &path).lines);
    EXPECT_NE(all.find(std::string("own atom `") + c.script.says + "` is made from its file name"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find(c.why), std::string::npos) << all;
  }
}

std::string repeated(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// A script past a limit of the system says which limit, on the line where
// the load stopped.
TEST_F(Qvo, LimitsAreNamedWithTheirLine) {
  std::string clauses;
  for (int i = 0; i < 8001; ++i) clauses += "p(" + std::to_string(i) + ").\n";
  std::string procedures;
  for (int i = 0; i < 8001; ++i) procedures += "p" + std::to_string(i) + ".\n";
  const std::string goals = "a.\nb :- " + repeated("a, ", 9000) + "a.\n";
  const std::string name = "a.\nb(X) :- X -> " + repeated("x", 300) + ".\n";
  const Broken cases[] = {
      {"clauses.txt", clauses.c_str(), 8001, "too many clauses for one procedure (at most 8000)"},
      {"procedures.txt", procedures.c_str(), 8001,
       "too many procedures in one script (at most 8000)"},
      {"buts.txt", goals.c_str(), 2, "a body or a list holds about 8187 elements at most"},
      {"nom.txt", name.c_str(), 2, "token too long (at most 254 characters"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    std::string report;
    expect_one_report(c, &report);
  }
}

// A start image holds ordinary atoms only: a prefixed atom is refused with
// the reason, against the script that holds it.
TEST_F(Qvo, NamespacedAtomsAreRefusedWithTheReason) {
  const std::string good = write("bon.txt", "a(X) :- X -> nom.\n");
  const std::string prefixed = write("espace.txt", "b(X) :- X -> @2nom.\n");
  const QvoRun r = compile({good, prefixed});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.image);
  ASSERT_EQ(r.lines.size(), 1u) << joined(r.lines);
  EXPECT_EQ(r.lines[0].rfind(prefixed + ": the atom `@2nom` has a namespace prefix", 0), 0u)
      << r.lines[0];
}

TEST_F(Qvo, MissingScriptAndBadUsage) {
  QvoRun r = compile({dir_ + "/absent.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.image);
  ASSERT_EQ(r.lines.size(), 1u) << joined(r.lines);
  EXPECT_EQ(r.lines[0], dir_ + "/absent.txt: cannot open the script: No such file or directory");

  r = run({kCatalogue, dir_ + "/out.qvo"});
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(r.image);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines[0], "usage: qvo CATALOGUE OUTPUT SCRIPT...");
}

// qts: a bad line of a catalogue section is reported on its own line of the
// catalogue, the run fails and writes nothing; a sound catalogue is silent.
TEST_F(Qvo, QtsReportsTheCatalogueLine) {
  std::string catalogue;
  ASSERT_TRUE(qel_tool_read_text(kCatalogue.c_str(), &catalogue));
  const size_t section = catalogue.find("[#4]\n");
  ASSERT_NE(section, std::string::npos);
  const int line =
      static_cast<int>(std::count(catalogue.begin(), catalogue.begin() + section, '\n')) + 1;
  const std::string bad =
      write("mauvais.txt",
            catalogue.substr(0, section) + "[q2]langue inconnue\n" + catalogue.substr(section));
  const std::string out = dir_ + "/out.qts";
  const std::string err = dir_ + "/qts.txt";
  EXPECT_EQ(run_program(QEL_QTS_TOOL, {bad, out}, {.stderr_path = err}).status, 1);
  std::string reports;
  ASSERT_TRUE(qel_tool_read_text(err.c_str(), &reports));
  EXPECT_EQ(reports, "qts: " + bad + ":" + std::to_string(line) + ": unknown language\n");
  EXPECT_NE(access(out.c_str(), F_OK), 0);

  EXPECT_EQ(run_program(QEL_QTS_TOOL, {kCatalogue, out}, {.stderr_path = err}).status, 0);
  ASSERT_TRUE(qel_tool_read_text(err.c_str(), &reports));
  EXPECT_EQ(reports, "");
}

}  // namespace
