// Text transforms and list operations on texts: the Latin-1 cases, HTML,
// quoting, line breaks and lines, UTF-8 decoding against Python's encoder of
// every code point, URL decoding against urllib.parse.unquote_plus, and the
// limits of growing texts.
#include "builtins/text_transforms.h"

#include "builtins/tests/values_fixture.h"
#include "builtins/value_format.h"
#include "engine/text/decimal.h"
#include "engine/values/predefined.h"
#include "kbase/object_atoms.h"

namespace {

// Wraps the two entry points under test so that every check compares one string: the produced
// text, or "code N" when the engine answers with a result code other than qel_res_ok.
class TextTransforms : public ValuesTest {
 protected:
  // The transform of source by the atom of predefined cell k, or the code.
  std::string transforme(const std::string& source, u32 k) {
    Value* r = free_value();
    // Starts as qel_res_echec so that a call which returns without setting the code reads as a
    // failure.
    qel_res code = qel_res_echec;
    // The boolean answer is expected true even when the transform fails on its input, such as the
    // NUL in a URL. Those failures come back only through code. The answer is false when the cell
    // is not a text transform at all, as with kFmtEntier further down.
    EXPECT_TRUE(qel_transforme_texte(kCtxEngine, keep(*predef(k)), str(source), r, &code));
    return code == qel_res_ok ? text(r) : "code " + std::to_string(code);
  }
  std::string operation(const std::string& source, std::vector<Value*> format) {
    Value* r = free_value();
    const qel_res code = qel_operation_liste_texte(kCtxEngine, str(source), list(format), r);
    if (code != qel_res_ok) return "code " + std::to_string(code);
    // Integer results, such as the character code 233 of the second character of "A\xE9", are
    // shown in decimal. Every other result is read as text.
    return r->tag == qel_tag_entier ? std::to_string(static_cast<i32>(r->data)) : text(r);
  }
  // The predefined decimal format k, kept by the fixture so that it lives until TearDown.
  Value* nfa(u32 k) { return keep(*qel_format_decimal(k)); }
  Value* n(i32 v) { return keep(val_entier(v)); }
};

TEST_F(TextTransforms, Latin1CasesInitialsAndIdentifiers) {
  // Raising the case also drops the accents: the bytes E9 and E8 both become a plain E.
  EXPECT_EQ(transforme("\xE9l\xE8ve", kFmtMajuscules), "ELEVE");
  // Lowering also turns the accented capitals É and È into a plain e. The next check shows that
  // lowercase accented letters already in the text stay as they are.
  EXPECT_EQ(transforme("\xC9L\xC8VE", kFmtMinuscules), "eleve");
  EXPECT_EQ(transforme("\xE9l\xE8ve", kFmtMinuscules), "\xE9l\xE8ve");
  // A capital starts each word after the start, a space, a hyphen or an apostrophe. The other
  // letters are lowered and lose their accents, so "d'ÉTÉ" gives "D'Ete".
  EXPECT_EQ(transforme("jean-paul d'\xC9T\xC9", kFmtInitiales), "Jean-Paul D'Ete");
  // A leading digit gets a 'b' in front of it, and the space becomes an underscore.
  EXPECT_EQ(transforme("2nd value", kFmtIdentificateur), "b2nd_value");
  EXPECT_EQ(transforme("\xE9lan", kFmtIdentificateur), "elan");
  EXPECT_EQ(transforme("BeAeKoKcx", kFmtAccents), "\xE9\xE8o\xE7");
}

TEST_F(TextTransforms, HtmlQuotingAndLineBreaks) {
  // '<' becomes "&lt;", the CR becomes "<BR>", the tab is dropped, '"' and '&' become entities,
  // and the byte E9 is written as its code, 233.
  EXPECT_EQ(transforme("a < b\rc\t\"&\xE9", kFmtHtml), "a &lt; b<BR>c&quot;&amp;&#233;");
  // Control characters are dropped here, including the CRs that kFmtHtml turns into <BR>.
  EXPECT_EQ(transforme("\r\rx\r\n", kFmtHtmlSansControles), "x");
  // Apostrophes and backslashes are doubled, and the CR of "\r\n" becomes "<BR>" while the LF
  // stays.
  EXPECT_EQ(transforme("l'a\\b\r\n", kFmtQuote), "l''a\\\\b<BR>\n");
  EXPECT_EQ(transforme("x<BR>", kFmtRetoursLigne), "x\r");
  // The match is case-sensitive: a lowercase "<br>" is left untouched.
  EXPECT_EQ(transforme("<br>", kFmtRetoursLigne), "<br>");
  // Only the CRs and LFs at the start are removed. The one at the end is kept.
  EXPECT_EQ(transforme("\r\n\nab\r", kFmtSansRetoursDebut), "ab\r");
  Value* r = free_value();
  qel_res code = qel_res_echec;
  // The kObjLignes atom splits on line breaks into a list. "\r\n" counts as one break, and two LFs
  // in a row give an empty line, so the list is a, b, "", c.
  ASSERT_TRUE(
      qel_transforme_texte(kCtxEngine, keep(*obj_atom(kObjLignes)), str("a\r\nb\n\nc"), r, &code));
  ASSERT_EQ(code, qel_res_ok);
  u32 count = 0;
  ASSERT_EQ(qel_nombre_elements_liste(r, &count), qel_res_ok);
  ASSERT_EQ(count, 4u);
  const char* attendu[] = {"a", "b", "", "c"};
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(text(cell(list_block(*r)->cells[i])), attendu[i]);
  // kFmtEntier is a number format rather than a text transform, so the call itself answers false.
  EXPECT_FALSE(qel_transforme_texte(kCtxEngine, keep(*predef(kFmtEntier)), str("1"), r, &code));
}

TEST_F(TextTransforms, Utf8OfEveryCodePointAsPythonEncodesIt) {
  // One line per code point from 1 on (surrogates excepted): multi-byte
  // sequences never hold the byte of '\n'.
  const std::string octets = python(
      "import sys\n"
      "out = sys.stdout.buffer\n"
      "for c in range(1, 0x110000):\n"
      "  if 0xD800 <= c < 0xE000: continue\n"
      "  out.write(chr(c).encode('utf-8') + b'\\n')\n");
  // The same code points as the Python loop, in the same order, so points[p] is the code point of
  // the p-th line of octets.
  std::vector<u32> points;
  for (u32 c = 1; c < 0x110000; ++c)
    if (c < 0xD800 || c >= 0xE000) points.push_back(c);
  size_t pos = 0, p = 0;
  // The octets are sent in chunks of about this many bytes. A chunk is cut only at the end of a
  // line, so no multi-byte sequence is split between two calls.
  constexpr size_t kMorceau = 30000;
  while (pos < octets.size()) {
    std::string attendu;
    const size_t debut = pos;
    while (pos < octets.size() && pos - debut < kMorceau) {
      const u32 c = points[p++];
      // Code points 1 to 127 and 160 to 255 come back as their one Latin-1 byte, and all others as
      // '.'. For example U+00E9, encoded C3 A9, gives E9, while U+20AC gives '.'.
      attendu.push_back(c < 128 || (c >= 160 && c < 256) ? static_cast<char>(c) : '.');
      attendu.push_back('\n');
      // For c == 10 the line's own content is the LF at pos, so the search starts one byte later.
      // Its line is "\n\n".
      pos = octets.find('\n', c == '\n' ? pos + 1 : pos) + 1;
    }
    ASSERT_EQ(transforme(octets.substr(debut, pos - debut), kFmtUtf8), attendu) << debut;
  }
  EXPECT_EQ(p, points.size());
}

TEST_F(TextTransforms, Utf8BadBytesGiveADotEach) {
  EXPECT_EQ(transforme("caf\xE9 au lait", kFmtUtf8), "caf. au lait");
  // The pair C0 80 gives a single dot, while the two stray bytes 80 and FF below give one dot
  // each.
  EXPECT_EQ(transforme("a\xC0\x80z", kFmtUtf8), "a.z");
  // A lead byte cut off at the end of the text gives one dot, and so do the two bytes of a 3-byte
  // sequence that is cut short.
  EXPECT_EQ(transforme("a\xC3", kFmtUtf8), "a.");
  EXPECT_EQ(transforme("\xE2\x82", kFmtUtf8), ".");
  EXPECT_EQ(transforme("\x80\xFF", kFmtUtf8), "..");
}

TEST_F(TextTransforms, UrlDecodingAsUnquotePlus) {
  const char* textes[] = {"a+b%41", "%7e%7E", "100%25+sure", "x%2By", "%C3%A9t%C3%A9", "plain"};
  std::string programme = "from urllib.parse import unquote_plus\nimport sys\n";
  // Python decodes with Latin-1, so each %XX becomes exactly one byte. "%C3%A9" stays the two
  // bytes C3 A9 instead of becoming a single é, which matches a transform that works on bytes.
  for (const char* t : textes)
    programme += std::string("sys.stdout.buffer.write(unquote_plus('") + t +
                 "', encoding='latin-1').encode('latin-1') + b'\\n')\n";
  std::istringstream attendus(python(programme));
  std::string attendu;
  for (const char* t : textes) {
    ASSERT_TRUE(std::getline(attendus, attendu));
    EXPECT_EQ(transforme(t, kFmtUrl), attendu) << t;
  }
  // An escape with non-hex digits stays as it is written, while the "%4" cut short at the end is
  // dropped.
  EXPECT_EQ(transforme("%zz%4", kFmtUrl), "%zz");
  // A decoded NUL byte is refused with code 11.
  EXPECT_EQ(transforme("a%00b", kFmtUrl), "code 11");
}

TEST_F(TextTransforms, ListOperations) {
  // Format 7 takes a substring by 0-based indexes, with an inclusive end when one is given: 1 and
  // 3 give "bcd". An end past the text is clipped, so 4 and 40 give "ef". An end before the start
  // gives "".
  EXPECT_EQ(operation("abcdef", {nfa(7), n(2)}), "cdef");
  EXPECT_EQ(operation("abcdef", {nfa(7), n(1), n(3)}), "bcd");
  EXPECT_EQ(operation("abcdef", {nfa(7), n(4), n(40)}), "ef");
  EXPECT_EQ(operation("abcdef", {nfa(7), n(4), n(2)}), "");
  EXPECT_EQ(operation("abcdef", {nfa(7), n(-1)}), "code 10");
  // An index of 70000 given as a long is refused with code 7, a different code from the 10 of a
  // negative index.
  EXPECT_EQ(operation("abcdef", {nfa(7), keep(val_long(70000))}), "code 7");
  // Format 8 gives the code of the character at a 0-based position: 'é' at 1 gives 233. A position
  // past the end gives code 10.
  EXPECT_EQ(operation("A\xE9", {nfa(8), n(1)}), "233");
  EXPECT_EQ(operation("A", {nfa(8), n(1)}), "code 10");
  // Format 6 pads to the given width. Format 5 centres, with the odd space on the right (" ab  "),
  // 3 aligns right and 4 aligns left. A text wider than the width is cut to its first characters,
  // so "abcdef" at width 3 gives "abc".
  EXPECT_EQ(operation("ab", {nfa(6), n(5), nfa(5)}), " ab  ");
  EXPECT_EQ(operation("ab", {nfa(6), n(4), nfa(3)}), "  ab");
  EXPECT_EQ(operation("ab", {nfa(6), n(4), nfa(4)}), "ab  ");
  EXPECT_EQ(operation("abcdef", {nfa(6), n(3), nfa(4)}), "abc");
  // A width of 16001, an alignment format that is not 3, 4 or 5, a missing index and an empty list
  // are all refused with code 10.
  EXPECT_EQ(operation("ab", {nfa(6), n(16001), nfa(4)}), "code 10");
  EXPECT_EQ(operation("ab", {nfa(6), n(4), nfa(7)}), "code 10");
  EXPECT_EQ(operation("ab", {nfa(8)}), "code 10");
  EXPECT_EQ(operation("ab", {}), "code 10");
}

TEST_F(TextTransforms, GrowingTextsPastTheLimitAnswerTwelve) {
  for (size_t n : {1000u, 10000u, 40000u}) {
    // The length is clipped to kMaxString so that the source itself can still be built as a text.
    const std::string source(n > kMaxString ? kMaxString : n, '<');
    const std::string html = transforme(source, kFmtHtml);
    // Each '<' becomes the four bytes "&lt;". The result is either the whole text or code 12,
    // never a cut-short text.
    EXPECT_TRUE(html.size() == 4 * source.size() || html == "code 12") << n;
    const std::string quote = transforme(std::string(source.size(), '\''), kFmtQuote);
    EXPECT_TRUE(quote.size() == 2 * source.size() || quote == "code 12") << n;
  }
  // kFmtQuote turns each CR into the four bytes "<BR>", so kMaxString CRs always exceed the limit.
  EXPECT_EQ(transforme(std::string(kMaxString, '\r'), kFmtQuote), "code 12");
}

}  // namespace
