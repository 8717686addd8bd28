// Comma-separated import and tab-separated export: random tables written by
// Python's csv module read back through built-in 306, exports of built-in
// 341 read by csv with a tab delimiter, and the import's awkward lines.
#include "builtins/csv_files.h"

#include "builtins/tests/text_files_support.h"
#include "engine/values/predefined.h"

namespace {

// Writes a random table with csv (QUOTE_NONNUMERIC, cp1252, CR LF) and
// prints the header and each record in the form of montre().
constexpr char kCsvOracle[] = R"(import csv, random, sys
rng = random.Random(306)
letters = "ab ,\"\r\n#éàüÿ€'x9."
def text():
    return "".join(rng.choice(letters) for _ in range(rng.randint(0, 12))).replace("\r", "\r\n").replace("\r\n\n", "\r\n")
def value():
    k = rng.randint(0, 3)
    if k == 0: return text()
    if k == 1: return rng.randint(-40000, 40000)
    if k == 2: return round(rng.uniform(-10000, 10000), rng.randint(0, 3)) + 0.5
    return ""
header = ["name", "count, total", "say \"hi\""]
rows = [[value() for _ in header] for _ in range(80)]
with open(sys.argv[1], "w", encoding="cp1252", newline="") as f:
    w = csv.writer(f, quoting=csv.QUOTE_NONNUMERIC, lineterminator="\r\n")
    w.writerow(header)
    w.writerows(rows)
def show(v):
    if isinstance(v, str): return "S:" + v.replace("\r\n", "\n").encode("cp1252").hex()
    if isinstance(v, float): return "R:%.17g" % v
    return ("I:%d" if -32768 <= v <= 32767 else "L:%d") % v
print("[" + ",".join(show(h) for h in header) + "]")
print("[" + ",".join("[" + ",".join(show(v) for v in r) + "]" for r in rows) + "]")
)";

// Reads an export back with csv and a tab delimiter, one repr per record.
constexpr char kTabReader[] = R"(import csv, sys
with open(sys.argv[1], encoding="cp1252", newline="") as f:
    for row in csv.reader(f, delimiter="\t", quoting=csv.QUOTE_NONE):
        print(repr(row))
)";

// Each test gets its own FixtureDir, so every file named through dir_ starts absent and lives only
// for that test.
class CsvTest : public ValuesTest {
 protected:
  // Every call overwrites the same in.csv, reads it with two free values for header and records,
  // and returns the two shown forms joined by one space. The input bytes go into the failure
  // message so a failing case names itself.
  std::string import(const std::string& bytes, qel_res expected = qel_res_ok) {
    const std::string path = dir_.file("in.csv");
    FixtureDir::write(path, bytes);
    Value* h = free_value();
    Value* r = free_value();
    EXPECT_EQ(qel_lit_fichier_delimite(kCtxInterp, str(path), h, r), expected) << bytes;
    return montre(h) + " " + montre(r);
  }
  FixtureDir dir_;
};

TEST_F(CsvTest, RandomTablesImportAsCsvWroteThem) {
  const std::string path = dir_.file("random.csv");
  // The script both writes the table at path and prints the expected header line and records line,
  // each ending in a newline, which is why the two montre() results are joined with "\n".
  const std::string expected = debian_python(kCsvOracle, path);
  // An empty output means Python or its csv module did not run, so the comparison would be against
  // nothing.
  ASSERT_FALSE(expected.empty());
  Value* h = free_value();
  Value* r = free_value();
  ASSERT_EQ(qel_lit_fichier_delimite(kCtxInterp, str(path), h, r), qel_res_ok);
  EXPECT_EQ(montre(h) + "\n" + montre(r) + "\n", expected);
}

TEST_F(CsvTest, AwkwardLinesLoseNothing) {
  const std::string h = "\"a\",\"b\",\"c\"\r\n";
  // Every case below reads as this three-string header followed by the space import() puts between
  // the two results.
  const std::string s = "[S:" + hex_of("a") + ",S:" + hex_of("b") + ",S:" + hex_of("c") + "] ";
  // The cases trace the reader's rules. A short record is padded with U and a long one cut to the
  // header's three fields. An empty field is U. "0815" stays text while "010" reads as 8 and
  // "0x1A" as 26. Numbers past -32768..32767 become L. Blanks after a closing quote and an
  // unquoted trailing blank are dropped. A quoted field followed by junk loses its whole record.
  // Text between two '#' and blank lines are skipped, and a last line without a terminator is
  // still read. A quoted CR LF becomes LF and a doubled quote one quote.
  const struct {
    std::string data;
    std::string records;
  } cases[] = {
      {"1,2.5,12/05/2003\r\n", "[[I:1,R:2.5,S:" + hex_of("12/05/2003") + "]]"},
      {"1,2,\r\n3,4,5\r\n", "[[I:1,I:2,U],[I:3,I:4,I:5]]"},
      {"1,,3\r\n,,\r\n", "[[I:1,U,I:3],[U,U,U]]"},
      {"1,2\r\n3,4,5,6\r\n", "[[I:1,I:2,U],[I:3,I:4,I:5]]"},
      {"1,abc,3\r\n", "[[I:1,S:" + hex_of("abc") + ",I:3]]"},
      {"0815,010,0x1A\r\n", "[[S:" + hex_of("0815") + ",I:8,I:26]]"},
      {"70000,-40000,a.b\r\n", "[[L:70000,L:-40000,S:" + hex_of("a.b") + "]]"},
      {"\"x\"  ,\"y\"\t,\xe9t\xe9 \r\n",
       "[[S:" + hex_of("x") + ",S:" + hex_of("y") + ",S:e974e9]]"},
      {"\"q\"junk,2,3\r\n4,5,6\r\n", "[[I:4,I:5,I:6]]"},
      {"# a comment, with commas #1,2,3\n\n\n4,5,6", "[[I:1,I:2,I:3],[I:4,I:5,I:6]]"},
      {"\"line\r\nbreak, \"\"quoted\"\"\",2,3\r\n",
       "[[S:" + hex_of("line\nbreak, \"quoted\"") + ",I:2,I:3]]"},
      {std::string(3000, 'w') + ",1,2", "[[S:" + hex_of(std::string(3000, 'w')) + ",I:1,I:2]]"},
  };
  for (const auto& c : cases) EXPECT_EQ(import(h + c.data), s + c.records) << c.data;
}

TEST_F(CsvTest, FailingRecordsAreDroppedAndReported) {
  // A field past the string limit fails its record; the call answers the
  // last record's code.
  const std::string big = "\"" + std::string(kMaxString + 1, 'z') + "\"";
  // Here the oversized field is in the last record, so that record is dropped, the earlier ones
  // are kept, and the call returns the failing record's code.
  EXPECT_EQ(import("\"a\"\n1\n" + big + "\n", qel_res_trop_long),
            "[S:" + hex_of("a") + "] [[I:1]]");
  // With the oversized record in the middle, the last record succeeds, so the call answers ok
  // while the bad record still disappears.
  EXPECT_EQ(import("\"a\"\n" + big + "\n2\n"), "[S:" + hex_of("a") + "] [[I:2]]");
  // An empty file is not an error: it yields an empty header and no records.
  EXPECT_EQ(import(""), "[] []");
  Value* h = free_value();
  EXPECT_EQ(qel_lit_fichier_delimite(kCtxInterp, str(dir_.file("none.csv")), h, free_value()),
            qel_res_echec);
  // A path given as an atom instead of a string fails with qel_res_echec, not with a type error.
  EXPECT_EQ(qel_lit_fichier_delimite(kCtxInterp, atom("a.csv"), h, free_value()), qel_res_echec);
}

TEST_F(CsvTest, ExportsReadBackWithATabDelimiter) {
  const std::string path = dir_.file("out.txt");
  // -123456 is made a long so that the export's number picture can be checked on a value of that
  // tag.
  Value one = val_entier(1), big = val_long(-123456);
  Value* records = list({list({&one, str("tab\there\r\nand line"), atom("atome")}),
                         list({&big, free_value(), str("\xe9t\xe9")})});
  // The expected bytes show the rules of format 144. Each record ends in CR LF and fields are
  // separated by a tab. A tab inside a string becomes one space and each of CR and LF becomes a
  // space, so no field holds a delimiter or line break. An atom is written as its text and a free
  // value as an empty field.
  ASSERT_EQ(qel_ecrit_fichier_pc_mac(kCtxInterp, str(path), predef(144), records), qel_res_ok);
  // Numbers take the value formatter's default picture.
  EXPECT_EQ(FixtureDir::read(path), "1\ttab here  and line\tatome\r\n-1.23456e5\t\t\xe9t\xe9\r\n");
  // Python decodes the file as cp1252 and prints UTF-8, so the byte 0xe9 comes back as two bytes.
  EXPECT_EQ(debian_python(kTabReader, path),
            "['1', 'tab here  and line', 'atome']\n['-1.23456e5', '', '\xc3\xa9t\xc3\xa9']\n");
  // A real must be written in a form Python's float() parses back to the same 2.5.
  ASSERT_EQ(qel_ecrit_fichier_pc_mac(kCtxInterp, str(path), predef(144), list({list({real(2.5)})})),
            qel_res_ok);
  EXPECT_EQ(debian_python("import sys; print(float(open(sys.argv[1]).read().strip()))", path),
            "2.5\n");
}

TEST_F(CsvTest, MacExportsTranslateLetters) {
  const std::string path = dir_.file("mac.txt");
  Value* records = list({list({str("\xe0\xe9\xfc\xa9")}), list({str("x")})});
  // Format 145 ends each record with CR alone. Its expected bytes show the first three string
  // bytes rewritten and 0xa9 passed through unchanged.
  ASSERT_EQ(qel_ecrit_fichier_pc_mac(kCtxInterp, str(path), predef(145), records), qel_res_ok);
  EXPECT_EQ(FixtureDir::read(path), "\x88\x8e\x9f\xa9\rx\r");
}

TEST_F(CsvTest, AFailedExportLeavesTheOldFile) {
  const std::string path = dir_.file("keep.txt");
  FixtureDir::write(path, "old contents\r\n");
  Value n = val_entier(3);
  // The second record is an integer rather than a list, which is a type error. The first record,
  // already valid, must not have reached the file either.
  EXPECT_EQ(
      qel_ecrit_fichier_pc_mac(kCtxInterp, str(path), predef(144), list({list({str("a")}), &n})),
      qel_res_mauvais_type);
  Value* compound = free_value();
  // A compound term is built here so that one field has a kind the exporter cannot write; that
  // case answers qel_res_echec.
  ASSERT_EQ(qel_unifie_terme(kCtxEngine, compound, atom("f"), 1), qel_res_ok);
  Value* term = list({list({str("a")}), list({compound})});
  EXPECT_EQ(qel_ecrit_fichier_pc_mac(kCtxInterp, str(path), predef(144), term), qel_res_echec);
  // An atom other than the two predefined formats fails even with no records to write.
  EXPECT_EQ(qel_ecrit_fichier_pc_mac(kCtxInterp, str(path), atom("autre"), list({})),
            qel_res_echec);
  EXPECT_EQ(FixtureDir::read(path), "old contents\r\n");
  // The glob path.* matches any file named after the target plus a dot, and grep -q . succeeds
  // only if ls printed something. So a nonzero status means no such file exists.
  EXPECT_EQ(std::system(("ls '" + path + "'.* 2>/dev/null | grep -q .").c_str()) != 0, true)
      << "no temporary file is left beside it";
}

}  // namespace
