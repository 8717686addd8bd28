// Compiled knowledge-base file: field encodings, value records through both
// encodings and every version, block chains and the free list, headers, the
// section table, object codes, atom sections, deferred texts, and damaged
// input.
#include "kbase/kbfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/files/files.h"
#include "engine/text/convert.h"
#include "engine/values/atoms.h"
#include "engine/values/native.h"
#include "engine/values/predefined.h"
#include "host/memory.h"
#include "kbase/tests/kb_fixture.h"

namespace {

// One file setting under test: a format version and an encoding kind.
struct Config {
  u32 version;
  u32 kind;
};
// Versions 3 to 6, each in both the portable and the raw encoding.
const Config kConfigs[] = {{3, kKindPortable}, {4, kKindPortable}, {5, kKindPortable},
                           {6, kKindPortable}, {3, kKindRaw},      {4, kKindRaw},
                           {5, kKindRaw},      {6, kKindRaw}};

// Cells in use now, made minus free. Tests compare this count before and after reading to find
// values a read left behind.
u32 live_cells() {
  CellPoolStats s = qel_stats_cellules();
  return s.made - s.free_count;
}
// The same count for the pool of doubles.
u32 live_doubles() {
  CellPoolStats s = qel_stats_reels();
  return s.made - s.free_count;
}

// Deep equality by tag and content (free variables compared by data word).
bool same(const Value* a, const Value* b) {
  // Tags are compared first: values of different tags never compare equal, even when their data
  // words match.
  if (a->tag != b->tag) return false;
  switch (a->tag) {
    // signbit keeps 0.0 and -0.0 apart, which == alone would treat as equal.
    case qel_tag_reel: {
      double x = *at<double>(a->data), y = *at<double>(b->data);
      return x == y && std::signbit(x) == std::signbit(y);
    }
    // Strings are compared by text, since two copies sit in different blocks.
    case qel_tag_chaine:
      return strcmp(string_text(*a), string_text(*b)) == 0;
    // Lists and terms recurse element by element, after count, or arity and functor, match.
    case qel_tag_liste: {
      const ListBlock *la = list_block(*a), *lb = list_block(*b);
      if (la->count != lb->count) return false;
      for (u32 i = 0; i < la->count; ++i)
        if (!same(cell(la->cells[i]), cell(lb->cells[i]))) return false;
      return true;
    }
    case qel_tag_terme: {
      const TermBlock *ta = term_block(*a), *tb = term_block(*b);
      if (ta->arity != tb->arity || ta->functor != tb->functor) return false;
      for (u32 i = 0; i < ta->arity; ++i)
        if (!same(cell(ta->args[i]), cell(tb->args[i]))) return false;
      return true;
    }
    // A decimal block holds its digit count in byte 0, then sign, scale, the digits and a
    // terminating zero, so x[0] + 4 bytes cover it: for "150", 3 + 4 = 7. Checking x[0] == y[0]
    // first ensures both blocks are that long.
    case qel_tag_decimal: {
      const u8 *x = at<u8>(a->data), *y = at<u8>(b->data);
      return x[0] == y[0] && memcmp(x, y, x[0] + 4u) == 0;
    }
    // File buffers are compared by size and bytes.
    case qel_tag_tampon_fichier: {
      const ByteBuffer *x = at<ByteBuffer>(a->data), *y = at<ByteBuffer>(b->data);
      return x->size == y->size && memcmp(x->data, y->data, x->size) == 0;
    }
    // Everything else (integers, atoms, free values) compares by data word, so a numbered free
    // value matches only one with the same number.
    default:
      return a->data == b->data;
  }
}

// Each test gets a memory file attached as a stream handle, with a context and a block cursor over
// it. Values made by the helpers go into owned and are released in TearDown.
class KbFileTest : public KbTest {
 protected:
  // The memory file the stream reads and writes. contents() and replace() copy out and swap its
  // bytes.
  KbMemoire mem{};
  // Stream handle from qel_kb_attache_flux, detached in TearDown.
  u32 handle = kKbNoHandle;
  // The file under test: its context and block cursor.
  FileContext ctx{};
  BlockCursor cur{};

  void SetUp() override {
    KbTest::SetUp();
    // The memory file is made first, since the stream handed to qel_kb_attache_flux reads and
    // writes it.
    qel_kb_memoire_init(&mem, 0);
    KbStream s = qel_kb_flux_memoire(&mem);
    ASSERT_EQ(qel_kb_attache_flux(&s, &handle), qel_res_ok);
    // Default setting: version 4 portable, which writes sections as chains.
    use(4, kKindPortable);
  }
  void TearDown() override {
    // Frees any code table a test built in ctx before the stream is detached.
    qel_libere_table_codes(&ctx);
    qel_kb_detache_flux(handle);
    qel_kb_memoire_libere(&mem);
    // Releases every value made through keep(). Values read back are released by the tests
    // themselves with release_all.
    for (Value& v : owned) release_value(&v);
  }
  // A fresh context over the memory file, with a fresh cursor.
  void use(u32 version, u32 kind) {
    // The old context's code table is freed before ctx is overwritten, so switching settings
    // leaves no table behind.
    qel_libere_table_codes(&ctx);
    // The handle is reused: the memory file stays attached across use() calls, and only the
    // context and cursor are fresh.
    ctx = FileContext{version, kind, kLayoutChained, handle, 0, 0};
    qel_kb_curseur_init(&cur);
  }
  // Sections are chains of blocks only in portable files from version 4. Raw files and version 3
  // write sections as plain bytes at the position.
  bool chained() const {
    const FileContext* c = &ctx;
    return c->kind == kKindPortable && c->version >= 4;
  }
  // Copies the file bytes, so later writes do not change the copy.
  std::vector<u8> contents() const { return std::vector<u8>(mem.data, mem.data + mem.size); }
  // Swaps in new file bytes for the next read; the handle still reads mem.
  void replace(const std::vector<u8>& bytes) {
    qel_kb_memoire_libere(&mem);
    ASSERT_EQ(qel_kb_memoire_depuis(&mem, bytes.data(), static_cast<u32>(bytes.size())),
              qel_res_ok);
  }
  // Reads the 4-byte word at pos in host byte order. Chain links and free-list heads are checked
  // with it.
  i32 word(u32 pos) const {
    i32 v = 0;
    memcpy(&v, mem.data + pos, 4);
    return v;
  }
  // Starts a section: a chain from version 4 of a portable file, else the
  // current position. Its position is returned.
  i32 begin_section() {
    // pos stays -1 if the call fails, which the EXPECT reports.
    i32 pos = -1;
    if (chained()) {
      EXPECT_EQ(qel_bloc_debut_ecriture(&ctx, &cur, &pos), qel_res_ok);
    } else {
      EXPECT_EQ(qel_kb_position(&ctx, &pos), qel_res_ok);
    }
    return pos;
  }
  void end_section() {
    if (chained()) {
      EXPECT_EQ(qel_bloc_fin_ecriture(&ctx, &cur), qel_res_ok);
    }
  }
  // Seeks to the section and, for chained files, starts reading its first block through the
  // cursor.
  qel_res open_section(i32 pos) {
    qel_res r = qel_kb_va_a(&ctx, pos);
    if (r == qel_res_ok && chained()) r = qel_bloc_debut_lecture(&ctx, &cur);
    return r;
  }

  // Writes header records, section table, a value section (pad bytes, then
  // the values) and the atom-code section; field 1 and 2 point at them.
  void write_file(const std::vector<Value>& values, u32 pad, const Value* bank = nullptr) {
    // Codes start from zero for each file, so the code section written below holds only atoms met
    // in these values.
    qel_remet_codes_a_zero();
    i32 fields[4];
    // Header with tag 7, then the kind record; read_file reads them back in the same order.
    ASSERT_EQ(qel_ecrit_entete(&ctx, 7), qel_res_ok);
    ASSERT_EQ(qel_ecrit_entete_type(&ctx, ctx.kind), qel_res_ok);
    // The section table goes before the sections. Its field offsets come back in fields and are
    // filled once the sections are written.
    ASSERT_EQ(qel_ecrit_table_sections(&ctx, &cur, fields), qel_res_ok);
    i32 values_pos = begin_section();
    // pad bytes of 0x5A shift where the first value starts inside its block.
    std::vector<u8> padding(pad, 0x5A);
    ASSERT_EQ(qel_ecrit_octets(&ctx, &cur, padding.data(), pad, 0), qel_res_ok);
    for (const Value& v : values) ASSERT_EQ(qel_ecrit_terme(&ctx, &cur, &v, bank), qel_res_ok);
    end_section();
    i32 codes_pos = begin_section();
    ASSERT_EQ(qel_ecrit_section_codes(&ctx, &cur), qel_res_ok);
    end_section();
    // fields[0] gets the codes section and fields[1] the values section. Both are written direct
    // (mode 1), not through a chain.
    ASSERT_EQ(qel_kb_va_a(&ctx, fields[0]), qel_res_ok);
    ASSERT_EQ(qel_ecrit_entier(&ctx, &cur, codes_pos, 1), qel_res_ok);
    ASSERT_EQ(qel_kb_va_a(&ctx, fields[1]), qel_res_ok);
    ASSERT_EQ(qel_ecrit_entier(&ctx, &cur, values_pos, 1), qel_res_ok);
  }

  // Reads a file written by write_file: the first failing code, the values
  // read so far in *out (each read failure must leave its value free).
  qel_res read_file(u32 count, u32 pad, std::vector<Value>* out, const Value* bank = nullptr) {
    // ctx is saved so that the written file's kind can be put back after use() resets the context.
    const FileContext saved = ctx;
    // Version 0 here: qel_lit_entete sets ctx.version from the file, as
    // HeaderRecordsAndSectionTable checks.
    use(0, kKindPortable);
    ctx.kind = saved.kind;
    u32 tag = 0, kind = 0, layout = 0;
    i32 f1 = 0, f2 = 0, f3 = 0, end = 0;
    // Each step runs only if every step before it succeeded, so r ends as the first failing code.
    qel_res r = qel_kb_va_a(&ctx, 0);
    if (r == qel_res_ok) r = qel_lit_entete(&ctx, &tag);
    if (r == qel_res_ok) r = qel_lit_entete_type(&ctx, &kind, &layout);
    if (r == qel_res_ok) r = qel_lit_table_sections(&ctx, &cur, &f1, &f2, &f3, &end);
    // The codes section is read first, so atom codes met in the values resolve when they are read.
    if (r == qel_res_ok) r = open_section(f1);
    if (r == qel_res_ok) r = qel_lit_codes_atomes(&ctx, &cur, 0);
    if (r == qel_res_ok) r = open_section(f2);
    // One byte more than pad keeps data() valid when pad is 0.
    std::vector<u8> padding(pad + 1);
    if (r == qel_res_ok) r = qel_lit_octets(&ctx, &cur, padding.data(), pad, 0);
    for (u32 i = 0; i < count && r == qel_res_ok; ++i) {
      Value v = kFreeValue;
      r = qel_lit_terme(&ctx, &cur, &v, bank);
      // A failed read must leave v free, so it holds nothing to release and is not kept.
      if (r != qel_res_ok) {
        EXPECT_TRUE(est_libre(v));
      } else {
        out->push_back(v);
      }
    }
    return r;
  }

  // Registers v for release in TearDown and returns it, so samples can be built inline.
  Value keep(Value v) {
    owned.push_back(v);
    return v;
  }
  Value reel(double d) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_reel(kCtxEngine, &v, d), qel_res_ok);
    return keep(v);
  }
  Value texte(const std::string& s) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_chaine_depuis_octets(kCtxEngine, &v, static_cast<u32>(s.size()), s.data()),
              qel_res_ok);
    return keep(v);
  }
  // Builds a decimal block by hand: digit count, sign byte, scale byte, then the digits with their
  // terminating zero (n + 1 bytes from digits), n + 4 bytes in all.
  Value decimal(char sign, u32 scale_byte, const char* digits) {
    u32 n = static_cast<u32>(strlen(digits)), b = 0;
    EXPECT_EQ(block_alloc(&b, 1, static_cast<i32>(n + 4), 0), qel_res_ok);
    u8* p = at<u8>(b);
    p[0] = static_cast<u8>(n);
    p[1] = static_cast<u8>(sign);
    p[2] = static_cast<u8>(scale_byte);
    memcpy(p + 3, digits, n + 1);
    return keep(Value{qel_tag_decimal, b});
  }
  // A buffer of n bytes filled with i * 7 cut to a byte, so a wrong offset on read shows as a
  // wrong byte.
  Value tampon(u32 n) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_cree_tampon_fichier(&v, n), qel_res_ok);
    for (u32 i = 0; i < n; ++i) at<ByteBuffer>(v.data)->data[i] = static_cast<u8>(i * 7);
    return keep(v);
  }
  // Each element is copied into the free cell make_list made, so the list does not share the
  // caller's values.
  Value liste_de(std::initializer_list<Value> vs) {
    Value l = kFreeValue;
    EXPECT_EQ(make_list(kCtxEngine, &l, static_cast<u32>(vs.size())), qel_res_ok);
    u32 i = 0;
    for (const Value& v : vs) EXPECT_EQ(copy_into_free(&v, elem(&l, i++)), qel_res_ok);
    return keep(l);
  }
  // The term is made with free argument cells, then each argument is copied into its cell.
  Value terme(const Value& functor, std::initializer_list<Value> args) {
    Value t = kFreeValue;
    EXPECT_EQ(qel_unifie_terme(kCtxEngine, &t, &functor, static_cast<u32>(args.size())),
              qel_res_ok);
    u32 i = 0;
    for (const Value& v : args)
      EXPECT_EQ(copy_into_free(&v, cell(term_block(t)->args[i++])), qel_res_ok);
    return keep(t);
  }

  // One value of every record the writer takes.
  std::vector<Value> samples() {
    // f is the functor of both terms. a is the atom used again inside the lists and terms, so the
    // code section maps it once.
    Value f = atome("functor"), a = atome("a");
    // Covers free values (plain and numbered), shorts at both 16-bit limits, doubles including
    // signed zeros and extremes, and strings up to 300 bytes. Also an atom, empty and nested
    // lists, terms with and without arguments, two decimals, longs including INT32_MIN and one
    // past the short range, and buffers of 0 and 300 bytes.
    std::vector<Value> s = {kFreeValue,
                            Value{qel_tag_libre, 5},
                            val_entier(-32768),
                            val_entier(0),
                            val_entier(32767),
                            reel(0.1),
                            reel(-1234.5678),
                            reel(0.0),
                            reel(-0.0),
                            reel(1e300),
                            reel(2.5e-300),
                            reel(123456789012345.0),
                            texte(""),
                            texte("abc"),
                            texte(std::string(300, 'q')),
                            a,
                            liste_de({}),
                            liste_de({val_entier(1), texte("x"), liste_de({a, val_long(9)})}),
                            terme(f, {a, liste_de({val_entier(1), texte("y")}), reel(2.5)}),
                            terme(f, {}),
                            decimal('+', 66, "150"),
                            decimal('-', 64, "123456789012345678901234567890"),
                            val_long(INT32_MIN),
                            val_long(40000),
                            tampon(0),
                            tampon(300)};
    return s;
  }

  // Releases read-back values and empties the vector for reuse.
  void release_all(std::vector<Value>* vs) {
    for (Value& v : *vs) release_value(&v);
    vs->clear();
  }

  // Values made by the helpers, released in TearDown.
  std::vector<Value> owned;
};

// ---- Round trips ----

TEST_F(KbFileTest, EveryRecordRoundTripsInEveryEncodingVersionAndBlockPosition) {
  // Every sample is written and read back for each setting and each pad from 0 to kBlockBytes + 1.
  // Each record thus starts at every offset of a block, and some split across block ends.
  std::vector<Value> values = samples();
  for (const Config& cfg : kConfigs) {
    for (u32 pad = 0; pad < kBlockBytes + 2; ++pad) {
      SCOPED_TRACE("version " + std::to_string(cfg.version) + " kind " + std::to_string(cfg.kind) +
                   " pad " + std::to_string(pad));
      // The memory file is emptied so each write starts at offset 0.
      qel_kb_memoire_libere(&mem);
      use(cfg.version, cfg.kind);
      write_file(values, pad);
      std::vector<Value> back;
      ASSERT_EQ(read_file(static_cast<u32>(values.size()), pad, &back), qel_res_ok);
      ASSERT_EQ(back.size(), values.size());
      // Values are compared by position, and a failure prints the index.
      for (size_t i = 0; i < values.size(); ++i) EXPECT_TRUE(same(&values[i], &back[i])) << i;
      release_all(&back);
    }
  }
}

TEST_F(KbFileTest, StringsOfEveryLengthUpTo2000RoundTrip) {
  for (const Config& cfg : kConfigs) {
    qel_kb_memoire_libere(&mem);
    use(cfg.version, cfg.kind);
    std::vector<Value> values;
    // Version 4 tries every length from 0 to 2000; the other settings step by 13 (0, 13, ...,
    // 1989).
    for (u32 n = 0; n <= 2000; n += (cfg.version == 4 ? 1 : 13)) {
      std::string s(n, 'a');
      // Letters cycle from a to z, so a shifted byte does not compare equal.
      for (u32 i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
      values.push_back(texte(s));
    }
    write_file(values, 3);
    std::vector<Value> back;
    ASSERT_EQ(read_file(static_cast<u32>(values.size()), 3, &back), qel_res_ok);
    for (size_t i = 0; i < values.size(); ++i) EXPECT_TRUE(same(&values[i], &back[i])) << i;
    release_all(&back);
  }
}

TEST_F(KbFileTest, ReadingLeavesNoCellsBehind) {
  std::vector<Value> values = samples();
  write_file(values, 0);
  // The counts are taken after writing, so reading and releasing must bring them back exactly.
  u32 cells = live_cells(), doubles = live_doubles();
  std::vector<Value> back;
  ASSERT_EQ(read_file(static_cast<u32>(values.size()), 0, &back), qel_res_ok);
  release_all(&back);
  EXPECT_EQ(live_cells(), cells);
  EXPECT_EQ(live_doubles(), doubles);
}

// ---- Chains ----

// Blocks a chain of n data bytes takes.
u32 blocks_for(u32 n) {
  // first is the data room of a chain's first block, other that of each later block.
  const u32 first = kBlockBytes - kFirstBlockData, other = kBlockBytes - kBlockData;
  // Data up to first fits one block; the rest fills blocks of other bytes, rounded up. With n =
  // first + 1: 1 + (1 + other - 1) / other = 2 blocks.
  return n <= first ? 1 : 1 + (n - first + other - 1) / other;
}

// Each length from 0 to 2000 is written as a chain from offset 0 in an empty file.
TEST_F(KbFileTest, ChainsOfEveryLengthUpTo2000TakeExactlyTheirBlocks) {
  for (u32 n = 0; n <= 2000; ++n) {
    SCOPED_TRACE(n);
    qel_kb_memoire_libere(&mem);
    use(4, kKindPortable);
    std::vector<u8> data(n);
    for (u32 i = 0; i < n; ++i) data[i] = static_cast<u8>(i * 13 + 1);
    i32 first = 0;
    ASSERT_EQ(qel_bloc_debut_ecriture(&ctx, &cur, &first), qel_res_ok);
    // An empty file with no header starts the chain at 0.
    ASSERT_EQ(first, 0);
    ASSERT_EQ(qel_bloc_ecrit(&ctx, &cur, data.data(), n), qel_res_ok);
    ASSERT_EQ(qel_bloc_fin_ecriture(&ctx, &cur), qel_res_ok);
    u32 blocks = blocks_for(n);
    // The file holds whole blocks only.
    ASSERT_EQ(mem.size, blocks * kBlockBytes);
    // The first block's second word holds the offset of the last block, or kNoBlock for a single
    // block. The last block's first word, its next link, is kNoBlock.
    EXPECT_EQ(word(4), blocks == 1 ? kNoBlock : static_cast<i32>((blocks - 1) * kBlockBytes));
    EXPECT_EQ(word((blocks - 1) * kBlockBytes), kNoBlock);
    ASSERT_EQ(qel_kb_va_a(&ctx, 0), qel_res_ok);
    ASSERT_EQ(qel_bloc_debut_lecture(&ctx, &cur), qel_res_ok);
    // A chain carries no length: past the data come the zeros of its last
    // block, then a short count.
    const u32 room = (kBlockBytes - kFirstBlockData) + (blocks - 1) * (kBlockBytes - kBlockData);
    std::vector<u8> back(room + 10, 0xEE);
    u32 count = 0;
    // Reading exactly n bytes returns n.
    ASSERT_EQ(qel_bloc_lit(&ctx, &cur, back.data(), n, &count), qel_res_ok);
    ASSERT_EQ(count, n);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin()));
    // This read asks for 10 bytes more than the room left. Only the room - n zero bytes of the
    // last block come back, with no error.
    ASSERT_EQ(qel_bloc_lit(&ctx, &cur, back.data() + n, room - n + 10, &count), qel_res_ok);
    EXPECT_EQ(count, room - n);
    EXPECT_TRUE(std::all_of(back.begin() + n, back.begin() + room, [](u8 b) { return b == 0; }));
  }
}

// Data that exactly fills the first block does not write it until more data shows a second block
// is needed.
TEST_F(KbFileTest, DataEndingAtABlockEndChainsOnlyWhenMoreComes) {
  u8 data[kBlockBytes] = {};
  const u32 first = kBlockBytes - kFirstBlockData;
  ASSERT_EQ(qel_bloc_debut_ecriture(&ctx, &cur, nullptr), qel_res_ok);
  ASSERT_EQ(qel_bloc_ecrit(&ctx, &cur, data, first), qel_res_ok);
  // The cursor sits at the block end, still holding the block in memory.
  EXPECT_EQ(cur.offset, kBlockBytes);
  EXPECT_EQ(mem.size, 0u);  // nothing written yet: no block chained
  // A zero-byte write does not flush the block.
  ASSERT_EQ(qel_bloc_ecrit(&ctx, &cur, data, 0), qel_res_ok);
  EXPECT_EQ(mem.size, 0u);
  ASSERT_EQ(qel_bloc_ecrit(&ctx, &cur, data, 1), qel_res_ok);
  EXPECT_EQ(mem.size, kBlockBytes);  // the first block went out when the byte came
  ASSERT_EQ(qel_bloc_fin_ecriture(&ctx, &cur), qel_res_ok);
  // The end of writing puts out the second block.
  EXPECT_EQ(mem.size, 2 * kBlockBytes);
  // The first block's next link and its last-block word both give kBlockBytes, the offset of the
  // second block.
  EXPECT_EQ(word(0), static_cast<i32>(kBlockBytes));
  EXPECT_EQ(word(4), static_cast<i32>(kBlockBytes));
}

TEST_F(KbFileTest, FreedChainsAreReusedAndTheListHeadLivesInField3) {
  i32 fields[4];
  // A version 4 portable header and section table come first, so blocks start after them.
  ASSERT_EQ(qel_ecrit_entete(&ctx, 1), qel_res_ok);
  ASSERT_EQ(qel_ecrit_entete_type(&ctx, kKindPortable), qel_res_ok);
  ASSERT_EQ(qel_ecrit_table_sections(&ctx, &cur, fields), qel_res_ok);
  // 23 is where blocks begin behind the version 4 table, whose fields sit at 7, 11, 15 and 19 with
  // four bytes each. fields[2], at 15, is where the free-list head is kept.
  const i32 base = 23;
  EXPECT_EQ(fields[2], 15);
  std::vector<u8> big(300, 0xAB), one(10, 0xCD), two(200, 0xEF);
  i32 a = 0, b = 0, c = 0;
  ASSERT_EQ(qel_bloc_debut_ecriture(&ctx, &cur, &a), qel_res_ok);
  // The test takes blocks of 128 bytes here: 300 bytes need three and 10 bytes one, so b follows a
  // at base + 3 * 128.
  ASSERT_EQ(qel_bloc_ecrit(&ctx, &cur, big.data(), 300), qel_res_ok);  // three blocks
  ASSERT_EQ(qel_bloc_fin_ecriture(&ctx, &cur), qel_res_ok);
  ASSERT_EQ(qel_bloc_debut_ecriture(&ctx, &cur, &b), qel_res_ok);
  ASSERT_EQ(qel_bloc_ecrit(&ctx, &cur, one.data(), 10), qel_res_ok);  // one block
  ASSERT_EQ(qel_bloc_fin_ecriture(&ctx, &cur), qel_res_ok);
  EXPECT_EQ(a, base);
  EXPECT_EQ(b, base + 3 * 128);
  EXPECT_EQ(word(b + 4), kNoBlock);
  u32 size = mem.size;

  // A one-block chain links the block itself to the old head.
  ASSERT_EQ(qel_bloc_libere_chaine(&ctx, &cur, b), qel_res_ok);
  // b's link gets the old head, which was empty.
  EXPECT_EQ(word(b), kNoBlock);
  ASSERT_EQ(qel_bloc_libere_chaine(&ctx, &cur, a), qel_res_ok);
  // Freeing a puts all its blocks in front of b, and a becomes the head.
  EXPECT_EQ(word(a + 2 * 128), b);  // the last block of a links to the old head
  EXPECT_EQ(cur.free_head, a);
  // Freeing a chain already on the list would loop it.
  EXPECT_EQ(qel_bloc_libere_chaine(&ctx, &cur, a), qel_res_format);
  EXPECT_EQ(qel_bloc_libere_chaine(&ctx, &cur, b), qel_res_format);

  // The head is written into field 3, then read back into a cursor whose head was cleared.
  ASSERT_EQ(qel_ecrit_tete_libre(&ctx, &cur, fields[2]), qel_res_ok);
  EXPECT_EQ(word(fields[2]), a);
  cur.free_head = kNoBlock;
  ASSERT_EQ(qel_lit_tete_libre(&ctx, &cur, fields[2]), qel_res_ok);
  EXPECT_EQ(cur.free_head, a);

  // A chain of two blocks takes the first two free blocks, a following one
  // the rest; the file does not grow.
  ASSERT_EQ(qel_bloc_debut_ecriture(&ctx, &cur, &c), qel_res_ok);
  EXPECT_EQ(c, a);
  ASSERT_EQ(qel_bloc_ecrit(&ctx, &cur, two.data(), 200), qel_res_ok);
  ASSERT_EQ(qel_bloc_fin_ecriture(&ctx, &cur), qel_res_ok);
  // 200 bytes fill two blocks, so c's last-block word names the second free block.
  EXPECT_EQ(word(c + 4), a + 128);
  i32 d = 0;
  ASSERT_EQ(qel_bloc_debut_ecriture(&ctx, &cur, &d), qel_res_ok);
  // d starts at a's third block, then takes b, then one new block at the old end of the file. The
  // list empties and the file grows by one block.
  EXPECT_EQ(d, a + 2 * 128);
  ASSERT_EQ(qel_bloc_ecrit(&ctx, &cur, big.data(), 300),
            qel_res_ok);  // b, then the end of the file
  ASSERT_EQ(qel_bloc_fin_ecriture(&ctx, &cur), qel_res_ok);
  EXPECT_EQ(cur.free_head, kNoBlock);
  EXPECT_EQ(mem.size, size + 128);
  // d links to b, and b links to the new block at the old size, which d's last-block word also
  // names.
  EXPECT_EQ(word(d), b);
  EXPECT_EQ(word(b), static_cast<i32>(size));
  EXPECT_EQ(word(d + 4), static_cast<i32>(size));

  // Both reused chains read back their own bytes.
  for (auto [pos, expect] : {std::pair{c, &two}, std::pair{d, &big}}) {
    ASSERT_EQ(qel_kb_va_a(&ctx, pos), qel_res_ok);
    ASSERT_EQ(qel_bloc_debut_lecture(&ctx, &cur), qel_res_ok);
    std::vector<u8> back(expect->size());
    u32 count = 0;
    ASSERT_EQ(qel_bloc_lit(&ctx, &cur, back.data(), static_cast<u32>(back.size()), &count),
              qel_res_ok);
    EXPECT_EQ(count, expect->size());
    EXPECT_EQ(back, *expect);
  }
}

// A 400-byte chain follows a version 4 header. Each case corrupts one 4-byte link in a copy of the
// good file, and the chain read must fail with qel_res_format.
TEST_F(KbFileTest, DamagedChainsAndFreeListsAreRefused) {
  i32 fields[4];
  ASSERT_EQ(qel_ecrit_entete(&ctx, 1), qel_res_ok);
  ASSERT_EQ(qel_ecrit_entete_type(&ctx, kKindPortable), qel_res_ok);
  ASSERT_EQ(qel_ecrit_table_sections(&ctx, &cur, fields), qel_res_ok);
  std::vector<u8> big(400, 1);
  i32 a = 0;
  ASSERT_EQ(qel_bloc_debut_ecriture(&ctx, &cur, &a), qel_res_ok);
  ASSERT_EQ(qel_bloc_ecrit(&ctx, &cur, big.data(), 400), qel_res_ok);
  ASSERT_EQ(qel_bloc_fin_ecriture(&ctx, &cur), qel_res_ok);
  std::vector<u8> good = contents();
  struct Case {
    const char* what;
    i32 at;
    i32 value;
  } cases[] = {{"loop to itself", a + 128, a + 128},
               {"loop to the start", a + 256, a},
               {"past the end", a, static_cast<i32>(good.size())},
               {"off the block grid", a, a + 100},
               {"into the header", a, 0},
               {"negative", a, -7}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<u8> bad = good;
    memcpy(bad.data() + k.at, &k.value, 4);
    replace(bad);
    ASSERT_EQ(qel_kb_va_a(&ctx, a), qel_res_ok);
    ASSERT_EQ(qel_bloc_debut_lecture(&ctx, &cur), qel_res_ok);
    std::vector<u8> back(1000);
    u32 count = 0;
    EXPECT_EQ(qel_bloc_lit(&ctx, &cur, back.data(), 1000, &count), qel_res_format);
    // count stays within the buffer given, even on failure.
    EXPECT_LE(count, 1000u);
    // The same word as a free-list head, or in the list, is refused too.
    if (k.at == a) {
      // Cases that corrupt a's first word also put the same bad value in the free-list head, and
      // the head read must refuse it.
      memcpy(bad.data() + fields[2], &k.value, 4);
      replace(bad);
      EXPECT_EQ(qel_lit_tete_libre(&ctx, &cur, fields[2]), qel_res_format);
    }
  }
  // A free list that loops.
  std::vector<u8> bad = good;
  // Head a, with a's link pointing to itself, makes a one-block loop.
  i32 head = a, link = a;
  memcpy(bad.data() + fields[2], &head, 4);
  memcpy(bad.data() + a, &link, 4);
  replace(bad);
  cur.free_head = kNoBlock;
  EXPECT_EQ(qel_lit_tete_libre(&ctx, &cur, fields[2]), qel_res_format);
  // A refused head leaves the cursor's head untouched.
  EXPECT_EQ(cur.free_head, kNoBlock);
}

// ---- Field encodings ----

TEST_F(KbFileTest, FieldEncodingsByKindAndVersion) {
  // Bytes expected for a short field (qel_ecrit_court) and a long field (qel_ecrit_entier), both
  // written direct. Portable version 3 writes decimal text ended by a newline; portable 4 and
  // later write 2 or 4 little-endian bytes; raw always writes 4 bytes.
  struct Case {
    u32 version, kind;
    i32 n;
    std::vector<u8> short_bytes, long_bytes;
  } cases[] = {
      {3, kKindPortable, 12, {'1', '2', 10}, {'1', '2', 10}},
      {3, kKindPortable, -5, {'-', '5', 10}, {'-', '5', 10}},
      {4, kKindPortable, 12, {12, 0}, {12, 0, 0, 0}},
      {6, kKindPortable, -2, {0xFE, 0xFF}, {0xFE, 0xFF, 0xFF, 0xFF}},
      {3, kKindRaw, 12, {12, 0, 0, 0}, {12, 0, 0, 0}},
      {5, kKindRaw, -2, {0xFE, 0xFF, 0xFF, 0xFF}, {0xFE, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.version) + "/" + std::to_string(k.kind) + " " +
                 std::to_string(k.n));
    // which 0 writes and reads a short, which 1 a long, each in an emptied file.
    for (int which = 0; which < 2; ++which) {
      qel_kb_memoire_libere(&mem);
      use(k.version, k.kind);
      ASSERT_EQ(which ? qel_ecrit_entier(&ctx, &cur, k.n, 1) : qel_ecrit_court(&ctx, &cur, k.n, 1),
                qel_res_ok);
      EXPECT_EQ(contents(), which ? k.long_bytes : k.short_bytes);
      ASSERT_EQ(qel_kb_va_a(&ctx, 0), qel_res_ok);
      i32 back = 0;
      ASSERT_EQ(which ? qel_lit_valeur(&ctx, &cur, &back, 1) : qel_lit_entier(&ctx, &cur, &back, 1),
                qel_res_ok);
      EXPECT_EQ(back, k.n);
    }
  }
  // Numbers that do not fit.
  use(4, kKindPortable);
  // Shorts take -32768 to 32767, so 40000 and -32769 fall outside.
  EXPECT_EQ(qel_ecrit_court(&ctx, &cur, 40000, 1), qel_res_hors_limite);
  EXPECT_EQ(qel_ecrit_court(&ctx, &cur, -32769, 1), qel_res_hors_limite);
  // Version 3 text fields: numbers out of range, a non-digit, an empty line, a lone minus sign,
  // too many digits and a missing newline.
  struct Line {
    const char* text;
    bool is_short;
    qel_res want;
  } lines[] = {{"32768\n", true, qel_res_hors_limite},
               {"-32769\n", true, qel_res_hors_limite},
               {"-32768\n", true, qel_res_ok},
               {"2147483648\n", false, qel_res_hors_limite},
               {"-2147483648\n", false, qel_res_ok},
               {"12a\n", true, qel_res_format},
               {"\n", true, qel_res_format},
               {"-\n", false, qel_res_format},
               {"123456789012345\n", false, qel_res_format},
               {"12", true, qel_res_format}};
  // Each text replaces the file, and a version 3 context reads it from offset 0.
  for (const Line& l : lines) {
    SCOPED_TRACE(l.text);
    replace(std::vector<u8>(l.text, l.text + strlen(l.text)));
    use(3, kKindPortable);
    i32 out = 0;
    EXPECT_EQ(
        l.is_short ? qel_lit_entier(&ctx, &cur, &out, 1) : qel_lit_valeur(&ctx, &cur, &out, 1),
        l.want);
  }
}

TEST_F(KbFileTest, StringsAndLongByteStrings) {
  // An empty string is its length alone.
  ASSERT_EQ(qel_ecrit_chaine(&ctx, &cur, "", 1), qel_res_ok);
  // Length 0 is written as two zero bytes, with no text after it.
  EXPECT_EQ(contents(), (std::vector<u8>{0, 0}));
  ASSERT_EQ(qel_kb_va_a(&ctx, 0), qel_res_ok);
  // buf is filled with x's, so the read must write the terminator itself.
  char buf[8] = "xxxxxxx";
  ASSERT_EQ(qel_lit_chaine(&ctx, &cur, buf, sizeof buf, 1), qel_res_ok);
  EXPECT_STREQ(buf, "");
  // A string longer than the caller's buffer is refused, not copied.
  qel_kb_memoire_libere(&mem);
  ASSERT_EQ(qel_ecrit_chaine(&ctx, &cur, "12345678", 1), qel_res_ok);
  ASSERT_EQ(qel_kb_va_a(&ctx, 0), qel_res_ok);
  // buf has 8 bytes, and 8 characters plus the terminator need 9.
  EXPECT_EQ(qel_lit_chaine(&ctx, &cur, buf, sizeof buf, 1), qel_res_trop_long);
  // Byte strings: 32767 has a 16-bit length, 32768 the marker -1 and a 32-bit one.
  std::vector<u8> bytes(32768, 3);
  qel_kb_memoire_libere(&mem);
  // 32767 goes out as the 16-bit little-endian FF 7F, followed by the bytes.
  ASSERT_EQ(qel_ecrit_tampon(&ctx, &cur, bytes.data(), 32767, 1), qel_res_ok);
  EXPECT_EQ(mem.size, 2u + 32767u);
  EXPECT_EQ(mem.data[0], 0xFF);
  EXPECT_EQ(mem.data[1], 0x7F);
  qel_kb_memoire_libere(&mem);
  // One byte more needs the 16-bit marker FFFF and a 32-bit length at offset 2: 2 + 4 + 32768
  // bytes.
  ASSERT_EQ(qel_ecrit_tampon(&ctx, &cur, bytes.data(), 32768, 1), qel_res_ok);
  EXPECT_EQ(mem.size, 2u + 4u + 32768u);
  EXPECT_EQ(word(0) & 0xFFFF, 0xFFFF);
  EXPECT_EQ(word(2), 32768);
}

TEST_F(KbFileTest, PortableDoublesUseSignExponentAndFifteenDigits) {
  use(4, kKindPortable);
  // 12.5 = 125000000000000 × 10^-13. The exponent is written as 16-bit little-endian, then the
  // digit count 15 as 16 bits, then the digits.
  ASSERT_EQ(qel_ecrit_reel(&ctx, &cur, -12.5, 1), qel_res_ok);
  // '-', exponent 2 - 15 = -13, "125000000000000".
  std::vector<u8> want = {'-', 0xF3, 0xFF, 15, 0};
  for (char ch : std::string("125000000000000")) want.push_back(static_cast<u8>(ch));
  EXPECT_EQ(contents(), want);
  // Infinities and NaN have no such form and are refused.
  for (double d : {INFINITY, -INFINITY, NAN})
    EXPECT_EQ(qel_ecrit_reel(&ctx, &cur, d, 1), qel_res_mauvais_type);
  // Bad sign byte, non-digit mantissa, too long a mantissa.
  for (std::vector<u8> bad :
       {std::vector<u8>{'*', 0, 0, 1, 0, '1'}, std::vector<u8>{'+', 0, 0, 1, 0, 'x'},
        std::vector<u8>{'+', 0, 0, 200, 0}}) {
    // Each damaged double replaces the file and is read from offset 0.
    replace(bad);
    double d = 0;
    EXPECT_EQ(qel_lit_reel(&ctx, &cur, &d, 1), qel_res_format);
  }
}

// ---- Refused values ----

TEST_F(KbFileTest, ValuesWithoutARecordAreRefusedWithWrongType) {
  // A native pointer, a byte value, a large list, a list holding a pointer, a value of the unused
  // tag and a list nested too deep. None of them has a record, and each is refused with
  // qel_res_mauvais_type.
  Value native = Value{qel_tag_pointeur, 0};
  Value bytes = kFreeValue;
  ASSERT_EQ(qel_unifie_octets(kCtxEngine, &bytes, 3, 1, "abc"), qel_res_ok);
  keep(bytes);
  Value large = kFreeValue;
  ASSERT_EQ(qel_unifie_grande_liste(kCtxEngine, &large, 3), qel_res_ok);
  keep(large);
  Value inside = liste_de({val_entier(1), val_entier(2)});
  *elem(&inside, 1) = native;
  Value reserved = Value{qel_tag_inutilise, 0};
  // A nesting deeper than the reader takes.
  Value deep = kFreeValue;
  ASSERT_EQ(make_list(kCtxEngine, &deep, 0), qel_res_ok);
  // Wraps the empty list kMaxRecordDepth + 1 times.
  for (u32 i = 0; i <= kMaxRecordDepth; ++i) {
    Value outer = kFreeValue;
    ASSERT_EQ(make_list(kCtxEngine, &outer, 1), qel_res_ok);
    *elem(&outer, 0) = deep;
    deep = outer;
  }
  keep(deep);
  for (const Value* v : {&native, &bytes, &large, &inside, &reserved, &deep}) {
    qel_kb_memoire_libere(&mem);
    use(4, kKindPortable);
    // Each value is written inside a chain, so the refusal comes from the record writer and not
    // from a missing cursor.
    ASSERT_EQ(qel_bloc_debut_ecriture(&ctx, &cur, nullptr), qel_res_ok);
    EXPECT_EQ(qel_ecrit_terme(&ctx, &cur, v, nullptr), qel_res_mauvais_type) << v->tag;
  }
}

// ---- Long instances ----

TEST_F(KbFileTest, LongInstancesOfTheSavedBankUseRecord17FromVersion5) {
  // A model with the long option. The list of the model, a bank number and a long is the
  // long-instance value.
  Value lng = *predef(kPredefOptionLong);
  Value m = modele("kbf_long", &lng);
  Value inst = liste_de({m, val_entier(2), val_long(7)});
  Value bank2 = val_entier(2), bank3 = val_entier(3);
  struct Case {
    u32 version;
    const Value* bank;
    bool record17;
  } cases[] = {{5, &bank2, true}, {6, &bank2, true}, {6, &bank3, false}, {4, &bank2, false}};
  // Record 17 is used only from version 5, and only when the bank given is 2, the number the list
  // carries. Version 4 or bank 3 give other records, and every case reads back equal.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.version);
    qel_kb_memoire_libere(&mem);
    use(k.version, kKindPortable);
    write_file({inst}, 0, k.bank);
    i32 values_pos = 0;
    // 7 + 4 is the second section field in the version 4 and later table. It holds the values
    // section's position.
    ASSERT_EQ(qel_kb_va_a(&ctx, 7 + 4), qel_res_ok);
    ASSERT_EQ(qel_lit_valeur(&ctx, &cur, &values_pos, 1), qel_res_ok);
    // With pad 0, the first value's record tag is the first data byte of the chain.
    EXPECT_EQ(mem.data[values_pos + kFirstBlockData] == kRecordLongInstance, k.record17);
    std::vector<Value> back;
    ASSERT_EQ(read_file(1, 0, &back, k.bank), qel_res_ok);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(same(&back[0], &inst));
    release_all(&back);
  }
  // Record 17 without the bank being loaded is refused.
  qel_kb_memoire_libere(&mem);
  use(5, kKindPortable);
  write_file({inst}, 0, &bank2);
  std::vector<Value> back;
  // Record 17 read with no bank given cannot rebuild the instance and is refused.
  EXPECT_EQ(read_file(1, 0, &back, nullptr), qel_res_format);
}

// ---- Headers and section table ----

TEST_F(KbFileTest, HeaderRecordsAndSectionTable) {
  // Version 3 fields are text, 20 bytes each after a 7-byte header: offsets 7, 27, 47 and 67, and
  // a file of 87 bytes.
  use(3, kKindPortable);
  i32 fields[4];
  ASSERT_EQ(qel_ecrit_entete(&ctx, 9), qel_res_ok);
  ASSERT_EQ(qel_ecrit_entete_type(&ctx, kKindPortable), qel_res_ok);
  ASSERT_EQ(qel_ecrit_table_sections(&ctx, &cur, fields), qel_res_ok);
  EXPECT_EQ((std::vector<i32>(fields, fields + 4)), (std::vector<i32>{7, 27, 47, 67}));
  EXPECT_EQ(mem.size, 87u);
  ASSERT_EQ(qel_kb_va_a(&ctx, fields[0]), qel_res_ok);
  ASSERT_EQ(qel_ecrit_entier(&ctx, &cur, 12, 1), qel_res_ok);
  ASSERT_EQ(qel_kb_va_a(&ctx, fields[1]), qel_res_ok);
  ASSERT_EQ(qel_ecrit_entier(&ctx, &cur, 345, 1), qel_res_ok);
  // 12 in text: "12", a newline, then spaces to fill the field's 20 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(mem.data) + 7, 20), "12\n                 ");
  std::vector<u8> good = contents();

  // Opened as version 6 raw, the reader takes version 3 and the portable kind from the file.
  use(6, kKindRaw);
  u32 tag = 0, kind = 0, layout = 0;
  i32 f1 = 0, f2 = 0, f3 = 0, end = 0;
  ASSERT_EQ(qel_kb_va_a(&ctx, 0), qel_res_ok);
  ASSERT_EQ(qel_lit_entete(&ctx, &tag), qel_res_ok);
  EXPECT_EQ(tag, 9u);
  EXPECT_EQ(ctx.version, 3u);
  ASSERT_EQ(qel_lit_entete_type(&ctx, &kind, &layout), qel_res_ok);
  EXPECT_EQ(kind, kKindPortable);
  EXPECT_EQ(layout, kLayoutChained);
  ASSERT_EQ(qel_lit_table_sections(&ctx, &cur, &f1, &f2, &f3, &end), qel_res_ok);
  EXPECT_EQ(f1, 12);
  EXPECT_EQ(f2, 345);
  EXPECT_EQ(f3, 47);
  EXPECT_EQ(end, 87);

  // Each case changes one header or table byte, as its label says, and reading must end in
  // qel_res_format.
  struct Bad {
    const char* what;
    u32 at;
    u8 byte;
  } bad[] = {{"first byte", 0, 0}, {"version 7", 1, 7},   {"second record", 3, 1},
             {"kind 2", 4, 2},     {"kind 9", 4, 9},      {"layout 3", 5, 3},
             {"table tag", 6, 9},  {"field text", 7, 'x'}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    std::vector<u8> bytes = good;
    bytes[b.at] = b.byte;
    replace(bytes);
    // The context's version 6 is replaced by the file's, so each refusal comes from the bytes.
    use(6, kKindPortable);
    qel_res r = qel_lit_entete(&ctx, &tag);
    if (r == qel_res_ok) r = qel_lit_entete_type(&ctx, &kind, &layout);
    if (r == qel_res_ok) r = qel_lit_table_sections(&ctx, &cur, &f1, &f2, &f3, &end);
    EXPECT_EQ(r, qel_res_format);
  }

  // Version 4: 32-bit fields right after the tag, blocks from offset 23.
  qel_kb_memoire_libere(&mem);
  use(4, kKindPortable);
  ASSERT_EQ(qel_ecrit_entete(&ctx, 0), qel_res_ok);
  ASSERT_EQ(qel_ecrit_entete_type(&ctx, kKindPortable), qel_res_ok);
  ASSERT_EQ(qel_ecrit_table_sections(&ctx, &cur, fields), qel_res_ok);
  // Version 4 fields are 4 bytes each from offset 7, and blocks start right after them, at 23.
  EXPECT_EQ((std::vector<i32>(fields, fields + 4)), (std::vector<i32>{7, 11, 15, 19}));
  EXPECT_EQ(cur.block_base, 23);
  // Version 2: a two-byte second record and one field.
  qel_kb_memoire_libere(&mem);
  use(2, kKindPortable);
  ASSERT_EQ(qel_ecrit_entete(&ctx, 0), qel_res_ok);
  ASSERT_EQ(qel_ecrit_entete_type(&ctx, kKindPortable), qel_res_ok);
  ASSERT_EQ(qel_ecrit_table_sections(&ctx, &cur, fields), qel_res_ok);
  EXPECT_EQ(mem.size, 5u + 1u + 20u);
  // fields[1] is -1: version 2 has no second field.
  EXPECT_EQ(fields[1], -1);
}

TEST_F(KbFileTest, CommentRecordOnlyForStrings) {
  use(3, kKindPortable);
  Value s = texte("hi");
  ASSERT_EQ(qel_ecrit_commentaire(&ctx, &cur, &s), qel_res_ok);
  Value n = val_entier(3);
  // A comment value that is not a string writes nothing and still reports ok.
  ASSERT_EQ(qel_ecrit_commentaire(&ctx, &cur, &n), qel_res_ok);
  // The tag, the length 2 as version 3 text ("2" and a newline), then the bytes.
  EXPECT_EQ(contents(), (std::vector<u8>{kTagCommentaire, '2', 10, 'h', 'i'}));
}

// ---- Object codes ----

TEST_F(KbFileTest, CodeTableLookupsAndGrowth) {
  Value a = atome("code_a"), b = atome("code_b");
  // A table asked for 10 codes is made one page of codes 0 to 63, so code 64 is already out of
  // range.
  ASSERT_EQ(qel_cree_table_codes(&ctx, 10), qel_res_ok);
  ASSERT_EQ(qel_range_code(&ctx, 3, a.data), qel_res_ok);
  // A code that already holds an atom refuses a different one.
  EXPECT_EQ(qel_range_code(&ctx, 3, b.data), qel_res_mauvaise_sorte);
  EXPECT_EQ(qel_range_code(&ctx, 64, b.data), qel_res_hors_index);
  EXPECT_EQ(qel_range_code(&ctx, -1, b.data), qel_res_hors_index);
  u32 atom = 0;
  ASSERT_EQ(qel_objet_par_code(&ctx, 3, &atom), qel_res_ok);
  EXPECT_EQ(atom, a.data);
  // An empty slot in range gives qel_res_mauvaise_sorte, a code beyond the table or negative gives
  // qel_res_echec, and 64 * 32768 gives qel_res_hors_limite.
  EXPECT_EQ(qel_objet_par_code(&ctx, 4, &atom), qel_res_mauvaise_sorte);
  EXPECT_EQ(qel_objet_par_code(&ctx, 64, &atom), qel_res_echec);
  EXPECT_EQ(qel_objet_par_code(&ctx, -5, &atom), qel_res_echec);
  EXPECT_EQ(qel_objet_par_code(&ctx, 64 * 32768, &atom), qel_res_hors_limite);
  // Tables of 64 * 32768 codes, or of negative size, are refused.
  EXPECT_EQ(qel_cree_table_codes(&ctx, 64 * 32768), qel_res_hors_limite);
  EXPECT_EQ(qel_cree_table_codes(&ctx, -1), qel_res_hors_limite);
  // Registering code 63 adds the page of codes 64 to 127.
  ASSERT_EQ(qel_enregistre_code(&ctx, 63, b.data), qel_res_ok);
  // The table's first word counts its pages, one more after code 63 was registered.
  EXPECT_EQ(at<u32>(ctx.code_table)[0], 2u);
  ASSERT_EQ(qel_range_code(&ctx, 64, b.data), qel_res_ok);

  // Codes handed out on first use, registered while registration is on.
  qel_libere_table_codes(&ctx);
  // The code counter is reset and the table was freed, so codes are handed out fresh.
  qel_remet_codes_a_zero();
  i32 ca = -1, cb = -1, again = -1;
  // a gets code 0 while registration is off, b gets code 1 while it is on. Asking for a again
  // returns its code 0 without handing out a new one.
  ASSERT_EQ(qel_code_objet(&ctx, a.data, &ca), qel_res_ok);
  qel_enregistrement_codes(true);
  ASSERT_EQ(qel_code_objet(&ctx, b.data, &cb), qel_res_ok);
  qel_enregistrement_codes(false);
  ASSERT_EQ(qel_code_objet(&ctx, a.data, &again), qel_res_ok);
  EXPECT_EQ(ca, 0);
  EXPECT_EQ(cb, 1);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(qel_compteur_codes(), 2);
  ASSERT_EQ(qel_objet_par_code(&ctx, 1, &atom), qel_res_ok);
  EXPECT_EQ(atom, b.data);
  // Code 0 was handed out but never registered, so its table slot is empty and qel_range_code can
  // still fill it.
  EXPECT_EQ(qel_objet_par_code(&ctx, 0, &atom), qel_res_mauvaise_sorte);
  ASSERT_EQ(qel_range_code(&ctx, 0, a.data), qel_res_ok);
  qel_remet_codes_a_zero();
  // After the reset, restoring 2 codes writes each table entry's code back into its atom record
  // and sets the counter to 2.
  ASSERT_EQ(qel_restaure_codes(&ctx, 2), qel_res_ok);
  EXPECT_EQ(atom_rec(a.data)->object_code, 0u);
  EXPECT_EQ(atom_rec(b.data)->object_code, 1u);
  EXPECT_EQ(qel_compteur_codes(), 2);
}

// Registering code 63 grows the table by a page. When that resize fails at
// any step (the block may have moved meanwhile) the table must keep its
// handle, pages and entries, locked once at its current place: every code
// registered before is still found and the next registration grows it.
TEST_F(KbFileTest, FailedTableGrowthKeepsTheTableWhole) {
  // One way the growth can fail: whether the block is made to move, which memory calls fail, and
  // how many times.
  struct Fault {
    const char* what;
    bool move;
    HostMemOp op1, op2;
    u32 times;
  };
  const Fault faults[] = {
      {"resize and new block refused", false, kMemOpRealloc, kMemOpAlloc, 1},
      {"moved, lock refused once", true, kMemOpLock, kMemOpLock, 1},
      {"moved, lock refused twice", true, kMemOpLock, kMemOpLock, 2},
  };
  std::vector<Value> atoms;
  // kCodesPerPage + 1 atoms: one full page, plus one more to make the table grow.
  for (u32 i = 0; i <= kCodesPerPage; ++i) atoms.push_back(atome("grow"));
  // Live host handles before the cases, so each case can check that it frees all it made.
  const u32 live = host_mem_live_handles();
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    use(4, kKindPortable);
    // Registers every code of the first page but the last.
    for (i32 code = 0; code + 1 < static_cast<i32>(kCodesPerPage); ++code)
      ASSERT_EQ(qel_enregistre_code(&ctx, code, atoms[code].data), qel_res_ok);
    host_mem_force_move(f.move);
    host_mem_fail(f.op1, 0, f.times);
    if (f.op2 != f.op1) host_mem_fail(f.op2, 0, f.times);
    // Registering the page's last code makes the table grow, as code 63 does in
    // CodeTableLookupsAndGrowth, and the faults make that growth fail.
    const i32 last = static_cast<i32>(kCodesPerPage) - 1;
    EXPECT_NE(qel_enregistre_code(&ctx, last, atoms[last].data), qel_res_ok);
    host_mem_reset_faults();

    u32 atom = 0;
    // Every code registered before the failure is still found.
    for (i32 code = 0; code <= last; ++code) {
      ASSERT_EQ(qel_objet_par_code(&ctx, code, &atom), qel_res_ok) << code;
      EXPECT_EQ(atom, atoms[code].data) << code;
    }
    // Still one page, locked once.
    EXPECT_EQ(at<u32>(ctx.code_table)[0], 1u);
    EXPECT_EQ(host_mem_flags(ctx.code_table_handle) & 0xFF, 1u);
    const i32 next = static_cast<i32>(kCodesPerPage);
    // With no fault left in place, the next registration must grow the table.
    ASSERT_EQ(qel_enregistre_code(&ctx, next, atoms[next].data), qel_res_ok);
    ASSERT_EQ(qel_objet_par_code(&ctx, next, &atom), qel_res_ok);
    EXPECT_EQ(atom, atoms[next].data);
    EXPECT_EQ(qel_objet_par_code(&ctx, 0, &atom), qel_res_ok);
    EXPECT_EQ(atom, atoms[0].data);
    qel_libere_table_codes(&ctx);
    // Freeing the table brings live handles back to their count before the case.
    EXPECT_EQ(host_mem_live_handles(), live);
  }
}

// Raw record bytes: tags and 4-byte fields (shorts are 4 bytes in the raw encoding).
struct Raw {
  // Bytes in write order.
  std::vector<u8> v;
  // Appends one tag byte.
  Raw& t(u8 x) {
    v.push_back(x);
    return *this;
  }
  // Appends a 32-bit field, least significant byte first.
  Raw& i(i32 n) {
    for (int k = 0; k < 4; ++k) v.push_back(static_cast<u8>(static_cast<u32>(n) >> (8 * k)));
    return *this;
  }
};

TEST_F(KbFileTest, UnknownCodesBecomeQelBugAndBadRecordsAreErrors) {
  // kMaxRecordDepth + 2 nested single-element list records, ended by a short 0.
  Raw deep;
  for (u32 d = 0; d <= kMaxRecordDepth + 1; ++d) deep.t(5).i(1);
  deep.t(2).i(0);
  // Raw records named by their labels, with the result expected and whether the reader must flag
  // an unknown code.
  struct Case {
    const char* what;
    std::vector<u8> bytes;
    qel_res want;
    bool unknown_code;
  } cases[] = {
      {"known atom code", Raw().t(6).i(1).v, qel_res_ok, false},
      {"unknown atom code", Raw().t(6).i(99).v, qel_res_ok, true},
      {"unknown functor code", Raw().t(7).i(99).i(1).t(2).i(1).v, qel_res_ok, true},
      {"atom code cut short", Raw().t(6).v, qel_res_format, true},
      {"bad tag", Raw().t(9).i(0).v, qel_res_format, false},
      {"tag 0", Raw().t(0).v, qel_res_format, false},
      {"tag 17 below version 5", Raw().t(17).i(1).i(0).v, qel_res_format, false},
      {"free value holding an address", Raw().t(1).i(0x01000000).v, qel_res_format, false},
      {"short integer out of 16 bits", Raw().t(2).i(40000).v, qel_res_format, false},
      {"negative string length", Raw().t(4).i(-1).v, qel_res_format, false},
      {"short string", Raw().t(4).i(5).t('a').v, qel_res_format, false},
      {"list count beyond a block", Raw().t(5).i(40000).v, qel_res_format, false},
      {"list element missing", Raw().t(5).i(2).t(2).i(1).v, qel_res_format, false},
      {"decimal sign", Raw().t(11).i(66).i('*').i(1).t('1').v, qel_res_format, false},
      {"decimal digit", Raw().t(11).i(66).i('+').i(1).t('x').v, qel_res_format, false},
      {"decimal of 256 digits", Raw().t(11).i(66).i('+').i(256).v, qel_res_format, false},
      {"byte buffer too long", Raw().t(14).i(-1).i(100000).v, qel_res_trop_long, false},
      {"negative byte length", Raw().t(14).i(-1).i(-5).v, qel_res_format, false},
      {"nesting too deep", deep.v, qel_res_format, false},
  };
  Value a = atome("known");
  Value bug = kFreeValue;
  ASSERT_EQ(qel_atome_depuis_texte(&bug, "qel_bug"), qel_res_ok);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    replace(k.bytes);
    use(4, kKindRaw);
    // A table of 4 codes in which only code 1 maps to the atom a.
    ASSERT_EQ(qel_cree_table_codes(&ctx, 4), qel_res_ok);
    ASSERT_EQ(qel_range_code(&ctx, 1, a.data), qel_res_ok);
    // The unknown-code flag is cleared before each read and checked after it.
    qel_efface_code_inconnu();
    u32 cells = live_cells();
    Value v = kFreeValue;
    EXPECT_EQ(qel_lit_terme(&ctx, &cur, &v, nullptr), k.want);
    EXPECT_EQ(qel_code_inconnu_rencontre(), k.unknown_code);
    // A failed read leaves v free and no cell behind, even when it failed deep inside a list.
    if (k.want != qel_res_ok) {
      EXPECT_TRUE(est_libre(v));
      EXPECT_EQ(live_cells(), cells);
    } else if (v.tag == qel_tag_terme) {
      EXPECT_EQ(term_block(v)->functor, bug.data);
      release_value(&v);
    } else {
      EXPECT_EQ(v.tag, qel_tag_atome);
      EXPECT_EQ(v.data, k.unknown_code ? bug.data : a.data);
    }
  }
}

// ---- Atom sections ----

TEST_F(KbFileTest, BankAtomSectionMapsCodesAndNamespaces) {
  use(4, kKindPortable);
  // The section is written through a chain (mode 0) in an empty version 4 file, so it starts at
  // offset 0.
  ASSERT_EQ(qel_bloc_debut_ecriture(&ctx, &cur, nullptr), qel_res_ok);
  struct Entry {
    u32 tag;
    i32 code;
    const char* name;
  } entries[] = {{1, 0, "kbf_plain"}, {2, 1, "kbf_member"}, {1, 2, "kbf_other"}};
  // Opening tag and entry count, then a tag, a code and a name for each entry, and a closing tag.
  ASSERT_EQ(qel_ecrit_tag(&ctx, &cur, kTagDebutCodes, 0), qel_res_ok);
  ASSERT_EQ(qel_ecrit_entier(&ctx, &cur, 3, 0), qel_res_ok);
  for (const Entry& e : entries) {
    ASSERT_EQ(qel_ecrit_tag(&ctx, &cur, e.tag, 0), qel_res_ok);
    ASSERT_EQ(qel_ecrit_entier(&ctx, &cur, e.code, 0), qel_res_ok);
    ASSERT_EQ(qel_ecrit_chaine(&ctx, &cur, e.name, 0), qel_res_ok);
  }
  ASSERT_EQ(qel_ecrit_tag(&ctx, &cur, kTagFinCodes, 0), qel_res_ok);
  ASSERT_EQ(qel_bloc_fin_ecriture(&ctx, &cur), qel_res_ok);
  std::vector<u8> good = contents();

  ASSERT_EQ(qel_kb_va_a(&ctx, 0), qel_res_ok);
  ASSERT_EQ(qel_bloc_debut_lecture(&ctx, &cur), qel_res_ok);
  // Read for bank 4: entries of tag 2 are made in bank 4's namespace, entries of tag 1 as ordinary
  // atoms.
  ASSERT_EQ(qel_lit_codes_atomes(&ctx, &cur, 4), qel_res_ok);
  u32 atom = 0;
  ASSERT_EQ(qel_objet_par_code(&ctx, 1, &atom), qel_res_ok);
  EXPECT_EQ(atom_stored_name(atom)[0], 5);  // bank 4's namespace byte
  EXPECT_STREQ(atom_name(atom), "kbf_member");
  ASSERT_EQ(qel_objet_par_code(&ctx, 2, &atom), qel_res_ok);
  EXPECT_EQ(atom_stored_name(atom)[0], kNamespaceOrdinary);

  struct Bad {
    const char* what;
    u32 at;
    u8 byte;
    qel_res want;
  } bad[] = {{"opening tag", 8, 3, qel_res_format},
             {"entry tag", 13, 7, qel_res_format},
             {"duplicate code", 30, 0, qel_res_mauvaise_sorte},
             {"code outside the table", 14, 200, qel_res_hors_index}};
  // Each case changes one byte in a copy of the good section; the expected code tells what was
  // refused.
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    std::vector<u8> bytes = good;
    bytes[b.at] = b.byte;
    replace(bytes);
    use(4, kKindPortable);
    ASSERT_EQ(qel_bloc_debut_lecture(&ctx, &cur), qel_res_ok);
    EXPECT_EQ(qel_lit_codes_atomes(&ctx, &cur, 0), b.want);
  }
  replace(good);
  use(4, kKindPortable);
  ASSERT_EQ(qel_bloc_debut_lecture(&ctx, &cur), qel_res_ok);
  // Bank 300 is refused with qel_res_mauvaise_sorte.
  EXPECT_EQ(qel_lit_codes_atomes(&ctx, &cur, 300), qel_res_mauvaise_sorte);
}

// Raw start-image atom section bytes for the given (bucket, code, name)
// entries, which must be given bucket by bucket in descending order.
std::vector<u8> start_image_section(const std::vector<std::pair<i32, std::string>>& entries) {
  // Groups the entries by the bucket of their stored name, which is the ordinary namespace byte
  // followed by the name.
  std::vector<std::vector<std::pair<i32, std::string>>> buckets(kAtomBuckets);
  for (const auto& e : entries) {
    std::string stored = std::string(1, kNamespaceOrdinary) + e.second;
    buckets[qel_seau_nom(stored.c_str())].push_back(e);
  }
  // Opening tag, then every bucket's entry count, then each bucket's entries as code, name length
  // and name bytes. All numbers are 32-bit little-endian; the closing tag ends the section.
  std::vector<u8> out = {kTagDebutCodes};
  auto put = [&](i32 n) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(static_cast<u32>(n) >> (8 * i)));
  };
  for (const auto& b : buckets) put(static_cast<i32>(b.size()));
  for (const auto& b : buckets) {
    for (const auto& e : b) {
      put(e.first);
      put(static_cast<i32>(e.second.size()));
      out.insert(out.end(), e.second.begin(), e.second.end());
    }
  }
  out.push_back(kTagFinCodes);
  return out;
}

// True when each stored name is strictly greater than the next, the order the bucket's binary
// search relies on. An empty or one-atom bucket passes.
bool bucket_sorted(u32 b) {
  const AtomBucket* bk = qel_seau(b);
  for (u32 i = 1; i < bk->count; ++i)
    if (strcmp(atom_stored_name(qel_seau_atome(b, i - 1)),
               atom_stored_name(qel_seau_atome(b, i))) <= 0)
      return false;
  return true;
}

TEST_F(KbFileTest, StartImageAtomSectionMergesIntoTheBuckets) {
  Value existing = kFreeValue;
  // kbf_img_b exists before the section is read, so reading must find it rather than make a second
  // atom.
  ASSERT_EQ(qel_atome_depuis_texte(&existing, "kbf_img_b"), qel_res_ok);
  u32 before = qel_nombre_atomes();
  // Names in descending order within each bucket (all distinct buckets or not).
  std::vector<std::pair<i32, std::string>> entries = {
      {0, "kbf_img_z"}, {1, "kbf_img_b"}, {2, "kbf_img_a"}, {3, "kbf_img_Q"}};
  // A descending sort of all names also keeps each bucket's names descending.
  std::sort(entries.begin(), entries.end(),
            [](const auto& x, const auto& y) { return x.second > y.second; });
  replace(start_image_section(entries));
  use(3, kKindRaw);
  // Each entry is merged into its bucket at its sorted place, and its code is mapped.
  ASSERT_EQ(qel_lit_codes_atomes_tries(&ctx, &cur), qel_res_ok);
  EXPECT_EQ(qel_nombre_atomes(), before + 3);  // the existing name made no second atom
  // Each code gives its atom, and looking the name up again finds that same atom.
  for (const auto& e : entries) {
    u32 atom = 0;
    ASSERT_EQ(qel_objet_par_code(&ctx, e.first, &atom), qel_res_ok);
    EXPECT_STREQ(atom_name(atom), e.second.c_str());
    Value again = kFreeValue;
    ASSERT_EQ(qel_atome_depuis_texte(&again, e.second.c_str()), qel_res_ok);
    EXPECT_EQ(again.data, atom);  // found through the bucket's binary search
  }
  EXPECT_EQ(qel_nombre_atomes(), before + 3);
  // Every bucket keeps its descending order after the merge.
  for (u32 b = 0; b < kAtomBuckets; ++b) EXPECT_TRUE(bucket_sorted(b)) << b;
}

TEST_F(KbFileTest, StartImageAtomSectionRefusesDisorderWrongBucketsAndDuplicates) {
  // Two names of one bucket: "kbf_s_ab" and "kbf_s_ba" have the same byte sum.
  std::vector<std::pair<i32, std::string>> ordered = {{0, "kbf_s_ba"}, {1, "kbf_s_ab"}};
  // Each case is a raw section and the code expected when reading it.
  struct Case {
    const char* what;
    std::vector<u8> bytes;
    qel_res want;
  } cases[] = {
      {"ascending order", start_image_section({{0, "kbf_s_ab"}, {1, "kbf_s_ba"}}), qel_res_format},
      {"same name twice", start_image_section({{0, "kbf_s_ab"}, {1, "kbf_s_ab"}}), qel_res_format},
      {"code twice", start_image_section({{0, "kbf_s_ba"}, {0, "kbf_s_ab"}}),
       qel_res_mauvaise_sorte},
      {"missing end tag",
       [&] {
         // Replaces the closing tag byte.
         auto v = start_image_section(ordered);
         v.back() = 3;
         return v;
       }(),
       qel_res_format},
      {"truncated",
       [&] {
         // Cuts off the last four bytes.
         auto v = start_image_section(ordered);
         v.resize(v.size() - 4);
         return v;
       }(),
       qel_res_format},
  };
  // An entry filed under another bucket.
  std::vector<u8> wrong = start_image_section({{0, "kbf_s_ab"}});
  // Finds the bucket of the stored name and swaps its count with the next bucket's, wrapping at
  // 16. The entry is then listed under a bucket its name does not fall in.
  std::string stored = std::string(1, kNamespaceOrdinary) + "kbf_s_ab";
  u32 b = qel_seau_nom(stored.c_str());
  std::swap(wrong[1 + 4 * b], wrong[1 + 4 * ((b + 1) % 16)]);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    replace(k.bytes);
    use(3, kKindRaw);
    EXPECT_EQ(qel_lit_codes_atomes_tries(&ctx, &cur), k.want);
    // A refused section leaves every bucket sorted.
    for (u32 i = 0; i < kAtomBuckets; ++i) EXPECT_TRUE(bucket_sorted(i)) << i;
  }
  replace(wrong);
  use(3, kKindRaw);
  EXPECT_EQ(qel_lit_codes_atomes_tries(&ctx, &cur), qel_res_format);
}

// ---- Deferred texts and category bodies ----

// The compiled-file integers: little-endian, shorts range-checked and
// sign-extended, straight at the handle (mode 1) or through the chain.
TEST_F(KbFileTest, ShortAndLongTransfers) {
  use(4, kKindPortable);
  i32 first = 0;
  ASSERT_EQ(qel_bloc_debut_ecriture(&ctx, &cur, &first), qel_res_ok);
  // Shorts outside -32768 to 32767 are refused.
  EXPECT_EQ(msdos_WriteShort(32768, kAccesChaine, &ctx, &cur), qel_res_hors_limite);
  EXPECT_EQ(msdos_WriteShort(-32769, kAccesChaine, &ctx, &cur), qel_res_hors_limite);
  ASSERT_EQ(msdos_WriteShort(-2, kAccesChaine, &ctx, &cur), qel_res_ok);
  ASSERT_EQ(msdos_WriteLong(-0x01020304, kAccesChaine, &ctx, &cur), qel_res_ok);
  ASSERT_EQ(qel_bloc_fin_ecriture(&ctx, &cur), qel_res_ok);
  // The same two numbers as little-endian bytes: FE FF for -2, then FC FC FD FE for -0x01020304.
  const std::vector<u8> direct = {0xFE, 0xFF, 0xFC, 0xFC, 0xFD, 0xFE};
  ASSERT_EQ(qel_kb_va_a(&ctx, first), qel_res_ok);
  ASSERT_EQ(qel_bloc_debut_lecture(&ctx, &cur), qel_res_ok);
  i32 court = 0, mot = 0;
  ASSERT_EQ(msdos_ReadShort(&court, kAccesChaine, &ctx, &cur), qel_res_ok);
  ASSERT_EQ(msdos_ReadLong(&mot, kAccesChaine, &ctx, &cur), qel_res_ok);
  EXPECT_EQ(court, -2);
  EXPECT_EQ(mot, -0x01020304);

  // These reads go straight to the file, with no cursor.
  replace(direct);
  use(4, kKindPortable);
  ASSERT_EQ(msdos_ReadShort(&court, kAccesDirect, &ctx, nullptr), qel_res_ok);
  ASSERT_EQ(msdos_ReadLong(&mot, kAccesDirect, &ctx, nullptr), qel_res_ok);
  EXPECT_EQ(court, -2);
  EXPECT_EQ(mot, -0x01020304);
  // The file is used up, so a third read reports a short read.
  EXPECT_EQ(msdos_ReadShort(&court, kAccesDirect, &ctx, nullptr), kKbErrShortRead);
}

// The stream over a checked file handle: fields written are the bytes on
// disk, asking the size keeps the position, a chain reads back whole, and a
// closed handle makes every call fail instead of reaching a descriptor.
TEST_F(KbFileTest, CheckedFileStream) {
  const char* dir = host_private_temp_dir();
  ASSERT_NE(dir, nullptr);
  const std::string path = std::string(dir) + "/kbfile_stream.bin";
  host_file f = 0;
  // Created or truncated on each run, open for reading and writing.
  ASSERT_EQ(host_file_open(path.c_str(), kHostRead | kHostWrite, kHostCreateAlways, 0, &f), 0);
  const KbStream s = qel_kb_flux_fichier(f);
  // Version 4 raw: fields are direct 4-byte values.
  FileContext fc{4, kKindRaw, kLayoutChained, kKbNoHandle, 0, 0};
  ASSERT_EQ(qel_kb_attache_flux(&s, &fc.handle), qel_res_ok);

  // 4 bytes of number, then "abc" as a 4-byte length 3 and its bytes: 11 bytes in all.
  ASSERT_EQ(qel_ecrit_entier(&fc, nullptr, 0x01020304, 1), qel_res_ok);
  ASSERT_EQ(qel_ecrit_chaine(&fc, nullptr, "abc", 1), qel_res_ok);
  i32 size = 0, pos = 0;
  // The size is asked after seeking to 4 and must leave the position at 4.
  ASSERT_EQ(qel_kb_va_a(&fc, 4), qel_res_ok);
  ASSERT_EQ(qel_kb_taille(&fc, &size), qel_res_ok);
  EXPECT_EQ(size, 11);
  ASSERT_EQ(qel_kb_position(&fc, &pos), qel_res_ok);
  EXPECT_EQ(pos, 4);
  // Reads the file through stdio to check the bytes the stream put on disk.
  FILE* disk = fopen(path.c_str(), "rb");
  ASSERT_NE(disk, nullptr);
  u8 bytes[16];
  const size_t n = fread(bytes, 1, sizeof bytes, disk);
  fclose(disk);
  const std::vector<u8> expected = {4, 3, 2, 1, 3, 0, 0, 0, 'a', 'b', 'c'};
  EXPECT_EQ(std::vector<u8>(bytes, bytes + n), expected);

  i32 word = 0;
  char text[8];
  ASSERT_EQ(qel_kb_va_a(&fc, 0), qel_res_ok);
  ASSERT_EQ(qel_lit_valeur(&fc, nullptr, &word, 1), qel_res_ok);
  EXPECT_EQ(word, 0x01020304);
  ASSERT_EQ(qel_lit_chaine(&fc, nullptr, text, sizeof text, 1), qel_res_ok);
  EXPECT_STREQ(text, "abc");
  // The file error is cleared, so the next check sees only this read's error.
  msdos_ClearFileError();
  EXPECT_EQ(qel_lit_valeur(&fc, nullptr, &word, 1), kKbErrShortRead);
  EXPECT_EQ(msdos_LastFileError(), kFileErrShortRead) << "the file layer saw the short read";

  // A portable chain of three blocks, from the end of the file.
  FileContext chain{4, kKindPortable, kLayoutChained, fc.handle, 0, 0};
  BlockCursor k;
  qel_kb_curseur_init(&k);
  std::vector<u8> data(300), back(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 7);
  i32 first = 0;
  u32 count = 0;
  // Starts the chain at the file's current end, offset 11.
  ASSERT_EQ(qel_kb_va_a(&chain, 11), qel_res_ok);
  ASSERT_EQ(qel_bloc_debut_ecriture(&chain, &k, &first), qel_res_ok);
  ASSERT_EQ(qel_bloc_ecrit(&chain, &k, data.data(), 300), qel_res_ok);
  ASSERT_EQ(qel_bloc_fin_ecriture(&chain, &k), qel_res_ok);
  ASSERT_EQ(qel_kb_va_a(&chain, first), qel_res_ok);
  ASSERT_EQ(qel_bloc_debut_lecture(&chain, &k), qel_res_ok);
  ASSERT_EQ(qel_bloc_lit(&chain, &k, back.data(), 300, &count), qel_res_ok);
  EXPECT_EQ(count, 300u);
  EXPECT_EQ(back, data);

  ASSERT_EQ(host_file_close(f), 0);
  // Once the handle is closed, seek, size and position report kKbErrSeek. A read reports a short
  // read with the file layer's call error, and a write reports kKbErrWrite.
  EXPECT_EQ(qel_kb_va_a(&fc, 0), kKbErrSeek);
  EXPECT_EQ(qel_kb_taille(&fc, &size), kKbErrSeek);
  EXPECT_EQ(qel_kb_position(&fc, &pos), kKbErrSeek);
  msdos_ClearFileError();
  EXPECT_EQ(qel_lit_valeur(&fc, nullptr, &word, 1), kKbErrShortRead);
  EXPECT_EQ(msdos_LastFileError(), kFileErrCall) << "the file layer saw the refused read";
  EXPECT_EQ(qel_ecrit_entier(&fc, nullptr, 1, 1), kKbErrWrite);
  // The stream is detached before the file is removed.
  qel_kb_detache_flux(fc.handle);
  EXPECT_EQ(host_remove_file(path.c_str()), 0);
}

// The windowed read stream gives the file's bytes for every pattern of seeks
// and reads (inside the window, across its end, larger than it, backwards),
// reads a file in a few large pieces, and reports reads past the end and a
// closed handle through the file layer as the plain stream does.
TEST_F(KbFileTest, WindowedReadStream) {
  const char* dir = host_private_temp_dir();
  ASSERT_NE(dir, nullptr);
  const std::string path = std::string(dir) + "/kbfile_window.bin";
  // Three whole windows and part of a fourth, so reads can cross window ends.
  const u32 taille = 3 * kKbFenetreOctets + 1234;
  std::vector<u8> data(taille);
  // A byte pattern that changes from byte to byte, so a read at the wrong offset does not match.
  for (u32 i = 0; i < taille; ++i) data[i] = static_cast<u8>((i * 2654435761u) >> 13);
  FILE* disk = fopen(path.c_str(), "wb");
  ASSERT_NE(disk, nullptr);
  ASSERT_EQ(fwrite(data.data(), 1, data.size(), disk), data.size());
  fclose(disk);

  host_file f = 0;
  // Opened read-only and shared for reading.
  ASSERT_EQ(host_file_open(path.c_str(), kHostRead, kHostOpenExisting, kHostShareRead, &f), 0);
  KbFenetre w;
  // The window wraps f, and the stream built over it is attached like any other.
  qel_kb_fenetre_init(&w, f);
  const KbStream s = qel_kb_flux_fenetre(&w);
  FileContext fc{4, kKindRaw, kLayoutChained, kKbNoHandle, 0, 0};
  ASSERT_EQ(qel_kb_attache_flux(&s, &fc.handle), qel_res_ok);
  i32 size = 0;
  // The size is the file's, not the window's.
  ASSERT_EQ(qel_kb_taille(&fc, &size), qel_res_ok);
  EXPECT_EQ(size, static_cast<i32>(taille));

  const u32 k = kKbFenetreOctets;
  // Each case seeks, then reads n bytes: inside the first window, across its end, more than two
  // windows, backwards, at the file's end, the whole file, and zero bytes.
  const struct {
    u32 pos;
    u32 n;
  } cas[] = {{0, 4},          {4, 100},         {k - 2, 4},     {k - 2, 2 * k + 10},
             {10, 1},         {2 * k + 5, 300}, {k + 7, 16},    {taille - 4, 4},
             {taille - 1, 1}, {0, taille},      {k - 1, k - 1}, {3, 0}};
  for (const auto& c : cas) {
    // One guard byte past n must stay 0xAA.
    std::vector<u8> lu(c.n + 1, 0xAA);
    ASSERT_EQ(qel_kb_va_a(&fc, static_cast<i32>(c.pos)), qel_res_ok);
    u32 got = 0;
    // Reads through the stream's own read function rather than a field reader.
    ASSERT_EQ(s.read(s.self, lu.data(), c.n, &got), qel_res_ok) << c.pos << "+" << c.n;
    EXPECT_EQ(got, c.n);
    EXPECT_TRUE(std::equal(lu.begin(), lu.begin() + c.n, data.begin() + c.pos))
        << c.pos << "+" << c.n;
    EXPECT_EQ(lu[c.n], 0xAA) << "nothing written past the count";
    i32 pos = 0;
    ASSERT_EQ(qel_kb_position(&fc, &pos), qel_res_ok);
    EXPECT_EQ(pos, static_cast<i32>(c.pos + c.n));
  }

  // Field by field through the whole file: a few reads of the window's size.
  const uint64_t avant = host_file_read_calls();
  // Reads each 4-byte field of the file in order.
  ASSERT_EQ(qel_kb_va_a(&fc, 0), qel_res_ok);
  for (u32 i = 0; i + 4 <= taille; i += 4) {
    i32 mot = 0;
    ASSERT_EQ(qel_lit_valeur(&fc, nullptr, &mot, 1), qel_res_ok);
    u32 attendu = 0;
    memcpy(&attendu, data.data() + i, 4);
    ASSERT_EQ(static_cast<u32>(mot), attendu) << i;
  }
  // Reading fields in order must cost about one host read per window: at most taille /
  // kKbFenetreOctets + 1 calls.
  EXPECT_LE(host_file_read_calls() - avant, taille / kKbFenetreOctets + 1);

  // Past the end: the short read, the file layer's error 8, the position kept.
  i32 mot = 0;
  msdos_ClearFileError();
  // With two bytes left, a 4-byte read comes up short.
  ASSERT_EQ(qel_kb_va_a(&fc, static_cast<i32>(taille - 2)), qel_res_ok);
  EXPECT_EQ(qel_lit_valeur(&fc, nullptr, &mot, 1), kKbErrShortRead);
  EXPECT_EQ(msdos_LastFileError(), kFileErrShortRead);
  // Seeking past the end succeeds, and the read after it fails.
  ASSERT_EQ(qel_kb_va_a(&fc, static_cast<i32>(taille + 100)), qel_res_ok);
  EXPECT_EQ(qel_lit_valeur(&fc, nullptr, &mot, 1), kKbErrShortRead);
  // The window stream does not take writes.
  EXPECT_EQ(qel_ecrit_entier(&fc, nullptr, 1, 1), kKbErrWrite) << "read only";

  // A closed handle fails even where the window holds the bytes.
  ASSERT_EQ(qel_kb_va_a(&fc, 0), qel_res_ok);
  // This read fills the window with the file's first bytes.
  ASSERT_EQ(qel_lit_valeur(&fc, nullptr, &mot, 1), qel_res_ok);
  ASSERT_EQ(host_file_close(f), 0);
  msdos_ClearFileError();
  ASSERT_EQ(qel_kb_va_a(&fc, 0), qel_res_ok);
  // With the handle closed, the read fails even though the window holds the bytes, and the file
  // layer reports its call error.
  EXPECT_EQ(qel_lit_valeur(&fc, nullptr, &mot, 1), kKbErrShortRead);
  EXPECT_EQ(msdos_LastFileError(), kFileErrCall);
  qel_kb_detache_flux(fc.handle);
  qel_kb_fenetre_libere(&w);
  EXPECT_EQ(host_remove_file(path.c_str()), 0);
}

// A chained transfer needs its cursor; direct ones go straight to the file.
TEST_F(KbFileTest, ChainedTransferWithoutACursorIsRefused) {
  i32 n = 0;
  // Mode 0 goes through the chain, so with no cursor both directions are refused.
  EXPECT_EQ(qel_ecrit_entier(&ctx, nullptr, 5, 0), qel_res_format);
  EXPECT_EQ(qel_lit_valeur(&ctx, nullptr, &n, 0), qel_res_format);
  // Mode 1 reads and writes straight at the stream position.
  ASSERT_EQ(qel_ecrit_entier(&ctx, nullptr, 5, 1), qel_res_ok);
  ASSERT_EQ(qel_kb_va_a(&ctx, 0), qel_res_ok);
  ASSERT_EQ(qel_lit_valeur(&ctx, nullptr, &n, 1), qel_res_ok);
  EXPECT_EQ(n, 5);
}

TEST_F(KbFileTest, DeferredTextsAndCategoryBodies) {
  // Four filler bytes, then "hello world"; deferred texts are read from the messages context.
  std::string text = "....hello world";
  replace(std::vector<u8>(text.begin(), text.end()));
  // The messages context is saved, pointed at this memory file as raw version 4, and restored
  // after the checks.
  FileContext saved = *qel_contexte_messages();
  *qel_contexte_messages() = FileContext{4, kKindRaw, kLayoutChained, handle, 0, 0};
  // ctx is compared after the read to show that the read used only the messages context.
  FileContext before = ctx;
  Value out = kFreeValue;
  // 5 bytes from offset 4 give "hello".
  ASSERT_EQ(qel_lit_texte_differe(4, 5, true, &out), qel_res_ok);
  EXPECT_STREQ(string_text(out), "hello");
  release_value(&out);
  EXPECT_EQ(memcmp(&ctx, &before, sizeof before), 0);
  // A length of 1024 is refused with qel_res_memoire, and a text past the file's 15 bytes with
  // qel_res_format; out stays free.
  EXPECT_EQ(qel_lit_texte_differe(4, 1024, true, &out), qel_res_memoire);
  EXPECT_EQ(qel_lit_texte_differe(10, 20, true, &out), qel_res_format);
  EXPECT_TRUE(est_libre(out));
  *qel_contexte_messages() = saved;

  // A category body: 2 records, 1 distinct number.
  std::vector<u8> body;
  // Appends a little-endian 32-bit word.
  auto put = [&](i32 n) {
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<u8>(static_cast<u32>(n) >> (8 * i)));
  };
  // The count of records, then the count of distinct numbers.
  put(2), put(1);
  // The fields 7, 1, 3, 100 read back as number 7, length 3 and position 100.
  put(7), put(1), put(3), put(100);
  // A second record whose length is -1.
  put(7), put(2), put(-1), put(200);
  replace(body);
  use(4, kKindRaw);
  CompiledCategoryReader reader;
  // The reader works through ctx at its current position, and its functions take reader.ctx.
  qel_lecteur_categorie(&ctx, &reader);
  u32 records = 0;
  i32 distinct = 0;
  ASSERT_EQ(reader.lit_compte(reader.ctx, &records, &distinct), qel_res_ok);
  EXPECT_EQ(records, 2u);
  EXPECT_EQ(distinct, 1);
  CompiledMessageRecord rec;
  ASSERT_EQ(reader.lit_enregistrement(reader.ctx, &rec), qel_res_ok);
  EXPECT_EQ(rec.number, 7u);
  EXPECT_EQ(rec.length, 3);
  EXPECT_EQ(rec.position, 100u);
  EXPECT_EQ(reader.lit_enregistrement(reader.ctx, &rec), qel_res_format);  // negative length
  EXPECT_EQ(reader.lit_enregistrement(reader.ctx, &rec), qel_res_format);  // past the end
}

// ---- Damaged files ----

TEST_F(KbFileTest, TruncatedAndCorruptedFilesGiveErrorsNeverCrashes) {
  std::vector<Value> values = samples();
  // Two chained portable versions, version 3 portable with text fields, and raw.
  for (const Config& cfg : {Config{4, kKindPortable}, Config{6, kKindPortable},
                            Config{3, kKindPortable}, Config{3, kKindRaw}}) {
    SCOPED_TRACE(std::to_string(cfg.version) + "/" + std::to_string(cfg.kind));
    qel_kb_memoire_libere(&mem);
    use(cfg.version, cfg.kind);
    write_file(values, 0);
    std::vector<u8> good = contents();
    // Counts taken before any damaged read.
    u32 cells = live_cells(), doubles = live_doubles();
    // Every strict prefix of the file must fail somewhere, and once what was read is released, no
    // cells or doubles are left behind.
    for (size_t n = 0; n < good.size(); ++n) {
      replace(std::vector<u8>(good.begin(), good.begin() + static_cast<long>(n)));
      use(cfg.version, cfg.kind);
      std::vector<Value> back;
      EXPECT_NE(read_file(static_cast<u32>(values.size()), 0, &back), qel_res_ok) << n;
      release_all(&back);
    }
    EXPECT_EQ(live_cells(), cells);
    EXPECT_EQ(live_doubles(), doubles);
    // Each byte in turn is set to 0, 0xFF, 0x80 and its own value plus one. The read may succeed
    // or fail, but it must finish and free everything it made.
    for (size_t i = 0; i < good.size(); ++i) {
      for (u8 x : {u8{0x00}, u8{0xFF}, u8{0x80}, static_cast<u8>(good[i] + 1)}) {
        std::vector<u8> bad = good;
        bad[i] = x;
        replace(bad);
        use(cfg.version, cfg.kind);
        std::vector<Value> back;
        read_file(static_cast<u32>(values.size()), 0, &back);
        release_all(&back);
      }
    }
    EXPECT_EQ(live_cells(), cells);
    EXPECT_EQ(live_doubles(), doubles);
  }
}

#ifndef NDEBUG
using KbFileDeathTest = KbFileTest;

// A cursor whose offset has left its block would make the next write land
// past the block buffer.
TEST_F(KbFileDeathTest, ACursorPastItsBlockIsCaught) {
  // The threadsafe style runs the death check in a fresh run of the test binary, which repeats the
  // setup below.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_EQ(qel_bloc_debut_ecriture(&ctx, &cur, nullptr), qel_res_ok);
  // Puts the offset past the end of the block.
  cur.offset = kBlockBytes + 4;
  u8 data[8] = {};
  // Debug builds check the cursor before copying and stop with "invariant broken".
  EXPECT_DEATH(qel_bloc_ecrit(&ctx, &cur, data, sizeof data), "invariant broken");
}
#endif

}  // namespace
