// Start-up steps: command-line scanning, language and decimal settings, the
// banner, the program directory, the trace file, the application paths with
// temporary copies, the message-file trace and the start directory.
#include "system/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "base/channels.h"
#include "engine/tests/support.h"
#include "engine/text/convert.h"
#include "engine/text/messages.h"
#include "engine/values/values.h"
#include "host/files.h"
#include "host/settings.h"
#include "kbase/objects.h"
#include "platform/tests/trace_capture.h"

namespace {

// Returns the whole file as bytes, or "" when it cannot be opened.
std::string lit_fichier(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's content; a failed write is not reported.
void ecrit_fichier(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh directory under the system's temporary directory.
std::string nouveau_repertoire() {
  // TMPDIR is used only when it is set and not empty, otherwise /tmp. If mkdtemp fails, the EXPECT
  // records it and the unchanged template is returned.
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qel-start-XXXXXX";
  EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
  return tmpl;
}

// ---- Command line ----

struct LigneCas {
  const char* ligne;
  const char* champ;  // which field is checked
  const char* attendu;
};

// Maps a case's switch letter to the StartContext field it fills. An unknown letter gives "?", so
// a mistyped case can never match.
const char* champ(const StartContext& c, const std::string& nom) {
  if (nom == "t") return c.depart_force;
  if (nom == "b") return c.argument_batch;
  if (nom == "d") return c.repertoire_programme;
  if (nom == "c") return c.valeur_c;
  if (nom == "i") return c.valeur_i;
  return "?";
}

TEST(StartupCommandLine, ArgumentsOfSwitches) {
  // The cases pin down the scanner's rules. Single and double quotes group words, and a backquote
  // opens a quote that runs to the end. -t skips extra blanks before its argument, but -b followed
  // by two spaces gets "". A later -b replaces an earlier one. A switch is found even when glued
  // to a preceding word. An argument glued to the switch, as in -bx, leaves the field empty.
  const LigneCas cas[] = {
      {"-t 'C:\\my dir'", "t", "C:\\my dir"},
      {"-t \"a b\" -b z", "t", "a b"},
      {"-t \"a b\" -b z", "b", "z"},
      {"-t `open to the end", "t", "open to the end"},
      {"-t  x", "t", "x"},
      {"-t", "t", ""},
      {"-t ", "t", ""},
      {"-b  x", "b", ""},
      {"-b x -i y -c z -d /p/q", "i", "y"},
      {"-b x -i y -c z -d /p/q", "c", "z"},
      {"-b x -i y -c z -d /p/q", "d", "/p/q"},
      {"-b first -b second", "b", "second"},
      {"word-b glued", "b", "glued"},
      {"-q -b after", "b", "after"},
      {"-b", "b", ""},
      {"-d", "d", ""},
      {"-cofoobar -b q", "b", "q"},
      {"-cofoobar-b q", "b", ""},
      {"-bx y", "b", ""},
  };
  for (const LigneCas& k : cas) {
    // A zeroed context per case means fields the line does not set read as "".
    StartContext ctx{};
    EXPECT_EQ(qel_analyse_ligne_commande(k.ligne, &ctx), qel_res_ok) << k.ligne;
    EXPECT_STREQ(champ(ctx, k.champ), k.attendu) << k.ligne << " field " << k.champ;
  }
}

TEST(StartupCommandLine, FlagsAndMenus) {
  // The menu flag is global rather than part of the context, so it is reset before each line that
  // checks it.
  qel_reglages_defaut();
  StartContext ctx{};
  EXPECT_EQ(qel_analyse_ligne_commande("-r -b go", &ctx), qel_res_ok);
  EXPECT_EQ(ctx.batch, 1u);
  EXPECT_EQ(ctx.copies_temporaires, 1u);
  EXPECT_EQ(qel_menus_actifs(), 1u);

  StartContext court{};
  // -co12 turns the menus off and does not set batch, while -c with a separate value keeps the
  // menus on and stores the value in valeur_c.
  EXPECT_EQ(qel_analyse_ligne_commande("-co12", &court), qel_res_ok);
  EXPECT_EQ(qel_menus_actifs(), 0u);
  EXPECT_EQ(court.batch, 0u);

  qel_reglages_defaut();
  StartContext c2{};
  EXPECT_EQ(qel_analyse_ligne_commande("-c value", &c2), qel_res_ok);
  EXPECT_EQ(qel_menus_actifs(), 1u);
  EXPECT_STREQ(c2.valeur_c, "value");
}

TEST(StartupCommandLine, LongArgumentsAreCutToTheField) {
  // 400 characters are cut to kCheminMax - 1 so the terminator still fits. This holds for both the
  // unquoted and the quoted argument, and nothing spills into valeur_c.
  std::string longue(400, 'a');
  std::string ligne = "-b " + longue + " -t '" + longue + "'";
  StartContext ctx{};
  EXPECT_EQ(qel_analyse_ligne_commande(ligne.c_str(), &ctx), qel_res_ok);
  EXPECT_EQ(std::string(ctx.argument_batch), std::string(kCheminMax - 1, 'a'));
  EXPECT_EQ(std::string(ctx.depart_force), std::string(kCheminMax - 1, 'a'));
  EXPECT_EQ(ctx.valeur_c[0], '\0');
}

TEST(StartupCommandLine, Geometry) {
  qel_reglages_defaut();
  StartContext ctx{};
  // -g takes four numbers in the order x, y, width, height, and scanning goes on with the switches
  // after them.
  EXPECT_EQ(qel_analyse_ligne_commande("-g 10 20 300 200 -b x", &ctx), qel_res_ok);
  const QelGeometrie& g = qel_geometrie_fenetre();
  EXPECT_EQ(g.mode, static_cast<u32>(qel_geometrie_explicite));
  EXPECT_EQ(g.x, 10);
  EXPECT_EQ(g.y, 20);
  EXPECT_EQ(g.largeur, 300);
  EXPECT_EQ(g.hauteur, 200);
  EXPECT_STREQ(ctx.argument_batch, "x");

  qel_reglages_defaut();
  StartContext bad{};
  // The non-number makes the scan fail. The x read before it is kept, y stays 0, and the following
  // -b is still scanned.
  EXPECT_EQ(qel_analyse_ligne_commande("-g 10 x 300 200 -b later", &bad), qel_res_echec);
  EXPECT_EQ(qel_geometrie_fenetre().x, 10);
  EXPECT_EQ(qel_geometrie_fenetre().y, 0);
  EXPECT_STREQ(bad.argument_batch, "later");  // the scan runs to the end

  qel_reglages_defaut();
  StartContext big{};
  // A width of 40000 is refused, so the whole line fails.
  EXPECT_EQ(qel_analyse_ligne_commande("-g 1 2 40000 4", &big), qel_res_echec);

  qel_reglages_defaut();
  StartContext gd{};
  // -gd selects another geometry mode, takes no numbers, and lets the next switch be read.
  EXPECT_EQ(qel_analyse_ligne_commande("-gd -b y", &gd), qel_res_ok);
  EXPECT_EQ(qel_geometrie_fenetre().mode, static_cast<u32>(qel_geometrie_gd));
  EXPECT_STREQ(gd.argument_batch, "y");
}

TEST(StartupCommandLine, LanguageSwitchOverridesTheSetting) {
  // The language is set to 1 before each line so that any other result must come from the switch.
  // f, i and s give 1, 3 and 4, and every other form gives 2.
  const struct {
    const char* ligne;
    u32 langue;
  } cas[] = {{"-lf", 1}, {"-li", 3}, {"-ls", 4}, {"-l x", 2}, {"-lz", 2}, {"-l", 2}};
  for (const auto& k : cas) {
    qel_messages_fixe_langue(1);
    StartContext ctx{};
    qel_analyse_ligne_commande(k.ligne, &ctx);
    EXPECT_EQ(qel_messages_langue(), k.langue) << k.ligne;
  }
}

TEST(StartupCommandLine, EnvironmentSwitches) {
  StartContext ctx{};
  EXPECT_EQ(qel_analyse_ligne_commande("-z /tmp/qtx -y /home/h", &ctx), qel_res_ok);
  EXPECT_STREQ(getenv("QTX_REPERTOIRE_TEMPORAIRE"), "/tmp/qtx");
  EXPECT_STREQ(getenv("$HOME"), "/home/h");
}

// ---- Settings ----

TEST(StartupSettings, LanguageAndDecimal) {
  // Before each case the profile is emptied, so no entry carries over. A missing or empty language
  // gives 1 and a missing or empty decimal gives ','. The shown codes fra, ITA, esp, deu and ENU
  // match without regard to case, and a lone F gives 2. The decimal separator is taken as written.
  const struct {
    const char* langue;  // nullptr: no entry
    const char* decimal;
    u32 attendu_langue;
    char attendu_decimal;
  } cas[] = {
      {nullptr, nullptr, 1, ','}, {"", "", 1, ','},     {"fra", ".", 1, '.'},
      {"ITA", ",", 3, ','},       {"esp", ";", 4, ';'}, {"deu", nullptr, 2, ','},
      {"F", ".", 2, '.'},         {"ENU", ".", 2, '.'},
  };
  for (const auto& k : cas) {
    host_profile_clear();
    if (k.langue) host_profile_set("intl", "sLanguage", k.langue);
    if (k.decimal) host_profile_set("intl", "sDecimal", k.decimal);
    EXPECT_EQ(qel_read_intl_settings(), qel_res_ok);
    EXPECT_EQ(qel_messages_langue(), k.attendu_langue) << (k.langue ? k.langue : "(none)");
    EXPECT_EQ(qel_separateur_systeme(), static_cast<u32>(k.attendu_decimal));
    EXPECT_EQ(qel_separateur_decimal(), k.attendu_decimal);
  }
  // Brings back the profile built from the environment for later tests.
  host_profile_reset();
}

TEST(StartupSettings, ProfileDefaultsFromTheEnvironment) {
  // LANG supplies the language; the decimal is "." under LC_ALL=C.
  setenv("LANG", "it_IT.UTF-8", 1);
  setenv("LC_ALL", "C", 1);
  host_profile_reset();
  char buf[16];
  // Section and key match without regard to case, and the return value is the length copied: 2 for
  // "IT".
  EXPECT_EQ(host_profile_string("INTL", "slanguage", "", buf, sizeof buf), 2u);
  EXPECT_STREQ(buf, "IT");
  host_profile_string("intl", "sDecimal", "", buf, sizeof buf);
  EXPECT_STREQ(buf, ".");
  unsetenv("LANG");
  unsetenv("LC_ALL");
  unsetenv("LC_NUMERIC");
  host_profile_reset();
  // With no locale variables, the default "def" is copied and its length, 3, is returned.
  EXPECT_EQ(host_profile_string("intl", "sLanguage", "def", buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "def");
}

TEST(StartupSettings, ProgramDirectory) {
  const struct {
    const char* chemin;
    const char* attendu;
  } cas[] = {{"C:\\app\\Pelvorn.exe", "C:\\app"},
             {"\\usr\\bin\\Pelvorn", "\\usr\\bin"},
             {"/usr/bin/Pelvorn", "/usr/bin"},
             {"C:\\Pelvorn.exe", "C:"},
             {"\\Pelvorn", "\\Pelvorn"},
             {"Pelvorn", "Pelvorn"},
             {"", ""}};
  for (const auto& k : cas) {
    char out[kCheminMax];
    qel_repertoire_programme(k.chemin, out);
    EXPECT_STREQ(out, k.attendu) << k.chemin;
  }
}

// ---- Banner ----

struct VersionCas {
  u32 platform;
  u32 major;
  u32 minor;
  u32 crt;
  bool etendu;
  u32 code;
  const char* nom;  // nullptr: neither name nor newline
  const char* lignes;
};

TEST(StartupBanner, PlatformCodesAndVersionLines) {
  // Each case installs a version record and says whether the extended request answers. Without it,
  // NT 5.1 is named WINDOWS NT 4.0 and given code 7. An unknown platform gives code 0 and no name
  // line, and its absolute version 1281 equals 0x501.
  const VersionCas cas[] = {
      {kHostPlatformWindows, 4, 0, 0x400, true, 6, "WINDOWS 95", "Comment: SP\n"},
      {kHostPlatformWindows, 4, 10, 0x40A, true, 8, "WINDOWS 98", "Comment: SP\n"},
      {kHostPlatformWindows, 5, 0, 0x500, true, 9, "WINDOWS 2000", "Latest Service Pack: SP\n"},
      {kHostPlatformNt, 4, 0, 0x400, true, 7, "WINDOWS NT 4.0",
       "Latest Service Pack: SP\nSERVICE PACK major version: 3\n"},
      {kHostPlatformNt, 5, 0, 0x500, true, 9, "WINDOWS 2000", "Latest Service Pack: SP\n"},
      {kHostPlatformNt, 5, 1, 0x501, true, 10, "WINDOWS XP", "Latest Service Pack: SP\n"},
      {kHostPlatformNt, 6, 0, 0x600, true, 11, "Posterieur \xe0 WINDOWS XP", "Comment: SP\n"},
      {kHostPlatformWindows, 4, 0, 0x400, false, 6, "WINDOWS 95", "Win32 ID: 1\n"},
      {kHostPlatformWindows, 4, 10, 0x40A, false, 8, "WINDOWS 98", "Win32 Comment: SP\n"},
      {kHostPlatformNt, 5, 1, 0x501, false, 7, "WINDOWS NT 4.0", "Win32 Build number: 70001\n"},
      {7, 5, 1, 0x501, true, 0, nullptr, "WINDOWS version absolue: 1281\n"},
  };
  for (const VersionCas& k : cas) {
    HostVersion v{};
    v.platform = k.platform;
    v.major = k.major;
    v.minor = k.minor;
    v.build = 70001;
    v.crt_version = k.crt;
    v.sp_major = 3;
    strcpy(v.service_pack, "SP");
    host_set_version(&v, k.etendu);
    TraceCapture trace;
    EXPECT_EQ(qel_version_banner(), qel_res_ok);
    EXPECT_EQ(qel_code_plateforme(), k.code);
    std::string t = trace.text();
    std::string debut = k.nom ? std::string(k.nom) + "\n" : std::string();
    // The banner starts with the product and version 2.2.0g, then a build date in Mmm dd yyyy form
    // and a time.
    std::regex banniere(
        "^QUENTRAX 2\\.2\\.0g\\. [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} "
        "[0-9]{2}:[0-9]{2}:[0-9]{2}\\. ");
    EXPECT_TRUE(std::regex_search(t, banniere)) << t;
    // The first ':' belongs to the time, so the ". " after it ends the banner's stamp. The name
    // line, if any, follows, then the 23 characters "WINDOWS version absolue".
    size_t apres = t.find(". ", t.find(':')) + 2;
    EXPECT_EQ(t.substr(apres, debut.size() + 23), debut + "WINDOWS version absolue") << t;
    EXPECT_NE(t.find(k.lignes), std::string::npos) << t;
  }
  host_set_version(nullptr, true);
}

TEST(StartupBanner, BuildNumberIsMaskedWhenTheExtendedRequestAnswers) {
  HostVersion v{};
  v.platform = kHostPlatformNt;
  v.major = 5;
  v.minor = 1;
  // Only the low 16 bits of the build number are printed: 0x0A28 is 2600.
  v.build = 0x12340A28;
  host_set_version(&v, true);
  TraceCapture trace;
  qel_version_banner();
  EXPECT_NE(trace.text().find("Window Build number: 2600\n"), std::string::npos);
  host_set_version(nullptr, true);
}

TEST(StartupBanner, DefaultRecordNamesTheRunningSystem) {
  HostVersion v{};
  // With no record installed, the host reports the NT platform with a non-empty service pack.
  ASSERT_TRUE(host_version(true, &v));
  EXPECT_EQ(v.platform, kHostPlatformNt);
  EXPECT_NE(v.service_pack[0], '\0');
}

// ---- Files and paths ----

class StartupFiles : public ::testing::Test {
 protected:
  // Two fresh directories are made for each test. The temporary directory given to the host ends
  // with "/", so names are appended to it directly, as temp_app_ + "pelvorn.qts" shows. TearDown
  // puts back the host's directories but leaves the fresh ones on disk.
  void SetUp() override {
    ensure_engine();
    temp_ = nouveau_repertoire();
    programme_ = nouveau_repertoire();
    temp_app_ = temp_ + "/";
    HostSystemDirs dirs{};
    dirs.temp = temp_app_.c_str();
    host_set_system_dirs(dirs);
    qel_reglages_defaut();
  }
  void TearDown() override { host_reset_system_dirs(); }

  std::string temp_;
  std::string temp_app_;
  std::string programme_;
};

TEST_F(StartupFiles, TraceFileIsEmptiedAndHoldsChannelZero) {
  // The trace file lives in the temporary directory, and the old run's text must be discarded when
  // it opens.
  std::string trace = temp_ + "/pelvorn.txt";
  ecrit_fichier(trace, "old run\n");
  // The previous trace stream is saved and restored so that later tests do not write into a closed
  // file.
  FILE* avant = out_trace();
  EXPECT_EQ(qel_ouvre_trace(), qel_res_ok);
  EXPECT_TRUE(qel_trace_ouverte());
  out_text("line");
  out_newline();
  EXPECT_EQ(lit_fichier(trace), "line\n");
  qel_nettoie_sortie();
  EXPECT_FALSE(qel_trace_ouverte());
  out_set_trace(avant);
}

TEST_F(StartupFiles, TraceFileRefusesAPlantedLink) {
  std::string cible = temp_ + "/victim";
  ecrit_fichier(cible, "keep me");
  // A link planted at the trace path makes the open fail. The trace falls back to stderr, and the
  // link's target keeps its content.
  ASSERT_EQ(symlink(cible.c_str(), (temp_ + "/pelvorn.txt").c_str()), 0);
  FILE* avant = out_trace();
  EXPECT_EQ(qel_ouvre_trace(), qel_res_echec);
  EXPECT_FALSE(qel_trace_ouverte());
  EXPECT_EQ(out_trace(), stderr);
  EXPECT_EQ(lit_fichier(cible), "keep me");
  out_set_trace(avant);
}

TEST_F(StartupFiles, PathsWithoutTemporaryCopies) {
  // A new start context has a non-zero handle, and its depart_force is the application path of the
  // current directory.
  ASSERT_EQ(qel_cree_contexte_depart(), qel_res_ok);
  StartContext* ctx = qel_contexte_depart();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->handle != 0, true);
  char cwd[kCheminMax];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char app[kCheminMax];
  host_app_path(cwd, app, sizeof app);
  EXPECT_STREQ(ctx->depart_force, app);

  strcpy(ctx->repertoire_programme, "C:\\app");
  // Module paths are the program directory joined with backslashes. With an empty directory, the
  // bare names are used and RES becomes .\RES.
  EXPECT_EQ(qel_build_module_paths(ctx), qel_res_ok);
  EXPECT_STREQ(ctx->configuration, "C:\\app\\quentrax.con");
  EXPECT_STREQ(ctx->repertoire_res, "C:\\app\\RES");
  EXPECT_STREQ(ctx->repertoire_string, "C:\\app");
  EXPECT_STREQ(ctx->fichier_string, "C:\\app\\pelvorn.qts");
  char buf[kCheminMax];
  qel_chemin_fichier_string(buf);
  EXPECT_STREQ(buf, "C:\\app\\pelvorn.qts");

  ctx->repertoire_programme[0] = '\0';
  EXPECT_EQ(qel_build_module_paths(ctx), qel_res_ok);
  EXPECT_STREQ(ctx->configuration, "quentrax.con");
  EXPECT_STREQ(ctx->repertoire_res, ".\\RES");
  EXPECT_STREQ(ctx->fichier_string, "pelvorn.qts");
}

TEST_F(StartupFiles, TemporaryCopiesAreMadeAndRemovedAtExit) {
  ecrit_fichier(programme_ + "/pelvorn.qts", "messages");
  ecrit_fichier(programme_ + "/pelvorn.qvo", "image");
  ASSERT_EQ(qel_cree_contexte_depart(), qel_res_ok);
  StartContext* ctx = qel_contexte_depart();
  strcpy(ctx->repertoire_programme, programme_.c_str());
  // With temporary copies on, the string directory becomes the temporary directory, trailing slash
  // included. Both files are copied there, and qel_nettoie_sortie removes the copies but not the
  // originals.
  ctx->copies_temporaires = 1;
  ASSERT_EQ(qel_build_module_paths(ctx), qel_res_ok);
  EXPECT_EQ(std::string(ctx->repertoire_string), temp_app_);
  EXPECT_EQ(lit_fichier(temp_ + "/pelvorn.qts"), "messages");
  EXPECT_EQ(lit_fichier(temp_ + "/pelvorn.qvo"), "image");
  EXPECT_EQ(std::string(ctx->fichier_string), temp_app_ + "pelvorn.qts");
  qel_nettoie_sortie();
  EXPECT_NE(access((temp_ + "/pelvorn.qts").c_str(), F_OK), 0);
  EXPECT_NE(access((temp_ + "/pelvorn.qvo").c_str(), F_OK), 0);
  EXPECT_EQ(lit_fichier(programme_ + "/pelvorn.qvo"), "image");
}

TEST_F(StartupFiles, TemporaryCopiesFailWithoutTheStartImage) {
  ecrit_fichier(programme_ + "/pelvorn.qts", "messages");
  ASSERT_EQ(qel_cree_contexte_depart(), qel_res_ok);
  StartContext* ctx = qel_contexte_depart();
  strcpy(ctx->repertoire_programme, programme_.c_str());
  ctx->copies_temporaires = 1;
  // The message file alone is not enough: without pelvorn.qvo, building the paths fails.
  EXPECT_NE(qel_build_module_paths(ctx), qel_res_ok);
}

TEST_F(StartupFiles, MissingMessageFileIsTracedInTheEngineLanguage) {
  ASSERT_EQ(qel_cree_contexte_depart(), qel_res_ok);
  StartContext* ctx = qel_contexte_depart();
  strcpy(ctx->repertoire_programme, programme_.c_str());
  ASSERT_EQ(qel_build_module_paths(ctx), qel_res_ok);
  // programme_ is empty, so loading fails. The call still returns ok and traces the alert line.
  const std::string chemin = ctx->fichier_string;
  const std::string alerte =
      "INITIALISATION <alerte>: Probleme lors du chargement du fichier de message d'erreur\n";
  const struct {
    u32 langue;
    const char* avant;
  } cas[] = {{1, "INITIALISATION: Chargement du fichier de message"},
             {2, "STARTING: Loading string file"},
             {3, "STARTING: Loading string file"}};
  for (const auto& k : cas) {
    qel_messages_fixe_langue(k.langue);
    TraceCapture trace;
    EXPECT_EQ(os_interprete_fichier_string(), qel_res_ok);
    EXPECT_EQ(trace.text(), std::string(k.avant) + ": " + chemin +
                                "\nos_interprete_fichier_string: " + chemin + "\n" + alerte);
  }
}

TEST_F(StartupFiles, StartDirectoryIsTheOverrideElseTheProgramDirectory) {
  ASSERT_EQ(qel_cree_contexte_depart(), qel_res_ok);
  StartContext* ctx = qel_contexte_depart();
  strcpy(ctx->repertoire_programme, "C:\\prog");
  // The start directory is depart_force when it is set, otherwise the program directory.
  // Afterwards both StartDirectory and ProgramDirectory report it.
  const char* label =
      "msdos_initialisation_repertoire_depart msdos_initialisation->msdos_repertoire_depart: ";
  {
    strcpy(ctx->depart_force, "D:\\work");
    TraceCapture trace;
    EXPECT_EQ(msdos_initialisation_repertoire_depart(), qel_res_ok);
    EXPECT_EQ(trace.text(), std::string(label) + "D:\\work\n");
  }
  ctx->depart_force[0] = '\0';
  TraceCapture trace;
  EXPECT_EQ(msdos_initialisation_repertoire_depart(), qel_res_ok);
  EXPECT_EQ(trace.text(), std::string(label) + "C:\\prog\n");
  char buf[kCheminMax];
  msdos_StartDirectory(buf);
  EXPECT_STREQ(buf, "C:\\prog");
  msdos_ProgramDirectory(buf);
  EXPECT_STREQ(buf, "C:\\prog");
}

TEST(StartupDefaults, ResetSettings) {
  // Default settings mean no start context, batch off, menus on, geometry mode 0 and output on the
  // trace channel.
  qel_reglages_defaut();
  EXPECT_EQ(qel_contexte_depart(), nullptr);
  EXPECT_EQ(qel_mode_batch(), 0u);
  EXPECT_EQ(qel_menus_actifs(), 1u);
  EXPECT_EQ(qel_geometrie_fenetre().mode, 0u);
  EXPECT_STREQ(qel_texte_32767(), "32767");
  EXPECT_STREQ(qel_texte_32768(), "32768");
  EXPECT_EQ(out_canal_courant(), static_cast<u32>(qel_canal_trace));
  char v[8];
  qel_version(v);
  EXPECT_STREQ(v, "2.2.0g");
}

}  // namespace
