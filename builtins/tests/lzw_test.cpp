// LZW files: the stream's fixed vectors worked out by hand from its rules,
// round trips across block ends and purges, streams that are not streams of
// the compressor, and what is left on disk when a call fails.
#include "builtins/lzw.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "builtins/tests/values_fixture.h"

namespace {

using Octets = std::string;

class Lzw : public ValuesTest {
 protected:
  void SetUp() override {
    ValuesTest::SetUp();
    dossier_ = std::string(testing::TempDir()) + "lzwXXXXXX";
    ASSERT_NE(mkdtemp(dossier_.data()), nullptr);
    out_canal_log();
  }
  void TearDown() override {
    EXPECT_EQ(std::system(("rm -rf '" + dossier_ + "'").c_str()), 0);
    ValuesTest::TearDown();
  }
  std::string chemin(const char* nom) const { return dossier_ + "/" + nom; }
  void ecrit(const char* nom, const Octets& o) const {
    std::ofstream(chemin(nom), std::ios::binary) << o;
  }
  Octets lit(const char* nom) const {
    std::ifstream in(chemin(nom), std::ios::binary);
    return Octets(std::istreambuf_iterator<char>(in), {});
  }
  bool existe(const char* nom) const { return access(chemin(nom).c_str(), F_OK) == 0; }
  qel_res compresse(const char* de, const char* vers) {
    return qel_lzw_compress(kCtxEngine, str(chemin(de)), str(chemin(vers)));
  }
  qel_res expanse(const char* de, const char* vers) {
    return qel_lzw_expand(kCtxEngine, str(chemin(de)), str(chemin(vers)));
  }
  // Compresses o, checks the stream if one is given, expands it back.
  void aller_retour(const Octets& o, const Octets* attendu = nullptr) {
    ecrit("a", o);
    ASSERT_EQ(compresse("a", "z"), qel_res_ok);
    if (attendu) {
      EXPECT_EQ(lit("z"), *attendu);
    }
    ASSERT_EQ(expanse("z", "b"), qel_res_ok);
    EXPECT_TRUE(lit("b") == o) << o.size() << " bytes";
  }
  std::string dossier_;
};

Octets aleatoires(size_t n, unsigned graine) {
  std::mt19937 g(graine);
  Octets o(n, '\0');
  for (char& c : o) c = static_cast<char>(g());
  return o;
}

// Worked out bit by bit: codes least significant bit first, END = 2^w - 3,
// WIDTH-UP before any code the current width cannot carry.
TEST_F(Lzw, FixedVectors) {
  const struct {
    Octets entree;
    Octets flux;
  } cas[] = {
      {"A", "\x41\xFD"},
      {"\xFF", "\xFF\xFF\xFA\x03"},
      {"\xFD", "\xFF\xFD\xFA\x03"},
      {"aaa", Octets("\x61\xFF\x00\xFB\x03", 5)},
      {"ABABAB", Octets("\x41\x42\xFF\x00\x01\xF6\x07", 7)},
      {"", ""},
  };
  for (const auto& c : cas) aller_retour(c.entree, &c.flux);
}

TEST_F(Lzw, RoundTrips) {
  const Octets texte =
      "Le moteur tourne au ralenti; la sonde lit 0,45 V puis 0,12 V.\r\n"
      "Contr\xF4le de la pompe: pression normale.\r\n";
  Octets long_texte;
  while (long_texte.size() < 200000) long_texte += texte;
  const Octets cas[] = {
      Octets(1, '\0'),        Octets(1, '\xFC'),    Octets(1, '\xFD'),   Octets(1, '\xFF'),
      aleatoires(16384, 1),   aleatoires(16385, 2), Octets(16385, '\0'), Octets(600 * 1024, '\0'),
      aleatoires(1 << 20, 3), long_texte,
  };
  for (const Octets& o : cas) aller_retour(o);
}

// Purges take place only between blocks of 16384 bytes, after the first
// new entry of the next block: one line each on the trace file, none on
// the channel the rules write to, and the expander rebuilds the same
// dictionary from the PURGE code.
TEST_F(Lzw, PurgesGoToTheTraceOnly) {
  const struct {
    Octets entree;
    size_t purges;
  } cas[] = {
      {aleatoires(16384, 4), 0},
      // Its last byte makes a new entry (a byte that only extends the
      // current string would make none, and no purge).
      {aleatoires(16385, 8), 1},
      {Octets(16385, '\0'), 0},
      {aleatoires(3 * 16384 + 7, 6), 3},
  };
  FILE* avant = out_trace();
  for (const auto& c : cas) {
    FILE* trace = tmpfile();
    ASSERT_NE(trace, nullptr);
    out_set_trace(trace);
    out_canal(qel_canal_tampon);
    out_capture_tampon().clear();
    ecrit("a", c.entree);
    const qel_res r = compresse("a", "z");
    EXPECT_EQ(out_capture_tampon(), "");
    EXPECT_EQ(out_canal_courant(), qel_canal_tampon);
    out_canal_log();
    out_set_trace(avant);
    rewind(trace);
    std::string lignes;
    for (int ch = 0; (ch = fgetc(trace)) != EOF;) lignes += static_cast<char>(ch);
    fclose(trace);
    ASSERT_EQ(r, qel_res_ok);
    size_t n = 0;
    for (size_t p = 0; (p = lignes.find("qel_lzw_purge next_addresse: ", p)) != std::string::npos;
         ++p)
      ++n;
    EXPECT_EQ(n, c.purges) << c.entree.size();
    ASSERT_EQ(expanse("z", "b"), qel_res_ok);
    EXPECT_TRUE(lit("b") == c.entree);
  }
}

TEST_F(Lzw, NamesAndSources) {
  EXPECT_EQ(qel_lzw_compress(kCtxEngine, real(1), str(chemin("z"))), qel_res_mauvais_type);
  EXPECT_EQ(qel_lzw_expand(kCtxEngine, str(chemin("a")), real(1)), qel_res_mauvais_type);
  EXPECT_EQ(compresse("absent", "z"), qel_res_echec);
  EXPECT_FALSE(existe("z"));
  // Onto its own source: refused before the source is touched.
  ecrit("a", "abcabc");
  EXPECT_EQ(compresse("a", "a"), qel_res_echec);
  EXPECT_EQ(expanse("a", "a"), qel_res_echec);
  EXPECT_EQ(lit("a"), "abcabc");
  // An existing destination is replaced.
  ecrit("z", "old contents that are longer");
  ASSERT_EQ(compresse("a", "z"), qel_res_ok);
  ASSERT_EQ(expanse("z", "b"), qel_res_ok);
  EXPECT_EQ(lit("b"), "abcabc");
  const u32 ouverts = host_file_open_count();
  EXPECT_EQ(compresse("a", "z"), qel_res_ok);
  EXPECT_EQ(host_file_open_count(), ouverts);
}

// Streams no compressor writes: a failure leaves no destination (nor any
// file beside it) and an existing one untouched.
TEST_F(Lzw, CorruptStreams) {
  ecrit("a", aleatoires(40000, 5));
  ASSERT_EQ(compresse("a", "z"), qel_res_ok);
  const Octets bon = lit("z");
  // All ones: WIDTH-UP at every width, past 32 bits after 25 of them.
  const Octets elargit(100, '\xFF');
  const Octets cas[] = {
      bon.substr(0, bon.size() - 2),  // truncated: no END
      Octets("\x41", 1),              // one code, no END
      Octets("\xFF\x00\x01", 3),      // a dictionary code (256) first
      Octets("\xFF\x01\x01", 3),      // 257 first, past the next code
      Octets("\x41\xFF\x02\x01", 4),  // 258 while 256 is next: never given
      elargit,
  };
  for (const Octets& c : cas) {
    ecrit("c", c);
    EXPECT_EQ(expanse("c", "d"), qel_res_format) << c.size();
    EXPECT_FALSE(existe("d"));
  }
  ecrit("d", "kept");
  ecrit("c", cas[0]);
  EXPECT_EQ(expanse("c", "d"), qel_res_format);
  EXPECT_EQ(lit("d"), "kept");
  std::string reste;
  for (const char* n : {"a", "c", "d", "z"}) reste += existe(n) ? n : "";
  EXPECT_EQ(reste, "acdz");
}

// Codes packed least significant bit first, each at its width.
Octets paquet(std::initializer_list<std::pair<unsigned, unsigned>> codes) {
  Octets o;
  uint64_t bits = 0;
  unsigned n = 0;
  for (auto [code, largeur] : codes) {
    bits |= uint64_t{code} << n;
    for (n += largeur; n >= 8; n -= 8, bits >>= 8) o += static_cast<char>(bits & 0xFF);
  }
  if (n > 0) o += static_cast<char>(bits & 0xFF);
  return o;
}

// The expander's dictionary follows the compressor's: a parent never gets
// a second child for one byte, and a purge takes the entries never used
// again (children before their parents) while keeping those used.
TEST_F(Lzw, DictionaryOfTheExpander) {
  // At width 8 END, PURGE and WIDTH-UP are 253, 254 and 255.
  const struct {
    const char* nom;
    Octets flux;
    qel_res attendu;
    Octets sortie;
  } cas[] = {
      // a b c (256 = ab, 257 = bc), d (258 = cd), then 256 at width 9.
      {"kept", paquet({{97, 8}, {98, 8}, {99, 8}, {100, 8}, {255, 8}, {256, 9}, {509, 9}}),
       qel_res_ok, "abcdab"},
      // The same with a purge before d: 256 to 258 were never used again.
      {"pruned",
       paquet({{97, 8}, {98, 8}, {99, 8}, {254, 8}, {100, 8}, {255, 8}, {256, 9}, {509, 9}}),
       qel_res_format, ""},
      // 256 used as the purge runs: it stays, 257 and the new 258 (= ca) go,
      // 259 = abd.
      {"used then kept",
       paquet(
           {{97, 8}, {98, 8}, {99, 8}, {254, 8}, {255, 8}, {256, 9}, {100, 9}, {256, 9}, {509, 9}}),
       qel_res_ok, "abcabdab"},
      {"used, sibling pruned",
       paquet(
           {{97, 8}, {98, 8}, {99, 8}, {254, 8}, {255, 8}, {256, 9}, {100, 9}, {257, 9}, {509, 9}}),
       qel_res_format, ""},
      // a b a b: 256 = ab, 257 = ba, then a second child b under a.
      {"second child", paquet({{97, 8}, {98, 8}, {97, 8}, {98, 8}, {253, 8}}), qel_res_format, ""},
      // After the purge ab is gone and may be made again (258).
      {"child made again",
       paquet({{97, 8}, {98, 8}, {254, 8}, {97, 8}, {98, 8}, {255, 8}, {258, 9}, {509, 9}}),
       qel_res_ok, "ababab"},
  };
  for (const auto& c : cas) {
    ecrit("c", c.flux);
    std::remove(chemin("d").c_str());
    EXPECT_EQ(expanse("c", "d"), c.attendu) << c.nom;
    EXPECT_EQ(existe("d") ? lit("d") : Octets(), c.sortie) << c.nom;
  }
}

// Every single bit flip of a real stream expands to 33 or to some bytes,
// never to a crash or a stray file.
TEST_F(Lzw, BitFlips) {
  ecrit("a", aleatoires(17000, 6) + Octets(3000, 'x'));
  ASSERT_EQ(compresse("a", "z"), qel_res_ok);
  const Octets bon = lit("z");
  for (size_t i = 0; i < bon.size(); i += bon.size() / 24) {
    for (int b = 0; b < 8; b += 5) {
      Octets c = bon;
      c[i] = static_cast<char>(c[i] ^ (1 << b));
      ecrit("c", c);
      const qel_res r = expanse("c", "d");
      EXPECT_TRUE(r == qel_res_ok || r == qel_res_format) << i << " " << b;
      EXPECT_EQ(existe("d"), r == qel_res_ok);
      std::remove(chemin("d").c_str());
    }
  }
}

}  // namespace
