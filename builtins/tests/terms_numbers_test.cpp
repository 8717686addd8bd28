// Term and type built-ins, parity, list extremes, unique names, bit masks,
// counters and the clock built-ins, called as the interpreter calls them.
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "builtins/clock_counters.h"
#include "builtins/parity_masks.h"
#include "builtins/terms.h"
#include "builtins/tests/term_notation.h"
#include "builtins/tests/values_fixture.h"
#include "engine/interp/interrupt.h"
#include "engine/text/decimal.h"
#include "engine/values/predefined.h"
#include "host/clock.h"
#include "kbase/object_atoms.h"
#include "kbase/seams.h"
#include "system/processes.h"

namespace {

// All calls pass the interpreter's context, so each result is the one a rule would see from the
// built-in.
constexpr qel_mot_contexte kCtx = kCtxInterp;

using term_notation::Reader;
using term_notation::show;

// Fixture on ValuesTest whose helpers route everything they build through keep, so each Value
// lives until the test ends and can be filled by the built-in it is passed to.
class TermsNumbers : public ValuesTest {
 protected:
  // A Value of the notation, owned by the test.
  Value* v(const char* text) { return keep(Reader{text}.read()); }
  // Hands the contents of predefined cell k through keep, for arguments where a built-in must
  // receive that cell's value rather than a free one.
  Value* predefini(u32 k) { return keep(*predef(k)); }
  // A list of n copies of the code c.
  Value* codes(u32 n, i32 c) {
    // Used to reach the length limits exactly: codes(kNomAtomeMax, 'x') is the longest atom name
    // accepted, and codes(1022, 'z') the longest string.
    std::vector<Value*> xs;
    for (u32 i = 0; i < n; ++i) xs.push_back(keep(val_entier(c)));
    return list(xs);
  }
};

// ---- Atoms, strings and codes ----

TEST_F(TermsNumbers, AtomCodesBothWays) {
  // Atom to codes: a plain atom reports kind 0 and one integer code per character.
  Value *kind = free_value(), *cs = free_value();
  ASSERT_EQ(qel_atome_codes(kCtx, v("abc"), kind, cs), qel_res_ok);
  EXPECT_EQ(show(*kind), "0");
  EXPECT_EQ(show(*cs), "[97, 98, 99]");

  // Codes to atom with the kind left free: the result is the very atom abc, with the same data,
  // and the kind is filled with 0.
  Value *a = free_value(), *k0 = free_value();
  ASSERT_EQ(qel_atome_codes(kCtx, a, k0, v("[97, 98, 99]")), qel_res_ok);
  EXPECT_EQ(a->data, v("abc")->data);
  EXPECT_EQ(show(*k0), "0");

  // Given kind 3, the same codes build a distinct atom, printed @3:abc, whose data differs from
  // the plain abc.
  Value* a3 = free_value();
  ASSERT_EQ(qel_atome_codes(kCtx, a3, v("3"), v("[97, 98, 99]")), qel_res_ok);
  EXPECT_EQ(show(*a3), "@3:abc");
  EXPECT_NE(a3->data, v("abc")->data);
  Value* k3 = free_value();
  // qel_genre_atome reads the kind back, fails when a different kind is given, and answers a
  // string with mauvais_type rather than a plain failure.
  EXPECT_EQ(qel_genre_atome(kCtx, a3, k3), qel_res_ok);
  EXPECT_EQ(show(*k3), "3");
  EXPECT_EQ(qel_genre_atome(kCtx, a3, v("4")), qel_res_echec);
  EXPECT_EQ(qel_genre_atome(kCtx, v("\"abc\""), free_value()), qel_res_mauvais_type);
}

// Each row is atom, kind, codes and the expected result, with _ leaving an argument free. Codes
// over 255, reals and 0 only fail, while a kind of 255 or of -1 is mauvaise_sorte and a non-number
// kind, a non-list or a string atom is a type error.
TEST_F(TermsNumbers, AtomCodesRefusals) {
  struct Case {
    const char* atome;
    const char* genre;
    const char* codes;
    qel_res attendu;
  } cases[] = {
      {"abc", "5", "[97, 98, 99]", qel_res_echec},  // the kind differs
      {"abc", "_", "[97, 98]", qel_res_echec},      // one code short
      {"_", "_", "[97, 300]", qel_res_echec},
      {"_", "_", "[97, 98.0]", qel_res_echec},   // a real is no code here
      {"_", "_", "[97, 0, 98]", qel_res_echec},  // 0 would cut the name
      {"_", "255", "[97]", qel_res_mauvaise_sorte},
      {"_", "-1", "[97]", qel_res_mauvaise_sorte},
      {"_", "a", "[97]", qel_res_mauvais_type},
      {"_", "_", "f(1)", qel_res_mauvais_type},
      {"\"abc\"", "_", "[97]", qel_res_mauvais_type},
      {"\"abc\"", "_", "_", qel_res_echec},
  };
  // The three inputs are streamed on a mismatch so the failing row can be found.
  for (const Case& c : cases)
    EXPECT_EQ(qel_atome_codes(kCtx, v(c.atome), v(c.genre), v(c.codes)), c.attendu)
        << c.atome << " " << c.genre << " " << c.codes;
  Value* a = free_value();
  // The name limit is inclusive: kNomAtomeMax codes give an atom, and one more gives trop_long
  // instead of a plain failure.
  EXPECT_EQ(qel_atome_codes(kCtx, a, free_value(), codes(kNomAtomeMax, 'x')), qel_res_ok);
  EXPECT_EQ(qel_atome_codes(kCtx, free_value(), free_value(), codes(kNomAtomeMax + 1, 'x')),
            qel_res_trop_long);
}

// Same mapping as qel_atome_codes but with the name as a string: abc gives kind 0 and the string
// "abc".
TEST_F(TermsNumbers, AtomKindAndName) {
  Value *kind = free_value(), *name = free_value();
  ASSERT_EQ(qel_atome_genre_nom(kCtx, v("abc"), kind, name), qel_res_ok);
  EXPECT_EQ(show(*kind), "0");
  EXPECT_EQ(show(*name), "\"abc\"");
  Value* a = free_value();
  // Building from kind 7 and "xy" gives @7:xy; kind 300 is mauvaise_sorte, and a name of 255
  // characters is already trop_long.
  ASSERT_EQ(qel_atome_genre_nom(kCtx, a, v("7"), v("\"xy\"")), qel_res_ok);
  EXPECT_EQ(show(*a), "@7:xy");
  EXPECT_EQ(qel_atome_genre_nom(kCtx, free_value(), v("300"), v("\"xy\"")), qel_res_mauvaise_sorte);
  EXPECT_EQ(qel_atome_genre_nom(kCtx, free_value(), free_value(), str(std::string(255, 'n'))),
            qel_res_trop_long);
  // A number in the atom place and an atom in the name place are both type errors.
  EXPECT_EQ(qel_atome_genre_nom(kCtx, v("12"), free_value(), free_value()), qel_res_mauvais_type);
  EXPECT_EQ(qel_atome_genre_nom(kCtx, free_value(), free_value(), v("abc")), qel_res_mauvais_type);
}

TEST_F(TermsNumbers, StringCodes) {
  Value* cs = free_value();
  // String to codes lists one integer per byte.
  ASSERT_EQ(qel_texte_codes(kCtx, v("\"ab\""), cs), qel_res_ok);
  EXPECT_EQ(show(*cs), "[97, 98]");
  Value* s = free_value();
  // The reverse accepts any number whose value is a code, so the real 97.0 and the long L98 give
  // "ab".
  ASSERT_EQ(qel_texte_codes(kCtx, s, v("[97.0, L98]")), qel_res_ok);
  EXPECT_EQ(show(*s), "\"ab\"");
  // 300 and the code 0 only fail, whereas L70000 gives hors_limite, a separate result for a value
  // that large.
  EXPECT_EQ(qel_texte_codes(kCtx, free_value(), v("[97, 300]")), qel_res_echec);
  EXPECT_EQ(qel_texte_codes(kCtx, free_value(), v("[97, 0]")), qel_res_echec);
  EXPECT_EQ(qel_texte_codes(kCtx, free_value(), v("[97, L70000]")), qel_res_hors_limite);
  EXPECT_EQ(qel_texte_codes(kCtx, free_value(), v("[a]")), qel_res_mauvais_type);
  EXPECT_EQ(qel_texte_codes(kCtx, v("abc"), free_value()), qel_res_mauvais_type);
  // The string limit: 1023 codes fail and 1022 succeed, the string holding the bytes unchanged.
  EXPECT_EQ(qel_texte_codes(kCtx, free_value(), codes(1023, 'z')), qel_res_echec);
  Value* long_ = free_value();
  ASSERT_EQ(qel_texte_codes(kCtx, long_, codes(1022, 'z')), qel_res_ok);
  EXPECT_EQ(text(long_), std::string(1022, 'z'));
}

// ---- Numbers, types and terms ----

TEST_F(TermsNumbers, NumbersAsText) {
  Value* n = free_value();
  // With the number free, the text is parsed: "12" gives the integer 12 and "1.5" the real R1.5.
  ASSERT_EQ(qel_nombre_texte(kCtx, n, v("\"12\"")), qel_res_ok);
  EXPECT_EQ(show(*n), "12");
  Value* r = free_value();
  ASSERT_EQ(qel_nombre_texte(kCtx, r, v("\"1.5\"")), qel_res_ok);
  EXPECT_EQ(show(*r), "R1.5");
  Value* t = free_value();
  // With the number bound, its text is written instead, sign included.
  ASSERT_EQ(qel_nombre_texte(kCtx, v("-12"), t), qel_res_ok);
  EXPECT_EQ(text(t), "-12");
  // An atom in the number place, or a number where the text is expected while the number is free,
  // is a type error.
  EXPECT_EQ(qel_nombre_texte(kCtx, v("abc"), free_value()), qel_res_mauvais_type);
  EXPECT_EQ(qel_nombre_texte(kCtx, free_value(), v("12")), qel_res_mauvais_type);

  Value* reel = free_value();
  // qel_valeur_texte goes both ways between integer and real: 5 gives the real R5, and the real
  // 3.0 gives back the integer 3; with both free there is nothing to convert and it is a type
  // error.
  ASSERT_EQ(qel_valeur_texte(kCtx, v("5"), reel), qel_res_ok);
  EXPECT_EQ(show(*reel), "R5");
  Value* entier = free_value();
  ASSERT_EQ(qel_valeur_texte(kCtx, entier, v("3.0")), qel_res_ok);
  EXPECT_EQ(show(*entier), "3");
  EXPECT_EQ(qel_valeur_texte(kCtx, free_value(), free_value()), qel_res_mauvais_type);
}

// Each value type maps to one predefined cell, and the cells are compared by data, not by their
// printed names.
TEST_F(TermsNumbers, TypeAtoms) {
  struct Case {
    const char* valeur;
    u32 cellule;
  } cases[] = {{"_", 77}, {"1", 79},    {"1.5", 80},  {"\"s\"", 84}, {"[1]", 82},
               {"a", 78}, {"f(1)", 83}, {"D1.5", 88}, {"L70000", 89}};
  for (const Case& c : cases) {
    Value* type = free_value();
    ASSERT_EQ(qel_type_valeur(kCtx, v(c.valeur), type), qel_res_ok) << c.valeur;
    EXPECT_EQ(type->data, predef(c.cellule)->data) << c.valeur;
  }
  // obj_atom(303) is accepted as the type of both a long and a decimal but not of a string, and an
  // integer does not match the cell given above for 1.5.
  Value* nombre = keep(*obj_atom(303));
  EXPECT_EQ(qel_type_valeur(kCtx, v("L70000"), nombre), qel_res_ok);
  EXPECT_EQ(qel_type_valeur(kCtx, v("D1.5"), nombre), qel_res_ok);
  EXPECT_EQ(qel_type_valeur(kCtx, v("\"1\""), nombre), qel_res_echec);
  EXPECT_EQ(qel_type_valeur(kCtx, v("1"), predefini(80)), qel_res_echec);
  // A large list of 3 elements from qel_unifie_grande_liste has no type here: mauvaise_sorte
  // whether the type is free or bound.
  Value* grande = free_value();
  ASSERT_EQ(qel_unifie_grande_liste(kCtx, grande, 3), qel_res_ok);
  EXPECT_EQ(qel_type_valeur(kCtx, grande, free_value()), qel_res_mauvaise_sorte);
  EXPECT_EQ(qel_type_valeur(kCtx, grande, nombre), qel_res_mauvaise_sorte);
}

TEST_F(TermsNumbers, CompoundTerms) {
  Value *f = free_value(), *args = free_value();
  // Decomposing f(a, b) yields the functor atom and the argument list.
  ASSERT_EQ(qel_decompose_terme(kCtx, v("f(a, b)"), f, args), qel_res_ok);
  EXPECT_EQ(show(*f), "f");
  EXPECT_EQ(show(*args), "[a, b]");
  Value* t = free_value();
  // The reverse builds g(1, [x]), the nested list staying one argument.
  ASSERT_EQ(qel_decompose_terme(kCtx, t, v("g"), v("[1, [x]]")), qel_res_ok);
  EXPECT_EQ(show(*t), "g(1, [x])");
  // With all three bound it unifies: the free second argument of g(1, _) takes 2, while a
  // different functor fails.
  EXPECT_EQ(qel_decompose_terme(kCtx, v("g(1, _)"), v("g"), v("[1, 2]")), qel_res_ok);
  EXPECT_EQ(qel_decompose_terme(kCtx, v("g(1)"), v("h"), v("[1]")), qel_res_echec);
  // A string functor, or a non-list in the argument place, is a type error.
  EXPECT_EQ(qel_decompose_terme(kCtx, free_value(), v("\"g\""), v("[1]")), qel_res_mauvais_type);
  EXPECT_EQ(qel_decompose_terme(kCtx, free_value(), v("g"), v("1")), qel_res_mauvais_type);

  Value* arite = free_value();
  // qel_arite counts a term's arguments.
  ASSERT_EQ(qel_arite(kCtx, v("f(a, b, c)"), arite), qel_res_ok);
  EXPECT_EQ(show(*arite), "3");
  Value* deux = free_value();
  // The atom dateheurecourante gives a type error, whereas the atom made with
  // qel_atome_depuis_texte from date_heure_courante names the built-in, whose arities come back as
  // the list [2, 3].
  ASSERT_EQ(qel_arite(kCtx, v("dateheurecourante"), deux), qel_res_mauvais_type);
  Value nom = kFreeValue;
  ASSERT_EQ(qel_atome_depuis_texte(&nom, "date_heure_courante"), qel_res_ok);
  ASSERT_EQ(qel_arite(kCtx, &nom, deux), qel_res_ok);
  EXPECT_EQ(show(*deux), "[2, 3]");
  // Asking for the clauses of that built-in is a type error.
  EXPECT_EQ(qel_clauses_procedure(kCtx, &nom, free_value(), free_value()), qel_res_mauvais_type);
}

TEST_F(TermsNumbers, ErrorSwitch) {
  // The switch takes no argument, so it is shared state: it starts off, and the end of this test
  // turns it off again for the tests that follow.
  EXPECT_FALSE(qel_erreurs_en_echecs());
  // Cell 92 turns errors into failures; handed_on_result then maps decimal division and precision
  // errors to echec but leaves an interruption as it is.
  ASSERT_EQ(qel_trace(kCtx, predefini(92)), qel_res_ok);
  EXPECT_TRUE(qel_erreurs_en_echecs());
  EXPECT_EQ(handed_on_result(qel_res_division_decimale), qel_res_echec);
  EXPECT_EQ(handed_on_result(qel_res_precision), qel_res_echec);
  EXPECT_EQ(handed_on_result(qel_res_interruption), qel_res_interruption);
  // Another atom leaves the switch as it was, cell 93 turns it off again, and a number is a type
  // error.
  EXPECT_EQ(qel_trace(kCtx, v("autre")), qel_res_ok);
  EXPECT_TRUE(qel_erreurs_en_echecs());
  ASSERT_EQ(qel_trace(kCtx, predefini(93)), qel_res_ok);
  EXPECT_EQ(handed_on_result(qel_res_division_decimale), qel_res_division_decimale);
  EXPECT_EQ(qel_trace(kCtx, v("1")), qel_res_mauvais_type);
}

// ---- Parity, extremes, unique names, masks ----

TEST_F(TermsNumbers, Parity) {
  // Parity of integers, longs, integral reals and decimals with any number of zero decimals; a
  // fractional value or a real as large as 2e14 only fails, and a string or an atom is a type
  // error.
  struct Case {
    const char* nombre;
    qel_res attendu;
    u32 cellule;  // 199 even, 200 odd
  } cases[] = {{"-3", qel_res_ok, 200},
               {"0", qel_res_ok, 199},
               {"L-70001", qel_res_ok, 200},
               {"4.0", qel_res_ok, 199},
               {"-7.0", qel_res_ok, 200},
               {"4.5", qel_res_echec, 0},
               {"2e14", qel_res_echec, 0},
               {"D12.00", qel_res_ok, 199},
               {"D12.50", qel_res_echec, 0},
               {"D0.00", qel_res_ok, 199},
               {"D13", qel_res_ok, 200},
               {"D0.000", qel_res_ok, 199},
               {"\"4\"", qel_res_mauvais_type, 0},
               {"abc", qel_res_mauvais_type, 0}};
  // The result cell is checked only on success, since cellule is 0 in the failing rows.
  for (const Case& c : cases) {
    Value* r = free_value();
    ASSERT_EQ(qel_parite(kCtx, v(c.nombre), r), c.attendu) << c.nombre;
    if (c.attendu == qel_res_ok) {
      EXPECT_EQ(r->data, predef(c.cellule)->data) << c.nombre;
    }
  }
  // Plus infinity, taken from its predefined cell, fails like a fractional number.
  EXPECT_EQ(qel_parite(kCtx, predefini(kPredefPlusInfini), free_value()), qel_res_echec);
}

TEST_F(TermsNumbers, Extremes) {
  Value* m = free_value();
  // The minimum is returned as the element itself, the integer 1 rather than a converted value.
  ASSERT_EQ(qel_minimum_liste(kCtx, v("[3, 1.5, 1]"), m), qel_res_ok);
  EXPECT_EQ(show(*m), "1");
  Value* e = free_value();
  // On the tie between 2 and 2.0 the first element, the integer, is kept.
  ASSERT_EQ(qel_minimum_liste(kCtx, v("[2, 2.0]"), e), qel_res_ok);
  EXPECT_EQ(show(*e), "2");
  Value* x = free_value();
  // Long, real and decimal compare by value: 9.5 and D9.50 tie, and the real, which comes first,
  // is returned.
  ASSERT_EQ(qel_maximum_liste(kCtx, v("[L7, 9.5, D9.50, -1]"), x), qel_res_ok);
  EXPECT_EQ(show(*x), "R9.5");
  // An empty list fails, while a non-number element or a non-list is a type error.
  EXPECT_EQ(qel_maximum_liste(kCtx, v("[]"), free_value()), qel_res_echec);
  EXPECT_EQ(qel_maximum_liste(kCtx, v("[1, a]"), free_value()), qel_res_mauvais_type);
  EXPECT_EQ(qel_maximum_liste(kCtx, v("5"), free_value()), qel_res_mauvais_type);
  Value* grande = free_value();
  // A 300-element large list filled through large_slot: since 37 and 300 share no factor, (i * 37)
  // % 300 takes each value from 0 to 299 once, so the maximum must be 299.
  ASSERT_EQ(qel_unifie_grande_liste(kCtx, grande, 300), qel_res_ok);
  for (u32 i = 0; i < 300; ++i)
    *cell(*large_slot(*grande, i)) = val_entier(static_cast<i32>((i * 37) % 300));
  Value* g = free_value();
  ASSERT_EQ(qel_maximum_liste(kCtx, grande, g), qel_res_ok);
  EXPECT_EQ(show(*g), "299");
}

// An unused name comes back unchanged; a taken one becomes a string of its stem with the smallest
// suffix from 2 up that no entry uses, atoms and strings comparing by text. abc7 with abc7 and
// abc2 taken drops its 7 and gives "abc3", but the all-digit "12" keeps its digits and gives
// "122".
TEST_F(TermsNumbers, UniqueNames) {
  struct Case {
    const char* nom;
    const char* noms;
    const char* attendu;
  } cases[] = {
      {"abc", "[abc]", "\"abc2\""},
      {"abc7", "[abc7, abc2]", "\"abc3\""},
      {"\"abc7\"", "[abc7, \"abc2\"]", "\"abc3\""},
      {"abc7", "[\"abc7\", abc2, \"abc3\"]", "\"abc4\""},
      {"x", "[]", "x"},
      {"\"12\"", "[\"12\"]", "\"122\""},
      {"abc", "[_, abc, 5]", "\"abc2\""},  // a free element matches nothing
      {"abc", "[_]", "abc"},
  };
  for (const Case& c : cases) {
    Value* r = free_value();
    ASSERT_EQ(qel_nom_unique(kCtx, v(c.nom), v(c.noms), r), qel_res_ok) << c.nom << c.noms;
    EXPECT_EQ(show(*r), c.attendu) << c.nom << c.noms;
  }
  // A number name is a type error only when it clashes and a new name is needed; unused, 5 comes
  // back as it is. A non-list of names is a type error.
  EXPECT_EQ(qel_nom_unique(kCtx, v("5"), v("[5]"), free_value()), qel_res_mauvais_type);
  Value* r = free_value();
  EXPECT_EQ(qel_nom_unique(kCtx, v("5"), v("[6]"), r), qel_res_ok);
  EXPECT_EQ(show(*r), "5");
  EXPECT_EQ(qel_nom_unique(kCtx, v("a"), v("a"), free_value()), qel_res_mauvais_type);
}

TEST_F(TermsNumbers, BitMasks) {
  Value* flags = free_value();
  // With the list free, a mask gives 31 flags, bit 0 first: 5 gives 1, 0, 1 and 28 zeros.
  ASSERT_EQ(qel_masque_liste(kCtx, v("5"), free_value(), flags), qel_res_ok);
  std::string attendu = "[1, 0, 1";
  for (int i = 3; i < 31; ++i) attendu += ", 0";
  EXPECT_EQ(show(*flags), attendu + "]");
  Value* choisis = free_value();
  // With a list, the elements whose bit is set are kept: 5 picks a and c.
  ASSERT_EQ(qel_masque_liste(kCtx, v("5"), v("[a, b, c]"), choisis), qel_res_ok);
  EXPECT_EQ(show(*choisis), "[a, c]");
  Value* quatre = free_value();
  // A count gives that many flags, and the real 5.4 acts as the mask 5.
  ASSERT_EQ(qel_masque_liste(kCtx, v("5.4"), v("4"), quatre), qel_res_ok);
  EXPECT_EQ(show(*quatre), "[1, 0, 1, 0]");
  // Element 32 takes bit 0 again.
  Value* long_ = free_value();
  ASSERT_EQ(qel_masque_liste(kCtx, v("1"), v("34"), long_), qel_res_ok);
  EXPECT_EQ(show(*cell(list_block(*long_)->cells[32])), "1");

  Value* m = free_value();
  // The other way, the names picked out of [a, b, c] set their bits: c and a set bits 2 and 0,
  // giving the long 5.
  ASSERT_EQ(qel_masque_liste(kCtx, m, v("[a, b, c]"), v("[c, a]")), qel_res_ok);
  EXPECT_EQ(show(*m), "L5");
  Value* m1 = free_value();
  // A name given twice sets its bit once, so [a, a] gives 1.
  ASSERT_EQ(qel_masque_liste(kCtx, m1, v("[a, b, c]"), v("[a, a]")), qel_res_ok);
  EXPECT_EQ(show(*m1), "L1");
  Value* m2 = free_value();
  // Numbers as flags count as set when nonzero, reals included: 1, 0, 2.0, 0 gives 5.
  ASSERT_EQ(qel_masque_liste(kCtx, m2, free_value(), v("[1, 0, 2.0, 0]")), qel_res_ok);
  EXPECT_EQ(show(*m2), "L5");
  // A name not in the list, a free entry, more picks than the list has elements, and 32 flags, one
  // past the 31 of the free form, are all type errors.
  EXPECT_EQ(qel_masque_liste(kCtx, free_value(), v("[a, b]"), v("[d]")), qel_res_mauvais_type);
  EXPECT_EQ(qel_masque_liste(kCtx, free_value(), v("[a, b]"), v("[_]")), qel_res_mauvais_type);
  EXPECT_EQ(qel_masque_liste(kCtx, free_value(), v("[a]"), v("[a, a]")), qel_res_mauvais_type);
  EXPECT_EQ(qel_masque_liste(kCtx, free_value(), free_value(), codes(32, 1)), qel_res_mauvais_type);
  // A count of 8001 is hors_index and L70000 hors_limite, two separate results for counts too
  // large.
  EXPECT_EQ(qel_masque_liste(kCtx, v("1"), v("8001"), free_value()), qel_res_hors_index);
  EXPECT_EQ(qel_masque_liste(kCtx, v("1"), v("L70000"), free_value()), qel_res_hors_limite);
  EXPECT_EQ(qel_masque_liste(kCtx, v("a"), free_value(), free_value()), qel_res_mauvais_type);
}

// The whole mask range round-trips through the flag list.
TEST_F(TermsNumbers, MaskRoundTrip) {
  // Masks with the sign bit set are included; each goes to 32 flags and back.
  for (i32 mask : {0, 1, 0x55555555, 0x7FFFFFFF, -1, INT32_MIN}) {
    Value* flags = free_value();
    ASSERT_EQ(qel_masque_liste(kCtx, keep(val_long(mask)), v("32"), flags), qel_res_ok);
    list_block(*flags)->count = 31;  // the flag list holds at most 31 flags
    Value* back = free_value();
    ASSERT_EQ(qel_masque_liste(kCtx, back, free_value(), flags), qel_res_ok);
    // The count is put back before the next mask so the list is as it was built.
    list_block(*flags)->count = 32;
    // Only 31 flags are read back, so bit 31 is lost: -1 returns 0x7FFFFFFF and INT32_MIN returns
    // 0.
    EXPECT_EQ(static_cast<i32>(back->data), mask & 0x7FFFFFFF) << mask;
  }
}

// ---- Counters, switch, polling ----

TEST_F(TermsNumbers, Counters) {
  // Counters widen on overflow: 32767 plus 1 becomes the long 32768, and past the long range the
  // result becomes a decimal; reals and decimals step by 1.
  struct Case {
    const char* avant;
    bool plus;
    const char* apres;
  } cases[] = {{"32767", true, "L32768"},
               {"-32768", false, "L-32769"},
               {"5", false, "4"},
               {"L2147483647", true, "D+@2147483648"},
               {"L-2147483648", false, "D-@2147483649"},
               {"L-5", true, "L-4"},
               {"1.5", true, "R2.5"},
               {"D1.25", true, "D+B225"},
               {"D1.25", false, "D+B25"}};
  // Each value is changed in place: the same Value x is shown after the call.
  for (const Case& c : cases) {
    Value* x = v(c.avant);
    ASSERT_EQ(c.plus ? qel_incremente(kCtx, x) : qel_decremente(kCtx, x), qel_res_ok) << c.avant;
    EXPECT_EQ(show(*x), c.apres) << c.avant;
  }
  // A string or a free value is a type error.
  EXPECT_EQ(qel_incremente(kCtx, v("\"a\"")), qel_res_mauvais_type);
  EXPECT_EQ(qel_decremente(kCtx, free_value()), qel_res_mauvais_type);
}

TEST_F(TermsNumbers, Switch) {
  Value* etat = free_value();
  // With a free argument the switch reports its state, cell 92 at the start.
  ASSERT_EQ(qel_bascule_chrono(kCtx, etat), qel_res_ok);
  EXPECT_EQ(etat->data, predef(92)->data);
  // Cell 93 sets the state, which a free argument then reads back; any other atom or a number is a
  // type error.
  ASSERT_EQ(qel_bascule_chrono(kCtx, predefini(93)), qel_res_ok);
  Value* off = free_value();
  ASSERT_EQ(qel_bascule_chrono(kCtx, off), qel_res_ok);
  EXPECT_EQ(off->data, predef(93)->data);
  EXPECT_EQ(qel_bascule_chrono(kCtx, v("autre")), qel_res_mauvais_type);
  EXPECT_EQ(qel_bascule_chrono(kCtx, v("1")), qel_res_mauvais_type);
}

// Injected keyboard messages: an ESC release, or other keys.
std::vector<std::pair<u32, bool>> g_touches;
// Key reader installed into the interrupt module: each call pops one queued key and key-up flag
// and returns 1, or returns 0 once the queue is empty.
int lecteur(u32* key, bool* up) {
  if (g_touches.empty()) return 0;
  *key = g_touches.front().first;
  *up = g_touches.front().second;
  g_touches.erase(g_touches.begin());
  return 1;
}
// Key code the reader reports for escape.
constexpr u32 kEsc = 27;

// The queue is refilled with an ESC release before every call, yet only every fourth call with
// argument 3 reports an interruption, so the keyboard is read on one call in four.
TEST_F(TermsNumbers, PollingEveryFourthCall) {
  qel_installe_lecteur_touches(lecteur);
  qel_entre_bloc_interruptible();
  for (int i = 1; i <= 12; ++i) {
    g_touches = {{kEsc, true}};
    const qel_res r = qel_teste_interruption_n(kCtx, v("3"));
    EXPECT_EQ(r, i % 4 == 0 ? qel_res_interruption : qel_res_ok) << i;
  }
  g_touches = {{kEsc, false}};
  EXPECT_EQ(qel_teste_interruption_n(kCtx, v("0.2")), qel_res_ok);  // a key-down alone
  // A long too large is hors_limite and an atom a type error.
  EXPECT_EQ(qel_teste_interruption_n(kCtx, v("L70000")), qel_res_hors_limite);
  EXPECT_EQ(qel_teste_interruption_n(kCtx, v("a")), qel_res_mauvais_type);
  // Outside the interruptible block, an ESC release is no longer reported.
  qel_sort_bloc_interruptible();
  g_touches = {{kEsc, true}};
  EXPECT_EQ(qel_teste_interruption_n(kCtx, v("0")), qel_res_ok);  // outside a block
  g_touches.clear();
  // The reader and the queue are cleared so no later test polls them.
  qel_installe_lecteur_touches(nullptr);
}

// ---- The engine clock on the virtual clock ----

// 2026-03-14 23:59:58.250 UTC, and the day number Python gives the local
// date of that instant.
constexpr int64_t kInstant = 1773532798;
// Reported unchanged as the millisecond output of qel_date_heure_ms.
constexpr u32 kMillis = 250;

TEST_F(TermsNumbers, ClockDaysSecondsAndOffsets) {
  // The virtual clock stands in for the host clock for the whole test and is unset at its end.
  HostVirtualClock horloge(kInstant, kMillis);
  host_set_clock(&horloge);
  // Python computes the oracle in local time: the day number from the epoch in the snippet, and
  // the seconds since local midnight.
  const std::string oracle = python(
      "import datetime, time\n"
      "t = time.localtime(" +
      std::to_string(kInstant) +
      ")\n"
      "d = datetime.date(t.tm_year, t.tm_mon, t.tm_mday)\n"
      "print((d - datetime.date(1899, 12, 30)).days, t.tm_hour * 3600 + t.tm_min * 60 + "
      "t.tm_sec)\n");
  i32 jour_attendu = 0, secondes_attendues = 0;
  // Both numbers must be parsed, or every comparison below would be against zeros.
  ASSERT_EQ(sscanf(oracle.c_str(), "%d %d", &jour_attendu, &secondes_attendues), 2);

  Value *jour = free_value(), *secondes = free_value(), *ms = free_value();
  // Day and seconds come back as longs, the milliseconds as a short integer.
  ASSERT_EQ(qel_date_heure_ms(kCtx, jour, secondes, ms), qel_res_ok);
  EXPECT_EQ(show(*jour), "L" + std::to_string(jour_attendu));
  EXPECT_EQ(show(*secondes), "L" + std::to_string(secondes_attendues));
  EXPECT_EQ(show(*ms), std::to_string(kMillis));

  // Tomorrow from now on; the seconds run on and carry over midnight.
  ASSERT_EQ(qel_date_heure_courante(kCtx, keep(val_long(jour_attendu + 1)), free_value()),
            qel_res_ok);
  Value *demain = free_value(), *meme = free_value();
  ASSERT_EQ(qel_date_heure_courante(kCtx, demain, meme), qel_res_ok);
  EXPECT_EQ(show(*demain), "L" + std::to_string(jour_attendu + 1));
  EXPECT_EQ(show(*meme), "L" + std::to_string(secondes_attendues));
  // Day plus one at second 86399 puts the clock one second before midnight; the 250 ms already
  // there plus 2000 more cross it, giving day plus two at second 1.
  ASSERT_EQ(qel_date_heure_courante(kCtx, keep(val_long(jour_attendu + 1)), keep(val_long(86399))),
            qel_res_ok);
  horloge.advance(2000);
  Value *j2 = free_value(), *s2 = free_value();
  ASSERT_EQ(qel_date_heure_courante(kCtx, j2, s2), qel_res_ok);
  EXPECT_EQ(show(*j2), "L" + std::to_string(jour_attendu + 2));
  EXPECT_EQ(show(*s2), "L1");

  // The knowledge base's stamps read the same clock.
  qel_installe_horloge(os_horloge_jour_secondes);
  i32 d = 0, s = 0;
  ASSERT_EQ(qel_horloge_jour_secondes(&d, &s), qel_res_ok);
  EXPECT_EQ(d, jour_attendu + 2);
  EXPECT_EQ(s, 1);

  // A non-number day fails rather than raising a type error.
  EXPECT_EQ(qel_date_heure_courante(kCtx, v("abc"), free_value()), qel_res_echec);
  int64_t maintenant = 0;
  // The system time follows the virtual instant plus the 2 seconds advanced, untouched by the day
  // offset set above.
  ASSERT_EQ(qel_heure_systeme(&maintenant), qel_res_ok);
  EXPECT_EQ(maintenant, kInstant + 2);
  host_set_clock(nullptr);
}

}  // namespace
