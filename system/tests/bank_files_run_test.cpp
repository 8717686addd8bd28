// Whole-program runs of bank files: one run saves a bank twice, the next
// loads it and reports it; a rule walks long-instance records through the
// record cache; a run killed at chosen writes of a large save
// leaves the bank file whole, as the next run finds it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "system/tests/script_run.h"

namespace {

constexpr int kTueParSignal = 128 + 9;

class BankFilesRun : public ScriptRun {
 protected:
  BankFilesRun() : ScriptRun("banques") {}

  // Runs the compiled script; the trace it left.
  std::string execute(int expected_status = 0, const std::vector<std::string>& env = {}) {
    remove((tmp_ + "/pelvorn.txt").c_str());
    EXPECT_EQ(lance(QEL_PELVORN_BINARY, {"-d", prog_, "-b", "x"}, env), expected_status);
    return read_file(tmp_ + "/pelvorn.txt");
  }
  static void contient(const std::string& trace, const std::string& ligne) {
    EXPECT_NE(trace.find(ligne), std::string::npos) << ligne << "\n" << trace;
  }
  // Puts the old bank file back, then runs the compiled script killed at its
  // write number n: a run the kill stopped is counted in *killed, any other
  // must succeed.
  void run_killed_at_write(const std::string& ancien, int n, int* killed) {
    ASSERT_TRUE(write_file(work_ + "/gros.qkb", ancien));
    const std::string env = "QEL_FAULT_KILL_WRITE=" + std::to_string(n);
    const int status = lance(QEL_PELVORN_BINARY, {"-d", prog_, "-b", "x"}, {env});
    if (status == kTueParSignal)
      ++*killed;
    else
      EXPECT_EQ(status, 0);
  }
};

TEST_F(BankFilesRun, SaveTwiceThenLoadInAnotherRun) {
  compile("bank_ecrit.txt");
  std::string trace = execute();
  contient(trace, "premiere sauvegarde: true\n");
  contient(trace, "seconde sauvegarde: true\n");
  contient(trace, "banques: []\n");
  compile("bank_lit.txt");
  trace = execute();
  contient(trace, "chargee: [\"pieces\",12]\n");
  contient(trace, "moteur: [6500,\"moteur diesel\"]\n");
  contient(trace, "boite: [1,2,3,4,5]\n");
  contient(trace, "banques: [0]\n");
  contient(trace, "apres vidage: []\n");
}

// A rule walks ten times as many long-instance records as its record cache
// has cells, over a bank loaded lazily: never more than ten unmarked
// records are loaded, the marked record keeps its new value, every value read
// is the saved one (the sum of 3 I for I from 0 to 99 with record 7 changed
// from 21 to -1) and the counts of 1784 are those of a cache that filled once and
// then replaced a record at every further read.
TEST_F(BankFilesRun, RecordCacheBoundsAWalkOfTenTimesItsSize) {
  compile("cache_ecrit.txt");
  contient(execute(), "sauvegarde: true\n");
  compile("cache_marche.txt");
  const std::string trace = execute();
  contient(trace, "plus de charges: 10\n");
  contient(trace, "somme: 14828\n");
  contient(trace, "marque: -1\n");
  contient(trace, "comptes: [1,10,89,89]");
}

// The save is killed at several of its writes: each time the bank file is
// byte-identical to the one saved before, no half-written sibling stays once
// the next run loaded the file, and a run that is not killed replaces it
// whole.
TEST_F(BankFilesRun, KilledSaveLeavesTheOldFileWhole) {
  compile("bank_gros_1.txt");
  contient(execute(), "sauvegarde: true\n");
  const std::string ancien = read_file(work_ + "/gros.qkb");
  ASSERT_GT(ancien.size(), 20000u);
  compile("bank_gros_2.txt");
  int killed = 0;
  std::vector<std::string> after;
  for (int n : {1, 40, 120, 260, 400}) {
    run_killed_at_write(ancien, n, &killed);
    after.push_back(read_file(work_ + "/gros.qkb"));
  }
  EXPECT_GE(killed, 3);
  ASSERT_TRUE(write_file(work_ + "/gros.qkb", ancien));
  compile("bank_gros_lit.txt");
  std::string trace = execute();
  contient(trace, "gros: [\"gros\",300]\n");
  contient(trace, "b1: [300,299,298,");
  compile("bank_gros_2.txt");
  contient(execute(), "sauvegarde: true\n");
  const std::string nouveau = read_file(work_ + "/gros.qkb");
  ASSERT_NE(nouveau, ancien);
  for (size_t i = 0; i < after.size(); ++i)
    EXPECT_TRUE(after[i] == ancien || after[i] == nouveau) << "run " << i;
  EXPECT_NE(access((work_ + "/gros.qkb.~qel").c_str(), F_OK), 0);
  compile("bank_gros_lit.txt");
  contient(execute(), "b1: [600,598,596,");
}

// An update in place (the bank loaded on the file itself, changed and saved
// in the same format) killed at several of its writes leaves the file
// byte-identical to the old one or the new one, and the next run loads it
// intact; a run that is not killed gives the new values.
TEST_F(BankFilesRun, KilledUpdateInPlaceLeavesOldOrNewFile) {
  compile("bank_gros_1.txt");
  contient(execute(), "sauvegarde: true\n");
  const std::string ancien = read_file(work_ + "/gros.qkb");
  compile("bank_place.txt");
  contient(execute(), "sur place: true\n");
  const std::string nouveau = read_file(work_ + "/gros.qkb");
  ASSERT_NE(nouveau, ancien);
  int killed = 0;
  for (int n : {1, 30, 90, 200, 320}) {
    run_killed_at_write(ancien, n, &killed);
    const std::string now = read_file(work_ + "/gros.qkb");
    EXPECT_TRUE(now == ancien || now == nouveau) << "kill at write " << n;
    compile("bank_gros_lit.txt");
    const std::string trace = execute();
    contient(trace, "gros: [\"gros\",300]\n");
    contient(trace, now == nouveau ? "b1: [600,598,596," : "b1: [300,299,298,");
    EXPECT_NE(access((work_ + "/gros.qkb.~qel").c_str(), F_OK), 0);
    compile("bank_place.txt");
  }
  EXPECT_GE(killed, 3);
}

// The section table of a version-3 file: field 3 (a decimal text in its
// 20-byte field at offset 47) is where its per-bank value section begins.
size_t section_valeurs_v3(const std::string& file) {
  return file.size() > 67 ? std::stoul(file.substr(47, 20)) : std::string::npos;
}

// A version-3 save writes the bank-0 record of each container its option
// lists (tag 11, the container's code, the value), and nothing more without
// one (tag 19 alone); an option that is a number is refused before any file
// is made. Emptying bank 3 then clears record 3 of every container but the
// one named format_9, and leaves record 4.
TEST_F(BankFilesRun, ContainerRecordsAreSavedInVersion3AndClearedWithTheirBank) {
  compile("bank_valeurs.txt");
  const std::string trace = execute();
  contient(trace, "avec valeurs: true\n");
  contient(trace, "sans valeurs: true\n");
  contient(trace, "efface: [compteurs,3]\n");
  contient(trace, "garde: [compteurs,4,\"quatre\"]\n");
  contient(trace, "garde: [format_9,3,\"garde\"]\n");
  EXPECT_EQ(trace.find("malgre"), std::string::npos) << trace;
  EXPECT_NE(access((work_ + "/v3n.qkb").c_str(), F_OK), 0);
  const std::string avec = read_file(work_ + "/v3.qkb");
  const size_t pos = section_valeurs_v3(avec);
  ASSERT_LT(pos, avec.size());
  EXPECT_EQ(avec[pos], '\x0b');
  const size_t texte = avec.find("compteur de la banque zero");
  ASSERT_NE(texte, std::string::npos);
  EXPECT_GT(texte, pos);
  EXPECT_EQ(avec[texte + 26], '\x13');
  EXPECT_EQ(avec.find("trois"), std::string::npos) << "only the records of the saved bank";
  const std::string sans = read_file(work_ + "/v3nu.qkb");
  ASSERT_LT(section_valeurs_v3(sans), sans.size());
  EXPECT_EQ(sans[section_valeurs_v3(sans)], '\x13');
}

// An update in place whose new file cannot be published (its name is in a
// directory that does not exist) answers false with the file error kind
// set, and leaves the bank able to make the next update in place.
TEST_F(BankFilesRun, FailedUpdateInPlaceAnswersFalse) {
  compile("bank_ecrit.txt");
  contient(execute(), "seconde sauvegarde: true\n");
  compile("bank_place_echec.txt");
  const std::string trace = execute();
  contient(trace, "sur place ailleurs: false\n");
  contient(trace, "erreur: erreur_systeme\n");
  contient(trace, "sur place: true\n");
  compile("bank_lit.txt");
  contient(execute(), "moteur: [7100,\"moteur diesel\"]\n");
}

// A saved bank file has the mode a new file gets under the umask, and a save
// over an existing file (complete or in place) keeps that file's mode.
TEST_F(BankFilesRun, SavesKeepTheBankFileMode) {
  auto mode = [this] {
    struct stat st {};
    EXPECT_EQ(stat((work_ + "/pieces.qkb").c_str(), &st), 0);
    return st.st_mode & 07777;
  };
  const mode_t umask_avant = umask(027);
  compile("bank_ecrit.txt");
  contient(execute(), "seconde sauvegarde: true\n");
  EXPECT_EQ(mode(), 0640u);
  ASSERT_EQ(chmod((work_ + "/pieces.qkb").c_str(), 0604), 0);
  contient(execute(), "seconde sauvegarde: true\n");
  EXPECT_EQ(mode(), 0604u);
  compile("bank_place_echec.txt");
  contient(execute(), "sur place: true\n");
  EXPECT_EQ(mode(), 0604u);
  umask(umask_avant);
}

// A batch run that saved a bank ends with its temporary working copy
// deleted: nothing is left in the temporary directory but the trace.
TEST_F(BankFilesRun, BatchRunLeavesNoWorkingCopy) {
  compile("bank_ecrit.txt");
  contient(execute(), "seconde sauvegarde: true\n");
  std::vector<std::string> restes;
  for (const auto& e : std::filesystem::recursive_directory_iterator(tmp_))
    if (e.path().filename() != "pelvorn.txt") restes.push_back(e.path().string());
  EXPECT_TRUE(restes.empty()) << restes.front();
}

}  // namespace
