// Tests of the file, directory, ini, system and process built-ins on real
// files under a private directory, with python3, df and coreutils as oracles.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "base/vocab.h"
#include "builtins/file_ops.h"
#include "builtins/process_list.h"
#include "builtins/system_info.h"
#include "builtins/tests/values_fixture.h"
#include "engine/files/ini.h"
#include "engine/files/start_info.h"
#include "engine/files/volumes.h"
#include "engine/values/predefined.h"
#include "host/directories.h"
#include "host/files.h"
#include "host/proc.h"
#include "host/process.h"
#include "host/recorders.h"
#include "host/window.h"
#include "kbase/object_atoms.h"

namespace {

namespace fs = std::filesystem;

// Text the start-directory hook hands out; each test sets it before calling code that asks for the
// start directory.
std::string g_depart;
// Installed as repertoire_depart; copies g_depart into the caller's buffer.
void depart(char* out) { strcpy(out, g_depart.c_str()); }
// Hook answering 1, installed as sorte_processus and as mode_batch.
u32 un() { return 1; }

class FilesSystemTest : public ValuesTest {
 protected:
  // Each test gets a fresh mkdtemp directory mapped as drive C, so "C:\\name" reaches dir_/name.
  // g_depart is cleared so one test's start directory cannot leak into the next.
  void SetUp() override {
    ValuesTest::SetUp();
    std::string tmpl = (fs::temp_directory_path() / "qel-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    host_set_drive_root('C', dir_.c_str());
    g_depart = "";
  }
  void TearDown() override {
    // The drive mapping is undone before the directory is removed, so nothing is left pointing at
    // a deleted path.
    host_reset_drive_roots();
    fs::remove_all(dir_);
    ValuesTest::TearDown();
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Gives an empty vector when the value is not a list, for example a free output the call left
  // unbound.
  static std::vector<std::string> strings(const Value* list) {
    std::vector<std::string> out;
    if (list->tag != qel_tag_liste) return out;
    for (u32 i = 0; i < list_block(*list)->count; ++i)
      out.push_back(text(cell(list_block(*list)->cells[i])));
    return out;
  }
  // The caller must keep i below the list's count; no check is made here.
  static Value* element(const Value* list, u32 i) { return cell(list_block(*list)->cells[i]); }
  std::string dir_;
};

// ---- Paths ----

TEST_F(FilesSystemTest, StartDirectoryJoinKeepsCaseAndRefusesOverlongJoins) {
  qel_info_depart()->repertoire_depart = depart;
  // Joining adds a backslash only when the start directory lacks one, keeps the name's case, and
  // returns an absolute "D:\\" name unchanged. With an empty start directory the name comes back
  // as given. A 250-character name makes the join fail.
  struct {
    const char* depart;
    std::string path;
    qel_res r;
    const char* out;
  } cases[] = {{"c:\\app", "cfg\\a.ini", qel_res_ok, "c:\\app\\cfg\\a.ini"},
               {"c:\\app\\", "A.ini", qel_res_ok, "c:\\app\\A.ini"},
               {"c:\\app", "D:\\x.txt", qel_res_ok, "D:\\x.txt"},
               {"", "cfg\\a.ini", qel_res_ok, "cfg\\a.ini"},
               {"c:\\app", std::string(250, 'n'), qel_res_echec, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    g_depart = c.depart;
    Value* out = free_value();
    ASSERT_EQ(qel_chemin_depart(kCtxInterp, str(c.path), out), c.r);
    if (c.out) {
      EXPECT_EQ(text(out), c.out);
    }
  }
  // The joined name opens the file it names, case and all.
  g_depart = "C:\\";
  write("Mixed.INI", "[s]\nk=v\n");
  Value* out = free_value();
  ASSERT_EQ(qel_chemin_depart(kCtxInterp, str("Mixed.INI"), out), qel_res_ok);
  EXPECT_EQ(qel_fichier_existe(kCtxInterp, out), qel_res_ok);
  // A real in place of a path text is a type error, not a failure.
  EXPECT_EQ(qel_chemin_depart(kCtxInterp, real(1.0), free_value()), qel_res_mauvais_type);
}

// One built-in both splits and joins: a bound first argument is split into directory and name, a
// free one receives the join of the other two.
TEST_F(FilesSystemTest, SplitAndJoinPaths) {
  struct {
    const char* path;
    const char* dir;
    const char* name;
  } splits[] = {{"C:\\data\\file.txt", "C:\\data", "file.txt"}, {"file.txt", "", "file.txt"}};
  for (const auto& c : splits) {
    Value *d = free_value(), *n = free_value();
    ASSERT_EQ(qel_decoupe_chemin(kCtxInterp, str(c.path), d, n), qel_res_ok);
    EXPECT_EQ(text(d), c.dir);
    EXPECT_EQ(text(n), c.name);
  }
  struct {
    const char* dir;
    const char* name;
    const char* path;
  } joins[] = {{"C:\\data", "file.txt", "C:\\data\\file.txt"},
               {"C:\\data\\", "file.txt", "C:\\data\\file.txt"},
               {"C:\\data", "D:\\x.txt", "D:\\x.txt"}};
  for (const auto& c : joins) {
    Value* p = free_value();
    ASSERT_EQ(qel_decoupe_chemin(kCtxInterp, p, str(c.dir), str(c.name)), qel_res_ok);
    EXPECT_EQ(text(p), c.path);
  }
  // A 200-character directory plus a 100-character name is too long to join, so the call fails
  // rather than truncating.
  EXPECT_EQ(qel_decoupe_chemin(kCtxInterp, free_value(), str(std::string(200, 'd')),
                               str(std::string(100, 'n'))),
            qel_res_echec);
  // Free path and free directory leave nothing to work from, which is a type error.
  EXPECT_EQ(qel_decoupe_chemin(kCtxInterp, free_value(), free_value(), str("x")),
            qel_res_mauvais_type);
}

// The current directory lives as engine text: a trailing backslash is dropped except on the roots
// "\\" and "C:\\". Comparing getcwd before and after shows the process directory never changes.
TEST_F(FilesSystemTest, CurrentDirectoryTextKeepsRoots) {
  char avant[4096];
  ASSERT_NE(getcwd(avant, sizeof avant), nullptr);
  struct {
    const char* in;
    const char* stored;
  } cases[] = {{"C:\\work\\", "C:\\work"}, {"\\", "\\"}, {"C:\\", "C:\\"}, {"rel", "rel"}};
  for (const auto& c : cases) {
    // A bound argument sets the directory; the free one two lines down reads it back.
    ASSERT_EQ(qel_repertoire_courant(kCtxInterp, str(c.in)), qel_res_ok);
    Value* out = free_value();
    ASSERT_EQ(qel_repertoire_courant(kCtxInterp, out), qel_res_ok);
    EXPECT_EQ(text(out), c.stored);
  }
  char apres[4096];
  ASSERT_NE(getcwd(apres, sizeof apres), nullptr);
  EXPECT_STREQ(avant, apres);
  EXPECT_EQ(qel_repertoire_courant(kCtxInterp, real(2.0)), qel_res_mauvais_type);
}

// ---- Directory listing ----

TEST_F(FilesSystemTest, ListsDirectoryByPattern) {
  // Patterns ignore case ("*.txt" finds a.TXT), and "*.*" also takes names without a point. Dot
  // files are listed too. Directories are matched by the same pattern into the second list, so the
  // directory d.txt shows up under "*.txt".
  for (const char* f : {"a.TXT", "b.txt", "abc", ".hidden"}) write(f, "x");
  fs::create_directory(dir_ + "/sub");
  fs::create_directory(dir_ + "/d.txt");
  struct {
    const char* pattern;
    std::set<std::string> files;
    std::set<std::string> dirs;
  } cases[] = {{"*.*", {"a.TXT", "b.txt", "abc", ".hidden"}, {"sub", "d.txt"}},
               {"*.txt", {"a.TXT", "b.txt"}, {"d.txt"}},
               {"a?c", {"abc"}, {}},
               {"zz*", {}, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    Value *f = free_value(), *d = free_value();
    ASSERT_EQ(qel_liste_repertoire(kCtxInterp, str("C:\\"), str(c.pattern), f, d), qel_res_ok);
    auto fl = strings(f), dl = strings(d);
    EXPECT_EQ(std::set<std::string>(fl.begin(), fl.end()), c.files);
    EXPECT_EQ(std::set<std::string>(dl.begin(), dl.end()), c.dirs);
  }
  // A free pattern is "*.*"; a free directory is the engine current one.
  ASSERT_EQ(qel_repertoire_courant(kCtxInterp, str("C:\\sub")), qel_res_ok);
  write("sub/in.txt", "y");
  Value *dir = free_value(), *f = free_value(), *d = free_value();
  // Both a free directory and a free pattern are filled in: the directory output comes back bound
  // to the current directory text.
  ASSERT_EQ(qel_liste_repertoire(kCtxInterp, dir, free_value(), f, d), qel_res_ok);
  EXPECT_EQ(text(dir), "C:\\sub");
  EXPECT_EQ(strings(f), std::vector<std::string>{"in.txt"});
  EXPECT_EQ(qel_liste_repertoire(kCtxInterp, str("C:\\missing"), free_value(), free_value(),
                                 free_value()),
            qel_res_echec);
  // A 300-character pattern fails instead of matching.
  EXPECT_EQ(qel_liste_repertoire(kCtxInterp, str("C:\\"), str(std::string(300, '?')), free_value(),
                                 free_value()),
            qel_res_echec);
}

// "x.*" matches "x" and "*.*" matches a name without a point, the matcher ignores case, and "*"
// matches the empty name. The 201-character name ends in 'b', so "*a" must not match it.
TEST(Wildcards, MatchAsTheSystemDid) {
  const std::string long_name = std::string(200, 'a') + "b";
  struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {{"*.*", "noext", true},
               {"*.TXT", "a.txt", true},
               {"a?c", "abc", true},
               {"a?c", "ac", false},
               {"*", "", true},
               {"a*b*c", "axxbyyc", true},
               {"a*b*c", "axxbyy", false},
               {"x.*", "x", true},
               {"?", "", false},
               {"*a", long_name.c_str(), false}};
  for (const auto& c : cases)
    EXPECT_EQ(host_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// ---- Free space and volumes ----

uint64_t df_avail(const std::string& dir) {
  std::string out;
  // df reports in one-byte blocks and tail keeps only the value line. std::stoull throws if df
  // printed nothing.
  FILE* p = popen(("df -B1 --output=avail '" + dir + "' | tail -1").c_str(), "r");
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return std::stoull(out);
}

// The free space of what drive stands for lies within 1 MiB of what df says
// just before and just after. Other programs write to the disk meanwhile and
// may free and take megabytes between the three readings: the reading is
// taken again, a few times, before it counts as a disagreement.
void expect_like_df(Value* drive, const std::string& dir) {
  constexpr double kMiB = 1 << 20;
  constexpr int kAttempts = 5;
  double avant = 0, apres = 0, vu = 0;
  for (int i = 0; i < kAttempts; ++i) {
    Value out = kFreeValue;
    avant = static_cast<double>(df_avail(dir));
    ASSERT_EQ(qel_espace_disque(kCtxInterp, drive, &out), qel_res_ok);
    apres = static_cast<double>(df_avail(dir));
    ASSERT_EQ(out.tag, qel_tag_reel);
    vu = *at<double>(out.data);
    release_value(&out);
    // The first reading that falls inside the window ends the check. Otherwise the drive is read
    // again, at most kAttempts times.
    if (vu >= std::min(avant, apres) - kMiB && vu <= std::max(avant, apres) + kMiB) return;
  }
  // Reached only when every attempt disagreed; the expectations report the last three readings.
  EXPECT_GE(vu, std::min(avant, apres) - kMiB);
  EXPECT_LE(vu, std::max(avant, apres) + kMiB);
}

TEST_F(FilesSystemTest, FreeSpaceAgreesWithDf) {
  // The drive letter "c" and the numbers 3, as integer and as long, all name the drive mapped to
  // dir_. A free drive is compared with the process directory.
  for (Value* drive : {str("c"), keep(val_entier(3)), keep(val_long(3))})
    expect_like_df(drive, dir_);
  expect_like_df(free_value(), ".");
  // A non-letter text, drive numbers 0 and 27, and a real all fail. The long 70000 is reported as
  // out of range instead.
  for (Value* bad : {str("9x"), keep(val_entier(0)), keep(val_entier(27)), real(3.0)})
    EXPECT_EQ(qel_espace_disque(kCtxInterp, bad, free_value()), qel_res_echec);
  EXPECT_EQ(qel_espace_disque(kCtxInterp, keep(val_long(70000)), free_value()),
            qel_res_hors_limite);
}

TEST_F(FilesSystemTest, VolumeInformationGivesTheFileSystemId) {
  Value *serial = free_value(), *label = free_value();
  ASSERT_EQ(msdos_GetVolumeInformation(str("C:\\"), serial, label), qel_res_ok);
  EXPECT_EQ(serial->tag, qel_tag_long);
  EXPECT_EQ(text(label), "");
  const std::string fsid =
      python("import os\nprint(os.statvfs('" + dir_ + "').f_fsid & 0xFFFFFFFF)\n");
  EXPECT_EQ(static_cast<u32>(serial->data), std::stoul(fsid));
  EXPECT_EQ(msdos_GetVolumeInformation(str("C:\\missing\\"), free_value(), free_value()),
            qel_res_echec);
}

// ---- Ini files ----

TEST_F(FilesSystemTest, IniReaderCases) {
  // Relative ini names resolve against the start directory, which here is dir_.
  g_depart = dir_;
  qel_info_depart()->repertoire_depart = depart;
  // The file holds a UTF-8 BOM, a comment line, a key and a value padded with spaces, a header
  // missing its closing bracket, a repeated [Main], a 600-character line and one last section. The
  // repeated [Main] stays a separate entry, which is why four sections are listed, with "NoClose"
  // second.
  write("a.ini",
        "\xEF\xBB\xBF[Main]\nPath=x\n; note=1\nK = v \n[NoClose\nz=1\n[Main]\nPath=second\n" +
            std::string(600, 'L') + "\n[After]\nlate=yes\n");
  Value* l = free_value();
  ASSERT_EQ(msdos_lit_fichier_ini("a.ini", l), qel_res_ok);
  ASSERT_EQ(l->tag, qel_tag_liste);
  ASSERT_EQ(list_block(*l)->count, 4u);
  EXPECT_EQ(text(element(element(l, 1), 0)), "NoClose");
  struct {
    const char* section;
    const char* key;
    qel_res r;
    const char* value;
  } cases[] = {{"Main", "Path", qel_res_ok, "x"}, {"Main", "K ", qel_res_ok, " v "},
               {"NoClose", "z", qel_res_ok, "1"}, {"After", "late", qel_res_ok, "yes"},
               {"main", "Path", qel_res_ok, ""},  {"Main", "; note", qel_res_ok, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    // Starting the buffer at "?" makes a call that writes nothing visible.
    char buf[256] = "?";
    EXPECT_EQ(msdos_GetPrivateProfileString(c.section, c.key, "", buf, sizeof buf, "a.ini"), c.r);
    EXPECT_STREQ(buf, c.value);
  }
  // A key written before any section header makes the read a type error.
  write("k.ini", "k=1\n[s]\n");
  // The 8-byte buffer holds seven characters plus the terminator, so the eight-character value
  // fails instead of being cut.
  char buf[8];
  EXPECT_EQ(msdos_GetPrivateProfileString("s", "k", "", buf, sizeof buf, "k.ini"),
            qel_res_mauvais_type);
  write("b.ini", "[s]\nseven=1234567\neight=12345678\n");
  EXPECT_EQ(msdos_GetPrivateProfileString("s", "seven", "", buf, sizeof buf, "b.ini"), qel_res_ok);
  EXPECT_EQ(msdos_GetPrivateProfileString("s", "eight", "", buf, sizeof buf, "b.ini"),
            qel_res_echec);
}

TEST_F(FilesSystemTest, IniFallbackReadsTheNamedFileAsTheSystemDid) {
  g_depart = dir_;
  qel_info_depart()->repertoire_depart = depart;
  const std::string windows = dir_ + "/w";
  fs::create_directory(windows);
  std::ofstream(windows + "/sys.ini") << "[MAIN]\n  path =  y  \n";
  // A name missing from the start directory is looked up in the Windows directory given here. That
  // file matches section and key without case and trims the spaces around key and value, so "
  // path =  y  " gives "y".
  HostSystemDirs dirs{nullptr, windows.c_str(), nullptr, nullptr};
  host_set_system_dirs(dirs);
  char buf[64];
  // Not in the start directory: the Windows directory's file, case ignored.
  EXPECT_EQ(msdos_GetPrivateProfileString("main", "PATH", "d", buf, sizeof buf, "sys.ini"),
            qel_res_ok);
  EXPECT_STREQ(buf, "y");
  // A missing key gives the supplied default "d".
  EXPECT_EQ(msdos_GetPrivateProfileString("main", "none", "d", buf, sizeof buf, "sys.ini"),
            qel_res_ok);
  EXPECT_STREQ(buf, "d");
  // With the system directories reset, qel_lit_profil reads p.ini from the start directory.
  host_reset_system_dirs();
  Value* v = free_value();
  write("p.ini", "[s]\nk=val\n");
  ASSERT_EQ(qel_lit_profil(kCtxInterp, str("p.ini"), str("s"), str("k"), v), qel_res_ok);
  EXPECT_EQ(text(v), "val");
}

// ---- Files ----

TEST_F(FilesSystemTest, FileSizesAreShortLongOrOutOfRange) {
  // 32766 bytes come back as an integer and 32767 as a long, which is where the boundary between
  // them lies.
  write("s", std::string(32766, 'a'));
  write("l", std::string(32767, 'a'));
  { std::ofstream big(dir_ + "/big", std::ios::binary); }
  // truncate makes a sparse 3 GiB file without writing data; its size is out of range for the
  // result.
  ASSERT_EQ(truncate((dir_ + "/big").c_str(), 3LL << 30), 0);
  Value* out = free_value();
  ASSERT_EQ(qel_taille_fichier(kCtxInterp, str("C:\\s"), out), qel_res_ok);
  EXPECT_EQ(out->tag, qel_tag_entier);
  out = free_value();
  ASSERT_EQ(qel_taille_fichier(kCtxInterp, str("C:\\l"), out), qel_res_ok);
  EXPECT_EQ(out->tag, qel_tag_long);
  EXPECT_EQ(out->data, 32767u);
  EXPECT_EQ(qel_taille_fichier(kCtxInterp, str("C:\\big"), free_value()), qel_res_hors_limite);
  EXPECT_EQ(qel_taille_fichier(kCtxInterp, str("C:\\none"), free_value()), qel_res_echec);
}

TEST_F(FilesSystemTest, ConcatenationOntoItsOwnSourceIsRefused) {
  write("a", "AAA");
  write("b", "BB");
  Value* sources = list({str("C:\\a"), str("C:\\b")});
  // A destination that is also a source is refused before anything is written, and both files stay
  // as they were.
  EXPECT_EQ(qel_concatene_fichiers(kCtxInterp, str("C:\\b"), sources, free_value()), qel_res_echec);
  EXPECT_EQ(read("a"), "AAA");
  EXPECT_EQ(read("b"), "BB");
  Value* sizes = free_value();
  ASSERT_EQ(qel_concatene_fichiers(kCtxInterp, str("C:\\c"), sources, sizes), qel_res_ok);
  EXPECT_EQ(read("c"), "AAABB");
  ASSERT_EQ(sizes->tag, qel_tag_liste);
  // The sizes list has one entry per source, in order: "BB" gives 2.
  EXPECT_EQ(element(sizes, 1)->data, 2u);
}

TEST_F(FilesSystemTest, ExistenceDeletionDirectoriesCopies) {
  write("f", "12345");
  EXPECT_EQ(qel_fichier_existe(kCtxInterp, str("C:\\f")), qel_res_ok);
  // A name with a trailing backslash, and the root itself, both count as existing once they are
  // directories.
  EXPECT_EQ(qel_cree_repertoire(kCtxInterp, str("C:\\d\\")), qel_res_ok);
  EXPECT_EQ(qel_fichier_existe(kCtxInterp, str("C:\\d\\")), qel_res_ok);
  EXPECT_EQ(qel_fichier_existe(kCtxInterp, str("C:\\")), qel_res_ok);
  // Copying onto a directory puts the file inside it under its own name.
  EXPECT_EQ(qel_copie_fichier(kCtxInterp, str("C:\\f"), str("C:\\d")), qel_res_ok);
  EXPECT_EQ(read("d/f"), "12345");
  EXPECT_EQ(qel_copie_fichier_mode(kCtxInterp, str("C:\\f"), str("C:\\part"), atom("pas_un_mode"),
                                   free_value(), free_value()),
            qel_res_mauvais_type);
  Value* mode = free_value();
  // A free mode is a type error as well and is left free; an atom that is not a mode is refused
  // the same way.
  EXPECT_EQ(qel_copie_fichier_mode(kCtxInterp, str("C:\\f"), str("C:\\part"), mode, free_value(),
                                   free_value()),
            qel_res_mauvais_type);
  EXPECT_TRUE(est_libre(*mode));
  // Partial mode with 1 and 3 copies three bytes starting at offset 1 of "12345", which gives
  // "234".
  ASSERT_EQ(qel_copie_fichier_mode(kCtxInterp, str("C:\\f"), str("C:\\part"),
                                   obj_atom(kObjModePartie), keep(val_long(1)), keep(val_long(3))),
            qel_res_ok);
  EXPECT_EQ(read("part"), "234");
  EXPECT_EQ(qel_deplace_fichier(kCtxInterp, str("C:\\part"), str("C:\\moved")), qel_res_ok);
  EXPECT_EQ(read("moved"), "234");
  EXPECT_EQ(qel_supprime_fichier(kCtxInterp, str("C:\\moved")), qel_res_ok);
  EXPECT_FALSE(fs::exists(dir_ + "/moved"));
  // Deleting a file that does not exist still succeeds.
  EXPECT_EQ(qel_supprime_fichier(kCtxInterp, str("C:\\nothing")), qel_res_ok);
  EXPECT_EQ(qel_fichier_existe(kCtxInterp, str("C:\\nothing")), qel_res_echec);
}

TEST_F(FilesSystemTest, WholeFileReadsIntoAByteBuffer) {
  write("small", "abc");
  write("large", std::string(40000, 'z'));
  Value* b = free_value();
  ASSERT_EQ(qel_lit_fichier_binaire(kCtxInterp, str("C:\\small"), b), qel_res_ok);
  ByteBufferView v{};
  ASSERT_EQ(qel_acces_tampon_fichier(b, &v), qel_res_ok);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(v.data), v.size), "abc");
  // Once the buffer is released, the Value is reset to free so it no longer refers to the released
  // storage.
  qel_libere_tampon_fichier(b);
  *b = kFreeValue;
  Value* l = free_value();
  // 40000 bytes are too long for a buffer; the output is left free.
  EXPECT_EQ(qel_lit_fichier_binaire(kCtxInterp, str("C:\\large"), l), qel_res_trop_long);
  EXPECT_TRUE(est_libre(*l));
  // An output already bound to a real still gets ok, not a type error.
  EXPECT_EQ(qel_lit_fichier_binaire(kCtxInterp, str("C:\\small"), real(1.0)), qel_res_ok);
}

TEST_F(FilesSystemTest, FileDateRoundTrip) {
  write("d", "x");
  Value *day = free_value(), *sec = free_value();
  ASSERT_EQ(qel_date_fichier(kCtxInterp, str("C:\\d"), day, sec), qel_res_ok);
  EXPECT_EQ(day->tag, qel_tag_long);
  EXPECT_EQ(sec->tag, qel_tag_long);
}

// ---- Programs ----

TEST_F(FilesSystemTest, StartsProgramsByApplicationPathWithVerbatimArguments) {
  fs::create_directory(dir_ + "/work");
  Value* handle = free_value();
  // The backslash path names /usr/bin/touch through the host. The argument text goes through
  // verbatim: the escaped quote, the semicolon and "$(x)" become three literal file names in
  // C:\\work, with no shell interpretation.
  ASSERT_EQ(qel_lance_processus_complet(kCtxInterp, str("\\usr\\bin\\touch"),
                                        str("touch \"q\\\"x\" \"c;d\" \"$(x)\""), str("C:\\work"),
                                        free_value(), handle),
            qel_res_ok);
  ASSERT_EQ(handle->tag, qel_tag_long);
  u32 pid = 0;
  ASSERT_EQ(qel_processus_de_handle(handle->data, &pid), qel_res_ok);
  int code = -1;
  ASSERT_EQ(host_wait(pid, &code), 0);
  EXPECT_EQ(code, 0);
  for (const char* f : {"q\"x", "c;d", "$(x)"}) EXPECT_TRUE(fs::exists(dir_ + "/work/" + f)) << f;
  // A value one past a real handle is not a handle, which is a type error.
  EXPECT_EQ(qel_processus_de_handle(handle->data + 1, &pid), qel_res_mauvais_type);
  EXPECT_EQ(qel_lance_commande(kCtxInterp, str("\\no\\such\\program")), qel_res_echec);
  // "autre" is not a window mode atom, so the call is a type error.
  EXPECT_EQ(qel_lance_commande_fenetre(kCtxInterp, str("true"), atom("autre")),
            qel_res_mauvais_type);
  EXPECT_EQ(qel_lance_processus(kCtxInterp, str("\\usr\\bin\\true"), str("C:\\work"), free_value()),
            qel_res_ok);
}

// ---- Process listing ----

TEST(ProcStat, HostileStatLinesParse) {
  // The name runs from the first '(' to the last ')', so it may hold spaces and parentheses, as in
  // "a) b) c" and "(". Threads is the twentieth field, as in proc(5). Lines with too few fields,
  // no parentheses, or ')' before '(' are rejected.
  struct {
    std::string line;
    bool ok;
    u32 pid, ppid, threads;
    std::string name;
  } cases[] = {
      {"12 (a) b) c) S 5 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 3 0", true, 12, 5, 3, "a) b) c"},
      {"7 (x y) R 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 0", true, 7, 1, 1, "x y"},
      {"7 (() S 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1", true, 7, 1, 1, "("},
      {"7 (short) S 1", false, 0, 0, 0, ""},
      {"no parens", false, 0, 0, 0, ""},
      {") 7 (", false, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    HostProcStat st{};
    ASSERT_EQ(host_parse_proc_stat(c.line.data(), c.line.size(), &st), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(st.pid, c.pid);
    EXPECT_EQ(st.ppid, c.ppid);
    EXPECT_EQ(st.threads, c.threads);
    EXPECT_EQ(st.name, c.name);
  }
}

// Lists processes with the sorte_processus hook answering 1, around a "sleep 30" child of this
// test. TearDown kills and reaps it so no process outlives the test.
class ProcessListTest : public FilesSystemTest {
 protected:
  void SetUp() override {
    FilesSystemTest::SetUp();
    qel_info_depart()->sorte_processus = un;
    ASSERT_EQ(host_spawn("sleep", {"sleep", "30"}, "", true, &pid_), 0);
  }
  void TearDown() override {
    kill(static_cast<pid_t>(pid_), SIGKILL);
    int code = 0;
    host_wait(pid_, &code);
    FilesSystemTest::TearDown();
  }
  // A record's first element is its pid. Returns null when the pid is absent.
  const Value* record_of(const Value* list, u32 pid) {
    for (u32 i = 0; i < list_block(*list)->count; ++i)
      if (element(element(list, i), 0)->data == pid) return element(list, i);
    return nullptr;
  }
  u32 pid_ = 0;
};

TEST_F(ProcessListTest, SpawnedSleepShowsWithItsParentThreadsAndModules) {
  Value* out = free_value();
  ASSERT_EQ(
      qel_liste_processus(
          kCtxInterp,
          list({obj_atom(kObjTousProcessus), obj_atom(kObjThreads), obj_atom(kObjModules)}), out),
      qel_res_ok);
  const Value* r = record_of(out, pid_);
  ASSERT_NE(r, nullptr);
  // Record fields as checked here: parent pid (this test process), name, a free field, a thread
  // count as integer 1, and a module list whose entries start with a name, one of them libc.
  EXPECT_EQ(element(r, 1)->data, static_cast<u32>(getpid()));
  EXPECT_EQ(text(element(r, 2)), "sleep");
  EXPECT_EQ(element(r, 4)->tag, qel_tag_entier);
  EXPECT_EQ(element(r, 4)->data, 1u);
  EXPECT_TRUE(est_libre(*element(r, 3)));
  bool libc = false;
  for (u32 i = 0; i < list_block(*element(r, 5))->count; ++i)
    libc |= text(element(element(element(r, 5), i), 0)).rfind("libc", 0) == 0;
  EXPECT_TRUE(libc);
}

TEST_F(ProcessListTest, RefusedProcessIsKeptAndDeadOneGivesEmptyList) {
  // A process whose details are refused is still listed, with an empty module list and the same
  // free field.
  host_proc_refuse(pid_);
  Value* out = free_value();
  ASSERT_EQ(
      qel_liste_processus(
          kCtxInterp,
          list({obj_atom(kObjTousProcessus), obj_atom(kObjModules), obj_atom(kObjMemoire)}), out),
      qel_res_ok);
  const Value* r = record_of(out, pid_);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(element(r, 5)->tag, qel_tag_liste);
  EXPECT_EQ(list_block(*element(r, 5))->count, 0u);
  EXPECT_TRUE(est_libre(*element(r, 3)));
  u32 mort = 0;
  ASSERT_EQ(host_spawn("true", {"true"}, "", true, &mort), 0);
  int code = 0;
  ASSERT_EQ(host_wait(mort, &code), 0);
  out = free_value();
  // A child that has already exited and been reaped gives an empty list. An integer instead of a
  // long for the pid is a type error.
  ASSERT_EQ(qel_liste_processus(kCtxInterp, keep(val_long(static_cast<i32>(mort))), out),
            qel_res_ok);
  EXPECT_EQ(list_block(*out)->count, 0u);
  EXPECT_EQ(qel_liste_processus(kCtxInterp, keep(val_entier(10)), free_value()),
            qel_res_mauvais_type);
  // Without options: Pelvorn's own process alone.
  out = free_value();
  ASSERT_EQ(qel_liste_processus(kCtxInterp, free_value(), out), qel_res_ok);
  ASSERT_EQ(list_block(*out)->count, 1u);
  EXPECT_EQ(element(element(out, 0), 0)->data, static_cast<u32>(getpid()));
  // After the start information is reset, the same call fails.
  qel_reset_info_depart();
  EXPECT_EQ(qel_liste_processus(kCtxInterp, free_value(), free_value()), qel_res_echec);
}

// ---- Numbers, sounds, boxes, information ----

TEST_F(FilesSystemTest, RandomPowerAndMantissa) {
  for (int i = 0; i < 20; ++i) {
    Value* out = free_value();
    // A range of 1 always draws 0. A range of 0 is a type error and the long 40000 is out of
    // range.
    ASSERT_EQ(qel_hasard(kCtxInterp, keep(val_entier(1)), out), qel_res_ok);
    EXPECT_EQ(out->data, 0u);
  }
  EXPECT_EQ(qel_hasard(kCtxInterp, keep(val_entier(0)), free_value()), qel_res_mauvais_type);
  EXPECT_EQ(qel_hasard(kCtxInterp, keep(val_long(40000)), free_value()), qel_res_hors_limite);
  Value* p = free_value();
  // A negative base with a fractional exponent gives the undefined atom, while 10^400 overflows
  // and is reported out of range.
  ASSERT_EQ(qel_puissance(kCtxInterp, real(-8), real(0.5), p), qel_res_ok);
  EXPECT_TRUE(p->tag == qel_tag_atome && p->data == predef(kPredefIndefini)->data);
  p = free_value();
  ASSERT_EQ(qel_puissance(kCtxInterp, real(2), real(10), p), qel_res_ok);
  EXPECT_EQ(*at<double>(p->data), 1024.0);
  EXPECT_EQ(qel_puissance(kCtxInterp, real(10), real(400), free_value()), qel_res_hors_limite);
  Value *m = free_value(), *e = free_value();
  // 8 = 0.5 × 2^4. With the first argument free, the same call rebuilds 8 from mantissa 0.5 and
  // exponent 4.
  ASSERT_EQ(qel_mantisse_exposant(kCtxInterp, real(8.0), m, e), qel_res_ok);
  EXPECT_EQ(*at<double>(m->data), 0.5);
  EXPECT_EQ(e->data, 4u);
  Value* x = free_value();
  ASSERT_EQ(qel_mantisse_exposant(kCtxInterp, x, real(0.5), keep(val_entier(4))), qel_res_ok);
  EXPECT_EQ(*at<double>(x->data), 8.0);
}

TEST_F(FilesSystemTest, SoundsAndClockSettingsAreRecorded) {
  // The good file starts with a RIFF header; the length is given because the header holds NUL
  // bytes. The bad file starts with RIFX.
  write("ok.wav", std::string("RIFF\x04\0\0\0WAVEfmt ", 16));
  write("bad.wav", "RIFX....WAVE");
  EXPECT_EQ(qel_joue_son(kCtxInterp, str("C:\\ok.wav"), obj_atom(kObjSonSynchrone)), qel_res_ok);
  EXPECT_EQ(qel_joue_son(kCtxInterp, str("C:\\ok.wav"), free_value()), qel_res_ok);
  EXPECT_EQ(qel_joue_son(kCtxInterp, str("C:\\bad.wav"), free_value()), qel_res_echec);
  EXPECT_EQ(qel_joue_son(kCtxInterp, str("C:\\none.wav"), free_value()), qel_res_echec);
  EXPECT_EQ(qel_joue_son(kCtxInterp, real(1), free_value()), qel_res_mauvais_type);
  // Only the two successful plays are recorded: the first with the synchronous atom, the second
  // with a free mode, which is not synchronous.
  ASSERT_EQ(host_sounds_played().size(), 2u);
  EXPECT_TRUE(host_sounds_played()[0].sync);
  EXPECT_FALSE(host_sounds_played()[1].sync);
  EXPECT_EQ(qel_reglage_date_heure(kCtxInterp), qel_res_ok);
  EXPECT_EQ(host_clock_settings_opened(), 1u);
}

TEST_F(FilesSystemTest, MessageBoxOnlyInBatchMode) {
  // The scripted box answer is Cancel. Outside batch mode no box is shown and the call returns ok.
  host_script_message_box({kBoxCancel});
  const size_t avant = host_message_boxes_shown().size();
  EXPECT_EQ(qel_boite_message(kCtxInterp, str("hello")), qel_res_ok);
  EXPECT_EQ(host_message_boxes_shown().size(), avant);
  qel_info_depart()->mode_batch = un;
  // In batch mode the first box gets the scripted Cancel and fails, and the second returns ok.
  // Both are recorded.
  EXPECT_EQ(qel_boite_message(kCtxInterp, str("hello")), qel_res_echec);
  EXPECT_EQ(qel_boite_message(kCtxInterp, str("again")), qel_res_ok);
  ASSERT_EQ(host_message_boxes_shown().size(), avant + 2);
  EXPECT_EQ(host_message_boxes_shown().back().text, "again");
  EXPECT_EQ(qel_boite_message(kCtxInterp, real(1)), qel_res_echec);
}

TEST_F(FilesSystemTest, SystemInformationKeys) {
  Value* out = free_value();
  ASSERT_EQ(qel_info_systeme(kCtxInterp, obj_atom(kObjCleVersion), out), qel_res_ok);
  // The version key gives four elements and the versions atom five, the fourth of them empty text.
  EXPECT_EQ(list_block(*out)->count, 4u);
  out = free_value();
  ASSERT_EQ(qel_info_systeme(kCtxInterp, predef(kPredefVersions), out), qel_res_ok);
  ASSERT_EQ(list_block(*out)->count, 5u);
  EXPECT_EQ(text(element(out, 3)), "");
  out = free_value();
  ASSERT_EQ(qel_info_systeme(kCtxInterp, obj_atom(kObjMemoire), out), qel_res_ok);
  const Value* nombres = element(out, 0);
  ASSERT_EQ(list_block(*nombres)->count, 5u);
  // Byte counts past 2 GiB come as reals.
  const std::string total =
      python("import os\nprint(os.sysconf('SC_PAGE_SIZE')*os.sysconf('SC_PHYS_PAGES'))\n");
  const Value* t = element(nombres, 1);
  // Total physical memory may come as a real, past 2 GiB, or as an integer, and must be within 1%
  // of page size times page count.
  const double vu = t->tag == qel_tag_reel ? *at<double>(t->data) : static_cast<i32>(t->data);
  EXPECT_NEAR(vu, std::stod(total), std::stod(total) * 0.01);
  EXPECT_EQ(text(element(element(out, 1), 1)).empty(), false);
  // These two keys are refused with a type error.
  for (u32 k : {kObjCle270, kObjCle221})
    EXPECT_EQ(qel_info_systeme(kCtxInterp, obj_atom(k), free_value()), qel_res_mauvais_type);
  out = free_value();
  // A volume query for drive "c" gives an empty label and a long serial.
  ASSERT_EQ(qel_info_systeme(kCtxInterp, list({predef(kPredefVolume), str("c")}), out), qel_res_ok);
  EXPECT_EQ(text(element(out, 0)), "");
  EXPECT_EQ(element(out, 1)->tag, qel_tag_long);
  out = free_value();
  ASSERT_EQ(qel_info_systeme(kCtxInterp, obj_atom(kObjCleCouleurs), out), qel_res_ok);
  EXPECT_EQ(out->data, obj_atom(kObjCouleursSysteme)->data);
  Value *c = free_value(), *i = free_value();
  // With no command line given to the engine, both argument lists are empty.
  ASSERT_EQ(qel_arguments_commande(kCtxInterp, c, i), qel_res_ok);
  EXPECT_EQ(list_block(*c)->count, 0u);
  EXPECT_EQ(list_block(*i)->count, 0u);
  EXPECT_EQ(qel_info_systeme(kCtxInterp, real(1), free_value()), qel_res_mauvais_type);
}

}  // namespace
