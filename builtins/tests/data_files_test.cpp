// Numbered data files: header lines of new files (the serial checked
// against the volume query), existing files left alone, the slot table's
// bounds, and reopening a slot without leaking its earlier file.
#include "builtins/data_files.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "builtins/tests/values_fixture.h"
#include "engine/files/volumes.h"
#include "engine/interp/registration.h"

namespace {

class DataFiles : public ValuesTest {
 protected:
  void SetUp() override {
    ValuesTest::SetUp();
    // mkdtemp replaces the six X characters in place in the string's buffer, so after the check
    // dossier_ holds the directory it actually created.
    dossier_ = std::string(testing::TempDir()) + "donneesXXXXXX";
    ASSERT_NE(mkdtemp(dossier_.data()), nullptr);
    // Registering here gives each test a fresh slot table.
    ASSERT_EQ(qel_datafile_register(), qel_res_ok);
    // A null provider removes any start-directory callback left by an earlier test;
    // DefaultSlotAndName installs its own.
    qel_datafile_installe_repertoire(nullptr);
  }
  void TearDown() override {
    ASSERT_EQ(qel_datafile_register(), qel_res_ok);  // closes the slots' files
    // The files can only be removed after the registration above has closed them.
    EXPECT_EQ(std::system(("rm -rf '" + dossier_ + "'").c_str()), 0);
    ValuesTest::TearDown();
  }
  std::string chemin(const char* nom) const { return dossier_ + "/" + nom; }
  std::string lit(const std::string& p) const {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Builds the atom for a message number, the form in which the file type is passed to
  // qel_datafile_ouvre.
  Value* type(i32 message) {
    Value v = kFreeValue;
    EXPECT_EQ(intern_message_atom(&v, message), qel_res_ok);
    return keep(v);
  }
  Value* entier(i32 n) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_entier(kCtxEngine, &v, n), qel_res_ok);
    return keep(v);
  }
  // The header the volume query gives for C:\ today.
  std::string entete(char lettre) {
    Value* serie = free_value();
    Value* etiquette = free_value();
    EXPECT_EQ(msdos_GetVolumeInformation(str("c:\\"), serie, etiquette), qel_res_ok);
    // The serial is printed as a signed 32-bit number, so a serial above 2^31 - 1 appears negative
    // in the ID line.
    return std::string("VE:1\r\nTY:") + lettre +
           "\r\nID:" + std::to_string(static_cast<i32>(serie->data)) + "\r\n";
  }
  std::string dossier_;
};

TEST_F(DataFiles, NewFilesGetTheirHeader) {
  const struct {
    i32 message;
    char lettre;
  } types[] = {{2206, 'C'}, {2207, 'D'}, {2208, 'L'}};
  i32 n = 1;
  for (const auto& t : types) {
    const std::string p = chemin(("f" + std::to_string(n)).c_str());
    ASSERT_EQ(qel_datafile_ouvre(kCtxEngine, entier(n), type(t.message), str(p)), qel_res_ok);
    EXPECT_EQ(lit(p), entete(t.lettre));
    ++n;
  }
  // Any other atom is no type.
  EXPECT_EQ(qel_datafile_ouvre(kCtxEngine, entier(0), atom("donnees_x"), str(chemin("x"))),
            qel_res_mauvais_type);
}

// A free number is slot 0 and a free path the default name in the start
// directory.
TEST_F(DataFiles, DefaultSlotAndName) {
  // A lambda that captures nothing converts to the plain function pointer the installer takes, so
  // the directory has to sit in a static rather than a captured local.
  static std::string repertoire;
  repertoire = dossier_;
  qel_datafile_installe_repertoire([] { return repertoire.c_str(); });
  Value* numero = free_value();
  ASSERT_EQ(qel_datafile_ouvre(kCtxEngine, numero, type(2206), free_value()), qel_res_ok);
  EXPECT_EQ(numero->tag, qel_tag_entier);
  EXPECT_EQ(numero->data, 0u);
  char nom[kMessageBuffer];
  Value zero = kFreeValue;
  qel_unifie_entier(kCtxEngine, &zero, 0);
  // The expected default name is the text of message 1320 with the slot number 0 filled in.
  qel_message_text_with_value(10, 1320, &zero, nom);
  EXPECT_EQ(lit(dossier_ + "/" + nom), entete('C'));
}

TEST_F(DataFiles, ExistingFileIsLeftAndWrittenAtItsEnd) {
  const std::string p = chemin("old");
  // The file already has a header with a different ID, so an unchanged file shows the open wrote
  // no header of its own.
  std::ofstream(p, std::ios::binary) << "VE:1\r\nTY:D\r\nID:7\r\nrow\r\n";
  ASSERT_EQ(qel_datafile_ouvre(kCtxEngine, entier(5), type(2207), str(p)), qel_res_ok);
  ASSERT_EQ(qel_datafile_write(5, "more", 4), qel_res_ok);
  // A zero-length write succeeds and adds nothing.
  EXPECT_EQ(qel_datafile_write(5, "", 0), qel_res_ok);
  EXPECT_EQ(lit(p), "VE:1\r\nTY:D\r\nID:7\r\nrow\r\nmore");
  // Slots 0 to 5 exist, only 5 is open.
  EXPECT_EQ(qel_datafile_write(4, "x", 1), qel_res_echec);
  // Slot 6 is past the table, a different code from slot 4, which lies in the table but is closed.
  EXPECT_EQ(qel_datafile_write(6, "x", 1), qel_res_mauvaise_sorte);
  EXPECT_EQ(qel_datafile_write(-1, "x", 1), qel_res_mauvaise_sorte);
}

TEST_F(DataFiles, ReopeningClosesTheEarlierFile) {
  const u32 avant = host_file_open_count();
  ASSERT_EQ(qel_datafile_ouvre(kCtxEngine, entier(2), type(2208), str(chemin("a"))), qel_res_ok);
  // Opening a slot holds exactly one more host file open.
  EXPECT_EQ(host_file_open_count(), avant + 1);
  ASSERT_EQ(qel_datafile_ouvre(kCtxEngine, entier(2), type(2208), str(chemin("b"))), qel_res_ok);
  // Reopening slot 2 leaves the count unchanged, so file a was closed before b was opened; a keeps
  // only its header.
  EXPECT_EQ(host_file_open_count(), avant + 1);
  ASSERT_EQ(qel_datafile_write(2, "z", 1), qel_res_ok);
  EXPECT_EQ(lit(chemin("b")), entete('L') + "z");
  EXPECT_EQ(lit(chemin("a")), entete('L'));
}

TEST_F(DataFiles, BadArguments) {
  const struct {
    Value* numero;
    Value* chemin;
    qel_res attendu;
  } cas[] = {
      {entier(-1), str(chemin("n")), qel_res_mauvaise_sorte},
      {entier(120), str(chemin("n")), qel_res_memoire},
      {str("1"), str(chemin("n")), qel_res_mauvais_type},
      {entier(1), atom("n"), qel_res_mauvais_type},
      {entier(1), str(std::string(256, 'a')), qel_res_trop_long},
      {entier(119), str(chemin("d/absent/n")), qel_res_echec},
  };
  for (const auto& c : cas)
    EXPECT_EQ(qel_datafile_ouvre(kCtxEngine, c.numero, type(2206), c.chemin), c.attendu);
  // None of the failing opens may leave the file n behind.
  EXPECT_NE(access(chemin("n").c_str(), F_OK), 0);
}

TEST_F(DataFiles, IdentityList) {
  Value* r = free_value();
  ASSERT_EQ(qel_datafile_identite(kCtxEngine, r), qel_res_ok);
  ASSERT_EQ(r->tag, qel_tag_liste);
  ASSERT_EQ(list_block(*r)->count, 1u);
  // The identity list holds one element, the atom of message 2204.
  EXPECT_EQ(cell(list_block(*r)->cells[0])->data, type(2204)->data);
}

}  // namespace
