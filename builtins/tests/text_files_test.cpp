// File objects and field layouts: opening, closing, positioning and copying
// file objects, lines written and read through layouts, and the limits of
// the line buffer.
#include "builtins/text_files.h"

#include "builtins/field_layouts.h"
#include "builtins/tests/text_files_support.h"
#include "builtins/value_format.h"
#include "engine/values/predefined.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

// Predefined cells passed as layout formats, and kRemplir also as a split status.
enum : u32 {
  kCourt = 90,
  kTexte = 84,
  kOem = 85,
  kCompacte = 172,
  kDouble = 183,
  kRemplir = 179,
};

// Each test gets its own FixtureDir, so file names repeat freely across tests.
class TextFilesTest : public ValuesTest {
 protected:
  // The three opening modes, as predefined cells.
  Value* lecture() { return predef(kPredefLecture); }
  Value* ecriture() { return predef(kPredefEcriture); }
  Value* ajout() { return predef(kPredefAjout); }
  Value* n(i32 v) { return keep(val_entier(v)); }
  Value* f(u32 cell) { return predef(cell); }
  // Opens object o on a file of the test's directory, the path passed as a string.
  qel_res ouvre(Value* o, const std::string& name, Value* mode) {
    return qel_fichier_ouvre(kCtxInterp, o, str(dir_.file(name)), mode);
  }
  // Writes one line of values by the layout into a new file; its bytes.
  std::string ecrit(Value* layout, Value* values, Value* end = nullptr,
                    qel_res expected = qel_res_ok) {
    // Always the same object and w.txt, opened for writing and closed, so the file holds one line,
    // or nothing when the line is refused.
    Value* o = atom("sortie_test");
    EXPECT_EQ(ouvre(o, "w.txt", ecriture()), qel_res_ok);
    // A free end gives the default line end, CR LF in the cases below.
    EXPECT_EQ(qel_fichier_ecrit_ligne(kCtxInterp, o, layout, values, end ? end : free_value()),
              expected);
    EXPECT_EQ(qel_fichier_ferme(kCtxInterp, o), qel_res_ok);
    return FixtureDir::read(dir_.file("w.txt"));
  }
  // Splits a text by the layout with the split status; the values and the
  // status.
  std::string decoupe(const std::string& text, Value* layout, Value* status) {
    // The text, NUL included, goes straight into the shared read buffer that qel_decoupe_ligne
    // splits.
    char* buf = qel_tampon_lecture();
    memcpy(buf, text.c_str(), text.size() + 1);
    Value* v = free_value();
    EXPECT_EQ(qel_decoupe_ligne(kCtxInterp, layout, v, status), qel_res_ok) << text;
    return montre(v) + " " + montre(status);
  }
  // The two statuses split results are compared against, read from object atoms.
  std::string data() { return montre(obj_atom(163)); }
  std::string end() { return montre(obj_atom(164)); }
  FixtureDir dir_;
};

TEST_F(TextFilesTest, OpenCloseAndModes) {
  Value* o = atom("fichier_a");
  FixtureDir::write(dir_.file("a.txt"), "abc");
  // Opening a missing file fails, yet the atom is already an instance whose mode slot holds the
  // mode asked for.
  EXPECT_EQ(ouvre(o, "missing.txt", lecture()), qel_res_echec);
  EXPECT_EQ(qel_est_instance(kCtxInterp, o), qel_res_ok);
  Value* mode = free_value();
  EXPECT_EQ(qel_lit_slot(kCtxEngine, o, qel_atome_fichiers(kFichSlotMode), mode), qel_res_ok);
  EXPECT_EQ(montre(mode), montre(lecture()));
  ASSERT_EQ(ouvre(o, "a.txt", lecture()), qel_res_ok);
  msdos_handle h = 0;
  u32 m = 0;
  ASSERT_EQ(qel_fichier_ouvert(o, &h, &m), qel_res_ok);
  // A second open on the same object fails and leaves the first handle, its mode and the file
  // unchanged.
  EXPECT_EQ(ouvre(o, "a.txt", ecriture()), qel_res_echec) << "open already";
  msdos_handle h2 = 0;
  ASSERT_EQ(qel_fichier_ouvert(o, &h2, &m), qel_res_ok);
  EXPECT_EQ(h, h2);
  EXPECT_EQ(m, lecture()->data);
  EXPECT_EQ(FixtureDir::read(dir_.file("a.txt")), "abc");
  // Closing twice succeeds both times.
  EXPECT_EQ(qel_fichier_ferme(kCtxInterp, o), qel_res_ok);
  EXPECT_EQ(qel_fichier_ferme(kCtxInterp, o), qel_res_ok);
  // Another mode atom fails but stays in the mode slot.
  EXPECT_EQ(ouvre(o, "a.txt", atom("autre")), qel_res_echec);
  // The first read only checks that the slot can be read; the second shows the atom stored in it.
  EXPECT_EQ(qel_lit_slot(kCtxEngine, o, qel_atome_fichiers(kFichSlotMode), free_value()),
            qel_res_ok);
  Value* other = free_value();
  qel_lit_slot(kCtxEngine, o, qel_atome_fichiers(kFichSlotMode), other);
  EXPECT_EQ(montre(other), "A:autre");
  // A file name given as an atom rather than a string is a type error.
  EXPECT_EQ(qel_fichier_ouvre(kCtxInterp, o, atom("a.txt"), lecture()), qel_res_mauvais_type);
}

TEST_F(TextFilesTest, SeekTellAndCopies) {
  FixtureDir::write(dir_.file("src.txt"), "0123456789");
  FixtureDir::write(dir_.file("dst.txt"), "abcdefghijklmnop");
  Value* o = atom("fichier_b");
  ASSERT_EQ(ouvre(o, "src.txt", lecture()), qel_res_ok);
  Value three = val_entier(3);
  // From offset 3, four bytes go into dst.txt and replace its first four, the rest of dst.txt
  // staying as it was; the position moves on to 7.
  EXPECT_EQ(qel_fichier_deplace(kCtxInterp, o, &three), qel_res_ok);
  Value four = val_entier(4);
  EXPECT_EQ(qel_fichier_ajoute_fichier(kCtxInterp, o, &four, str(dir_.file("dst.txt"))),
            qel_res_ok);
  EXPECT_EQ(FixtureDir::read(dir_.file("dst.txt")), "3456efghijklmnop");
  Value* pos = free_value();
  EXPECT_EQ(qel_fichier_position(kCtxInterp, o, pos), qel_res_ok);
  EXPECT_EQ(montre(pos), "L:7");
  // From 7 only 3 bytes remain, so 4 fail.
  EXPECT_EQ(qel_fichier_ajoute_fichier(kCtxInterp, o, &four, str(dir_.file("x.txt"))),
            qel_res_echec)
      << "past the end";
  Value ten = val_entier(10), one = val_entier(1), minus = val_entier(-1);
  // At offset 10 nothing remains, so even 1 byte fails, and a negative count is a type error.
  EXPECT_EQ(qel_fichier_deplace(kCtxInterp, o, &ten), qel_res_ok);
  EXPECT_EQ(qel_fichier_ajoute_fichier(kCtxInterp, o, &one, str(dir_.file("x.txt"))), qel_res_echec)
      << "at the end";
  EXPECT_EQ(qel_fichier_ajoute_fichier(kCtxInterp, o, &minus, str(dir_.file("x.txt"))),
            qel_res_mauvais_type);
  // Copying a file's whole content into the object fails while it is open for reading.
  EXPECT_EQ(qel_fichier_copie_contenu(kCtxInterp, o, str(dir_.file("dst.txt"))), qel_res_echec)
      << "open for reading";
  qel_fichier_ferme(kCtxInterp, o);
  EXPECT_EQ(qel_fichier_position(kCtxInterp, o, free_value()), qel_res_echec) << "closed";
  // Open for appending, the whole of src.txt goes onto the end of dst.txt, while taking bytes from
  // the object now fails.
  ASSERT_EQ(ouvre(o, "dst.txt", ajout()), qel_res_ok);
  EXPECT_EQ(qel_fichier_copie_contenu(kCtxInterp, o, str(dir_.file("src.txt"))), qel_res_ok);
  EXPECT_EQ(qel_fichier_ajoute_fichier(kCtxInterp, o, &one, str(dir_.file("x.txt"))), qel_res_echec)
      << "not open for reading";
  qel_fichier_ferme(kCtxInterp, o);
  EXPECT_EQ(FixtureDir::read(dir_.file("dst.txt")), "3456efghijklmnop0123456789");
}

// The handle slot is rule-visible: a number the module did not open for that
// object (forged, closed, another object's, or a file of the engine's own
// that shares the host's file table) is refused with 10 by every file-object
// built-in, and nothing is done to the file it names.
TEST_F(TextFilesTest, AHandleTheModuleDidNotOpenForTheObjectIsRefused) {
  // fichier_f is opened then closed, so its old number is one the module no longer holds for it.
  Value* o = atom("fichier_c");
  Value* voisin = atom("fichier_v");
  Value* ferme = atom("fichier_f");
  FixtureDir::write(dir_.file("c.txt"), "ligne\r\n");
  ASSERT_EQ(ouvre(o, "c.txt", lecture()), qel_res_ok);
  ASSERT_EQ(ouvre(voisin, "c.txt", lecture()), qel_res_ok);
  ASSERT_EQ(ouvre(ferme, "c.txt", lecture()), qel_res_ok);
  msdos_handle vrai = 0, du_voisin = 0, clos = 0;
  u32 mode = 0;
  ASSERT_EQ(qel_fichier_ouvert(o, &vrai, &mode), qel_res_ok);
  ASSERT_EQ(qel_fichier_ouvert(voisin, &du_voisin, &mode), qel_res_ok);
  ASSERT_EQ(qel_fichier_ouvert(ferme, &clos, &mode), qel_res_ok);
  ASSERT_EQ(qel_fichier_ferme(kCtxInterp, ferme), qel_res_ok);
  // A file of the engine's own, opened outside the module, moved off 0.
  msdos_handle moteur = 0;
  // Opened directly with msdos_OpenFile, this handle is unknown to the module; the seek to 3 lets
  // the end of the test see whether a refused call moved it.
  ASSERT_EQ(msdos_OpenFile(dir_.file("c.txt").c_str(), &moteur, 0, kOpenRead, kShareAll, nullptr),
            qel_res_ok);
  ASSERT_EQ(msdos_SeekFile(moteur, 3), qel_res_ok);

  const Value* slot = qel_atome_fichiers(kFichSlotPoignee);
  Value* un = n(1);
  // Each number is written into o's handle slot in turn, and position, seek, read and close on o
  // all answer mauvais_type for each one.
  for (u32 forge :
       {0u, 65536u, static_cast<u32>(-4096), 0x7FFFFFFFu, 0x7777u, du_voisin, clos, moteur}) {
    Value v = val_long(static_cast<i32>(forge));
    ASSERT_EQ(qel_ecrit_slot_simple(o, slot, &v), qel_res_ok);
    EXPECT_EQ(qel_fichier_position(kCtxInterp, o, free_value()), qel_res_mauvais_type) << forge;
    EXPECT_EQ(qel_fichier_deplace(kCtxInterp, o, un), qel_res_mauvais_type) << forge;
    EXPECT_EQ(qel_fichier_lit_ligne(kCtxInterp, o, free_value(), free_value(), free_value(),
                                    free_value(), free_value()),
              qel_res_mauvais_type)
        << forge;
    EXPECT_EQ(qel_fichier_ferme(kCtxInterp, o), qel_res_mauvais_type) << forge;
  }
  // The engine's file is still open at offset 3, so no refused call seeked or closed it.
  u32 pos = 0;
  EXPECT_EQ(msdos_TellFile(moteur, &pos), qel_res_ok) << "the engine's file is still open";
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(msdos_CloseFile(moteur), qel_res_ok);
  Value* p = free_value();
  // The neighbour's file, whose number was among those tried, still answers.
  EXPECT_EQ(qel_fichier_position(kCtxInterp, voisin, p), qel_res_ok) << "the neighbour's file";
  // Put back, the object's own number works and closes.
  Value v = val_long(static_cast<i32>(vrai));
  ASSERT_EQ(qel_ecrit_slot_simple(o, slot, &v), qel_res_ok);
  // Seek to 1 then tell gives L:1, so the restored number is live again.
  EXPECT_EQ(qel_fichier_deplace(kCtxInterp, o, un), qel_res_ok);
  EXPECT_EQ(qel_fichier_position(kCtxInterp, o, p = free_value()), qel_res_ok);
  EXPECT_EQ(montre(p), "L:1");
  EXPECT_EQ(qel_fichier_ferme(kCtxInterp, o), qel_res_ok);
  EXPECT_EQ(qel_fichier_ferme(kCtxInterp, voisin), qel_res_ok);
  // Once closed, position fails rather than giving a type error.
  EXPECT_EQ(qel_fichier_position(kCtxInterp, o, free_value()), qel_res_echec) << "closed";
}

TEST_F(TextFilesTest, DefaultFilesAndSeparator) {
  FixtureDir::write(dir_.file("d.txt"), "first\r\n");
  // The default append file adds a line after the existing one, ending it with CR LF.
  ASSERT_EQ(qel_fichier_ouvre_defaut(kCtxInterp, str(dir_.file("d.txt")), ajout()), qel_res_ok);
  ASSERT_EQ(
      qel_ecrit_ligne_defaut(kCtxInterp, list({f(kTexte)}), list({str("second")}), free_value()),
      qel_res_ok);
  // A default file is closed by naming its mode.
  EXPECT_EQ(qel_fichier_ferme_defaut(kCtxInterp, ajout()), qel_res_ok);
  EXPECT_EQ(FixtureDir::read(dir_.file("d.txt")), "first\r\nsecond\r\n");
  ASSERT_EQ(qel_fichier_ouvre_defaut(kCtxInterp, str(dir_.file("d.txt")), lecture()), qel_res_ok);
  Value* v = free_value();
  Value* st = free_value();
  // The default read file gives its first line split by the layout.
  ASSERT_EQ(qel_lit_ligne_defaut(kCtxInterp, list({f(kTexte)}), v, st, free_value()), qel_res_ok);
  EXPECT_EQ(montre(v), "[S:" + hex_of("first") + "]");
  EXPECT_EQ(qel_fichier_ferme_defaut(kCtxInterp, lecture()), qel_res_ok);
  // An unknown mode atom fails.
  EXPECT_EQ(qel_fichier_ouvre_defaut(kCtxInterp, str(dir_.file("d.txt")), atom("x")),
            qel_res_echec);
  Value* sep = free_value();
  // The separator starts as 32; L70000 is hors_limite and a real a type error.
  EXPECT_EQ(qel_fichier_separateur(kCtxInterp, sep), qel_res_ok);
  EXPECT_EQ(montre(sep), "I:32");
  Value big = val_long(70000);
  EXPECT_EQ(qel_fichier_separateur(kCtxInterp, &big), qel_res_hors_limite);
  EXPECT_EQ(qel_fichier_separateur(kCtxInterp, real(9.0)), qel_res_mauvais_type);
  Value tab = val_entier('\t');
  EXPECT_EQ(qel_fichier_separateur(kCtxInterp, &tab), qel_res_ok);
  // With tab as separator, a space no longer splits: "a b" becomes one atom.
  EXPECT_EQ(decoupe("a b\tc", list({f(kFmtAtome), f(kFmtAtome)}), free_value()),
            "[A:a b,A:c] " + data());
}

TEST_F(TextFilesTest, LayoutsSplitLines) {
  // A field is a bare format cell, or a list of format, start and end column: here the string
  // takes columns 5 to 20.
  Value* oem = list({f(kOem), n(5), n(20)});
  // Each row gives a line, its layout, whether the status starts as kRemplir, and the values and
  // status expected. A field the line does not reach is left U with the end status, but from
  // kRemplir a short becomes 0 and the status stays kRemplir. A nested list of formats takes the
  // first that fits, "abc" as text and "12" as short, and an empty line falls back to the string
  // in the list. A leading count repeats a format.
  const struct {
    std::string line;
    Value* layout;
    bool fill;
    std::string expected;
  } cases[] = {
      {"00042Paris", list({list({f(kCourt), n(0), n(5)}), oem}), false,
       "[I:42,S:" + hex_of("Paris") + "] " + data()},
      {"1   2", list({f(kCourt), f(kCourt), f(kCourt)}), false, "[I:1,I:2,U] " + end()},
      {"1   2", list({f(kCourt), f(kCourt), f(kCourt)}), true,
       "[I:1,I:2,I:0] A:" + std::string(atom_name(predef(kRemplir)->data))},
      {"&ABC&", list({f(kCompacte), f(kCompacte)}), false, "[S:" + hex_of("ABC") + ",U] " + end()},
      {"@AB&12", list({f(kCompacte)}), false, "[S:" + hex_of("AB") + "] " + data()},
      {"&AB", list({f(kCompacte)}), false, "[S:" + hex_of("AB") + "] " + data()},
      {"'it''s' x", list({f(kFmtAtome), f(kTexte)}), false,
       "[A:it's,S:" + hex_of("x") + "] " + data()},
      {"abc", list({list({list({f(kCourt), f(kTexte)})})}), false,
       "[S:" + hex_of("abc") + "] " + data()},
      {"12", list({list({list({f(kCourt), f(kTexte)})})}), false, "[I:12] " + data()},
      {"", list({list({list({f(kCourt), str("none")})})}), false,
       "[S:" + hex_of("none") + "] " + data()},
      {"1 2 3 4", list({list({n(3), f(kCourt)}), f(kCourt)}), false,
       "[[I:1,I:2,I:3],I:4] " + data()},
      {"x", free_value(), false, "U " + data()},
  };
  for (const auto& c : cases) {
    // kRemplir is passed as the status itself; the other rows start it free.
    Value* status = c.fill ? predef(kRemplir) : free_value();
    EXPECT_EQ(decoupe(c.line, c.layout, status), c.expected) << c.line;
  }
  char* buf = qel_tampon_lecture();
  // A compacted field must open with one of its marks, so plain ABC fails.
  strcpy(buf, "ABC");
  EXPECT_EQ(qel_decoupe_ligne(kCtxInterp, list({f(kCompacte)}), free_value(), free_value()),
            qel_res_echec);
}

TEST_F(TextFilesTest, LayoutsBuildLines) {
  // A width pads the text with spaces, and a text longer than the width is written as that many
  // asterisks: 12 characters in a width of 10.
  EXPECT_EQ(ecrit(list({list({f(kTexte), n(10)})}), list({str("abc")})), "abc       \r\n");
  EXPECT_EQ(ecrit(list({list({f(kTexte), n(10)})}), list({str("abcdefghijkl")})), "**********\r\n");
  // Start and end columns place the text at column 5 and pad it to column 8.
  EXPECT_EQ(ecrit(list({list({f(kTexte), n(5), n(8)})}), list({str("x")})), "     x  \r\n");
  // An empty string in a width of 3 writes nothing, so the line is only y.
  EXPECT_EQ(ecrit(list({list({f(kTexte), n(3)}), f(kTexte)}), list({str(""), str("y")})), "y\r\n");
  // The leading 2 repeats a short of width 3: 1 and 22 are each padded to 3, and cell 146 as the
  // end gives LF alone.
  EXPECT_EQ(ecrit(list({list({n(2), f(kCourt), n(3)})}), list({list({n(1), n(22)})}), predef(146)),
            "1  22 \n");
  // The text at columns 0 to 2 is written over the b put there first, and the string | ends the
  // line without CR LF.
  EXPECT_EQ(ecrit(list({f(kFmtAtome), list({f(kTexte), n(0), n(2)})}), list({atom("b"), str("a")}),
                  str("|")),
            "a |");
  // kDouble writes the double's 8 raw bytes, and the empty end adds nothing, so the file is
  // exactly the value.
  Value* d = real(1.5);
  const std::string bytes = ecrit(list({f(kDouble)}), list({d}), str(""));
  ASSERT_EQ(bytes.size(), 8u);
  double back = 0;
  memcpy(&back, bytes.data(), 8);
  EXPECT_EQ(back, 1.5);
  // Reading the 8-byte record back.
  Value* o = atom("entree_test");
  ASSERT_EQ(ouvre(o, "w.txt", lecture()), qel_res_ok);
  Value* v = free_value();
  Value* st = free_value();
  // The last argument is a record size: 8 bytes are read back as R:1.5.
  ASSERT_EQ(qel_fichier_lit_ligne(kCtxInterp, o, list({f(kDouble)}), v, st, free_value(), n(8)),
            qel_res_ok);
  EXPECT_EQ(montre(v), "[R:1.5]");
  EXPECT_EQ(montre(st), data());
  // A record of 0 bytes at the end of the file gives the end status.
  ASSERT_EQ(qel_fichier_lit_ligne(kCtxInterp, o, list({f(kDouble)}), free_value(),
                                  st = free_value(), free_value(), n(0)),
            qel_res_ok);
  EXPECT_EQ(montre(st), end()) << "a 0-byte record at the end of the file";
}

// Each row must be refused with no byte written: a width or a text too long for the buffer, an end
// of 56 characters or a real end, start equal to end, a negative width, more fields than values, a
// short format given a string, and a bare number as a field.
TEST_F(TextFilesTest, LimitsFailAndWriteNothing) {
  const struct {
    Value* layout;
    Value* values;
    Value* end;
    qel_res result;
  } cases[] = {
      {list({list({f(kTexte), n(2799)})}), list({str("x")}), nullptr, qel_res_echec},
      {list({f(kTexte)}), list({str(std::string(2798, 'x'))}), nullptr, qel_res_echec},
      {list({f(kTexte)}), list({str("x")}), str(std::string(56, '-')), qel_res_echec},
      {list({f(kTexte)}), list({str("x")}), real(1.0), qel_res_echec},
      {list({list({f(kTexte), n(5), n(5)})}), list({str("x")}), nullptr, qel_res_echec},
      {list({list({f(kTexte), n(-1)})}), list({str("x")}), nullptr, qel_res_echec},
      {list({f(kTexte), f(kTexte)}), list({str("x")}), nullptr, qel_res_echec},
      {list({f(kCourt)}), list({str("x")}), nullptr, qel_res_mauvais_type},
      {list({n(3)}), list({str("x")}), nullptr, qel_res_echec},
  };
  for (const auto& c : cases) EXPECT_EQ(ecrit(c.layout, c.values, c.end, c.result), "");
  // The longest line that fits: 2797 bytes, CR LF and the NUL.
  EXPECT_EQ(ecrit(list({f(kTexte)}), list({str(std::string(2797, 'x'))})).size(), 2799u);
  // Reading: a binary field past the buffer, a negative record size, a
  // record of the buffer's size, and a text too long to split.
  char* buf = qel_tampon_lecture();
  // Emptying the buffer keeps text left over from earlier splits out of these checks.
  buf[0] = '\0';
  EXPECT_EQ(qel_decoupe_ligne(kCtxInterp, list({list({f(kDouble), n(2795), n(2799)})}),
                              free_value(), free_value()),
            qel_res_echec);
  EXPECT_EQ(qel_decoupe_ligne(kCtxInterp, list({str("x")}), free_value(), free_value()),
            qel_res_echec);
  // 2800 bytes cannot be placed in the read buffer, so the split fails.
  EXPECT_EQ(qel_decoupe_chaine_separateur(kCtxInterp, str(std::string(2800, 'x')),
                                          list({f(kTexte)}), free_value()),
            qel_res_echec);
  Value* o = atom("entree_limites");
  FixtureDir::write(dir_.file("r.txt"), "abc");
  ASSERT_EQ(ouvre(o, "r.txt", lecture()), qel_res_ok);
  // Record size -1 only fails, while 2800 gives qel_res_memoire.
  EXPECT_EQ(qel_fichier_lit_ligne(kCtxInterp, o, free_value(), free_value(), free_value(),
                                  free_value(), n(-1)),
            qel_res_echec);
  EXPECT_EQ(qel_fichier_lit_ligne(kCtxInterp, o, free_value(), free_value(), free_value(),
                                  free_value(), n(2800)),
            qel_res_memoire);
}

TEST_F(TextFilesTest, LongLinesAndTheEndOfTheFile) {
  // A 3000-byte line is longer than the buffer: the read succeeds, the status is its length with
  // CR LF, 3002, and the values stay free; the next read gets the following line.
  FixtureDir::write(dir_.file("long.txt"), std::string(3000, 'L') + "\r\nnext\r\n");
  Value* o = atom("entree_longue");
  ASSERT_EQ(ouvre(o, "long.txt", lecture()), qel_res_ok);
  Value* v = free_value();
  Value* st = free_value();
  ASSERT_EQ(qel_lit_ligne_objet(kCtxInterp, o, list({f(kTexte)}), v, st, free_value()), qel_res_ok);
  EXPECT_EQ(montre(st), "L:3002");
  EXPECT_TRUE(est_libre(*v));
  ASSERT_EQ(
      qel_lit_ligne_objet(kCtxInterp, o, list({f(kTexte)}), v, st = free_value(), free_value()),
      qel_res_ok);
  EXPECT_EQ(montre(v), "[S:" + hex_of("next") + "]");
  // Past the last line the status is the end one.
  ASSERT_EQ(qel_lit_ligne_objet(kCtxInterp, o, list({f(kTexte)}), free_value(), st = free_value(),
                                free_value()),
            qel_res_ok);
  EXPECT_EQ(montre(st), end());
  // An overlong line given to a file object open for appending.
  Value* sink = atom("puits");
  ASSERT_EQ(ouvre(sink, "sink.txt", ecriture()), qel_res_ok);
  // Rewound to 0, the long line is read again with the sink object as last argument and lands
  // whole, with CR LF, in sink.txt.
  ASSERT_EQ(qel_fichier_deplace(kCtxInterp, o, n(0)), qel_res_ok);
  ASSERT_EQ(qel_fichier_lit_ligne(kCtxInterp, o, free_value(), free_value(), free_value(),
                                  free_value(), sink),
            qel_res_ok);
  qel_fichier_ferme(kCtxInterp, sink);
  EXPECT_EQ(FixtureDir::read(dir_.file("sink.txt")), std::string(3000, 'L') + "\r\n");
  Value* w = atom("ecrit_seul");
  ASSERT_EQ(ouvre(w, "w2.txt", ecriture()), qel_res_ok);
  // An object open only for writing cannot be read, so the read fails.
  EXPECT_EQ(
      qel_lit_ligne_objet(kCtxInterp, w, free_value(), free_value(), free_value(), free_value()),
      qel_res_echec);
}

}  // namespace
