// Line-end conversion and text splitting: the conversions between CR, LF
// and CR LF (in place or into a new string), the counts, and the three
// separator modes of built-in 1636.
#include "builtins/line_ends.h"

#include "builtins/tests/text_files_support.h"
#include "builtins/text_split.h"
#include "builtins/value_format.h"
#include "engine/values/predefined.h"
#include "kbase/object_atoms.h"

namespace {

class LineEndsTest : public ValuesTest {};

// One row: the text, the two conventions, and what the source and the destination must hold after
// the call.
struct Conversion {
  const char* source;
  i32 from, to;
  const char* source_after;  // the source string after the call
  const char* destination;   // nullptr: left free
};

TEST_F(LineEndsTest, ConvertsBetweenTheThreeConventions) {
  // A conversion that changes the length (the 6 bytes of "ab\rcd\r" become 8) writes a new string
  // to the destination and leaves the source as it was; one that keeps every length rewrites the
  // source in place, if at all, and leaves the destination free.
  const Conversion cases[] = {
      {"ab\rcd\r", kFinsCr, kFinsCrLf, "ab\rcd\r", "ab\r\ncd\r\n"},
      {"ab\ncd", kFinsLf, kFinsCrLf, "ab\ncd", "ab\r\ncd"},
      {"ab\r\ncd\r", kFinsCrLf, kFinsCr, "ab\r\ncd\r", "ab\rcd\r"},
      {"ab\r\ncd\r\n", kFinsCrLf, kFinsLf, "ab\r\ncd\r\n", "ab\ncd\n"},
      // A CR that is no pair keeps the letter after it: nothing changes
      // length, so the source stays as it was.
      {"a\rbc", kFinsCrLf, kFinsCr, "a\rbc", nullptr},
      {"a\rb\r", kFinsCr, kFinsLf, "a\nb\n", nullptr},
      {"a\nb", kFinsLf, kFinsCr, "a\rb", nullptr},
      {"a\nb", kFinsLf, kFinsLf, "a\nb", nullptr},
      {"a\nb", kFinsAucune, kFinsCr, "a\nb", nullptr},
  };
  for (const Conversion& c : cases) {
    Value* s = str(c.source);
    Value* d = free_value();
    EXPECT_EQ(qel_convert_line_ends(s, d, c.from, c.to), qel_res_ok) << hex_of(c.source);
    EXPECT_EQ(text(s), c.source_after) << hex_of(c.source);
    if (c.destination) {
      EXPECT_EQ(text(d), c.destination) << hex_of(c.source);
    } else {
      EXPECT_TRUE(est_libre(*d)) << hex_of(c.source);
    }
  }
}

// Modes outside the accepted constants give echec, a source that is not text or a destination
// already bound gives mauvais_type, and the first three refusals leave d free.
TEST_F(LineEndsTest, RefusesWhatItCannotDo) {
  Value* d = free_value();
  EXPECT_EQ(qel_convert_line_ends(str("a"), d, kFinsCr, 3), qel_res_echec);
  EXPECT_EQ(qel_convert_line_ends(str("a"), d, 5, kFinsCr), qel_res_echec);
  Value n = val_entier(4);
  EXPECT_EQ(qel_convert_line_ends(&n, d, kFinsCr, kFinsCrLf), qel_res_mauvais_type);
  // This conversion grows, so its result has to go to the destination, which is already a string.
  EXPECT_EQ(qel_convert_line_ends(str("a\rb"), str("bound"), kFinsCr, kFinsCrLf),
            qel_res_mauvais_type);
  EXPECT_TRUE(est_libre(*d));
}

// The atom's name stays as it was even for CR to LF, which a string would take in place; the
// converted text goes to the destination instead.
TEST_F(LineEndsTest, AtomNamesAreNeverChangedInPlace) {
  Value* a = atom("ligne\rfin");
  Value* d = free_value();
  EXPECT_EQ(qel_convert_line_ends(a, d, kFinsCr, kFinsLf), qel_res_ok);
  EXPECT_STREQ(atom_name(a->data), "ligne\rfin");
  EXPECT_EQ(text(d), "ligne\nfin");
}

TEST_F(LineEndsTest, GrowthPastTheStringLimitGivesTooLong) {
  Value* d = free_value();
  EXPECT_EQ(qel_convert_line_ends(str(std::string(kMaxString, '\r')), d, kFinsCr, kFinsCrLf),
            qel_res_trop_long);
  EXPECT_TRUE(est_libre(*d));
  // kMaxString bytes ending in a CR grow by one byte to kMaxString + 1 and are refused; without
  // the first x they grow to exactly kMaxString, which is allowed.
  const std::string longest = std::string(kMaxString - 1, 'x') + "\r";
  EXPECT_EQ(qel_convert_line_ends(str(longest), d, kFinsCr, kFinsCrLf), qel_res_trop_long);
  EXPECT_EQ(qel_convert_line_ends(str(longest.substr(1)), d, kFinsCr, kFinsCrLf), qel_res_ok);
  EXPECT_EQ(text(d).size(), kMaxString);
}

// In "a\r\r\nb\nc\r" the CRs are at offsets 1, 2 and 7 and the LFs at 3 and 5; only the CR at 2
// has an LF right after it, hence the counts 3, 2 and 1.
TEST_F(LineEndsTest, CountsOnlyWholeLineEnds) {
  const std::string t = "a\r\r\nb\nc\r";
  const i32 modes[] = {kFinsCr, kFinsLf, kFinsCrLf};
  const u32 expected[] = {3, 2, 1};
  for (int k = 0; k < 3; ++k) {
    u32 n = 99;
    EXPECT_EQ(qel_count_line_ends(modes[k], t.data(), static_cast<u32>(t.size()), &n), qel_res_ok);
    EXPECT_EQ(n, expected[k]) << modes[k];
  }
  u32 n = 0;
  // A CR at the end of the counted bytes is no pair, whatever follows it.
  EXPECT_EQ(qel_count_line_ends(kFinsCrLf, "\r\n", 1, &n), qel_res_ok);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(qel_count_line_ends(3, t.data(), 1, &n), qel_res_echec);
}

class TextSplitTest : public ValuesTest {
 protected:
  std::string split(Value* text, Value* separator, qel_res expected = qel_res_ok) {
    Value* out = free_value();
    EXPECT_EQ(qel_decoupe_texte(kCtxInterp, text, separator, out), expected);
    return montre(out);
  }
  // Builds the printed form of a list of strings: S: followed by hex_of of each part, comma
  // separated inside brackets.
  static std::string strings(std::initializer_list<const char*> parts) {
    std::string out = "[";
    bool first = true;
    for (const char* p : parts) {
      out += (first ? "S:" : ",S:") + hex_of(p);
      first = false;
    }
    return out + "]";
  }
};

// An integer separator is one character and keeps empty parts ("a,b," ends with an empty one);
// kObjMots splits at runs of blanks with no empty parts; kFmtIdentificateur keeps names and
// numbers whole and makes each other character, a blank included, its own part.
TEST_F(TextSplitTest, SplitsAtACharacterBlanksOrTokens) {
  Value comma = val_entier(',');
  EXPECT_EQ(split(str("a,b,"), &comma), strings({"a", "b", ""}));
  EXPECT_EQ(split(str("a  ,b"), str(",;")), strings({"a", "b"}));
  EXPECT_EQ(split(str("a   b  c "), obj_atom(kObjMots)), strings({"a", "b", "c"}));
  EXPECT_EQ(split(str("x=y+1"), predef(kFmtIdentificateur)), strings({"x", "=", "y", "+", "1"}));
  EXPECT_EQ(split(str("f(a_1, b)"), predef(kFmtIdentificateur)),
            strings({"f", "(", "a_1", ",", " ", "b", ")"}));
  EXPECT_EQ(split(atom("p q"), obj_atom(kObjMots)), strings({"p", "q"}));
  Value far = val_entier(300);
  EXPECT_EQ(split(str("a,b"), &far), strings({"a,b"}));
  EXPECT_EQ(split(str(""), &comma), strings({""}));
}

TEST_F(TextSplitTest, RefusesOtherKinds) {
  Value comma = val_entier(',');
  Value number = val_entier(5);
  split(&number, &comma, qel_res_mauvais_type);
  split(str("a"), real(1.0), qel_res_mauvais_type);
  split(str("a"), atom("autre"), qel_res_mauvais_type);
  Value* out = str("not a list");
  EXPECT_EQ(qel_decoupe_texte(kCtxInterp, str("a,b"), &comma, out), qel_res_echec);
}

}  // namespace
