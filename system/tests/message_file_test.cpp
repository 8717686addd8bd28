// The compiled message file: files written by the qts tool from text
// catalogues load into the message table (in process and at the start of the
// real program), texts are read on first use, and missing, wrong-version and
// damaged files take the alert path without touching anything they must not.
#include "system/message_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/channels.h"
#include "engine/tests/fault_sweep.h"
#include "engine/tests/support.h"
#include "engine/text/messages.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "host/files.h"
#include "kbase/kbfile.h"
#include "system/startup.h"

namespace {

constexpr const char* kOutil = QEL_QTS_TOOL;
constexpr const char* kPelvorn = QEL_PELVORN_BINARY;
const std::string kAlerte =
    "INITIALISATION <alerte>: Probleme lors du chargement du fichier de message d'erreur\n";

std::string lit_fichier(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ecrit_fichier(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string nouveau_repertoire(const char* nom) {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + nom + "-XXXXXX";
  EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
  return tmpl;
}

// Runs a program with arguments (and, when given, a working directory and an
// environment); its exit status, or 128 + signal.
int lance(const char* programme, const std::vector<std::string>& args,
          const char* travail = nullptr, std::vector<std::string>* env = nullptr) {
  std::vector<char*> argv{const_cast<char*>(programme)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (env) {
    for (std::string& e : *env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (travail && chdir(travail) != 0) _exit(126);
    freopen("/dev/null", "w", stderr);
    if (env)
      execve(programme, argv.data(), envp.data());
    else
      execv(programme, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

u32 mot(const std::string& f, size_t pos) {
  u32 w = 0;
  memcpy(&w, f.data() + pos, 4);
  return w;
}
void fixe_mot(std::string* f, size_t pos, u32 w) { memcpy(f->data() + pos, &w, 4); }

// Catalogues used by most tests: category 0 (numbers from 1500 on, and one
// number in two languages) and category 7 (vocabulary).
const char* const kCategorie0 =
    "[f1501]Salut #1\r\n"
    "[e1501]Hello #1\r\n"
    "\n"
    "[@1502]pelvorn_test\n";
const char* const kCategorie7 =
    "[@1]vocab_un\n"
    "[@2]deux\n";

// Trace capture, the start record's string-file path, a clean message table.
class MessageFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_engine();
    repertoire_ = nouveau_repertoire("qel-qts");
    qts_ = repertoire_ + "/pelvorn.qts";
    ASSERT_EQ(qel_cree_contexte_depart(), qel_res_ok);
    strcpy(qel_contexte_depart()->fichier_string, qts_.c_str());
    vide_table();
    qel_messages_fixe_langue(qel_langue_anglais);
    ouverts_ = host_file_open_count();
    trace_ = tmpfile();
    ancienne_trace_ = out_trace();
    out_set_trace(trace_);
    out_canal_log();
  }
  void TearDown() override {
    qel_ferme_fichier_string();
    vide_table();
    out_set_trace(ancienne_trace_);
    fclose(trace_);
  }

  static void vide_table() {
    for (u32 k = 0; k < kMessageCategories; ++k) qel_libere_table_categorie(qel_table_messages(k));
  }

  std::string trace() {
    fflush(trace_);
    rewind(trace_);
    std::string s;
    for (int c; (c = fgetc(trace_)) != EOF;) s.push_back(static_cast<char>(c));
    rewind(trace_);
    ftruncate(fileno(trace_), 0);
    return s;
  }

  // Compiles the catalogue text into out with the tool; its exit status.
  int compile_texte(const std::string& out, const std::string& catalogue) {
    const std::string source = repertoire_ + "/catalogue.txt";
    ecrit_fichier(source, catalogue);
    return lance(kOutil, {source, out});
  }
  // The same for a catalogue of (category, section lines).
  int compile(const std::string& out, const std::vector<std::pair<int, std::string>>& cats) {
    std::string catalogue;
    for (const auto& [n, lignes] : cats) catalogue += "[#" + std::to_string(n) + "]\n" + lignes;
    return compile_texte(out, catalogue);
  }

  std::string lignes_debut() const {
    return "STARTING: Loading string file: " + qts_ + "\nos_interprete_fichier_string: " + qts_ +
           "\n";
  }

  static std::string texte(i32 categorie, i32 numero) {
    char buf[kMessageBuffer];
    qel_message_text(categorie, numero, buf);
    return buf;
  }

  std::string repertoire_, qts_;
  u32 ouverts_ = 0;
  FILE* trace_ = nullptr;
  FILE* ancienne_trace_ = nullptr;
};

// ---- Files written by the tool ----

TEST_F(MessageFile, ToolOutputLoadsAndNamesMessagesAndAtoms) {
  ASSERT_EQ(compile(qts_, {{0, kCategorie0}, {7, kCategorie7}}), 0);
  EXPECT_EQ(os_interprete_fichier_string(), qel_res_ok);
  EXPECT_EQ(trace(), lignes_debut());
  EXPECT_NE(qel_contexte_messages()->handle, kKbNoHandle);

  // Texts stay in the file until first asked for.
  const MessageEntry* e = qel_trouve_entree(qel_table_messages(7), 2);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->count, 1u);
  const MessageRecord* rec = at<MessageRecord>(e->records[0]);
  EXPECT_TRUE(est_libre(rec->text));
  EXPECT_EQ(texte(7, 2), "deux");
  EXPECT_EQ(rec->text.tag, qel_tag_chaine);

  // Names of atoms and built-ins: category 7 below 1500, category 0 from on.
  Value atome = kFreeValue;
  ASSERT_EQ(intern_message_atom(&atome, 1), qel_res_ok);
  EXPECT_STREQ(atom_name(atome.data), "vocab_un");
  ASSERT_EQ(intern_message_atom(&atome, 1502), qel_res_ok);
  EXPECT_STREQ(atom_name(atome.data), "pelvorn_test");

  // Placeholders expand; the CR of a CR LF line is not part of the text.
  Value liste = kFreeValue, resultat = kFreeValue, trois = kFreeValue;
  ASSERT_EQ(qel_unifie_entier(kCtxEngine, &trois, 3), qel_res_ok);
  ASSERT_EQ(qel_liste_1(kCtxEngine, &liste, &trois), qel_res_ok);
  ASSERT_EQ(qel_message_value(0, 1501, &liste, &resultat), qel_res_ok);
  EXPECT_STREQ(string_text(resultat), "Hello 3");
  release_value(&resultat);
  release_value(&liste);

  // Numbers absent from the file keep their fallback text; other slots stay free.
  EXPECT_EQ(texte(7, 3), "{7:3}");
  for (u32 k = 0; k < kMessageCategories; ++k)
    EXPECT_EQ(est_libre(*qel_table_messages(k)), k != 0 && k != 7) << k;
}

TEST_F(MessageFile, RecordOfTheEngineLanguageIsKept) {
  ASSERT_EQ(compile(qts_, {{0, kCategorie0}}), 0);
  const struct {
    u32 langue;
    const char* attendu;
  } cas[] = {{qel_langue_francais, "Salut 1"},
             {qel_langue_anglais, "Hello 1"},
             {qel_langue_italien, "Hello 1"}};
  for (const auto& c : cas) {
    qel_messages_fixe_langue(c.langue);
    os_interprete_fichier_string();
    EXPECT_EQ(texte(0, 1501), c.attendu) << c.langue;
  }
  // A reload closes the previous file: only the current one stays open.
  EXPECT_EQ(host_file_open_count(), ouverts_ + 1);
  qel_ferme_fichier_string();
  EXPECT_EQ(host_file_open_count(), ouverts_);
  EXPECT_EQ(qel_contexte_messages()->handle, kKbNoHandle);
}

TEST_F(MessageFile, OnlyTheListedCategoriesAreFilled) {
  ASSERT_EQ(compile(qts_, {{7, kCategorie7}, {5, "[@4]cinq\n"}}), 0);
  os_interprete_fichier_string();
  EXPECT_EQ(trace(), lignes_debut());
  for (u32 k = 0; k < kMessageCategories; ++k)
    EXPECT_EQ(est_libre(*qel_table_messages(k)), k != 5 && k != 7) << k;
  EXPECT_EQ(texte(5, 4), "cinq");
  EXPECT_EQ(texte(7, 1), "vocab_un");
}

// A text file's line holds 1023 characters: "[@9]" and 1019 of text.
TEST_F(MessageFile, LongestLineIsWrittenAndReadWhole) {
  const std::string long_texte(kMaxDeferredText - 1 - 4, 'x');
  ASSERT_EQ(compile(qts_, {{10, "[@9]" + long_texte + "\n"}}), 0);
  os_interprete_fichier_string();
  Value v = kFreeValue;
  ASSERT_EQ(qel_message_value(10, 9, &kFreeValue, &v), qel_res_ok);
  EXPECT_EQ(std::string(string_text(v)), long_texte);
  release_value(&v);
}

TEST_F(MessageFile, ToolRefusesWhatItCannotCompileAndWritesNothing) {
  const std::string out = repertoire_ + "/refus.qts";
  const struct {
    std::string catalogue;
    const char* cas;
  } cas[] = {
      {"[#5]\n[@2]b\n[@1]a\n", "numbers out of order"},
      {"[#5]\nsans crochet\n", "a line the loader reports"},
      {"[#5]\n[@1]" + std::string(kMaxDeferredText, 'y') + "\n", "text too long"},
      {"[#16]\n[@1]a\n", "no such category"},
      {"[#x]\n[@1]a\n", "bad section line"},
      {"[#5]\n[@1]a\n[#5]\n[@2]b\n", "category given twice"},
      {"[@1]a\n[#5]\n", "record before the first section"},
      {"\n", "no section"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(compile_texte(out, c.catalogue), 1) << c.cas;
    EXPECT_NE(access(out.c_str(), F_OK), 0) << c.cas;
  }
  EXPECT_EQ(lance(kOutil, {repertoire_ + "/absent.txt", out}), 1);
  EXPECT_EQ(lance(kOutil, {out}), 2);
  EXPECT_NE(access(out.c_str(), F_OK), 0);
}

// Sections may be given in any order; empty lines before the first are skipped.
TEST_F(MessageFile, SectionsInAnyOrder) {
  ASSERT_EQ(compile_texte(qts_, "\r\n[#7]\r\n[@1]vocab_un\r\n[#3]\n[e9]neuf\n[#12]\n"), 0);
  os_interprete_fichier_string();
  EXPECT_EQ(trace(), lignes_debut());
  EXPECT_EQ(texte(7, 1), "vocab_un");
  EXPECT_EQ(texte(3, 9), "neuf");
  EXPECT_EQ(qel_nombre_entrees(qel_table_messages(12)), 0u);
  EXPECT_FALSE(est_libre(*qel_table_messages(12)));
}

// ---- Missing, wrong-version and damaged files ----

TEST_F(MessageFile, WrongVersionIsTracedInTheEngineLanguage) {
  ASSERT_EQ(compile(qts_, {{7, kCategorie7}}), 0);
  std::string f = lit_fichier(qts_);
  fixe_mot(&f, 0, 3);
  ecrit_fichier(qts_, f);
  const struct {
    u32 langue;
    const char* debut;
    const char* version;
  } cas[] = {{qel_langue_francais, "INITIALISATION: Chargement du fichier de message",
              "INITIALISATION: Mauvaise version de .qts"},
             {qel_langue_anglais, "STARTING: Loading string file", "STARTING: Bad .qts version"}};
  for (const auto& c : cas) {
    qel_messages_fixe_langue(c.langue);
    EXPECT_EQ(os_interprete_fichier_string(), qel_res_ok);
    EXPECT_EQ(trace(), std::string(c.debut) + ": " + qts_ + "\nos_interprete_fichier_string: " +
                           qts_ + "\n" + c.version + ": " + qts_ + "\n" + kAlerte);
    EXPECT_TRUE(est_libre(*qel_table_messages(7)));
    EXPECT_EQ(host_file_open_count(), ouverts_);
    EXPECT_EQ(qel_contexte_messages()->handle, kKbNoHandle);
  }
}

TEST_F(MessageFile, MissingOrUnopenableFileGivesTheAlert) {
  EXPECT_EQ(os_interprete_fichier_string(), qel_res_ok);
  EXPECT_EQ(trace(), lignes_debut() + kAlerte);
  ASSERT_EQ(mkdir(qts_.c_str(), 0700), 0);  // a directory of that name
  EXPECT_EQ(os_interprete_fichier_string(), qel_res_ok);
  EXPECT_EQ(trace(), lignes_debut() + kAlerte);
  EXPECT_EQ(host_file_open_count(), ouverts_);
}

// Every cut of a valid file, and every field of its table made absurd, takes
// the alert path and leaves no file open.
TEST_F(MessageFile, DamagedFilesGiveTheAlertNeverACrash) {
  ASSERT_EQ(compile(qts_, {{5, "[@4]cinq\n[e6]six\n[f6]six_fr\n"}, {7, kCategorie7}}), 0);
  const std::string bon = lit_fichier(qts_);
  const size_t table = mot(bon, 4);
  ASSERT_LT(table + 8, bon.size());

  std::vector<std::string> abimes;
  for (size_t n = 0; n < bon.size(); ++n) abimes.push_back(bon.substr(0, n));
  const struct {
    size_t pos;
    u32 valeur;
  } champs[] = {
      {4, static_cast<u32>(bon.size())},  // table position at the end
      {4, 0x80000000u},                   // negative table position
      {table, 0xFFFFFFFFu},               // negative category count
      {table, 3},                         // one category more than there is
      {table + 4, 16},                    // category beyond the table
      {table + 4, 0xFFFFFFFFu},           // negative category
      {table + 8, 0x7FFFFFFFu},           // record count far beyond the file
      {table + 12, 0xFFFFFFFFu},          // negative distinct count
      {table + 12, 0},                    // fewer distinct numbers than records give
      {table + 12, 9000},                 // more entries than a table holds
  };
  for (const auto& c : champs) {
    std::string f = bon;
    fixe_mot(&f, c.pos, c.valeur);
    abimes.push_back(f);
  }
  for (size_t i = 0; i < abimes.size(); ++i) {
    ecrit_fichier(qts_, abimes[i]);
    EXPECT_EQ(os_interprete_fichier_string(), qel_res_ok);
    EXPECT_EQ(trace(), lignes_debut() + kAlerte) << "case " << i;
    EXPECT_EQ(host_file_open_count(), ouverts_) << "case " << i;
    EXPECT_EQ(qel_contexte_messages()->handle, kKbNoHandle) << "case " << i;
    vide_table();
  }
}

TEST_F(MessageFile, CategoriesBeforeTheDamageStayWithoutTheirTexts) {
  ASSERT_EQ(compile(qts_, {{5, "[@4]cinq\n"}, {7, kCategorie7}}), 0);
  std::string f = lit_fichier(qts_);
  // Second category: after the first's number, counts and one 16-byte record.
  const size_t seconde = mot(f, 4) + 4 + 4 + 8 + 16;
  ASSERT_EQ(mot(f, seconde), 7u);
  fixe_mot(&f, seconde, 40);
  ecrit_fichier(qts_, f);
  os_interprete_fichier_string();
  EXPECT_EQ(trace(), lignes_debut() + kAlerte);
  ASSERT_NE(qel_trouve_entree(qel_table_messages(5), 4), nullptr);
  EXPECT_TRUE(est_libre(*qel_table_messages(7)));
  // The file is closed: the text cannot be read, and no other file answers.
  EXPECT_EQ(texte(5, 4), "{5:4}");
}

TEST_F(MessageFile, TextsOutsideTheFileFailOnUseOnly) {
  ASSERT_EQ(compile(qts_, {{5, "[@4]cinq\n[@5]cinq_bis\n"}}), 0);
  std::string f = lit_fichier(qts_);
  const size_t premier = mot(f, 4) + 4 + 4 + 8;            // the first record
  fixe_mot(&f, premier + 12, static_cast<u32>(f.size()));  // position at the end
  fixe_mot(&f, premier + 16 + 8, kMaxDeferredText);        // second: length too long
  ecrit_fichier(qts_, f);
  os_interprete_fichier_string();
  EXPECT_EQ(trace(), lignes_debut());
  Value v = kFreeValue;
  EXPECT_EQ(qel_message_value(5, 4, &kFreeValue, &v), qel_res_format);
  release_value(&v);
  EXPECT_EQ(qel_message_value(5, 5, &kFreeValue, &v), qel_res_memoire);
  release_value(&v);
  EXPECT_EQ(texte(5, 4), "{5:4}");
  EXPECT_EQ(texte(5, 5), "{5:5}");
}

// ---- At the start of the program ----

class MessageFileRun : public MessageFile {
 protected:
  // Runs Pelvorn in batch mode with the test directory as program directory;
  // the trace file's text.
  std::string demarre(const std::vector<std::string>& extra) {
    const std::string tmp = repertoire_ + "/tmp";
    mkdir(tmp.c_str(), 0700);
    std::vector<std::string> env = {"TMPDIR=" + tmp, "LANG=C", "PATH=/usr/bin:/bin"};
    if (const char* asan = getenv("ASAN_OPTIONS"))
      env.push_back(std::string("ASAN_OPTIONS=") + asan);
    std::vector<std::string> args = extra;
    for (const char* a : {"-b", "x", "-d"}) args.push_back(a);
    args.push_back(repertoire_);
    EXPECT_EQ(lance(kPelvorn, args, repertoire_.c_str(), &env), 0);
    return lit_fichier(tmp + "/pelvorn.txt");
  }
};

TEST_F(MessageFileRun, ProgramLoadsTheToolsFile) {
  ASSERT_EQ(compile(qts_, {{0, kCategorie0}, {7, kCategorie7}}), 0);
  const std::string app = repertoire_ + "\\pelvorn.qts";
  const std::string t = demarre({});
  EXPECT_NE(t.find("os_interprete_fichier_string: " + app + "\n"), std::string::npos) << t;
  EXPECT_EQ(t.find(kAlerte), std::string::npos) << t;
  EXPECT_NE(t.find("msdos_initialisation_repertoire_depart"), std::string::npos) << t;
}

TEST_F(MessageFileRun, ProgramStartsDespiteAWrongVersion) {
  ASSERT_EQ(compile(qts_, {{7, kCategorie7}}), 0);
  std::string f = lit_fichier(qts_);
  fixe_mot(&f, 0, 3);
  ecrit_fichier(qts_, f);
  const std::string app = repertoire_ + "\\pelvorn.qts";
  const std::string t = demarre({"-lf"});
  EXPECT_NE(t.find("INITIALISATION: Mauvaise version de .qts: " + app + "\n" + kAlerte),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("msdos_initialisation_repertoire_depart"), std::string::npos) << t;
}

// The load meets one memory call failing at each position in turn: never a
// crash, the alert or a memory line on the trace when the load is cut short,
// nothing kept once the table is emptied and the file closed, and the next
// load reads every text.
TEST_F(MessageFile, EveryMemoryFailureLeavesNothingBehind) {
  ASSERT_EQ(compile(qts_, {{0, kCategorie0}, {7, kCategorie7}}), 0);
  os_interprete_fichier_string();  // tables made once, as a normal load leaves them
  EXPECT_EQ(texte(7, 2), "deux");
  qel_ferme_fichier_string();
  vide_table();
  trace();
  for (const fault_sweep::Kind& k : fault_sweep::kKinds) {
    for (u32 pos = 0;; ++pos) {
      SCOPED_TRACE(fault_sweep::label(k, pos));
      ASSERT_LT(pos, fault_sweep::kMaxPosition);
      fault_sweep::drain_pools();
      const std::vector<u32> avant = fault_sweep::in_use();
      qel_rearme_memoire_epuisee();
      fault_sweep::arm(k.op, pos);
      EXPECT_EQ(os_interprete_fichier_string(), qel_res_ok);
      const std::string t1 = texte(7, 2), t2 = texte(0, 1501);
      const bool hit = fault_sweep::disarm();
      const std::string lignes = trace();
      if (!hit) {
        EXPECT_EQ(t1, "deux");
        qel_ferme_fichier_string();
        vide_table();
        break;
      }
      if (t1 != "deux" || t2 != "Hello 1") {
        EXPECT_TRUE(fault_sweep::names_failure(lignes) || lignes.find(kAlerte) != std::string::npos)
            << lignes;
      }
      qel_ferme_fichier_string();
      vide_table();
      EXPECT_EQ(fault_sweep::in_use(), avant);
      EXPECT_EQ(os_interprete_fichier_string(), qel_res_ok);
      EXPECT_EQ(texte(7, 2), "deux");
      EXPECT_EQ(texte(0, 1501), "Hello 1");
      qel_ferme_fichier_string();
      vide_table();
      trace();
    }
  }
}

}  // namespace
