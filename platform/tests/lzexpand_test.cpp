// LZ expansion: round trips through a small encoder written here, a
// hand-assembled file, plain files, truncated and garbled input, built-in 1714.
#include "platform/lzexpand.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/files/files.h"
#include "engine/tests/support.h"
#include "engine/values/atoms.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds the 14-byte header: the 8 signature bytes, the mode byte, one spare byte, then the
// expanded length in little-endian order. The length's low byte is therefore at offset 10, which
// the truncation test edits.
Bytes header(uint32_t length) {
  Bytes b(kLzSignature, kLzSignature + 8);
  b.push_back(kLzModeA);
  b.push_back('x');
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(length >> (8 * i)));
  return b;
}

// Greedy encoder of the same format: the window is simulated exactly as the
// decoder fills it, so overlapping matches and the initial spaces are used.
Bytes compress(const std::string& data) {
  // Each group starts with a control byte. A set bit marks a literal byte. A clear bit marks a
  // two-byte match: the low 8 bits of the window position, then the position's bits 8 to 11 in the
  // high nibble and the length minus 3 in the low nibble, so lengths run from 3 to 18.
  Bytes out = header(static_cast<uint32_t>(data.size()));
  unsigned char window[kLzWindow];
  memset(window, ' ', sizeof window);
  uint32_t pos = kLzStart;
  size_t i = 0;
  while (i < data.size()) {
    size_t control_at = out.size();
    out.push_back(0);
    for (int bit = 0; bit < 8 && i < data.size(); ++bit) {
      uint32_t best_len = 0, best_at = 0;
      // Tries every window start. Each try works on a copy of the window, so bytes the match
      // itself writes are visible to later steps of the same match, as in the decoder.
      for (uint32_t s = 0; s < kLzWindow; ++s) {
        unsigned char w[kLzWindow];
        memcpy(w, window, sizeof w);
        uint32_t k = 0;
        while (k < 18 && i + k < data.size()) {
          unsigned char c = w[(s + k) & (kLzWindow - 1)];
          if (c != static_cast<unsigned char>(data[i + k])) break;
          // Writes the matched byte where the decoder would put it, so a match starting just
          // behind pos can repeat its own output.
          w[(pos + k) & (kLzWindow - 1)] = c;
          ++k;
        }
        if (k > best_len) best_len = k, best_at = s;
        // 18 is the longest length the 4-bit field can carry, so no later start can do better.
        if (best_len == 18) break;
      }
      uint32_t n = 1;
      // Matches of 1 or 2 bytes cannot be encoded, since the length is stored minus 3; they go out
      // as one literal instead.
      if (best_len >= 3) {
        out.push_back(static_cast<unsigned char>(best_at & 0xFF));
        out.push_back(static_cast<unsigned char>(((best_at >> 4) & 0xF0) | (best_len - 3)));
        n = best_len;
      } else {
        out[control_at] |= static_cast<unsigned char>(1u << bit);
        out.push_back(static_cast<unsigned char>(data[i]));
      }
      // Updates the real window only after the token is chosen, advancing pos modulo the window
      // size exactly as the decoder does.
      for (uint32_t k = 0; k < n; ++k) {
        window[pos] = static_cast<unsigned char>(data[i + k]);
        pos = (pos + 1) & (kLzWindow - 1);
      }
      i += n;
    }
  }
  return out;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

bool present(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class LzExpand : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::string tmpl = std::string(host_private_temp_dir()) + "/lz-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // Recorded so TearDown can check that every expansion, including failed ones, closed the files
    // it opened.
    open_before_ = host_file_open_count();
  }
  void TearDown() override {
    EXPECT_EQ(host_file_open_count(), open_before_);
    // Removes the whole scratch directory, including any "out" file left by a passing case.
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  std::string p(const std::string& name) const { return dir_ + "/" + name; }
  // Expands bytes written to "in" into "out"; the built-in's result.
  qel_res expand(const Bytes& in) {
    spit(p("in"), in);
    return lz_expand_file(p("in").c_str(), p("out").c_str());
  }
  std::string dir_;
  u32 open_before_ = 0;
};

TEST_F(LzExpand, HandAssembledMatchesOverlapAndReadInitialSpaces) {
  // "hi", then a 3-byte match at the first written position (overlapping
  // itself), then a 3-byte match inside the initial spaces, then "!".
  Bytes b = header(9);
  // Control byte 0x13 has bits 0, 1 and 4 set: 'h' and 'i' are literals, then two matches, then
  // the literal '!'. 0xF0 0xF0 means position 0xFF0 (the first written position, per the comment
  // above) and length 3, giving "hih". 0x00 0x00 means position 0 and length 3, giving three
  // spaces. That makes 9 bytes.
  b.insert(b.end(), {0x13, 'h', 'i', 0xF0, 0xF0, 0x00, 0x00, '!'});
  ASSERT_EQ(expand(b), qel_res_ok);
  EXPECT_EQ(slurp(p("out")), "hihih   !");
}

TEST_F(LzExpand, RoundTripsThroughTheTestEncoder) {
  std::string texts[] = {
      "",
      "a",
      "        leading spaces come from the window",
      std::string(300, 'z'),
      "the rule engine reads the rule file; the rule file names the rules. " +
          std::string("abcabcabcabcabc") + "\r\nend\r\n",
  };
  std::string mixed;
  std::mt19937 gen(7);
  // A fixed seed keeps the 6000-character text the same on every run. The 9-character alphabet
  // gives many short repeats.
  for (int i = 0; i < 6000; ++i) mixed += "abcd efgh"[gen() % 9];
  for (const std::string& t : {texts[0], texts[1], texts[2], texts[3], texts[4], mixed}) {
    SCOPED_TRACE(t.substr(0, 20));
    Bytes c = compress(t);
    ASSERT_EQ(expand(c), qel_res_ok);
    EXPECT_EQ(slurp(p("out")), t);
  }
  // One literal 'z', then 17 self-overlapping matches (16 of 18 bytes and 1 of 11), with 3 control
  // bytes and the 14-byte header, comes to about 52 bytes.
  EXPECT_LT(compress(std::string(300, 'z')).size(), 60u) << "the encoder really compresses";
}

TEST_F(LzExpand, PlainFilesAreCopiedUnchanged) {
  // None of these begins with the full signature, not even the 3-byte prefix "SZD", so each is
  // copied byte for byte.
  for (const std::string& t : {std::string(""), std::string("SZD"), std::string("plain text\n"),
                               std::string("SZDD but not the signature")}) {
    SCOPED_TRACE(t);
    ASSERT_EQ(expand(Bytes(t.begin(), t.end())), qel_res_ok);
    EXPECT_EQ(slurp(p("out")), t);
  }
}

TEST_F(LzExpand, TruncatedOrBadInputFailsAndLeavesNoOutput) {
  std::string t = "truncated input must never crash the decoder; repeated repeated repeated";
  Bytes c = compress(t);
  // Every prefix from 8 bytes up to one byte short of the whole file must fail, and the failed
  // expansion must not leave a partial "out" file.
  for (size_t n = 8; n < c.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(expand(Bytes(c.begin(), c.begin() + static_cast<long>(n))), qel_res_echec);
    EXPECT_FALSE(present(p("out")));
  }
  Bytes bad_mode = c;
  bad_mode[8] = 'B';
  EXPECT_EQ(expand(bad_mode), qel_res_echec);
  Bytes longer = c;  // the header promises more than the data holds
  // Raising the length's low byte promises one byte more than the data decodes to.
  longer[10] = static_cast<unsigned char>(longer[10] + 1);
  EXPECT_EQ(expand(longer), qel_res_echec);
  Bytes shorter = c;  // the header's length bounds the output
  // The text is under 256 bytes, so the length's higher bytes are zero and this sets the length to
  // exactly 5. Decoding stops there with success.
  shorter[10] = 5;
  ASSERT_EQ(expand(shorter), qel_res_ok);
  EXPECT_EQ(slurp(p("out")), t.substr(0, 5));
}

TEST_F(LzExpand, GarbageAfterAHeaderNeverOverrunsTheWindow) {
  std::mt19937 gen(11);
  for (int round = 0; round < 50; ++round) {
    // 2000 bytes cannot decode to 1 MiB: each input byte yields at most 9 output bytes. So every
    // round must end short of the promised length.
    Bytes b = header(1u << 20);
    for (int i = 0; i < 2000; ++i) b.push_back(static_cast<unsigned char>(gen()));
    EXPECT_EQ(expand(b), qel_res_echec);  // the data ends before the promised length
  }
  Bytes b = header(4000);
  for (int i = 0; i < 2000; ++i) b.push_back(static_cast<unsigned char>(gen()));
  // Each group of 17 zero bytes is a zero control byte and eight matches of length 3 at position
  // 0, so 24 output bytes. 4000 zeros reach the 4000-byte length whatever the random part
  // produced.
  b.resize(b.size() + 4000, 0);  // matches of 3 spaces until the length is reached
  EXPECT_EQ(expand(b), qel_res_ok);
  EXPECT_EQ(slurp(p("out")).size(), 4000u);
}

TEST_F(LzExpand, BuiltinTakesStringsAndAtoms) {
  spit(p("in"), compress("expanded by the built-in"));
  Value src = kFreeValue, dst = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &src, p("in").c_str()), qel_res_ok);
  ASSERT_EQ(qel_atome_depuis_texte(&dst, p("atom_out").c_str()), qel_res_ok);
  EXPECT_EQ(qel_decompresse_fichier(kCtxInterp, &src, &dst), qel_res_ok);
  EXPECT_EQ(slurp(p("atom_out")), "expanded by the built-in");
  Value number = val_entier(4);
  // A number is accepted as neither a path string nor an atom.
  EXPECT_EQ(qel_decompresse_fichier(kCtxInterp, &src, &number), qel_res_mauvais_type);
  release_value(&src);
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &src, p("missing").c_str()), qel_res_ok);
  EXPECT_EQ(qel_decompresse_fichier(kCtxInterp, &src, &dst), qel_res_echec);
  release_value(&src);
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &src, p("in").c_str()), qel_res_ok);
  // Source and destination name the same path. The check on the input afterwards shows it was not
  // overwritten by partial output.
  EXPECT_EQ(qel_decompresse_fichier(kCtxInterp, &src, &src), qel_res_echec)
      << "expanding a file onto itself is refused";
  EXPECT_EQ(slurp(p("in")).substr(0, 4), "SZDD");
  release_value(&src);
}

}  // namespace
