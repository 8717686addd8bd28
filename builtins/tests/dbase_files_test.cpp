// dBASE tables: files written by pyshp and by shapelib's dbfcreate and
// dbfadd read by built-ins 2105 and 2106 against dbfread's values, crafted
// headers that lie, and the bounds, chunks and selections of a read.
#include "builtins/dbase_files.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "builtins/calendar.h"
#include "builtins/tests/text_files_support.h"
#include "host/files.h"

namespace {

// Writes a random table with pyshp, marks some records deleted, and prints
// dbfread's value of every record in file order (deleted ones included) in
// the form of montre(): R reals, S hex of the file's bytes, D day numbers
// (1 January 1900 is 1 and 1900 a leap year), T/F logicals, U empty.
constexpr char kPyshpOracle[] = R"(import datetime, random, sys, shapefile, dbfread
path = sys.argv[1]
rng = random.Random(25)
letters = "abcXYZ éàüçÉ -,'"
rows = []
with open(path, "wb") as f:
    w = shapefile.Writer(dbf=f, encoding="cp1252")
    w.field("NAME", "C", size=14)
    w.field("QTY", "N", size=8, decimal=0)
    w.field("PRICE", "N", size=12, decimal=3)
    w.field("DAY", "D")
    w.field("OK", "L")
    for i in range(60):
        r = [None if rng.random() < 0.1 else "".join(rng.choice(letters) for _ in range(rng.randint(0, 14))).rstrip(),
             None if rng.random() < 0.1 else rng.randint(-9999, 99999),
             None if rng.random() < 0.1 else round(rng.uniform(-1000, 1000), 3),
             None if rng.random() < 0.1 else datetime.date(1901, 1, 1) + datetime.timedelta(days=rng.randint(0, 70000)),
             None if rng.random() < 0.2 else rng.random() < 0.5]
        w.record(*r)
    w.close()
data = bytearray(open(path, "rb").read())
hlen = int.from_bytes(data[8:10], "little")
rlen = int.from_bytes(data[10:12], "little")
deleted = set(range(3, 60, 7))
for i in deleted:
    data[hlen + i * rlen] = ord("*")
open(path, "wb").write(data)
t = dbfread.DBF(path, encoding="cp1252", load=True)
live, dead = iter(t.records), iter(t.deleted)
def show(v):
    if v is None: return "U"
    if isinstance(v, bool): return "T" if v else "F"
    if isinstance(v, (int, float)): return "R:%.17g" % float(v)
    if isinstance(v, datetime.date): return "D:%d" % ((v - datetime.date(1900, 1, 1)).days + 2)
    return "S:" + v.encode("cp1252").hex()
for i in range(60):
    rec = next(dead) if i in deleted else next(live)
    print(",".join(show(v) for v in rec.values()))
)";

// A shapelib table of text and number fields.
constexpr char kShapelibOracle[] = R"(import subprocess, sys, dbfread
path = sys.argv[1]
subprocess.run(["dbfcreate", path, "-s", "LABEL", "20", "-n", "COUNT", "6", "0", "-n", "RATE", "10", "2"], check=True)
rows = [("alpha", "12", "3.25"), ("beta gamma", "-7", "0.5"), ("", "0", "-12.75"), ("z", "99999", "1234.5")]
for r in rows:
    subprocess.run(["dbfadd", path] + list(r), check=True)
for rec in dbfread.DBF(path, load=True).records:
    out = []
    for v in rec.values():
        out.append("U" if v is None else ("R:%.17g" % float(v) if isinstance(v, (int, float)) else "S:" + v.encode().hex()))
    print(",".join(out))
)";

class DbaseTest : public ValuesTest {
 protected:
  // The records of 2106 with every bound free, one line per record.
  std::string read_all(const std::string& path) {
    Value* recs = free_value();
    Value f = kFreeValue, s = kFreeValue, a = kFreeValue, b = kFreeValue;
    // Four free values for chunk, selection, first and last record give one flat list of every
    // record with every field.
    EXPECT_EQ(qel_dbf_lit(kCtxInterp, str(path), &f, &s, &a, &b, recs), qel_res_ok);
    std::string out;
    const ListBlock* l = list_block(*recs);
    for (u32 i = 0; i < l->count; ++i) out += lignes(cell(l->cells[i])) + "\n";
    return out;
  }
  // A record in the oracle's form.
  std::string lignes(const Value* rec) {
    std::string out;
    const ListBlock* l = list_block(*rec);
    for (u32 i = 0; i < l->count; ++i) {
      const Value* v = cell(l->cells[i]);
      std::string t = montre(v);
      // Dates come back as long day numbers, which montre prints as "L:". The prefix is swapped
      // for "D:" to match the oracle.
      if (v->tag == qel_tag_long) t = "D:" + t.substr(2);
      // Logicals are atoms: the atom of message 2368 shows as T and any other atom as F.
      if (v->tag == qel_tag_atome) t = v->data == vrai()->data ? "T" : "F";
      out += (i ? "," : "") + t;
    }
    return out;
  }
  Value* vrai() {
    Value v = kFreeValue;
    intern_message_atom(&v, kMsgVrai);
    return keep(v);
  }
  static constexpr i32 kMsgVrai = 2368;
  FixtureDir dir_;
};

TEST_F(DbaseTest, PyshpTablesReadAsDbfreadReadsThem) {
  const std::string path = dir_.file("pyshp.dbf");
  // The script writes the table and prints the expected lines. Deleted records are included in
  // file order, so the reader must return records marked '*' as well.
  const std::string expected = debian_python(kPyshpOracle, path);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(read_all(path), expected);
}

TEST_F(DbaseTest, ShapelibTablesReadAsDbfreadReadsThem) {
  const std::string path = dir_.file("shapelib.dbf");
  const std::string expected = debian_python(kShapelibOracle, path);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(read_all(path), expected);
}

// ---- Tables written byte by byte ----

struct Field {
  // The name is copied to the start of the field's 32-byte descriptor. The type goes at byte 11
  // and length and decimals at bytes 16 and 17.
  const char* name;
  char type;
  u8 length, decimals;
};

// A dBASE III table of the fields and records (each the record's field
// bytes, without the deletion mark).
std::string table(const std::vector<Field>& fields, const std::vector<std::string>& records,
                  u8 year = 103, u8 month = 5, u8 day = 12) {
  std::string h(32, '\0');
  // The record length starts at 1 for the deletion mark before the fields. For fields of 5, 9, 8
  // and 1 bytes it is 24.
  u32 rlen = 1;
  for (const Field& f : fields) rlen += f.length;
  // 32 header bytes, 32 per field and 1 for the '\r' terminator. Two fields give 97.
  const u32 hlen = 32 + 32 * static_cast<u32>(fields.size()) + 1;
  const u32 n = static_cast<u32>(records.size());
  h[0] = 3;
  h[1] = static_cast<char>(year);
  h[2] = static_cast<char>(month);
  h[3] = static_cast<char>(day);
  // Count, header length and record length are copied from host integers. On a little-endian host
  // the 2-byte copies take the low bytes, as the format wants.
  memcpy(&h[4], &n, 4);
  memcpy(&h[8], &hlen, 2);
  memcpy(&h[10], &rlen, 2);
  for (const Field& f : fields) {
    std::string d(32, '\0');
    memcpy(&d[0], f.name, strlen(f.name));
    d[11] = f.type;
    d[16] = static_cast<char>(f.length);
    d[17] = static_cast<char>(f.decimals);
    h += d;
  }
  h += '\r';
  // Each record gets a blank deletion mark, and the file ends with the 0x1a end mark.
  for (const std::string& r : records) h += " " + r;
  return h + '\x1a';
}

std::vector<std::string> numbered(u32 n) {
  std::vector<std::string> out;
  char b[16];
  for (u32 i = 0; i < n; ++i) {
    // Each number is right-aligned in six characters, for example "     7", so it fills a six-wide
    // number field exactly.
    snprintf(b, sizeof b, "%6u", i);
    out.push_back(b);
  }
  return out;
}

TEST_F(DbaseTest, HeaderAndFieldDescriptions) {
  const std::string path = dir_.file("h.dbf");
  FixtureDir::write(
      path,
      table({{"NAME", 'C', 5, 0}, {"AMOUNT", 'N', 9, 2}, {"DAY", 'D', 8, 0}, {"FLAG", 'L', 1, 0}},
            {"abc  12.50    20030512T"}));
  Value* fields = free_value();
  Value* header = free_value();
  // The header reads as the version byte, the date as a calendar day value, and the record count
  // as a long.
  ASSERT_EQ(qel_dbf_selection_3(kCtxInterp, str(path), fields, header), qel_res_ok);
  Value day = kFreeValue;
  ASSERT_EQ(qel_jour_valeur(kCtxEngine, 2003, 5, 12, &day), qel_res_ok);
  EXPECT_EQ(montre(header), "[I:3," + montre(&day) + ",L:1]");
  Value num = kFreeValue, dec = kFreeValue;
  intern_message_atom(&num, 547);
  intern_message_atom(&dec, 1720);
  const std::string plain = montre(fields);
  // Without options a field is shown as its name, the type atom of message 547 and its length.
  EXPECT_NE(plain.find("[S:" + hex_of("AMOUNT") + "," + montre(&num) + ",I:9]"), std::string::npos)
      << plain;
  Value opt = kFreeValue;
  intern_message_atom(&opt, 2369);
  Value* with = free_value();
  // With option 2369 the type atom becomes message 1720 and the size becomes a list of length and
  // decimals. The option is given twice.
  ASSERT_EQ(qel_dbf_selection(kCtxInterp, str(path), with, free_value(), list({&opt, &opt})),
            qel_res_ok);
  EXPECT_NE(montre(with).find("[S:" + hex_of("AMOUNT") + "," + montre(&dec) + ",[I:9,I:2]]"),
            std::string::npos);
  // An option argument that is an atom instead of a list is a type error.
  EXPECT_EQ(qel_dbf_selection(kCtxInterp, str(path), free_value(), free_value(), atom("autre")),
            qel_res_mauvais_type);
}

TEST_F(DbaseTest, HeaderYearsAcrossTheCentury) {
  const struct {
    u8 byte;
    i32 year;
  } cases[] = {{99, 1999}, {5, 2005}, {103, 2003}, {69, 2069}, {70, 1970}};
  for (const auto& c : cases) {
    const std::string path = dir_.file("y.dbf");
    FixtureDir::write(path, table({{"A", 'C', 1, 0}}, {}, c.byte, 1, 2));
    Value* header = free_value();
    ASSERT_EQ(qel_dbf_selection_3(kCtxInterp, str(path), free_value(), header), qel_res_ok);
    Value day = kFreeValue;
    ASSERT_EQ(qel_jour_valeur(kCtxEngine, c.year, 1, 2, &day), qel_res_ok);
    EXPECT_EQ(montre(header), "[I:3," + montre(&day) + ",L:0]") << int(c.byte);
  }
  // A date the calendar refuses leaves its place free.
  const std::string path = dir_.file("z.dbf");
  FixtureDir::write(path, table({{"A", 'C', 1, 0}}, {}, 0, 0, 0));
  Value* header = free_value();
  ASSERT_EQ(qel_dbf_selection_3(kCtxInterp, str(path), free_value(), header), qel_res_ok);
  EXPECT_EQ(montre(header), "[I:3,U,L:0]");
}

TEST_F(DbaseTest, FieldValuesOfEveryKind) {
  const std::string path = dir_.file("v.dbf");
  FixtureDir::write(path, table({{"N", 'N', 6, 0}, {"D", 'D', 8, 0}, {"L", 'L', 1, 0}},
                                {"    42        y", "******20030231N", "  1.5 20030229?",
                                 "      abcdefgh ", "  2 3 19991231f"}));
  Value* recs = free_value();
  Value f = kFreeValue, s = kFreeValue, a = kFreeValue, b = kFreeValue;
  ASSERT_EQ(qel_dbf_lit(kCtxInterp, str(path), &f, &s, &a, &b, recs), qel_res_ok);
  Value day = kFreeValue;
  ASSERT_EQ(qel_jour_valeur(kCtxEngine, 1999, 12, 31, &day), qel_res_ok);
  EXPECT_EQ(lignes(cell(list_block(*recs)->cells[0])), "R:42,U,T");
  EXPECT_EQ(lignes(cell(list_block(*recs)->cells[1])), "U,U,F");  // 31 February
  EXPECT_EQ(lignes(cell(list_block(*recs)->cells[2])), "R:1.5,U,U");
  EXPECT_EQ(lignes(cell(list_block(*recs)->cells[3])), "U,U,U");
  // "  2 3" reads as 2: only the number at the field's start is taken.
  EXPECT_EQ(lignes(cell(list_block(*recs)->cells[4])), "R:2,D:" + montre(&day).substr(2) + ",F");
  // A number field that holds no number fails the read.
  FixtureDir::write(path, table({{"N", 'N', 4, 0}}, {"  ab"}));
  // Unlike a blank or asterisk field, letters in a number field fail the whole read, and so does
  // the text inf.
  EXPECT_EQ(qel_dbf_lit(kCtxInterp, str(path), &f, &s, &a, &b, free_value()), qel_res_echec);
  FixtureDir::write(path, table({{"N", 'N', 4, 0}}, {" inf"}));
  EXPECT_EQ(qel_dbf_lit(kCtxInterp, str(path), &f, &s, &a, &b, free_value()), qel_res_echec);
}

// Number fields read to the very double strtod gives for the number at
// their start, whether the text is plain digits with a sign and a point or
// anything else (too many digits to be exact, an exponent, trailing text);
// a separator other than '.' in use does not change a text that holds none.
TEST_F(DbaseTest, NumberFieldsReadAsStrtodReadsThem) {
  const std::string path = dir_.file("n.dbf");
  const char* const texts[] = {"42",
                               "-0",
                               "+7",
                               "0.1",
                               "0.3",
                               "-12.50",
                               ".5",
                               "5.",
                               "-.25",
                               "000123.4500",
                               "9007199254740991",
                               "9007199254740993",
                               "-9007199254740993",
                               "123456789.123456789",
                               "0.0000000000000000000001",
                               "1.00000000000000000000001",
                               "0.000000000000000000000123",
                               "1e5",
                               "-2.5E-3",
                               "12abc",
                               "1.2.3"};
  constexpr u8 kWidth = 28;
  std::vector<std::string> records;
  // Each text is right-aligned in a 28-wide field declared with 4 decimals, so the declared
  // decimals must not round the value read.
  for (const char* t : texts) records.push_back(std::string(kWidth - strlen(t), ' ') + t);
  FixtureDir::write(path, table({{"N", 'N', kWidth, 4}}, records));
  for (const char separator : {'.', ','}) {
    // No text holds a comma, so the result must be the same under either separator.
    qel_fixe_separateur_decimal(separator);
    Value* recs = free_value();
    Value f = kFreeValue, sel = kFreeValue, a = kFreeValue, b = kFreeValue;
    ASSERT_EQ(qel_dbf_lit(kCtxInterp, str(path), &f, &sel, &a, &b, recs), qel_res_ok);
    ASSERT_EQ(list_block(*recs)->count, std::size(texts));
    for (u32 i = 0; i < std::size(texts); ++i) {
      const Value* rec = cell(list_block(*recs)->cells[i]);
      double* d = nullptr;
      ASSERT_EQ(qel_acces_reel(cell(list_block(*rec)->cells[0]), &d), qel_res_ok) << texts[i];
      const double expected = strtod(texts[i], nullptr);
      // The bits are compared, not the values, so "-0" must keep its sign; == would let -0.0 equal
      // 0.0.
      EXPECT_EQ(memcmp(d, &expected, sizeof expected), 0)
          << texts[i] << " read as " << *d << ", strtod " << expected;
    }
  }
  // The separator is restored so later tests read with '.'.
  qel_fixe_separateur_decimal('.');
}

TEST_F(DbaseTest, BoundsChunksAndSelections) {
  const std::string path = dir_.file("b.dbf");
  FixtureDir::write(path, table({{"I", 'N', 6, 0}}, numbered(250)));
  Value* s = free_value();
  auto read = [&](Value* chunk, Value* sel, Value* first, Value* last, qel_res expected) {
    Value* out = free_value();
    EXPECT_EQ(qel_dbf_lit(kCtxInterp, str(path), chunk, sel, first, last, out), expected);
    return out;
  };
  Value hundred = val_entier(100), zero = val_entier(0), two = val_entier(2);
  Value* chunks = read(&hundred, s, free_value(), free_value(), qel_res_ok);
  ASSERT_EQ(chunks->tag, qel_tag_liste);
  // A chunk of 100 over 250 records gives lists of 100, 100 and 50.
  ASSERT_EQ(list_block(*chunks)->count, 3u);
  EXPECT_EQ(list_block(*cell(list_block(*chunks)->cells[0]))->count, 100u);
  EXPECT_EQ(list_block(*cell(list_block(*chunks)->cells[2]))->count, 50u);
  Value* ones = read(&zero, s, free_value(), &two, qel_res_ok);
  // A chunk of 0 still wraps each record in its own one-element list.
  EXPECT_EQ(montre(ones), "[[[R:0]],[[R:1]],[[R:2]]]");
  Value first = val_entier(248), beyond = val_long(100000);
  // A last record past the end is cut to the last one, so 248 to 100000 gives 248 and 249.
  EXPECT_EQ(montre(read(free_value(), s, &first, &beyond, qel_res_ok)), "[[R:248],[R:249]]");
  Value past = val_entier(250), below = val_entier(247);
  // A first record equal to the count, or a last record below the first, is a type error rather
  // than an empty result.
  read(free_value(), s, &past, free_value(), qel_res_mauvais_type);
  read(free_value(), s, &first, &below, qel_res_mauvais_type);
  // Selections by name and index; a field chosen twice leaves a place free.
  Value idx = val_entier(0), bad = val_entier(1);
  // The name "I" and the index 0 pick the same field, so the second place is left free.
  EXPECT_EQ(montre(read(free_value(), list({str("I"), &idx}), &first, &first, qel_res_ok)),
            "[[R:248,U]]");
  read(free_value(), list({str("J")}), &first, &first, qel_res_echec);
  read(free_value(), list({&bad}), &first, &first, qel_res_mauvais_type);
  // An unknown name fails. An index past the one field is a type error. A list as a selection
  // element answers qel_res_indisponible_13, and a string instead of a list is a type error.
  read(free_value(), list({list({})}), &first, &first, qel_res_indisponible_13);
  read(free_value(), str("I"), &first, &first, qel_res_mauvais_type);
}

TEST_F(DbaseTest, FlatReadsStopAtEightThousandRecords) {
  const std::string path = dir_.file("big.dbf");
  FixtureDir::write(path, table({{"I", 'N', 6, 0}}, numbered(9000)));
  Value f = kFreeValue, s = kFreeValue, a = kFreeValue, b = kFreeValue;
  Value* out = free_value();
  ASSERT_EQ(qel_dbf_lit(kCtxInterp, str(path), &f, &s, &a, &b, out), qel_res_ok);
  // With no bounds given the flat read keeps only the first 8000 of the 9000 records.
  ASSERT_EQ(list_block(*out)->count, 8000u);
  EXPECT_EQ(montre(cell(list_block(*out)->cells[7999])), "[R:7999]");
}

// Records are read in large blocks, not one read per record: 6000 records of
// 201 bytes read whole and from the middle, every record in its place across
// the blocks' edges.
TEST_F(DbaseTest, RecordsAreReadInLargeBlocks) {
  const std::string path = dir_.file("wide.dbf");
  std::vector<std::string> recs = numbered(6000);
  // Each record is 1 + 194 + 6 = 201 bytes, so 6000 records span about 1.2 MB.
  for (std::string& r : recs) r = std::string(194, 'x') + r;
  FixtureDir::write(path, table({{"T", 'C', 194, 0}, {"I", 'N', 6, 0}}, recs));
  const struct {
    i32 first, last, chunk;
  } cases[] = {{0, 5999, 1000}, {1, 5998, 7}, {325, 326, 0}, {5999, 5999, 1}};
  Value* i_seul = list({str("I")});
  for (const auto& c : cases) {
    Value a = val_entier(c.first), b = val_entier(c.last), k = val_entier(c.chunk);
    Value* out = free_value();
    const uint64_t avant = host_file_read_calls();
    ASSERT_EQ(qel_dbf_lit(kCtxInterp, str(path), &k, i_seul, &a, &b, out), qel_res_ok);
    const u32 n = static_cast<u32>(c.last - c.first + 1);
    // The bound allows four reads plus one per 16384 bytes of records. All 6000 records give
    // 1206000 / 16384 = 73, so at most 77 reads.
    EXPECT_LE(host_file_read_calls() - avant, 4 + n * 201 / 16384) << c.first;
    u32 vus = 0;
    const ListBlock* morceaux = list_block(*out);
    for (u32 m = 0; m < morceaux->count; ++m) {
      const ListBlock* l = list_block(*cell(morceaux->cells[m]));
      for (u32 j = 0; j < l->count; ++j, ++vus)
        ASSERT_EQ(montre(cell(l->cells[j])), "[R:" + std::to_string(c.first + vus) + "]");
    }
    EXPECT_EQ(vus, n);
  }
}

TEST_F(DbaseTest, HeadersThatLie) {
  // The good table has a 97-byte header and 8-byte records. Its first field's type byte is at 32 +
  // 11 = 43 and the terminator at 96.
  const std::string good = table({{"A", 'C', 3, 0}, {"B", 'N', 4, 0}}, {"abc   1", "def   2"});
  auto patched = [&](size_t at, std::string bytes) {
    std::string t = good;
    t.replace(at, bytes.size(), bytes);
    return t;
  };
  const struct {
    std::string bytes;
    qel_res result;
    u32 records;
  } cases[] = {
      {good, qel_res_ok, 2},
      {patched(4, std::string("\xff\xff\xff\xff", 4)), qel_res_ok, 2},  // count 2^32 - 1
      {patched(10, std::string("\0\0", 2)), qel_res_format, 0},         // record length 0
      {patched(10, std::string("\x07\0", 2)), qel_res_format, 0},       // shorter than its fields
      {patched(8, std::string("\x40\0", 2)), qel_res_format, 0},        // header too short
      {patched(96, "X"), qel_res_format, 0},                            // no terminator
      {patched(43, "F"), qel_res_mauvais_type, 0},                      // a float field
      {good.substr(0, 50), qel_res_echec, 0},                           // ends in the header
  };
  const std::string path = dir_.file("lie.dbf");
  for (const auto& c : cases) {
    FixtureDir::write(path, c.bytes);
    Value f = kFreeValue, s = kFreeValue, a = kFreeValue, b = kFreeValue;
    Value* out = free_value();
    EXPECT_EQ(qel_dbf_lit(kCtxInterp, str(path), &f, &s, &a, &b, out), c.result) << hex_of(c.bytes);
    if (c.result == qel_res_ok) {
      EXPECT_EQ(list_block(*out)->count, c.records);
    }
    // Reading only the fields and header must fail with the same code as the full read.
    EXPECT_EQ(qel_dbf_selection_3(kCtxInterp, str(path), free_value(), free_value()), c.result);
  }
}

TEST_F(DbaseTest, ATableWithoutRecordsReadsAsNone) {
  const std::string path = dir_.file("empty.dbf");
  FixtureDir::write(path, table({{"A", 'C', 3, 0}}, {}));
  Value f = kFreeValue, s = kFreeValue, a = kFreeValue, b = kFreeValue;
  Value* out = free_value();
  ASSERT_EQ(qel_dbf_lit(kCtxInterp, str(path), &f, &s, &a, &b, out), qel_res_ok);
  EXPECT_EQ(montre(out), "[]");
  // A missing file fails while an existing table with no records succeeds with an empty list.
  EXPECT_EQ(qel_dbf_lit(kCtxInterp, str(dir_.file("missing.dbf")), &f, &s, &a, &b, free_value()),
            qel_res_echec);
  Value n = val_entier(1);
  // A path that is an integer is a type error.
  EXPECT_EQ(qel_dbf_lit(kCtxInterp, &n, &f, &s, &a, &b, free_value()), qel_res_mauvais_type);
}

TEST_F(DbaseTest, PyshpFloatFieldsAreRefused) {
  const std::string path = dir_.file("float.dbf");
  debian_python(R"(import sys, shapefile
with open(sys.argv[1], "wb") as f:
    w = shapefile.Writer(dbf=f)
    w.field("X", "F", size=10, decimal=2)
    w.record(1.5)
    w.close()
)",
                path);
  // A table written by pyshp with an F field is refused with the same code as the crafted float
  // field in HeadersThatLie.
  EXPECT_EQ(qel_dbf_selection_3(kCtxInterp, str(path), free_value(), free_value()),
            qel_res_mauvais_type);
}

}  // namespace
