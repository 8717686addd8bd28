// Printing of Values in every mode, clause listing, descriptions, reporting,
// label lines and the number-text conversions.
#include "engine/text/print.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "base/channels.h"
#include "base/trace.h"
#include "engine/memory/allocator.h"
#include "engine/tests/message_fixture.h"
#include "engine/text/convert.h"
#include "engine/text/messages.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/native.h"
#include "engine/values/unify.h"

namespace {

// Runs fn with channel 0 going to a temporary file; gives what was written.
std::string capture(const std::function<void()>& fn) {
  // Channel 0 is switched to the log, and the log's file is swapped for a temporary one. Both are
  // put back before reading, so only fn's output is captured. fflush and rewind are needed before
  // the same FILE can be read from the start.
  FILE* f = tmpfile();
  EXPECT_NE(f, nullptr);
  FILE* old = out_trace();
  const u32 canal = out_canal_courant();
  out_set_trace(f);
  out_canal_log();
  fn();
  out_canal(canal);
  out_set_trace(old);
  std::string s;
  fflush(f);
  rewind(f);
  for (int c; (c = fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
  fclose(f);
  return s;
}

// qel_mode_affichage is a global read while printing. It is set for one call and restored
// afterwards, so cases cannot affect each other.
std::string printed(const Value* v, u32 mode, u32 flag = 1) {
  const u32 saved = qel_mode_affichage;
  qel_mode_affichage = mode;
  std::string s = capture([&] { qel_affiche_valeur(v, flag); });
  qel_mode_affichage = saved;
  return s;
}

// Values passed to keep are released in TearDown before MessageTest's own teardown runs. The
// separator and the forced point are reset there too.
class Print : public MessageTest {
 protected:
  void TearDown() override {
    for (Value& v : owned_) release_value(&v);
    qel_fixe_separateur_decimal('.');
    qel_restaure_point_decimal();
    MessageTest::TearDown();
  }
  // Stores a copy and returns its address. TearDown releases it, so callers must not release kept
  // Values themselves.
  Value* keep(Value v) {
    owned_.push_back(v);
    return &owned_.back();
  }
  Value atome(const char* text) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_atome_depuis_texte(&v, text), qel_res_ok);
    return v;
  }
  // The stored name starts with one byte set to espace + 1 and is interned as is. The atom then
  // prints with an "@espace:" prefix in mode 0 and without it in mode 3.
  Value atome_espace(u32 espace, const char* text) {
    char stored[kAtomNameBuffer];
    stored[0] = static_cast<char>(espace + 1);
    strcpy(stored + 1, text);
    Value v = kFreeValue;
    EXPECT_EQ(intern_atom(kCtxEngine, &v, stored), qel_res_ok);
    return v;
  }
  Value chaine(const char* text) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_chaine(kCtxEngine, &v, text), qel_res_ok);
    return v;
  }
  Value reel(double d) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_reel(kCtxEngine, &v, d), qel_res_ok);
    return v;
  }
  // A decimal block made by hand: sign, scale, digits.
  Value decimal(char sign, u32 scale, const char* digits) {
    // Byte 0 holds the digit count, byte 1 the sign character and byte 2 the scale + 64, followed
    // by the digits and their terminator, so n + 4 bytes. Mode 0 prints byte 2 as a character:
    // scale 2 is 66, 'B', giving "$+B150$".
    const u32 n = static_cast<u32>(strlen(digits));
    u32 a = 0;
    EXPECT_EQ(qel_alloue_octets(static_cast<i32>(n + 4), &a), qel_res_ok);
    u8* b = at<u8>(a);
    b[0] = static_cast<u8>(n);
    b[1] = static_cast<u8>(sign);
    b[2] = static_cast<u8>(scale + 64);
    memcpy(b + 3, digits, n + 1);
    return Value{qel_tag_decimal, a};
  }
  // A list whose cells receive copies of the Values.
  Value liste(std::initializer_list<Value> vals) {
    Value l = kFreeValue;
    // make_list creates free cells first; each is then filled with a copy, so the list holds its
    // own copies of the Values.
    EXPECT_EQ(make_list(kCtxEngine, &l, static_cast<u32>(vals.size())), qel_res_ok);
    u32 i = 0;
    for (const Value& v : vals) {
      EXPECT_EQ(copy_into_free(&v, cell(list_block(l)->cells[i++])), qel_res_ok);
    }
    return l;
  }
  // A local-variable entry in engine memory; its address.
  u32 entree(u32 kind, u32 word1, u32 target, Value inner) {
    u32 a = 0;
    // The four words are kind, a second word, a target address and an inner Value; mode 2 reads
    // the kind, target and inner Value, and mode 4 reads the second word.
    EXPECT_EQ(qel_alloue_octets(sizeof(LocalEntryView), &a), qel_res_ok);
    *at<LocalEntryView>(a) = LocalEntryView{kind, word1, target, inner};
    return a;
  }
  std::deque<Value> owned_;  // stable addresses as it grows
};

// ---- Printing by tag ----

TEST_F(Print, ImmediatesAndSimpleTags) {
  // These tags print the same in all modes from 0 to 5: a pointer as <***>, an unused Value as
  // nothing and a free Value as "_".
  struct Case {
    Value v;
    const char* text;
  } cases[] = {
      {val_entier(-42), "-42"},
      {val_entier(32767), "32767"},
      {val_long(-2147483647 - 1), "-2147483648"},
      {Value{qel_tag_pointeur, 1}, "<***>"},
      {Value{qel_tag_inutilise, 0}, ""},
      {kFreeValue, "_"},
  };
  for (const Case& c : cases)
    for (u32 mode = 0; mode <= 5; ++mode) EXPECT_EQ(printed(&c.v, mode), c.text) << mode;
}

// Reals go through the default picture. So 12345.678 switches to exponent form, and
// 9999.999999999, whose rounding carries to five integer digits, prints as '#'.
TEST_F(Print, DoublesUseTheDefaultPictureAndSeparator) {
  struct Case {
    double d;
    const char* text;
  } cases[] = {
      {1234.5, "1234.5"}, {-1234.5, "-1234.5"}, {12345.678, "1.2345678e4"},
      {0.001, "1e-3"},    {0.0, "0"},           {0.5, "0.5"},
      {1e300, "1e300"},   {-2.5e-7, "-2.5e-7"}, {9999.999999999, "#"},
  };
  for (const Case& c : cases) EXPECT_EQ(printed(keep(reel(c.d)), 0), c.text) << c.d;
  qel_fixe_separateur_decimal(',');
  Value* d = keep(reel(1234.5));
  EXPECT_EQ(printed(d, 0, 0), "1234,5");  // flag 0: configured separator
  EXPECT_EQ(printed(d, 0, 1), "1234.5");  // flag 1: always '.'
  qel_point_decimal();
  EXPECT_EQ(printed(d, 0, 0), "1234.5");
  qel_restaure_point_decimal();
  EXPECT_EQ(printed(d, 0, 0), "1234,5");
}

// Of the modes checked, mode 3 is the only one that drops the quotes.
TEST_F(Print, StringsQuotedExceptInMessageMode) {
  Value* s = keep(chaine("a b"));
  for (u32 mode : {0u, 1u, 2u, 4u, 7u}) EXPECT_EQ(printed(s, mode), "\"a b\"") << mode;
  EXPECT_EQ(printed(s, 3), "a b");
}

// Elements are joined by bare commas, and mode 3 also drops the quotes of strings inside. Passing
// *l to liste copies the first list into a cell of the outer one.
TEST_F(Print, ListOfMixedElementsHasNoBlanks) {
  Value* l = keep(liste({val_entier(1), chaine("a"), atome("b")}));
  EXPECT_EQ(printed(l, 0), "[1,\"a\",b]");
  EXPECT_EQ(printed(l, 3), "[1,a,b]");
  Value* vide = keep(liste({}));
  EXPECT_EQ(printed(vide, 0), "[]");
  Value* nested = keep(liste({*l, val_long(7)}));
  EXPECT_EQ(printed(nested, 0), "[[1,\"a\",b],7]");
}

// Names starting with a lower-case letter or '_', and all-digit names, print bare. A capital, a
// blank, a non-ASCII byte or an empty name makes them quoted, with any inner quote doubled. A
// namespace byte adds "@n:" before the name in mode 0; mode 3 prints only the bare text.
TEST_F(Print, AtomNames) {
  struct Case {
    Value v;
    const char* printable;
    const char* bare;
  } cases[] = {
      {atome("abc"), "abc", "abc"},
      {atome("Abc"), "'Abc'", "Abc"},
      {atome("a b"), "'a b'", "a b"},
      {atome("it's"), "'it''s'", "it's"},
      {atome("_x9"), "_x9", "_x9"},
      {atome("12"), "12", "12"},
      {atome("\xe9t\xe9"), "'\xe9t\xe9'", "\xe9t\xe9"},
      {atome(""), "''", ""},
      {atome_espace(2, "x"), "@2:x", "x"},
      {atome_espace(3, "X y"), "@3:'X y'", "X y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printed(&c.v, 0), c.printable);
    EXPECT_EQ(printed(&c.v, 3), c.bare);
    char buf[64];
    EXPECT_EQ(qel_nom_atome_affichable(&c.v, buf, sizeof buf), qel_res_ok);
    EXPECT_STREQ(buf, c.printable);
  }
  // A buffer too small for the printable name gives qel_res_trop_long and an empty string. A
  // non-atom gives qel_res_mauvais_type.
  char small[4];
  Value a = atome("abcdef");
  EXPECT_EQ(qel_nom_atome_affichable(&a, small, sizeof small), qel_res_trop_long);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(qel_nom_atome_affichable(keep(chaine("x")), small, sizeof small), qel_res_mauvais_type);
}

// A term with no arguments still prints its parentheses. The functor follows the atom quoting
// rules, so G is quoted in mode 0 and bare in mode 3, like the string argument.
TEST_F(Print, CompoundTerms) {
  Value f = atome("f");
  Value* t0 = keep(kFreeValue);
  ASSERT_EQ(qel_unifie_terme(kCtxEngine, t0, &f, 0), qel_res_ok);
  EXPECT_EQ(printed(t0, 0), "f()");
  Value g = atome("G");
  Value* t2 = keep(kFreeValue);
  ASSERT_EQ(qel_unifie_terme(kCtxEngine, t2, &g, 2), qel_res_ok);
  *cell(term_block(*t2)->args[0]) = val_entier(1);
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, cell(term_block(*t2)->args[1]), "s"), qel_res_ok);
  EXPECT_EQ(printed(t2, 0), "'G'(1,\"s\")");
  EXPECT_EQ(printed(t2, 3), "G(1,s)");
}

TEST_F(Print, DecimalsKeepTheirTextFormOutsideMessageMode) {
  Value* d = keep(decimal('+', 2, "150"));
  for (u32 mode : {0u, 1u, 2u, 4u}) EXPECT_EQ(printed(d, mode), "$+B150$") << mode;
  // Message mode: the default picture over the digits, the point before the
  // last scale digits, so that an out-of-range value takes the exponent form.
  EXPECT_EQ(printed(d, 3), "1.5");
  // Scale 1 over 12345 is -1234.5, printed as -1.2345e3. Scale 3 over 5 is 0.005, printed as 5e-3.
  EXPECT_EQ(printed(keep(decimal('-', 1, "12345")), 3), "-1.2345e3");
  EXPECT_EQ(printed(keep(decimal('+', 3, "5")), 3), "5e-3");
  EXPECT_EQ(printed(keep(decimal('+', 0, "0")), 3), "0");
}

// All 130 elements of the large list are printed. A byte block of kind 4711 shows as {kind->} with
// nothing after the arrow. The file buffer prints 300, the size it was made with.
TEST_F(Print, LargeListsByteBlocksAndBuffers) {
  Value* g = keep(kFreeValue);
  ASSERT_EQ(qel_unifie_grande_liste(kCtxEngine, g, 130), qel_res_ok);
  for (u32 i = 0; i < 130; ++i) *cell(*large_slot(*g, i)) = val_entier(static_cast<i32>(i));
  std::string expect = "[";
  for (u32 i = 0; i < 130; ++i) expect += (i ? "," : "") + std::to_string(i);
  expect += "]";
  EXPECT_EQ(printed(g, 0), expect);

  Value* o = keep(kFreeValue);
  ASSERT_EQ(qel_unifie_octets(kCtxEngine, o, 3, 4711, "abc"), qel_res_ok);
  EXPECT_EQ(printed(o, 0), "{4711->}");  // no describer registered

  Value* b = keep(kFreeValue);
  ASSERT_EQ(qel_cree_tampon_fichier(b, 300), qel_res_ok);
  EXPECT_EQ(printed(b, 0), "300");
}

// Answers the text selector with the block length and the sort selector with a fixed name. Any
// other selector fails.
qel_res describer_test(u32 selector, char* text, const ByteBlock* block) {
  if (selector == kSelecteurTexte) {
    snprintf(text, kDescriberText, "%u octets", block->length);
    return qel_res_ok;
  }
  if (selector == kSelecteurSorte) {
    snprintf(text, kDescriberText, "essai");
    return qel_res_ok;
  }
  return qel_res_echec;
}

// Fails for every selector, so the printer gets no text.
qel_res describer_refuse(u32, char*, const ByteBlock*) { return qel_res_echec; }

// Printing asks the describer for text and writes {kind->text}. qel_decrit_valeur also asks for
// the sort and writes it in angle brackets after the prefix. When the describer fails, the text is
// empty and the description uses message 34 of qel_cat_sortes instead.
TEST_F(Print, RegisteredByteBlockKindsAreDescribed) {
  installe_messages(qel_cat_sortes, "[@34]sorte inconnue \n");
  const Value d1{qel_tag_pointeur,
                 qel_native_of(kNativeDescriber, describer_test, "describer_test")};
  const Value d2{qel_tag_pointeur,
                 qel_native_of(kNativeDescriber, describer_refuse, "describer_refuse")};
  ASSERT_EQ(qel_enregistre_sorte_octets(9001, &d1), qel_res_ok);
  ASSERT_EQ(qel_enregistre_sorte_octets(9002, &d2), qel_res_ok);
  Value* o = keep(kFreeValue);
  ASSERT_EQ(qel_unifie_octets(kCtxEngine, o, 3, 9001, "abc"), qel_res_ok);
  EXPECT_EQ(printed(o, 0), "{9001->3 octets}");
  EXPECT_EQ(capture([&] { qel_decrit_valeur("v=", o); }), "v= <essai> : {9001->3 octets}\n");
  Value* r = keep(kFreeValue);
  ASSERT_EQ(qel_unifie_octets(kCtxEngine, r, 1, 9002, "z"), qel_res_ok);
  EXPECT_EQ(printed(r, 0), "{9002->}");
  EXPECT_EQ(capture([&] { qel_decrit_valeur("v=", r); }), "v=sorte inconnue {9002->}\n");
}

// ---- Variables in each mode ----

TEST_F(Print, ReferencesByMode) {
  Value* bound = keep(chaine("x"));
  u32 kept = 0;
  // kept holds the integer 5 that the kind-1 entry points at, so mode 2 prints 5 through it.
  ASSERT_EQ(qel_alloue_octets(sizeof(Value), &kept), qel_res_ok);
  *at<Value>(kept) = val_entier(5);
  // Mode 2 writes kind 0 as _non_definie_, follows kind 1 to its target, prints the inner Value of
  // kind 2, and writes nothing for kind 9. Mode 4 writes the letter code of the second word: 3 is
  // D, 27 is AB and 52 is BA.
  const Value non_def{qel_tag_libre, entree(0, 3, 0, kFreeValue)};
  const Value renvoi{qel_tag_libre, entree(1, 27, kept, kFreeValue)};
  const Value interne{qel_tag_libre, entree(2, 52, 0, *bound)};
  const Value autre{qel_tag_libre, entree(9, 0, 0, kFreeValue)};

  // Mode 0: "_", d >> 8, "_", d AND 255.
  const Value brut{qel_tag_libre, 0x1234u};
  // 0x1234 >> 8 is 18 and 0x1234 AND 255 is 52, hence "_18_52".
  EXPECT_EQ(printed(&brut, 0), "_18_52");
  // Mode 1: the letter code of the data word.
  struct Code {
    u32 n;
    const char* text;
  } codes[] = {{0, "A"},    {25, "Z"},    {26, "AA"},  {27, "AB"},       {52, "BA"},
               {701, "ZZ"}, {702, "AAA"}, {32768, ""}, {0xFFFFFF00u, ""}};
  for (const Code& c : codes) {
    const Value v{qel_tag_libre, c.n};
    EXPECT_EQ(printed(&v, 1), c.text) << c.n;
  }
  // Mode 2: the local entry.
  EXPECT_EQ(printed(&non_def, 2), "_non_definie_");
  EXPECT_EQ(printed(&renvoi, 2), "5");
  EXPECT_EQ(printed(&interne, 2), "\"x\"");
  EXPECT_EQ(printed(&autre, 2), "");
  // Mode 4: the letter code of the entry's second word.
  EXPECT_EQ(printed(&non_def, 4), "D");
  EXPECT_EQ(printed(&renvoi, 4), "AB");
  EXPECT_EQ(printed(&interne, 4), "BA");
  // Mode 3 and other modes: "_".
  EXPECT_EQ(printed(&renvoi, 3), "_");
  EXPECT_EQ(printed(&renvoi, 9), "_");
}

// ---- Clauses ----

TEST_F(Print, ClauseListing) {
  // heads [p(A), s] and bodies [[q(A), r]], built in place.
  Value* heads = keep(kFreeValue);
  // The head argument is a free Value with data 0, and the goal argument is a kind-1 entry with
  // second word 0. Both come out as A in the listing.
  ASSERT_EQ(make_list(kCtxEngine, heads, 2), qel_res_ok);
  Value* head = cell(list_block(*heads)->cells[0]);
  Value p = atome("p");
  ASSERT_EQ(qel_unifie_terme(kCtxEngine, head, &p, 1), qel_res_ok);
  *cell(term_block(*head)->args[0]) = Value{qel_tag_libre, 0};
  *cell(list_block(*heads)->cells[1]) = atome("s");
  Value* bodies = keep(kFreeValue);
  ASSERT_EQ(make_list(kCtxEngine, bodies, 1), qel_res_ok);
  Value* body = cell(list_block(*bodies)->cells[0]);
  ASSERT_EQ(make_list(kCtxEngine, body, 2), qel_res_ok);
  Value* goal = cell(list_block(*body)->cells[0]);
  Value q = atome("q");
  ASSERT_EQ(qel_unifie_terme(kCtxEngine, goal, &q, 1), qel_res_ok);
  *cell(term_block(*goal)->args[0]) = Value{qel_tag_libre, entree(1, 0, 0, kFreeValue)};
  *cell(list_block(*body)->cells[1]) = atome("r");

  // qel_affiche_clause writes the head and " :-", then each goal on its own line after nine
  // blanks; goals are joined by commas and the last ends with a period. It leaves
  // qel_mode_affichage as it found it, whereas qel_affiche_clauses ends with the mode at 0.
  qel_mode_affichage = 2;
  EXPECT_EQ(capture([&] { qel_affiche_clause(head, body); }),
            "p(A) :-\n         q(A),\n         r.\n");
  EXPECT_EQ(qel_mode_affichage, 2u);
  EXPECT_EQ(capture([&] { qel_affiche_clause(head, &kFreeValue); }), "p(A) :-\n");
  // qel_affiche_clauses starts with a blank line and pairs each head with the matching body. A
  // head with no body, like s, gets just "s :-". A single atom stands for one clause, while an
  // integer yields no clause between the two newlines.
  EXPECT_EQ(capture([&] { qel_affiche_clauses(heads, bodies); }),
            "\np(A) :-\n         q(A),\n         r.\ns :-\n\n");
  EXPECT_EQ(qel_mode_affichage, 0u);
  Value t = atome("t");
  EXPECT_EQ(capture([&] { qel_affiche_clauses(&t, &kFreeValue); }), "\nt :-\n\n");
  Value trois = val_entier(3);
  EXPECT_EQ(capture([&] { qel_affiche_clauses(&trois, &kFreeValue); }), "\n\n");
}

// ---- Descriptions and built-in 124 ----

TEST_F(Print, DescriptionsNameTheKind) {
  // qel_decrit_valeur writes the prefix, then the kind name installed for the tag in
  // qel_cat_sortes, then the value and a newline. The unused tag gets no name and no text.
  installe_messages(qel_cat_sortes,
                    "[@28]libre \n[@29]ref \n[@30]entier \n[@32]chaine \n[@33]reel \n"
                    "[@35]atome \n[@36]liste \n[@42]decimal \n[@43]long \n[@56]tampon \n");
  struct Case {
    Value v;
    const char* text;
  } cases[] = {
      {kFreeValue, "d: libre _\n"},
      {val_entier(3), "d: entier 3\n"},
      {chaine("s"), "d: chaine \"s\"\n"},
      {reel(2.5), "d: reel 2.5\n"},
      {atome("Z"), "d: atome 'Z'\n"},
      {val_long(9), "d: long 9\n"},
      {decimal('+', 1, "15"), "d: decimal $+A15$\n"},
      {Value{qel_tag_inutilise, 0}, "d: \n"},
  };
  for (Case& c : cases) {
    keep(c.v);
    EXPECT_EQ(capture([&] { qel_decrit_valeur("d: ", &c.v); }), c.text);
  }
  // Reals are described with '.' even while ',' is configured.
  qel_fixe_separateur_decimal(',');
  Value* d = keep(reel(0.25));
  EXPECT_EQ(capture([&] { qel_decrit_valeur("d: ", d); }), "d: reel 0.25\n");  // flag 1
}

// qel_affiche_texte_valeur writes the label text, ": " and the value, and the mode is 0 again
// afterwards. A string label loses its quotes and an atom label is written bare. The list [10, 7]
// takes its label from the installed message 7, "compteur". An integer label writes nothing and
// gives qel_res_echec.
TEST_F(Print, Builtin124WritesTextAndValue) {
  installe_messages(qel_cat_information, "[@7]compteur\n");
  qel_mode_affichage = 0;
  Value* label = keep(chaine("total"));
  Value* val = keep(liste({val_entier(1), chaine("a")}));
  qel_res r = qel_res_echec;
  EXPECT_EQ(capture([&] { r = qel_affiche_texte_valeur(kCtxInterp, label, val); }),
            "total: [1,\"a\"]\n");
  EXPECT_EQ(r, qel_res_ok);
  EXPECT_EQ(qel_mode_affichage, 0u);
  Value* a = keep(atome("Nom"));
  EXPECT_EQ(capture([&] { qel_affiche_texte_valeur(kCtxInterp, a, keep(val_entier(2))); }),
            "Nom: 2\n");
  Value* desig = keep(liste({val_entier(10), val_entier(7)}));
  EXPECT_EQ(capture([&] { qel_affiche_texte_valeur(kCtxInterp, desig, keep(val_entier(4))); }),
            "compteur: 4\n");
  // Mode 2 prints a reference through its entry.
  const Value ref{qel_tag_libre, entree(0, 0, 0, kFreeValue)};
  Value refv = ref;
  EXPECT_EQ(capture([&] { qel_affiche_texte_valeur(kCtxInterp, label, &refv); }),
            "total: _non_definie_\n");
  // No text: nothing written, 0.
  EXPECT_EQ(capture([&] { r = qel_affiche_texte_valeur(kCtxInterp, keep(val_entier(1)), val); }),
            "");
  EXPECT_EQ(r, qel_res_echec);
}

// ---- Reporting ----

TEST_F(Print, ReportingSubstitutesCopiesAndReleasesThem) {
  // Each #n in a message takes the n-th argument, and a missing argument leaves its place empty.
  // in_use is cells made minus cells free. It returns to its start once the kept Values are
  // released, so the reporters keep no cells of their own.
  installe_messages(qel_cat_chargeur,
                    "[@1]Erreur simple\n[@2]Erreur #1 ligne #2\n[@3]#1-#2-#3-#4-#5\n");
  auto in_use = [] {
    const CellPoolStats st = qel_stats_cellules();
    return st.made - st.free_count;
  };
  const u32 before = in_use();
  Value* s = keep(chaine("fichier"));
  EXPECT_EQ(capture([] { qel_signale(12, 1); }), "Erreur simple\n");
  EXPECT_EQ(capture([&] { report_message(12, 2, s); }), "Erreur fichier ligne \n");
  EXPECT_EQ(capture([&] { qel_signale_2_valeurs(12, 2, s, keep(val_entier(4))); }),
            "Erreur fichier ligne 4\n");
  EXPECT_EQ(capture([] { qel_signale_2_textes(12, 2, "a", "b"); }), "Erreur a ligne b\n");
  EXPECT_EQ(capture([] { qel_signale_texte(12, 2, "seul"); }), "Erreur seul ligne \n");
  EXPECT_EQ(capture([] { qel_signale_3_textes(12, 3, "a", "b", "c"); }), "a-b-c--\n");
  EXPECT_EQ(capture([] { qel_signale_entier(12, 2, -3); }), "Erreur -3 ligne \n");
  EXPECT_EQ(capture([] { qel_signale_2_entiers(12, 2, 1, 2); }), "Erreur 1 ligne 2\n");
  EXPECT_EQ(capture([] { qel_signale_long(12, 2, 100000); }), "Erreur 100000 ligne \n");
  EXPECT_EQ(capture([] { qel_signale_2_longs(12, 2, 5, 6); }), "Erreur 5 ligne 6\n");
  Value* d = keep(reel(0.5));
  Value* l = keep(liste({val_entier(9)}));
  EXPECT_EQ(capture([&] { qel_signale_3_valeurs(12, 3, s, d, l); }), "fichier-0.5-[9]--\n");
  EXPECT_EQ(capture([&] { qel_signale_4_valeurs(12, 3, s, d, l, &kFreeValue); }),
            "fichier-0.5-[9]-_-\n");
  EXPECT_EQ(capture([&] { qel_signale_5_valeurs(12, 3, s, s, s, s, s); }),
            "fichier-fichier-fichier-fichier-fichier\n");
  // qel_signale_liste spreads the list elements over #1 and #2 in order.
  Value* lst = keep(liste({chaine("x"), val_entier(2)}));
  EXPECT_EQ(capture([&] { qel_signale_liste(12, 2, lst); }), "Erreur x ligne 2\n");
  // The temporary lists and copies were released.
  for (Value& v : owned_) release_value(&v);
  owned_.clear();
  EXPECT_EQ(in_use(), before);
}

// With no message installed for the number, the output still names both numbers as 12:999 and ends
// in a newline.
TEST_F(Print, ReportingAMissingMessageWritesTheFallback) {
  const std::string s = capture([] { qel_signale_entier(12, 999, 1); });
  EXPECT_NE(s.find("12:999"), std::string::npos) << s;
  EXPECT_EQ(s.back(), '\n');
}

// A 300-character message is cut to its first 250 characters followed by "...".
TEST_F(Print, LongMessagesAreCut) {
  const std::string longue(300, 'x');
  installe_messages(qel_cat_chargeur, ("[@4]" + longue + "\n").c_str());
  EXPECT_EQ(capture([] { qel_signale(12, 4); }), std::string(250, 'x') + "...\n");
}

// ---- Label lines ----

TEST_F(Print, LabelLines) {
  // qel_trace_long right-aligns its number in ten columns, and a longer number widens the field.
  // qel_trace_reel keeps '.' while ',' is configured and uses the default picture. The unit 0x00e9
  // comes out as the single byte 0xe9, and a null text gives an empty value.
  EXPECT_EQ(capture([] { qel_trace_entier("n", 42); }), "n: 42\n");
  EXPECT_EQ(capture([] { qel_trace_entier("n", -32768); }), "n: -32768\n");
  EXPECT_EQ(capture([] { qel_trace_long("n", 42); }), "n:         42\n");
  EXPECT_EQ(capture([] { qel_trace_long("n", -2147483647 - 1); }), "n: -2147483648\n");
  EXPECT_EQ(capture([] { qel_trace_texte("a", "b"); }), "a: b\n");
  qel_fixe_separateur_decimal(',');
  EXPECT_EQ(capture([] { qel_trace_reel("x", 2.5); }), "x: 2.5\n");
  EXPECT_EQ(capture([] { qel_trace_reel("x", 123456.0); }), "x: 1.23456e5\n");
  const u16 wide[] = {'h', 0x00e9, 'j', 0};
  EXPECT_EQ(capture([&] { qel_trace_texte_unicode("u", wide); }), "u: h\xe9j\n");
  EXPECT_EQ(capture([] { qel_trace_texte_unicode("u", nullptr); }), "u: \n");
}

}  // namespace

// ---- Conversions ----

namespace {

// Reuses Print's helpers and its teardown.
class Conversions : public Print {};

// Short integers must lie between -32768 and 32767; anything else gives qel_res_hors_limite.
// Leading zeros, a leading blank and one '+' are accepted. Reading stops at the first non-digit,
// so "12ab" gives 12. Text with no digits, or with a doubled sign, fails.
TEST_F(Conversions, TextToIntegers) {
  struct Case {
    const char* text;
    qel_res r;
    i32 value;
  } shorts[] = {
      {"32767", qel_res_ok, 32767},
      {"32768", qel_res_hors_limite, 0},
      {"-32768", qel_res_ok, -32768},
      {"-32769", qel_res_hors_limite, 0},
      {"29999", qel_res_ok, 29999},
      {"000", qel_res_ok, 0},
      {"", qel_res_echec, 0},
      {"-", qel_res_echec, 0},
      {"+12", qel_res_ok, 12},
      {"0000032767", qel_res_ok, 32767},
      {"100000", qel_res_hors_limite, 0},
      {"abc", qel_res_echec, 0},
      {"--5", qel_res_echec, 0},
      {"12ab", qel_res_ok, 12},
      {" 7", qel_res_ok, 7},
  };
  for (const Case& c : shorts) {
    i32 v = -1;
    EXPECT_EQ(qel_texte_en_entier(kCtxEngine, c.text, &v), c.r) << c.text;
    if (c.r == qel_res_ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // Longs cover the full signed 32-bit range, so an eleven-digit value is out of range.
  Case longs[] = {
      {"2147483647", qel_res_ok, 2147483647},       {"2147483648", qel_res_hors_limite, 0},
      {"-2147483648", qel_res_ok, -2147483647 - 1}, {"-2147483649", qel_res_hors_limite, 0},
      {"99999999999", qel_res_hors_limite, 0},      {"-70000", qel_res_ok, -70000},
  };
  for (const Case& c : longs) {
    i32 v = -1;
    EXPECT_EQ(qel_texte_en_long(kCtxEngine, c.text, &v), c.r) << c.text;
    if (c.r == qel_res_ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // qel_texte_en_ulong reads up to 4294967295 and takes no sign. A null text with a null result
  // pointer fails.
  u32 u = 0;
  EXPECT_EQ(qel_texte_en_ulong(kCtxEngine, "4294967295", &u), qel_res_ok);
  EXPECT_EQ(u, 4294967295u);
  EXPECT_EQ(qel_texte_en_ulong(kCtxEngine, "4294967296", &u), qel_res_hors_limite);
  EXPECT_EQ(qel_texte_en_ulong(kCtxEngine, "-5", &u), qel_res_echec);  // no sign taken
  EXPECT_EQ(qel_texte_en_entier(kCtxEngine, nullptr, nullptr), qel_res_echec);
}

// qel_chaine_depuis_entier unifies rather than assigns: a free Value gets the string "-12", the
// same text again succeeds, and a different number fails.
TEST_F(Conversions, NumbersToText) {
  char buf[kTexteEntierMax];
  qel_entier_en_texte(-32768, buf);
  EXPECT_STREQ(buf, "-32768");
  EXPECT_EQ(qel_long_en_texte(-2147483647 - 1, buf), qel_res_ok);
  EXPECT_STREQ(buf, "-2147483648");
  EXPECT_EQ(qel_ulong_en_texte(4294967295u, buf), qel_res_ok);
  EXPECT_STREQ(buf, "4294967295");
  Value* s = keep(kFreeValue);
  EXPECT_EQ(qel_chaine_depuis_entier(-12, s), qel_res_ok);
  EXPECT_STREQ(string_text(*s), "-12");
  EXPECT_EQ(qel_chaine_depuis_entier(-12, s), qel_res_ok);  // equal text unifies
  EXPECT_EQ(qel_chaine_depuis_entier(13, s), qel_res_echec);
}

// A leading blank and an exponent are read, while nan and infinities are refused. With ','
// configured "3,5" reads as 3.5, and a 1000-digit fraction still gives about 1.5555.
// qel_valeur_texte_en_reel reads an atom's name the same way but refuses an integer.
TEST_F(Conversions, TextToReal) {
  double d = 0;
  EXPECT_EQ(qel_texte_en_reel(kCtxEngine, "3.5", &d), qel_res_ok);
  EXPECT_EQ(d, 3.5);
  EXPECT_EQ(qel_texte_en_reel(kCtxEngine, " -1e3", &d), qel_res_ok);
  EXPECT_EQ(d, -1000.0);
  EXPECT_EQ(qel_texte_en_reel(kCtxEngine, "abc", &d), qel_res_echec);
  EXPECT_EQ(qel_texte_en_reel(kCtxEngine, "", &d), qel_res_echec);
  EXPECT_EQ(qel_texte_en_reel(kCtxEngine, "nan", &d), qel_res_echec);
  EXPECT_EQ(qel_texte_en_reel(kCtxEngine, "-inf", &d), qel_res_echec);
  qel_fixe_separateur_decimal(',');
  EXPECT_EQ(qel_texte_en_reel(kCtxEngine, "3,5", &d), qel_res_ok);
  EXPECT_EQ(d, 3.5);
  const std::string longue = "1," + std::string(1000, '5');
  EXPECT_EQ(qel_texte_en_reel(kCtxEngine, longue.c_str(), &d), qel_res_ok);
  EXPECT_NEAR(d, 1.5555, 1e-3);
  Value* a = keep(atome("2,25"));
  EXPECT_EQ(qel_valeur_texte_en_reel(kCtxEngine, a, &d), qel_res_ok);
  EXPECT_EQ(d, 2.25);
  EXPECT_EQ(qel_valeur_texte_en_reel(kCtxEngine, keep(val_entier(1)), &d), qel_res_mauvais_type);
}

// The mode picks the rounding for reals: mode 0 sends halves down (2.5 to 2, -2.5 to -3), mode 1
// gives 3 for 3.7, mode 2 gives 4 for 3.2, mode 3 gives -3 for -3.7, and mode 7 is refused. A
// result outside the short range fails only the short form. Decimals go through their scale:
// 327675 with scale 1 is 32767.5, giving 32768, and -25 with scale 1 gives -3.
TEST_F(Conversions, ValuesToNumbers) {
  struct Case {
    Value v;
    u32 mode;
    qel_res r_short;
    i32 v_short;
    qel_res r_long;
    i32 v_long;
  } cases[] = {
      {val_entier(-5), 0, qel_res_ok, -5, qel_res_ok, -5},
      {val_long(40000), 0, qel_res_hors_limite, 0, qel_res_ok, 40000},
      {val_long(-32768), 0, qel_res_ok, -32768, qel_res_ok, -32768},
      {reel(2.5), 0, qel_res_ok, 2, qel_res_ok, 2},  // a half goes down
      {reel(-2.5), 0, qel_res_ok, -3, qel_res_ok, -3},
      {reel(3.7), 1, qel_res_ok, 3, qel_res_ok, 3},
      {reel(3.2), 2, qel_res_ok, 4, qel_res_ok, 4},
      {reel(-3.7), 3, qel_res_ok, -3, qel_res_ok, -3},
      {reel(32767.4), 3, qel_res_ok, 32767, qel_res_ok, 32767},
      {reel(32767.6), 2, qel_res_hors_limite, 0, qel_res_ok, 32768},
      {reel(5e10), 0, qel_res_hors_limite, 0, qel_res_hors_limite, 0},
      {reel(NAN), 0, qel_res_hors_limite, 0, qel_res_hors_limite, 0},
      {reel(1.0), 7, qel_res_mauvais_type, 0, qel_res_mauvais_type, 0},
      {decimal('+', 1, "327674"), 0, qel_res_ok, 32767, qel_res_ok, 32767},
      {decimal('+', 1, "327675"), 0, qel_res_hors_limite, 0, qel_res_ok, 32768},
      {decimal('-', 1, "25"), 0, qel_res_ok, -3, qel_res_ok, -3},
      {decimal('+', 2, "5"), 0, qel_res_ok, 0, qel_res_ok, 0},
      {decimal('+', 0, "0002147483647"), 0, qel_res_hors_limite, 0, qel_res_ok, 2147483647},
      {chaine("1"), 0, qel_res_mauvais_type, 0, qel_res_mauvais_type, 0},
      {kFreeValue, 0, qel_res_mauvais_type, 0, qel_res_mauvais_type, 0},
  };
  int i = 0;
  for (Case& c : cases) {
    keep(c.v);
    i32 s = -99, l = -99;
    EXPECT_EQ(qel_valeur_en_entier(&c.v, &s, c.mode), c.r_short) << i;
    if (c.r_short == qel_res_ok) {
      EXPECT_EQ(s, c.v_short) << i;
    }
    EXPECT_EQ(qel_valeur_en_long(&c.v, &l, c.mode), c.r_long) << i;
    if (c.r_long == qel_res_ok) {
      EXPECT_EQ(l, c.v_long) << i;
    }
    ++i;
  }
  // The point sits scale digits from the end: 125 with '-' and scale 2 is -1.25, and 5 with scale
  // 3 is 0.005.
  double d = 0;
  EXPECT_EQ(qel_valeur_en_reel(keep(decimal('-', 2, "125")), &d), qel_res_ok);
  EXPECT_EQ(d, -1.25);
  EXPECT_EQ(qel_valeur_en_reel(keep(decimal('+', 3, "5")), &d), qel_res_ok);
  EXPECT_EQ(d, 0.005);
  EXPECT_EQ(qel_valeur_en_reel(keep(val_long(-7)), &d), qel_res_ok);
  EXPECT_EQ(d, -7.0);
  EXPECT_EQ(qel_valeur_en_reel(keep(atome("x")), &d), qel_res_mauvais_type);

  // qel_entier_ou_zero binds a free Value to the integer 0 and reads an integer, but refuses a
  // long.
  Value z = kFreeValue;
  i32 n = -1;
  EXPECT_EQ(qel_entier_ou_zero(&z, &n), qel_res_ok);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(z.tag, qel_tag_entier);
  Value e = val_entier(9);
  EXPECT_EQ(qel_entier_ou_zero(&e, &n), qel_res_ok);
  EXPECT_EQ(n, 9);
  Value lg = val_long(9);
  EXPECT_EQ(qel_entier_ou_zero(&lg, &n), qel_res_mauvais_type);
}

// Case changes touch ASCII letters only, and the byte 0xe9 stays as it is. In
// qel_combine_resultats, when either argument is 1 the result is the other one; of 0 and 12, in
// either order, the result is 12.
TEST_F(Conversions, CaseAndCombinedResults) {
  char t[] = "Abc-\xe9Z";
  qel_minuscules(t);
  EXPECT_STREQ(t, "abc-\xe9z");
  qel_majuscules(t);
  EXPECT_STREQ(t, "ABC-\xe9Z");
  char u[] = "x1y";
  qel_majuscules_texte(u);
  EXPECT_STREQ(u, "X1Y");
  struct Case {
    qel_res a, b, r;
  } cases[] = {{1, 0, 0}, {0, 12, 12}, {10, 1, 10}, {1, 1, 1},  {0, 0, 0},
               {0, 1, 0}, {1, 7, 7},   {12, 0, 12}, {-1, 1, -1}};
  for (const Case& c : cases) EXPECT_EQ(qel_combine_resultats(c.a, c.b), c.r) << c.a << "," << c.b;
}

}  // namespace
