// Messages: lookup per language, fallback texts, expansion, the channel-3
// buffer, text and compiled category loaders, fixed-record file, built-ins.
#include "engine/text/messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/channels.h"
#include "engine/tests/fault_sweep.h"
#include "engine/tests/message_fixture.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "host/files.h"
#include "host/memory.h"
#include "platform/tests/trace_capture.h"

namespace {

// A list Value of integers and strings, given as texts: "s:x" is the string
// x, anything else a short integer.
Value liste(const std::vector<std::string>& items) {
  // Creates a list of items.size() cells first, then binds each cell in place. An item with the
  // prefix "s:" becomes the string after the prefix, and any other item goes through std::stoi,
  // which throws on text that is not a number. For {"s:x", "3"} the list holds the string x, then
  // the integer 3.
  Value l = kFreeValue;
  EXPECT_EQ(make_list(kCtxEngine, &l, static_cast<u32>(items.size())), qel_res_ok);
  for (size_t i = 0; i < items.size(); ++i) {
    Value* c = cell(list_block(l)->cells[i]);
    // rfind with start 0 can only match at position 0, so this tests for the prefix and not for
    // "s:" anywhere in the item.
    if (items[i].rfind("s:", 0) == 0)
      EXPECT_EQ(qel_unifie_chaine(kCtxEngine, c, items[i].c_str() + 2), qel_res_ok);
    else
      EXPECT_EQ(qel_unifie_entier(kCtxEngine, c, std::stoi(items[i])), qel_res_ok);
  }
  // The caller owns the list and must release it with release_value.
  return l;
}

// A free Value for handlers that take a mutable argument.
Value* libre() {
  // One static Value serves every call: each call resets it to kFreeValue and hands out the same
  // address, so two libre() arguments in one call would be the same Value.
  static Value v;
  v = kFreeValue;
  return &v;
}

// This is an EXPECT, not an ASSERT, because the function returns a value; on failure the test goes
// on with whatever a holds.
Value atome(const char* name) {
  Value a = kFreeValue;
  EXPECT_EQ(qel_atome_depuis_texte(&a, name), qel_res_ok);
  return a;
}

// Formats category/number into a kMessageBuffer stack buffer and returns a copy; value defaults to
// kFreeValue for messages that take none.
std::string texte(i32 category, i32 number, const Value* value = &kFreeValue) {
  char buf[kMessageBuffer];
  qel_message_text_with_value(category, number, value, buf);
  return buf;
}

// Output written to channel 3 outside any expansion, while alive.
class Capture {
 public:
  // out_canal_fenetre stores the channel in use into saved_, and the destructor puts it back with
  // out_canal. Clearing the capture buffer here means text() holds only what was written while
  // this object lives, so each test creates its Capture just before the call it checks.
  Capture() {
    out_canal_fenetre(&saved_);
    out_capture_tampon().clear();
  }
  ~Capture() { out_canal(saved_); }
  std::string text() const { return out_capture_tampon(); }

 private:
  u32 saved_ = 0;
};

// TearDown undoes every global setting these tests change: the language, the lookup mode, the
// three installed hooks, the open fixed-record file and the armed memory faults. This happens
// before the base class empties every category, so no test sees state left by another.
class Messages : public MessageTest {
 protected:
  void TearDown() override {
    qel_messages_fixe_langue(qel_langue_anglais);
    qel_messages_mode_table();
    qel_installe_crochet_message(nullptr);
    qel_installe_lecteur_texte_differe(nullptr);
    qel_installe_recherche_messages(nullptr);
    qel_ferme_messages_fixes();
    host_mem_reset_faults();
    MessageTest::TearDown();
  }
};

// ---- Lookup ----

TEST_F(Messages, LookupPerLanguageWithFallback) {
  // The cases below expect a number to answer in the current language, else in English, else with
  // its first record. Number 4 in French gives the English Hi, number 6 in English gives the
  // Italian Ciao, and number 3, with only a French record, still answers Seul in English.
  installe_messages(qel_cat_interpreteur,
                    "[@1]Tout\n"
                    "[f2]Bonjour\n[e2]Hello\n"
                    "[f3]Seul\n"
                    "[i4]Ciao\n[e4]Hi\n[s4]Hola\n"
                    "[i6]Ciao\n[s6]Hola\n"
                    "[e7]Total #1\n");
  struct Case {
    u32 langue;
    i32 category, number;
    const char* expected;
  } cases[] = {
      {qel_langue_francais, 5, 1, "Tout"},    {qel_langue_anglais, 5, 1, "Tout"},
      {qel_langue_francais, 5, 2, "Bonjour"}, {qel_langue_anglais, 5, 2, "Hello"},
      {qel_langue_italien, 5, 2, "Hello"},    {qel_langue_anglais, 5, 3, "Seul"},
      {qel_langue_francais, 5, 4, "Hi"},      {qel_langue_espagnol, 5, 4, "Hola"},
      {qel_langue_anglais, 5, 6, "Ciao"},     {qel_langue_anglais, 5, 99, "{5:99}"},
      {qel_langue_anglais, 5, 0, "{5:0}"},    {qel_langue_anglais, 9, 1, "{9:1}"},
      {qel_langue_anglais, 40, 1, "{40:1}"},  {qel_langue_anglais, -1, 1, "{???:1}"},
  };
  // The language is global state, so each case sets it before its lookup; TearDown puts English
  // back.
  for (const Case& c : cases) {
    qel_messages_fixe_langue(c.langue);
    EXPECT_EQ(texte(c.category, c.number), c.expected)
        << "language " << c.langue << " message " << c.category << "/" << c.number;
  }
  // #1 takes the first element of the list, so {42} turns Total #1 into Total 42.
  Value l = liste({"42"});
  EXPECT_EQ(texte(5, 7, &l), "Total 42");
  release_value(&l);
}

// Numbers 3, 6, ... 2997 give (2997 - 3) / 3 + 1 = 999 entries. Probing every number from 0 to
// 3002 checks that each present number is found under its own number, and that every gap answers
// nullptr, as do the numbers below the first and past the last.
TEST_F(Messages, LookupFindsEveryNumberOfALargeTable) {
  std::string text;
  for (int n = 3; n < 3000; n += 3)
    text += "[@" + std::to_string(n) + "]m" + std::to_string(n) + "\n";
  installe_messages(qel_cat_textes, text.c_str());
  // The table was installed under qel_cat_textes and is read here through slot 0.
  ASSERT_EQ(qel_nombre_entrees(qel_table_messages(0)), 999u);
  for (int n = 0; n < 3003; ++n) {
    const MessageEntry* e = qel_trouve_entree(qel_table_messages(0), n);
    if (n % 3 == 0 && n >= 3 && n < 3000) {
      ASSERT_NE(e, nullptr) << n;
      EXPECT_EQ(e->number, static_cast<u32>(n));
    } else {
      EXPECT_EQ(e, nullptr) << n;
    }
  }
}

// With size 8 only seven characters fit before the terminator, so {erreurs:12345} becomes {erreur.
// With the long atom, the expected text is the brace and the first kMessageBuffer - 2 characters
// of the name, with no closing brace and no number.
TEST_F(Messages, FallbackTexts) {
  Value erreurs = atome("erreurs");
  const std::string longue(kMaxAtomName, 'n');
  Value long_nom = atome(longue.c_str());
  struct Case {
    const Value* category;
    i32 category_number, number;
    size_t size;
    std::string expected;
  } cases[] = {
      {&erreurs, 3, 99, kMessageBuffer, "{erreurs:99}"},
      {&kFreeValue, -1, 99, kMessageBuffer, "{???:99}"},
      {&kFreeValue, 5, 99, kMessageBuffer, "{5:99}"},
      {&kFreeValue, 5, -7, kMessageBuffer, "{5:-7}"},
      {&erreurs, 3, 12345, 8, "{erreur"},  // bounded by the buffer
      {&long_nom, 3, 1, kMessageBuffer, "{" + longue.substr(0, kMessageBuffer - 2)},
  };
  for (const Case& c : cases) {
    char buf[kMessageBuffer + 8];
    // The buffer is larger than any size passed and is filled with 'X', so a result left
    // unterminated within size would show trailing X's.
    memset(buf, 'X', sizeof buf);
    qel_message_fallback(c.category, c.category_number, c.number, buf, c.size);
    EXPECT_EQ(std::string(buf), c.expected);
  }
}

// trouve starts true so the test can see the lookup clear it. A missing message is not an error:
// the code is ok and result carries the fallback text as a string.
TEST_F(Messages, MissingMessageGivesTheFallbackAsResultValue) {
  Value erreurs = atome("erreurs");
  Value result = kFreeValue;
  bool trouve = true;
  ASSERT_EQ(qel_cherche_message(&erreurs, 99, &kFreeValue, &result, &trouve), qel_res_ok);
  EXPECT_FALSE(trouve);
  ASSERT_EQ(result.tag, qel_tag_chaine);
  EXPECT_STREQ(string_text(result), "{erreurs:99}");
  release_value(&result);
}

// Texts longer than 250 characters are cut to 250 and given "...", 253 characters in all; exactly
// 250 is kept whole. The limit also applies after expansion: message 5 is only #1, yet a
// 400-character value gives 250 v's and "...".
TEST_F(Messages, TextsOfMoreThan250CharactersAreCut) {
  const std::string a300(300, 'a'), b251(251, 'b'), c250(250, 'c'), d10(10, 'd');
  installe_messages(
      qel_cat_information,
      ("[@1]" + a300 + "\n[@2]" + b251 + "\n[@3]" + c250 + "\n[@4]" + d10 + "\n[@5]#1\n").c_str());
  Value long_value = liste({"s:" + std::string(400, 'v')});
  struct Case {
    i32 number;
    const Value* value;
    std::string expected;
  } cases[] = {
      {1, &kFreeValue, a300.substr(0, 250) + "..."},
      {2, &kFreeValue, b251.substr(0, 250) + "..."},
      {3, &kFreeValue, c250},
      {4, &kFreeValue, d10},
      {5, &long_value, std::string(250, 'v') + "..."},
  };
  for (const Case& c : cases) {
    const std::string t = texte(qel_cat_information, c.number, c.value);
    EXPECT_EQ(t, c.expected) << "message " << c.number;
    // In every case the result must fit the buffer together with its terminator.
    EXPECT_LE(t.size(), kMessageBuffer - 1);
  }
  release_value(&long_value);
}

// A designator is a list: the category, the number, then optionally a list of values. With two
// elements #1 expands to 1 here; with the third element {"x"} it expands to x. A missing message
// gives its fallback text, not an error.
TEST_F(Messages, DesignatorsExpandThroughTheValuesLayer) {
  installe_messages(qel_cat_interpreteur, "[@38]erreur de type #1\n");
  Value two = liste({"5", "38"});
  Value three = liste({"5", "38", "0"});
  // The third cell, the integer 0 put there by liste, is released and rebuilt in place as a
  // one-element list, whose cell then gets the string x.
  release_value(cell(list_block(three)->cells[2]));
  ASSERT_EQ(make_list(kCtxEngine, cell(list_block(three)->cells[2]), 1), qel_res_ok);
  qel_unifie_chaine(kCtxEngine, cell(list_block(*cell(list_block(three)->cells[2]))->cells[0]),
                    "x");
  Value missing = liste({"5", "39"});
  struct Case {
    const Value* designator;
    const char* expected;
  } cases[] = {{&two, "erreur de type 1"}, {&three, "erreur de type x"}, {&missing, "{5:39}"}};
  for (const Case& c : cases) {
    // Each TextHolder is freed in its own iteration, after its text is checked.
    TextHolder h;
    ASSERT_EQ(qel_texte_ou_message(c.designator, &h), qel_res_ok) << c.expected;
    EXPECT_STREQ(h.text, c.expected);
    qel_libere_texte_ou_message(&h);
  }
  release_value(&two);
  release_value(&three);
  release_value(&missing);
}

// ---- Expansion ----

qel_res crochet_h(const Value* c, Value* result) {
  if (strcmp(string_text(*c), "h") != 0) return qel_res_echec;
  return qel_unifie_chaine(kCtxEngine, result, "HOOK");
}

// In mode 0, #n takes the nth value, ## gives #, a trailing # and an index past the list give
// nothing, and #0 or #/ stop with qel_res_hors_index, keeping what was already written (a#0 gives
// a). Mode 1 gives the template when there is no list and the values run together when there is
// one. Mode 2 puts x in place of each * for {x}, and nothing for an empty or free value. Kind 7
// and a non-list value leave result free.
TEST_F(Messages, ExpansionOfPlaceholders) {
  qel_installe_crochet_message(crochet_h);
  Value l37 = liste({"3", "7"});
  Value lx = liste({"s:x"});
  Value empty = liste({});
  Value five = val_entier(5);
  struct Case {
    u32 mode;
    const char* modele;
    const Value* value;
    u32 kind;
    qel_res code;
    const char* expected;  // nullptr: result stays free
  } cases[] = {
      {0, "Total #1 of #2", &l37, 3, qel_res_ok, "Total 3 of 7"},
      {0, "[#3]", &l37, 3, qel_res_ok, "[]"},
      {0, "a##b", &l37, 3, qel_res_ok, "a#b"},
      {0, "end#", &l37, 3, qel_res_ok, "end"},
      {0, "#1", &kFreeValue, 3, qel_res_ok, "1"},
      {0, "#:x#<", &l37, 3, qel_res_ok, ":x<"},
      {0, "[#h][#g]", &l37, 3, qel_res_ok, "[HOOK][]"},
      {0, "a#0", &l37, 3, qel_res_hors_index, "a"},
      {0, "#/", &l37, 3, qel_res_hors_index, ""},
      {1, "modele", &kFreeValue, 3, qel_res_ok, "modele"},
      {1, "modele", &l37, 3, qel_res_ok, "37"},
      {2, "a*b*", &lx, 3, qel_res_ok, "axbx"},
      {2, "a*b*", &empty, 3, qel_res_ok, "ab"},
      {2, "a*b", &kFreeValue, 3, qel_res_ok, "ab"},
      {0, "x", &l37, 7, qel_res_mauvais_type, nullptr},
      {0, "x", &five, 3, qel_res_echec, nullptr},
  };
  for (const Case& c : cases) {
    Value result = kFreeValue;
    EXPECT_EQ(qel_expand_message(c.mode, c.modele, &result, c.value, c.kind), c.code) << c.modele;
    if (c.expected) {
      ASSERT_EQ(result.tag, qel_tag_chaine) << c.modele;
      EXPECT_STREQ(string_text(result), c.expected) << c.modele;
    } else {
      EXPECT_TRUE(est_libre(result)) << c.modele;
    }
    release_value(&result);
  }
  // After every case, success or error, no expansion buffer is left in use.
  EXPECT_EQ(qel_tampon_expansion().block, 0u);
  release_value(&l37);
  release_value(&lx);
  release_value(&empty);
}

// The kind chooses the result's type. In mode 0, kinds 0 and 5 give an atom and kind 3 a string.
// In mode 1, kind 5 gives a string when a value is a string and an atom when all values are
// integers.
TEST_F(Messages, ExpansionKindsGiveAtomsOrStrings) {
  Value l = liste({"1", "s:deux"});
  Value ints = liste({"1", "2"});
  struct Case {
    u32 mode;
    const Value* value;
    u32 kind;
    u32 tag;
    const char* text;
  } cases[] = {
      {0, &l, 0, qel_tag_atome, "v1"},    {0, &l, 3, qel_tag_chaine, "v1"},
      {0, &l, 5, qel_tag_atome, "v1"},    {1, &l, 5, qel_tag_chaine, "1deux"},
      {1, &ints, 5, qel_tag_atome, "12"},
  };
  for (const Case& c : cases) {
    Value result = kFreeValue;
    ASSERT_EQ(qel_expand_message(c.mode, "v#1", &result, c.value, c.kind), qel_res_ok);
    ASSERT_EQ(result.tag, c.tag);
    const char* t = nullptr;
    ASSERT_EQ(qel_texte_de_valeur(&result, &t), qel_res_ok);
    EXPECT_STREQ(t, c.text);
    release_value(&result);
  }
  release_value(&l);
  release_value(&ints);
}

// The warm-up lookup runs before the pool figures are taken, so the final comparison covers only
// the nested call. The hook runs a full message lookup while the outer expansion of a#qb is still
// open, giving adedansb. An unchanged count of free blocks in the 256 size class shows that both
// buffers were given back.
TEST_F(Messages, ExpansionsNestAndReleaseTheirBuffers) {
  installe_messages(qel_cat_interpreteur, "[@1]<#1>\n[@2]dedans\n");
  char warm[kMessageBuffer];
  qel_message_text(5, 2, warm);
  const PoolStats before = qel_stats_classe(qel_classe_taille(256));
  // The lambda captures nothing, so it can stand where a plain function such as crochet_h is
  // taken.
  qel_installe_crochet_message([](const Value*, Value* result) {
    char buf[kMessageBuffer];
    qel_message_text(5, 2, buf);  // an expansion inside an expansion
    return qel_unifie_chaine(kCtxEngine, result, buf);
  });
  Value result = kFreeValue;
  ASSERT_EQ(qel_expand_message(0, "a#qb", &result, &kFreeValue, 3), qel_res_ok);
  EXPECT_STREQ(string_text(result), "adedansb");
  release_value(&result);
  EXPECT_EQ(qel_stats_classe(qel_classe_taille(256)).free_blocks, before.free_blocks);
}

// ---- Channel-3 buffer ----

TEST_F(Messages, BufferKeepsItsLast16384CharactersBeyond32512) {
  // kept: characters of the final text (its terminating zero is appended
  // like any character, so a full buffer keeps its last 16384).
  struct Case {
    // Capacity grows by 256 as characters arrive. Once 32512 are held, the buffer drops to its
    // last 16384. With 32513 written, the drop leaves 16384 and the last character makes 16385, in
    // a capacity of 16384 + 256 = 16640. Another 256 characters give 16641 in 16896.
    u32 written;
    u32 length, capacity, kept;
  } cases[] = {
      {0, 0, 256, 0},
      {256, 256, 256, 256},
      {257, 257, 512, 257},
      {32511, 32511, 32512, 32511},
      {32512, 32512, 32512, 16384},
      {32513, 16385, 16640, 16385},
      {32514, 16386, 16640, 16386},
      {32513 + 256, 16641, 16896, 16641},
  };
  for (const Case& c : cases) {
    // qel_tampon_debut saves the state it replaces into saved, and qel_tampon_fin takes that state
    // back while turning the text into out.
    ExpansionBuffer saved;
    ASSERT_EQ(qel_tampon_debut(&saved), qel_res_ok);
    std::string all;
    for (u32 i = 0; i < c.written; ++i) {
      // Adding i / 26 shifts the sequence by one every 26 characters, so a kept window taken from
      // the wrong offset fails the comparison.
      const char ch = static_cast<char>('a' + (i * 7 + i / 26) % 26);
      all += ch;
      qel_window_put_char(ch);
    }
    const ExpansionBuffer b = qel_tampon_expansion();
    EXPECT_EQ(b.length, c.length) << c.written;
    EXPECT_EQ(b.capacity, c.capacity) << c.written;
    Value out = kFreeValue;
    ASSERT_EQ(qel_tampon_fin(&saved, &out), qel_res_ok);
    const std::string text = string_text(out);
    EXPECT_EQ(text.size(), c.kept) << c.written;
    // Only a tail of what was written may survive, so the text is compared with the last c.kept
    // characters of all.
    EXPECT_TRUE(text == all.substr(all.size() - c.kept)) << c.written;
    release_value(&out);
    EXPECT_EQ(qel_tampon_expansion().block, 0u);
  }
}

// Text written while the window channel is selected lands in the open buffer; a newline arrives
// there as \n\r.
TEST_F(Messages, ChannelThreeTextGoesIntoTheRunningExpansion) {
  ExpansionBuffer saved;
  ASSERT_EQ(qel_tampon_debut(&saved), qel_res_ok);
  u32 canal = 0;
  out_canal_fenetre(&canal);
  out_text("ab");
  out_newline();
  out_canal(canal);
  Value out = kFreeValue;
  ASSERT_EQ(qel_tampon_fin(&saved, &out), qel_res_ok);
  EXPECT_STREQ(string_text(out), "ab\n\r");
  release_value(&out);
}

// A failed growth does not fail the write. It drops the whole buffer, later characters are
// ignored, and qel_tampon_fin then gives qel_res_echec with out left free. The faults are reset
// right after the one write, so only that growth meets the failure.
TEST_F(Messages, FailedGrowthDropsTheBuffer) {
  ExpansionBuffer saved;
  ASSERT_EQ(qel_tampon_debut(&saved), qel_res_ok);
  qel_window_write(std::string(2048, 'x').c_str());  // the largest class block
  host_mem_fail(kMemOpAlloc, 0, 100);
  qel_window_put_char('y');  // needs a block of its own handle
  host_mem_reset_faults();
  EXPECT_EQ(qel_tampon_expansion().block, 0u);
  qel_window_put_char('z');  // nothing happens without a buffer
  Value out = kFreeValue;
  EXPECT_EQ(qel_tampon_fin(&saved, &out), qel_res_echec);
  EXPECT_TRUE(est_libre(out));
}

// ---- Text message files ----

TEST_F(Messages, TextFileErrorsAreReportedWithTheirLineAndLoadingGoesOn) {
  // The loader reports its errors with messages of the loader category, installed first, so each
  // report reads E<code> <line>. The capture expects these codes: 48 for a number not above the
  // previous one; 110 for an all-languages record on a used number; 112 for a language already
  // present or an existing all-languages record; 52 for a line not starting with '[' and for the
  // rest of an overlong line; 49 for a bad language letter; 50 for a bad, zero, unclosed or too
  // large number.
  installe_messages(qel_cat_chargeur,
                    "[@48]E48 #1\n[@49]E49 #1\n[@50]E50 #1\n[@52]E52 #1\n"
                    "[@110]E110 #1\n[@111]E111 #1\n[@112]E112 #1\n");
  // "[f20]" plus 1100 characters makes one line of 1105 characters, longer than the loader takes;
  // its remainder is read as a line of its own.
  const std::string longue = "[f20]" + std::string(1100, 'a');
  const std::string text =
      "[f12]Bonjour\r\n"   // 1
      "[e12]Hello\n"       // 2
      "[f11]Salut\n"       // 3 smaller number
      "[@12]Tous\n"        // 4 language 0 on an existing number
      "\n"                 // 5 empty, skipped
      "[f12]Encore\n"      // 6 language present
      "x[f13]a\n"          // 7 no '['
      "[x13]a\n"           // 8 bad language
      "[f1a]a\n"           // 9 not a digit
      "[f0]zero\n"         // 10 number 0
      "[f13\n"             // 11 no ']'
      "[f99999999999]a\n"  // 12 too large
      "[f13]ok #1\n"       // 13
      "[@14]tous\n"        // 14
      "[f14]fr\n"          // 15 existing language-0 record
      + longue +
      "\n"            // 16 and its rest as 17
      "[i12]late\n";  // 18 smaller than 20
  Capture cap;
  installe_messages_fichier(qel_cat_interpreteur, text);
  EXPECT_EQ(cap.text(),
            "E48 3\n\rE110 4\n\rE112 6\n\rE52 7\n\rE49 8\n\rE50 9\n\rE50 10\n\rE50 11\n\r"
            "E50 12\n\rE112 15\n\rE52 17\n\rE48 18\n\r");
  const Value* t = qel_table_messages(qel_cat_interpreteur);
  // Numbers 12, 13, 14 and 20 survive. Number 12 holds its French and English records, and 11 was
  // refused for being smaller than 12.
  ASSERT_EQ(qel_nombre_entrees(t), 4u);
  const MessageEntry* e12 = qel_trouve_entree(t, 12);
  ASSERT_NE(e12, nullptr);
  EXPECT_EQ(e12->count, 2u);
  EXPECT_EQ(qel_trouve_entree(t, 11), nullptr);
  qel_messages_fixe_langue(qel_langue_francais);
  // The first line ended in \r\n, and Bonjour comes back without the \r.
  EXPECT_EQ(texte(5, 12), "Bonjour");
  // Number 14 keeps its all-languages text; the later French record was refused.
  EXPECT_EQ(texte(5, 14), "tous");
  EXPECT_EQ(texte(5, 20), (longue.substr(5, 250) + "..."));
  const MessageRecord* r20 = at<MessageRecord>(qel_trouve_entree(t, 20)->records[0]);
  // The stored text stops at 1023 characters of line, which is 1018 after the five of [f20]; the
  // displayed text is cut to 250 plus "...".
  EXPECT_EQ(strlen(string_text(r20->text)), 1023u - 5u);
}

// Four records of one number are accepted. The fifth, which is also a second French record, is
// refused with 112, and the count stays 4.
TEST_F(Messages, FifthRecordOfANumberIsRefused) {
  installe_messages(qel_cat_chargeur, "[@111]E111 #1\n[@112]E112 #1\n");
  Capture cap;
  installe_messages(qel_cat_interpreteur, "[f1]a\n[e1]b\n[i1]c\n[s1]d\n[f1]e\n");
  EXPECT_EQ(cap.text(), "E112 5\n\r");
  EXPECT_EQ(qel_trouve_entree(qel_table_messages(5), 1)->count, 4u);
}

// A file that cannot be opened gives qel_res_echec, is reported with its path on the channel, and
// leaves the slot's old table in place.
TEST_F(Messages, UnopenableFileKeepsTheOldTable) {
  installe_messages(qel_cat_interpreteur, "[@1]ancien\n");
  Capture cap;
  EXPECT_EQ(qel_load_message_text_file("/nonexistent/dir/m.txt", qel_table_messages(5)),
            qel_res_echec);
  EXPECT_EQ(cap.text(), "impossible d'ouvrir le fichier: /nonexistent/dir/m.txt\n\r");
  EXPECT_EQ(texte(5, 1), "ancien");
}

// Loading and emptying once before the baseline makes the pool figures count the pools as they
// stand after a use. Two loads of 3000 records each, the second replacing the first, need at least
// three record chunks. After emptying, the pools may keep extra nodes, but every node not in use
// at the baseline must be free again, and the cells' free count must return exactly to its
// baseline.
TEST_F(Messages, ReloadingAndReleasingReturnEveryNode) {
  installe_messages(qel_cat_interpreteur, "[@1]x\n");
  vide_messages();
  const MessagePoolStats e0 = qel_stats_entrees_messages();
  const MessagePoolStats r0 = qel_stats_enregistrements_messages();
  const CellPoolStats c0 = qel_stats_cellules();
  std::string text;
  for (int n = 1; n <= 1500; ++n)
    text += "[f" + std::to_string(n) + "]t\n[e" + std::to_string(n) + "]u\n";
  installe_messages(qel_cat_interpreteur, text.c_str());
  installe_messages(qel_cat_interpreteur, text.c_str());  // replaces the first
  EXPECT_GE(qel_stats_enregistrements_messages().chunks, 3u);
  vide_messages();
  EXPECT_EQ(qel_stats_entrees_messages().free_count,
            qel_stats_entrees_messages().nodes - (e0.nodes - e0.free_count));
  EXPECT_EQ(qel_stats_enregistrements_messages().free_count,
            qel_stats_enregistrements_messages().nodes - (r0.nodes - r0.free_count));
  EXPECT_EQ(qel_stats_cellules().free_count, c0.free_count);
}

// ---- Compiled categories ----

struct FakeCompiled {
  // Record count that lit_compte announces.
  u32 records;
  // Distinct numbers announced; this field is signed so that a negative count can be given.
  i32 distinct;
  // Records handed out in order. The cases expect the first field to be the message number, and a
  // record's text to be p followed by its last field.
  std::vector<CompiledMessageRecord> list;
  // Index of the next record to hand out.
  size_t next = 0;
};

// Answers the announced counts and never fails, so finding a mismatch with list is up to the
// loader.
qel_res lit_compte(void* ctx, u32* records, i32* distinct) {
  auto* f = static_cast<FakeCompiled*>(ctx);
  *records = f->records;
  *distinct = f->distinct;
  return qel_res_ok;
}

qel_res lit_enregistrement(void* ctx, CompiledMessageRecord* out) {
  auto* f = static_cast<FakeCompiled*>(ctx);
  // Running past list answers qel_res_format; this is how a file shorter than announced fails.
  if (f->next >= f->list.size()) return qel_res_format;
  *out = f->list[f->next++];
  return qel_res_ok;
}

// Texts of the fake file: "p<position>".
qel_res lit_texte_position(u32 position, u32, bool, Value* out) {
  // Deferred text reader: it builds p<position> and ignores its other arguments, so each number's
  // text shows which record was kept.
  return qel_unifie_chaine(kCtxEngine, out, ("p" + std::to_string(position)).c_str());
}

// The language is French, and by the comments 1 is French, 2 English and 3 Italian. The cases
// expect English to replace Italian (5), an English record once kept to hold against a later
// French one (6), French to replace the other languages (7), and the first record to stay when the
// two others are neither language (8). Number 9 was never given and gets the fallback.
TEST_F(Messages, CompiledCategoryKeepsOneRecordPerNumber) {
  qel_installe_lecteur_texte_differe(lit_texte_position);
  qel_messages_fixe_langue(qel_langue_francais);
  FakeCompiled f{9,
                 4,
                 {{5, 3, 4, 103},
                  {5, 2, 4, 102},  // Italian, then English
                  {6, 2, 4, 202},
                  {6, 1, 4, 201},  // English is final
                  {7, 4, 4, 304},
                  {7, 3, 4, 303},
                  {7, 1, 4, 301},  // French wins
                  {8, 3, 4, 403},
                  {8, 4, 4, 404}}};  // first kept
  CompiledCategoryReader reader{&f, lit_compte, lit_enregistrement};
  ASSERT_EQ(qel_load_string_file_kind(qel_table_messages(7), 0, &reader), qel_res_ok);
  struct Case {
    i32 number;
    const char* expected;
  } cases[] = {{5, "p102"}, {6, "p202"}, {7, "p301"}, {8, "p403"}, {9, "{7:9}"}};
  for (const Case& c : cases) EXPECT_EQ(texte(7, c.number), c.expected) << c.number;
}

// Every case gives qel_res_format: more distinct numbers than announced, numbers not ascending,
// fewer records than announced, and distinct counts of -1 or 9000. Each refused load leaves the
// table installed before it, so number 5 still reads garde.
TEST_F(Messages, DamagedCompiledCategoryIsRefused) {
  struct Case {
    FakeCompiled f;
    qel_res code;
  } cases[] = {
      {{2, 1, {{5, 0, 1, 10}, {6, 0, 1, 11}}}, qel_res_format},  // more numbers than announced
      {{2, 2, {{6, 0, 1, 10}, {5, 0, 1, 11}}}, qel_res_format},  // not ascending
      {{3, 2, {{5, 0, 1, 10}}}, qel_res_format},                 // short file
      {{0, -1, {}}, qel_res_format},
      {{0, 9000, {}}, qel_res_format},
  };
  installe_messages(qel_cat_vocabulaire, "[@5]garde\n");
  for (Case& c : cases) {
    CompiledCategoryReader reader{&c.f, lit_compte, lit_enregistrement};
    EXPECT_EQ(qel_load_string_file_kind(qel_table_messages(7), 0, &reader), c.code);
    EXPECT_EQ(texte(7, 5), "garde");
  }
}

// No deferred reader is installed while the first lookups run. Numbers 1 and 2 are refused because
// of their records (qel_res_mauvaise_sorte, qel_res_memoire) before a reader would be needed; only
// number 3 answers qel_res_non_disponible. Once a reader has supplied p60, the text stays in its
// record and no reader is needed again.
TEST_F(Messages, CompiledTextsAreReadOnceAndCheckedFirst) {
  FakeCompiled f{3, 3, {{1, 0, 4, 0}, {2, 0, 2000, 50}, {3, 0, 4, 60}}};
  CompiledCategoryReader reader{&f, lit_compte, lit_enregistrement};
  ASSERT_EQ(qel_load_string_file_kind(qel_table_messages(7), 0, &reader), qel_res_ok);
  struct Case {
    i32 number;
    qel_res code;
  } cases[] = {{1, qel_res_mauvaise_sorte}, {2, qel_res_memoire}, {3, qel_res_non_disponible}};
  Value cat = val_entier(7);
  for (const Case& c : cases) {
    Value result = kFreeValue;
    bool trouve = false;
    EXPECT_EQ(qel_cherche_message(&cat, c.number, &kFreeValue, &result, &trouve), c.code);
    release_value(&result);
  }
  qel_installe_lecteur_texte_differe(lit_texte_position);
  EXPECT_EQ(texte(7, 3), "p60");
  qel_installe_lecteur_texte_differe(nullptr);
  EXPECT_EQ(texte(7, 3), "p60");  // kept in its record
}

// ---- Fixed-record file ----

std::string fichier_fixe(u16 offset, u16 size, const std::vector<std::string>& records) {
  // The header takes offset zeroed bytes: a fixed four-byte word copied in host byte order, then
  // the offset and the record size, each low byte first. Each record is padded with spaces or cut
  // to exactly size bytes, so record n starts at offset + (n - 1) * size. offset must be at least
  // 8 for the header writes to stay inside f.
  std::string f(offset, '\0');
  const u32 w = 0x12345678;
  memcpy(&f[0], &w, 4);
  f[4] = static_cast<char>(offset & 0xFF);
  f[5] = static_cast<char>(offset >> 8);
  f[6] = static_cast<char>(size & 0xFF);
  f[7] = static_cast<char>(size >> 8);
  for (const std::string& r : records) {
    std::string rec = r;
    rec.resize(size, ' ');
    f += rec;
  }
  return f;
}

class FixedRecords : public Messages {
 protected:
  // predef(133) holds the atom that qel_bi_texte_message takes as its category to read from the
  // fixed-record file. The file has four 20-byte records starting at offset 16.
  void SetUp() override {
    Messages::SetUp();
    ASSERT_EQ(qel_cree_table_predefinis(), qel_res_ok);
    *predef(133) = atome("fichier_messages");
    path_ = ecrit_fichier_temporaire(
        fichier_fixe(16, 20, {"#Bonjour *", "#", "#Caf\x82 *", std::string(20, '#')}));
    ASSERT_FALSE(path_.empty());
  }
  void TearDown() override {
    unlink(path_.c_str());
    Messages::TearDown();
  }
  // Wraps the path in a string Value for the open built-in and releases it whatever the result.
  qel_res ouvre(const std::string& path) {
    Value p = kFreeValue;
    qel_unifie_chaine(kCtxEngine, &p, path.c_str());
    qel_res r = qel_bi_ouvre_messages_fixes(kCtxInterp, &p);
    release_value(&p);
    return r;
  }
  std::string path_;
};

// With no file opened, a lookup succeeds with the empty string instead of failing.
TEST_F(FixedRecords, LookupBeforeOpeningAnswersTheEmptyString) {
  Value n = val_entier(1), result = kFreeValue;
  ASSERT_EQ(qel_bi_texte_message(kCtxInterp, predef(133), &n, libre(), &result), qel_res_ok);
  EXPECT_STREQ(string_text(result), "");
  release_value(&result);
}

// The leading '#' of a record is dropped, '*' takes the first value, and no space padding appears
// after it; twenty '#' give nineteen. The file's byte \x82 comes back as \xe9. Numbers outside
// 1..4 give qel_res_hors_index with result free, an atom as number gives qel_res_echec, and the
// string "1" is taken as number 1.
TEST_F(FixedRecords, RecordsByNumber) {
  ASSERT_EQ(ouvre(path_), qel_res_ok);
  Value x = liste({"s:monde"});
  const std::string hashes(19, '#');
  struct Case {
    Value number;
    qel_res code;
    const char* expected;
  } cases[] = {
      {val_entier(1), qel_res_ok, "Bonjour monde"},
      {val_long(2), qel_res_ok, ""},
      {val_entier(3), qel_res_ok, "Caf\xe9 monde"},
      {val_entier(4), qel_res_ok, hashes.c_str()},
      {val_entier(0), qel_res_hors_index, nullptr},
      {val_entier(-3), qel_res_hors_index, nullptr},
      {val_entier(5), qel_res_hors_index, nullptr},
      {val_long(100000000), qel_res_hors_index, nullptr},
      {val_atome(predef(133)->data), qel_res_echec, nullptr},
  };
  for (Case& c : cases) {
    Value result = kFreeValue;
    EXPECT_EQ(qel_bi_texte_message(kCtxInterp, predef(133), &c.number, &x, &result), c.code)
        << c.number.data;
    if (c.expected) {
      ASSERT_EQ(result.tag, qel_tag_chaine);
      EXPECT_STREQ(string_text(result), c.expected);
    } else {
      EXPECT_TRUE(est_libre(result));
    }
    release_value(&result);
  }
  Value s = kFreeValue, result = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &s, "1");
  EXPECT_EQ(qel_bi_texte_message(kCtxInterp, predef(133), &s, &x, &result), qel_res_ok);
  EXPECT_STREQ(string_text(result), "Bonjour monde");
  release_value(&result);
  release_value(&s);
  release_value(&x);
}

// Record sizes 300, 288 and 0 give qel_res_format, while a five-byte file and a missing file give
// qel_res_echec. After all of them, the file opened first still answers record 1.
TEST_F(FixedRecords, BadFilesAreRefusedAndTheOpenFileStays) {
  ASSERT_EQ(ouvre(path_), qel_res_ok);
  struct Case {
    std::string content;
    qel_res code;
  } cases[] = {
      {fichier_fixe(16, 300, {"#trop grand"}), qel_res_format},
      {fichier_fixe(16, 288, {"#trop grand"}), qel_res_format},
      {fichier_fixe(16, 0, {}), qel_res_format},
      {std::string("court"), qel_res_echec},
  };
  for (const Case& c : cases) {
    const std::string p = ecrit_fichier_temporaire(c.content);
    EXPECT_EQ(ouvre(p), c.code);
    unlink(p.c_str());
  }
  EXPECT_EQ(ouvre("/nonexistent/fixe.dat"), qel_res_echec);
  Value n = val_entier(1), result = kFreeValue;
  ASSERT_EQ(qel_bi_texte_message(kCtxInterp, predef(133), &n, libre(), &result), qel_res_ok);
  EXPECT_STREQ(string_text(result), "Bonjour ");
  release_value(&result);
}

// A record of kMaxFixedRecord bytes is accepted and read whole, less its '#'.
TEST_F(FixedRecords, LargestRecordIsRead) {
  const std::string p = ecrit_fichier_temporaire(
      fichier_fixe(16, kMaxFixedRecord, {"#" + std::string(kMaxFixedRecord - 1, 'z')}));
  ASSERT_EQ(ouvre(p), qel_res_ok);
  Value n = val_entier(1), result = kFreeValue;
  ASSERT_EQ(qel_bi_texte_message(kCtxInterp, predef(133), &n, libre(), &result), qel_res_ok);
  EXPECT_EQ(std::string(string_text(result)), std::string(kMaxFixedRecord - 1, 'z'));
  release_value(&result);
  unlink(p.c_str());
}

// Cells 597-599 keep a checked host handle: a number that is not the open
// file's (another slot, another generation, or one closed behind the
// module's back and its slot taken by another file) gives 10, reads nothing
// and closes nothing; built-in 1944 then replaces the state as usual.
TEST_F(FixedRecords, ForgedOrStaleHandleInTheCellsGives10) {
  // Open host files are counted first so the end can check that the test closed each file it
  // opened.
  const u32 ouverts = host_file_open_count();
  ASSERT_EQ(ouvre(path_), qel_res_ok);
  // The cells are read as u32 words, and the first holds the open file's host handle, which the
  // loop overwrites.
  u32* etat = reinterpret_cast<u32*>(predef(598));
  const host_file vrai = etat[0];
  ASSERT_TRUE(host_file_valid(vrai));
  auto cherche = [](Value* result) {
    Value n = val_entier(1);
    return qel_bi_texte_message(kCtxInterp, predef(133), &n, libre(), result);
  };
  // Flipping this bit changes the part of the handle above the 16 slot bits compared below.
  const u32 generation = 0x10000u;
  // The forged handles are the right slot with another generation, the next handle, 0 and all
  // ones. Each must give qel_res_mauvais_type and leave result free.
  for (host_file f : {vrai ^ generation, vrai + 1, 0u, 0xFFFFFFFFu}) {
    etat[0] = f;
    Value result = kFreeValue;
    EXPECT_EQ(cherche(&result), qel_res_mauvais_type) << std::hex << f;
    EXPECT_TRUE(est_libre(result));
  }
  // The real handle goes back into the cells and is then closed directly. The next temporary file
  // is asserted to reuse its slot, so the cells now name a slot that belongs to another file.
  etat[0] = vrai;
  ASSERT_EQ(host_file_close(vrai), 0);
  char nom[512];
  host_file autre = 0;  // takes the closed handle's slot
  ASSERT_EQ(host_temp_file(nom, sizeof nom, &autre), 0);
  ASSERT_EQ(autre & 0xFFFFu, vrai & 0xFFFFu);
  Value result = kFreeValue;
  EXPECT_EQ(cherche(&result), qel_res_mauvais_type);
  // Opening again replaces the state without closing the other file, which stays valid.
  ASSERT_EQ(ouvre(path_), qel_res_ok);
  EXPECT_TRUE(host_file_valid(autre));
  EXPECT_EQ(cherche(&result), qel_res_ok);
  EXPECT_STREQ(string_text(result), "Bonjour ");
  release_value(&result);
  EXPECT_EQ(host_file_close(autre), 0);
  EXPECT_EQ(host_temp_remove(nom), 0);
  qel_ferme_messages_fixes();
  EXPECT_EQ(host_file_open_count(), ouverts);
}

// Built-in 1944 takes an application path name: '\' or '/' separators,
// relative to the current directory, or under a drive letter; a directory
// or an absent file is refused with 0.
TEST_F(FixedRecords, NamesAreApplicationPaths) {
  // The fixture file is moved into sous under a private directory, and that directory becomes
  // current so relative names resolve there; drive q maps to the same directory. path_ follows the
  // file so TearDown unlinks the right path.
  std::string dossier = std::string(host_private_temp_dir()) + "/fixe-XXXXXX";
  ASSERT_NE(mkdtemp(dossier.data()), nullptr);
  ASSERT_EQ(mkdir((dossier + "/sous").c_str(), 0700), 0);
  ASSERT_EQ(rename(path_.c_str(), (dossier + "/sous/fixe.dat").c_str()), 0);
  path_ = dossier + "/sous/fixe.dat";
  char precedent[4096];
  ASSERT_NE(getcwd(precedent, sizeof precedent), nullptr);
  ASSERT_EQ(chdir(dossier.c_str()), 0);
  host_set_drive_root('q', dossier.c_str());
  struct Case {
    const char* nom;
    qel_res code;
  } cases[] = {
      {"sous\\fixe.dat", qel_res_ok},      {".\\sous/fixe.dat", qel_res_ok},
      {"Q:\\sous\\fixe.dat", qel_res_ok},  {"q:sous\\fixe.dat", qel_res_ok},
      {"sous\\absent.dat", qel_res_echec}, {"sous", qel_res_echec},
      {"sous\\fixe.dat\\", qel_res_echec},
  };
  for (const Case& c : cases) {
    // Closing first means a refused name leaves no file open, so its lookup must answer the empty
    // string and not a record of the previous file.
    qel_ferme_messages_fixes();
    EXPECT_EQ(ouvre(c.nom), c.code) << c.nom;
    Value n = val_entier(1), result = kFreeValue;
    EXPECT_EQ(qel_bi_texte_message(kCtxInterp, predef(133), &n, libre(), &result), qel_res_ok);
    EXPECT_STREQ(string_text(result), c.code == qel_res_ok ? "Bonjour " : "") << c.nom;
    release_value(&result);
  }
  // The drive roots and the current directory are restored before the files are removed; path_ is
  // cleared once its file is gone.
  host_reset_drive_roots();
  ASSERT_EQ(chdir(precedent), 0);
  qel_ferme_messages_fixes();
  EXPECT_EQ(unlink(path_.c_str()), 0);
  path_.clear();
  EXPECT_EQ(rmdir((dossier + "/sous").c_str()), 0);
  EXPECT_EQ(rmdir(dossier.c_str()), 0);
}

// ---- Built-ins 295 and 258 ----

TEST_F(Messages, TextBuiltinByTemplateOrCategory) {
  // predef(125) holds the atom interpreteur, which names category 5, and the first argument is
  // either a string template or a category. An already bound result must equal the text: t 9
  // succeeds and t 8 gives qel_res_echec. An atom that names no category gives the fallback, and a
  // string as number or an integer as category gives qel_res_mauvais_type.
  ASSERT_EQ(qel_cree_table_predefinis(), qel_res_ok);
  *predef(125) = atome("interpreteur");
  installe_messages(qel_cat_interpreteur, "[@7]sept #1\n");
  Value l = liste({"9"});
  Value modele = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &modele, "t #1");
  Value autre = atome("autre");
  Value seven = val_entier(7), bound = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &bound, "t 9");
  Value other = kFreeValue;
  qel_unifie_chaine(kCtxEngine, &other, "t 8");
  Value number = val_entier(1);
  struct Case {
    Value* modele;
    Value* number;
    Value* result;  // nullptr: a fresh free one
    qel_res code;
    const char* expected;
  } cases[] = {
      {&modele, &number, nullptr, qel_res_ok, "t 9"},
      {&modele, &number, &bound, qel_res_ok, nullptr},
      {&modele, &number, &other, qel_res_echec, nullptr},
      {predef(125), &seven, nullptr, qel_res_ok, "sept 9"},
      {&autre, &seven, nullptr, qel_res_ok, "{autre:7}"},
      {&autre, &modele, nullptr, qel_res_mauvais_type, nullptr},
      {&seven, &seven, nullptr, qel_res_mauvais_type, nullptr},
  };
  for (const Case& c : cases) {
    Value fresh = kFreeValue;
    Value* result = c.result ? c.result : &fresh;
    EXPECT_EQ(qel_bi_texte_message(kCtxInterp, c.modele, c.number, &l, result), c.code);
    if (c.expected) {
      // Only the cases without a result of their own have an expected text, so reading fresh is
      // enough.
      EXPECT_STREQ(string_text(fresh), c.expected);
    }
    release_value(&fresh);
  }
  release_value(&l);
  release_value(&modele);
  release_value(&bound);
  release_value(&other);
}

// Directory searched by cherche_dans_dossier; each test that installs the hook sets it first.
std::string g_dossier;
// Search hook: joins the name to g_dossier and accepts it only if that file exists. The full path
// goes into buf, cut to size by snprintf.
qel_res cherche_dans_dossier(const char* name, char* buf, size_t size) {
  const std::string p = g_dossier + "/" + name;
  if (access(p.c_str(), F_OK) != 0) return qel_res_echec;
  snprintf(buf, size, "%s", p.c_str());
  return qel_res_ok;
}

// The string infos and predef(130), which holds the atom infos, both find infos.txt through the
// search hook, load it into category 10, and report it with message 46. The file name itself, an
// unknown name, and the atom in predef(131), whose file is absent, fail with no output; an integer
// gives qel_res_mauvais_type.
TEST_F(Messages, LoadBuiltinFindsTheFileOfACategory) {
  ASSERT_EQ(qel_cree_table_predefinis(), qel_res_ok);
  *predef(130) = atome("infos");
  installe_messages(qel_cat_chargeur, "[@46]chargement #1\n[@37]echec\n");
  g_dossier = host_private_temp_dir();
  const std::string path = g_dossier + "/infos.txt";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("[@3]trois\n", f);
  fclose(f);
  qel_installe_recherche_messages(cherche_dans_dossier);
  Value by_name = kFreeValue, by_file = kFreeValue, unknown = kFreeValue, missing = atome("absent");
  qel_unifie_chaine(kCtxEngine, &by_name, "infos");
  qel_unifie_chaine(kCtxEngine, &by_file, "infos.txt");
  qel_unifie_chaine(kCtxEngine, &unknown, "inconnue");
  *predef(131) = missing;
  Value five = val_entier(5);
  struct Case {
    Value* name;
    qel_res code;
    std::string output;
  } cases[] = {
      {&by_name, qel_res_ok, "chargement " + path + "\n\r"},
      {predef(130), qel_res_ok, "chargement " + path + "\n\r"},
      {&by_file, qel_res_echec, ""},  // "infos.txt" names no category
      {&unknown, qel_res_echec, ""},
      {&missing, qel_res_echec, ""},  // a category without its file
      {&five, qel_res_mauvais_type, ""},
  };
  for (const Case& c : cases) {
    // Category 10 is emptied before each case so a text found there can only come from that case's
    // load.
    qel_libere_table_categorie(qel_table_messages(10));
    Capture cap;
    EXPECT_EQ(qel_bi_charge_messages(kCtxInterp, c.name), c.code);
    EXPECT_EQ(cap.text(), c.output);
    if (c.code == qel_res_ok) {
      EXPECT_EQ(texte(10, 3), "trois");
    }
  }
  unlink(path.c_str());
  release_value(&by_name);
  release_value(&by_file);
  release_value(&unknown);
}

// ---- Object mode through the knowledge base's accessors ----

// A stand-in knowledge base: category objects keep their table by atom.
struct FakeCategories {
  // Tables kept per category atom; ecrit writes them and retire removes them.
  static inline std::map<u32, Value> tables;
  static inline std::map<u32, u32> numbers;  // category number -> atom
  // Gives the atom of a category number, or qel_res_echec for a number missing from numbers.
  static qel_res objet(u32 n, Value* out) {
    if (!numbers.count(n)) return qel_res_echec;
    *out = val_atome(numbers[n]);
    return qel_res_ok;
  }
  // Turns a name into its atom; never fails.
  static qel_res de_nom(const char* name, u32* atom) {
    Value a = atome(name);
    *atom = a.data;
    return qel_res_ok;
  }
  // Returns a pointer into tables, valid until that entry is erased, or nullptr. numerotee tells
  // whether the atom belongs to a numbered category.
  static Value* table(u32 atom, bool* numerotee) {
    *numerotee = false;
    for (auto& [n, a] : numbers)
      if (a == atom) *numerotee = true;
    return tables.count(atom) ? &tables[atom] : nullptr;
  }
  // Stores the Value as given; the end of the test frees the tables through this map.
  static qel_res ecrit(u32 atom, const Value* t) {
    tables[atom] = *t;
    return qel_res_ok;
  }
  static void retire(u32 atom) { tables.erase(atom); }
};
const CategoryObjectAccess kFakeAccess{FakeCategories::objet, FakeCategories::de_nom,
                                       FakeCategories::table, FakeCategories::ecrit,
                                       FakeCategories::retire};

// Tables 5 and 12 are moved into their category objects and their slots set free, so a text can
// only come through the object path. The file loaded for erreurs goes through ecrit into a new
// entry. Fallbacks for a numbered category use its atom's name, and a category number with no
// object fails (13) or falls back with its number (3).
TEST_F(Messages, ObjectModeLooksUpThroughCategoryObjects) {
  installe_messages(qel_cat_chargeur, "[@46]chargement #1\n");
  // The interpreter's initialisation moves table 5 into its object.
  installe_messages(qel_cat_interpreteur, "[@1]un\n");
  const u32 interp = atome("interpreteur").data;
  const u32 chargeur = atome("chargeur").data;
  FakeCategories::numbers = {{5, interp}, {12, chargeur}};
  FakeCategories::tables[interp] = *qel_table_messages(5);
  FakeCategories::tables[chargeur] = *qel_table_messages(12);
  *qel_table_messages(5) = kFreeValue;
  *qel_table_messages(12) = kFreeValue;
  qel_messages_mode_objet(&kFakeAccess);

  g_dossier = host_private_temp_dir();
  const std::string path = g_dossier + "/erreurs.txt";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("[@7]sept\n", f);
  fclose(f);
  qel_installe_recherche_messages(cherche_dans_dossier);
  Value nom = atome("erreurs");
  {
    Capture cap;
    ASSERT_EQ(qel_bi_charge_messages(kCtxInterp, &nom), qel_res_ok);
    EXPECT_EQ(cap.text(), "chargement " + path + "\n\r");
  }
  Value seven = val_entier(7), result = kFreeValue;
  ASSERT_EQ(qel_bi_texte_message(kCtxInterp, &nom, &seven, libre(), &result), qel_res_ok);
  EXPECT_STREQ(string_text(result), "sept");
  release_value(&result);
  ASSERT_EQ(qel_bi_charge_messages(kCtxInterp, &nom), qel_res_ok);  // reload replaces

  Value cat = kFreeValue;
  EXPECT_EQ(qel_message_category_atom(13, &cat), qel_res_mauvais_type);
  EXPECT_EQ(qel_message_category_atom(5, &cat), qel_res_ok);
  EXPECT_EQ(cat.data, interp);
  EXPECT_EQ(texte(5, 1), "un");
  EXPECT_EQ(texte(5, 2), "{interpreteur:2}");
  EXPECT_EQ(texte(3, 2), "{3:2}");  // no object for category 3
  Value erreurs = val_atome(nom.data);
  EXPECT_EQ(qel_bi_texte_message(kCtxInterp, &erreurs, &seven, libre(), &result), qel_res_ok);
  release_value(&result);

  // Back in table mode slot 5 is free, so number 1 gives the fallback. Every table in the map,
  // including the one written for erreurs, is then freed through it.
  qel_messages_mode_table();
  EXPECT_EQ(texte(5, 1), "{5:1}");
  for (auto& [a, t] : FakeCategories::tables) qel_libere_table_categorie(&t);
  FakeCategories::tables.clear();
  unlink(path.c_str());
}

// The text loader, from memory and from a file, with one memory call failing
// at each position in turn: a refused load leaves the slot's table as it was
// and takes nothing, the failure is named on the trace, and a normal load
// replaces the table afterwards.
TEST_F(Messages, TextLoaderUnderEveryMemoryFailure) {
  // Forty English records, a French 7 and a 600-character number 41 make a load that needs memory
  // at many points. For each path and each kind of memory call, pos counts up and the failure is
  // armed at that position. When disarm reports that the failure was never reached, the load must
  // have succeeded and that kind is done.
  std::string texte;
  for (int n = 1; n <= 40; ++n)
    texte += "[e" + std::to_string(n) + "]message " + std::to_string(n) + "\n";
  texte += "[f7]sept\n[@41]" + std::string(600, 'x') + "\n";
  const std::string chemin = ecrit_fichier_temporaire(texte);
  ASSERT_FALSE(chemin.empty());
  Value* slot = qel_table_messages(5);
  for (bool fichier : {false, true}) {
    for (const fault_sweep::Kind& k : fault_sweep::kKinds) {
      for (u32 pos = 0;; ++pos) {
        SCOPED_TRACE(std::string(fichier ? "file, " : "memory, ") + fault_sweep::label(k, pos));
        // kMaxPosition stops the sweep if the failure keeps being reached.
        ASSERT_LT(pos, fault_sweep::kMaxPosition);
        // Each round starts from a small known table. Its Value and the pools' usage are taken
        // after draining, so a refused load can be compared with them.
        ASSERT_EQ(qel_load_message_text("[@1]ancien\n", slot), qel_res_ok);
        const Value avant = *slot;
        fault_sweep::drain_pools();
        const std::vector<u32> usage = fault_sweep::in_use();
        TraceCapture trace;
        qel_rearme_memoire_epuisee();
        fault_sweep::arm(k.op, pos);
        const qel_res r = fichier ? qel_load_message_text_file(chemin.c_str(), slot)
                                  : qel_load_message_text(texte.c_str(), slot);
        if (!fault_sweep::disarm()) {
          EXPECT_EQ(r, qel_res_ok);
          break;
        }
        // A refused load must name the failure on the trace, keep the old table's Value and the
        // pools' usage, and still find number 1.
        if (r != qel_res_ok) {
          EXPECT_TRUE(fault_sweep::names_failure(trace.text())) << trace.text();
          EXPECT_EQ(slot->tag, avant.tag);
          EXPECT_EQ(slot->data, avant.data);
          EXPECT_EQ(fault_sweep::in_use(), usage);
          ASSERT_NE(qel_trouve_entree(slot, 1), nullptr);
        }
        // A load without faults must then replace the table whole: 41 numbers, with number 1
        // holding a single record.
        ASSERT_EQ(qel_load_message_text(texte.c_str(), slot), qel_res_ok);
        EXPECT_EQ(qel_nombre_entrees(slot), 41u);
        EXPECT_EQ(qel_trouve_entree(slot, 1)->count, 1u);
      }
    }
  }
  unlink(chemin.c_str());
}

}  // namespace
