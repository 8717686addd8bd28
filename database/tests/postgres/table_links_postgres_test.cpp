// Sub-table and long-value links on PostgreSQL on the run's private cluster:
// sub-rows rewritten by a bank write, bytes and texts written and read back
// whole, a failing bank write rolled back, and the rule script of these
// links; psql is the oracle.
#include <string>

#include "database/table_slots.h"
#include "database/table_sync.h"
#include "database/tests/postgres/cluster.h"
#include "database/tests/table_links_run.h"
#include "database/tests/table_support.h"

namespace {

constexpr const char* kEffaceLiens =
    "drop table if exists engins; drop table if exists options; drop table if exists pneus;";
constexpr const char* kOptions = "select engin_id, rang, code, qte from options order by 1, 2;";

// The script's tables with a key made by a sequence that goes on after the
// rows put there.
std::string tables_pg() {
  return std::string(kEffaceLiens) + tables_liens("serial", "bytea") + liens_depart("'\\x00ff10'") +
         "select setval('engins_id_seq', 2);";
}

class LiensPostgres : public OnCluster<TableTest> {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    connect("pgliens");
  }
  void TearDown() override {
    qel_odbc_termine(true);
    psql(kEffaceLiens);
    TableTest::TearDown();
  }
  // The script's class engin, declared here, on its tables.
  Value* engin() {
    psql(tables_pg());
    Value* c = classe("engin", str("engins"));
    EXPECT_EQ(colonne(c, "id", list({o(324), o(30)}), "id"), qel_res_ok);
    EXPECT_EQ(colonne(c, "nom", libre(), "nom"), qel_res_ok);
    for (auto [nom, forme] : {std::pair{"photo", 199u}, std::pair{"notice", 200u}})
      EXPECT_EQ(qel_table_declare_lien(
                    c, atom(nom), list({list({o(199)}), list({o(forme), str(nom), atom(nom)})})),
                qel_res_ok);
    Value* colonnes = list(
        {list({atom("code"), libre(), libre()}), list({atom("qte"), keep(*predef(79)), libre()})});
    EXPECT_EQ(qel_table_declare_sous_table(
                  c, atom("options"),
                  list({atom("options"), list({libre(), str("options"), atom("engin_id"),
                                               atom("rang"), colonnes, libre()})})),
              qel_res_ok);
    EXPECT_EQ(qel_table_ouvre_banque(kCtxEngine, c, n(0), base_), qel_res_ok);
    EXPECT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok) << trace();
    return c;
  }
  Value* ligne(Value* c, i32 r) { return list({c, n(0), keep(val_long(r))}); }
  qel_res envoie(Value* inst, const char* slot, u32 sel, Value* v) {
    return qel_table_envoie(kCtxEngine, inst, atom(slot), sel, v);
  }
  qel_res synchronise(Value* c) {
    qel_res r = qel_table_synchronise_banque(kCtxEngine, c, n(0), libre(), libre());
    qel_odbc_end_all();
    return r;
  }
  // A byte buffer holding the bytes.
  Value* octets(const std::string& b) {
    Value* v = libre();
    remplit_tampon(v, b);
    return v;
  }
};

// Sub-rows gathered by position and replaced by the bank write.
TEST_F(LiensPostgres, SubTablesAreGatheredAndRewritten) {
  Value* c = engin();
  Value* lu = libre();
  ASSERT_EQ(envoie(ligne(c, 0), "options", 9, lu), qel_res_ok) << trace();
  EXPECT_EQ(imprime(lu), "[[\"x\",1],[\"z\",3]]");
  ASSERT_EQ(envoie(ligne(c, 1), "options", 13, list({list({str("a"), n(4)}), list({str("b")})})),
            qel_res_ok);
  ASSERT_EQ(synchronise(c), qel_res_ok) << trace();
  EXPECT_EQ(psql(kOptions), "1|0|x|1\n1|1|z|3\n2|0|a|4\n2|1|b|\n");
}

// Bytes go as bytea and come back whole; texts keep quotes and backslashes.
TEST_F(LiensPostgres, LongValuesRoundTripWhole) {
  Value* c = engin();
  Value* photo = libre();
  ASSERT_EQ(envoie(ligne(c, 0), "photo", 9, photo), qel_res_ok) << trace();
  EXPECT_EQ(contenu_tampon(photo), std::string("\x00\xff\x10", 3));
  const std::string brut("\x00\\'\xff\r\n", 6);
  ASSERT_EQ(envoie(ligne(c, 1), "photo", 13, octets(brut)), qel_res_ok);
  ASSERT_EQ(envoie(ligne(c, 1), "notice", 13, str("O'Brien a\\b'); DROP TABLE engins; --")),
            qel_res_ok);
  ASSERT_EQ(envoie(ligne(c, 0), "notice", 20, libre()), qel_res_ok);
  ASSERT_EQ(synchronise(c), qel_res_ok) << trace();
  EXPECT_EQ(
      psql("select id, encode(photo, 'hex'), notice is null, notice from engins order by id;"),
      "1|00ff10|t|\n2|005c27ff0d0a|f|O'Brien a\\b'); DROP TABLE engins; --\n");
  // A fresh bank reads what was written.
  ASSERT_EQ(qel_table_interroge(kCtxEngine, c, n(0), libre()), qel_res_ok) << trace();
  Value* relue = libre();
  ASSERT_EQ(envoie(ligne(c, 1), "photo", 9, relue), qel_res_ok) << trace();
  EXPECT_EQ(contenu_tampon(relue), brut);
}

// A row the table refuses: both tables as before, the changes pending; once
// mended the same write writes them.
TEST_F(LiensPostgres, AFailingBankWriteLeavesBothTables) {
  Value* c = engin();
  const std::string avant = psql(std::string(kOptions) + "select * from engins order by id;");
  ASSERT_EQ(envoie(ligne(c, 0), "options", 13, list({list({str("n"), n(7)})})), qel_res_ok);
  ASSERT_EQ(envoie(ligne(c, 0), "notice", 13, str("neuve")), qel_res_ok);
  ASSERT_EQ(envoie(ligne(c, 1), "nom", 13, str("grue")), qel_res_ok);
  EXPECT_EQ(synchronise(c), qel_res_echec);
  EXPECT_EQ(psql(std::string(kOptions) + "select * from engins order by id;"), avant);
  ASSERT_EQ(envoie(ligne(c, 1), "nom", 13, str("pelleteuse")), qel_res_ok);
  ASSERT_EQ(synchronise(c), qel_res_ok) << trace();
  EXPECT_EQ(psql(kOptions), "1|0|n|7\n2|0|y|5\n");
  EXPECT_EQ(psql("select nom, notice from engins order by id;"), "grue|neuve\npelleteuse|\n");
}

TEST(LiensPostgresRun, RulesGatherAndWriteSubTablesAndLongValues) {
  ASSERT_TRUE(g_grappe.demarre);
  psql(tables_pg());
  const RunDirs d = prepare_script_run(QEL_DB_SCRIPTS "/table_liens.txt", "pg-liens");
  ASSERT_FALSE(d.base.empty());
  write_file(d.work + "/photo.bin", std::string(kPhoto, sizeof kPhoto - 1));
  const ProgramExit e = run_batch(d, source_privee("pgliens_run"));
  EXPECT_EQ(e.status, 0);
  const std::string trace = read_file(d.tmp + "/pelvorn.txt");
  EXPECT_NE(trace.find(kTraceLiens), std::string::npos) << trace;
  EXPECT_NE(trace.find(kTraceRefus), std::string::npos) << trace;
  EXPECT_EQ(psql(kSousLignesFinales), kSousLignesAttendues);
  EXPECT_EQ(psql("select id, nom, encode(photo, 'hex'), notice from engins order by id;"),
            kLonguesAttendues);
  EXPECT_EQ(trace.find(g_grappe.motdepasse), std::string::npos);
  run_program("/bin/rm", {"-rf", d.base}, {});
  psql(kEffaceLiens);
}

}  // namespace
