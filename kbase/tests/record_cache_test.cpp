// The long-instance record cache: admission, replacement by use count,
// marked records kept, the bound on loaded records during a long walk, and
// the counts of built-in 1784.
#include "kbase/record_cache.h"

#include <gtest/gtest.h>

#include <set>

#include "kbase/bank_longs.h"
#include "kbase/seams.h"
#include "kbase/tests/memory_fixture.h"

namespace {

using namespace kbm;

u32 g_lectures = 0;
// The bank-file reader stands in: the record's values are there.
qel_res lit_enregistrement(const Value*, i32, u32 record) {
  ++g_lectures;
  at<LongInstanceRecord>(record)->state |= kLongCharge;
  return qel_res_ok;
}

class CacheTest : public MemoireTest {
 protected:
  void SetUp() override {
    MemoireTest::SetUp();
    g_lectures = 0;
    // Installed before the instances are made, so every load in the test goes through
    // lit_enregistrement; TearDown puts back qel_lit_instance_longue.
    qel_installe_lecture_enregistrement(lit_enregistrement);
    Value opt = *predef(kPredefOptionLong);
    m_ = modele("rc_long", &opt);
    s_ = nouvel_atome("rc_val");
    // Makes kRecords long instances of m_ in bank 0 and writes i into slot s_ of the i-th, so
    // record() can find record i by its index.
    for (i32 i = 0; i < kRecords; ++i) {
      Value l = liste_de({m_, val_entier(0), kFreeValue});
      ASSERT_EQ(qel_cree_instance_longue(&l, &m_), qel_res_ok);
      Value* c = nullptr;
      u32 created = 0;
      ASSERT_EQ(qel_valeur_longue_ecriture(&l, &s_, &c, &created), qel_res_ok);
      *c = val_entier(i);
      release_value(&l);
    }
  }
  void TearDown() override { qel_installe_lecture_enregistrement(qel_lit_instance_longue); }
  // Gives (m_, bank 0) a table and drops every record from memory, as after
  // a save: all records unloaded and unmarked.
  void table(i32 size) {
    Value b = val_entier(0), n = val_entier(size);
    ASSERT_EQ(qel_cree_table_nslot(kCtxEngine, &m_, &b, &n), qel_res_ok);
    Value models = liste_de({m_});
    qel_oublie_marques(&models, 0);
    release_value(&models);
  }
  // Finds instance i of bank 0 through a cursor; each call is one use of the record, which loads
  // it if needed and counts toward the replacement choice.
  u32 record(u32 i) {
    LongCursor cur{};
    Value l = liste_de({m_, val_entier(0), val_long(static_cast<i32>(i))});
    EXPECT_EQ(qel_trouve_enregistrement_long(&l, &cur), qel_res_ok);
    release_value(&l);
    return cur.record;
  }
  // Reads the state flags straight from the element of the members array, not through the lookup
  // that record() uses.
  u32 etat(u32 i) {
    Value* members = nullptr;
    qel_get_slot(kCtxEngine, &m_, obj_atom(kObjMembres), &members);
    u32 array = 0;
    qel_tableau_long(cell(list_block(*members)->cells[0]), &array);
    return at<LongInstanceRecord>(qel_element_tableau(array, i))->state;
  }
  // Counts the records the table bounds: those loaded and not marked.
  u32 charges_non_marques() {
    u32 n = 0;
    for (u32 i = 0; i < kRecords; ++i)
      if ((etat(i) & kLongCharge) && !(etat(i) & kLongMarque)) ++n;
    return n;
  }
  // By the test messages, the four counts are marked, loaded, not loaded and replaced.
  std::vector<i32> stats() { return statistiques_longues(&m_); }
  static constexpr i32 kRecords = 40;
  Value m_, s_;
};

TEST_F(CacheTest, EleventhReadReplacesTheLeastUsedFirstOnATie) {
  table(10);
  // Records 0 to 9 fill the table of 10 with one use each; the two extra lookups give record 0
  // three uses.
  for (u32 i = 0; i < 10; ++i) record(i);
  record(0);
  record(0);
  EXPECT_EQ(stats(), (std::vector<i32>{0, 10, kRecords - 10, 0})) << "marked, loaded, not, repl";
  // The table is full, so one record must go: records 1 to 9 tie at one use, and the first of
  // them, record 1, is replaced.
  record(10);
  EXPECT_TRUE(etat(0) & kLongCharge) << "record 0 was used three times";
  EXPECT_FALSE(etat(1) & kLongCharge) << "record 1 is the first of the least used";
  EXPECT_TRUE(etat(10) & kLongCharge);
  EXPECT_EQ(stats()[3], 1);
  Value b = val_entier(0), n = val_entier(20);
  // Asking again for a table, here of 20, leaves the loaded count at 10.
  ASSERT_EQ(qel_cree_table_nslot(kCtxEngine, &m_, &b, &n), qel_res_ok);
  EXPECT_EQ(stats()[1], 10) << "a second 1783 keeps the one table";
}

TEST_F(CacheTest, AWalkOfTenTimesTheSizeKeepsTheBoundAndMarkedRecords) {
  constexpr u32 kTaille = 10;
  table(kTaille);
  // Record 3 is modified: it leaves the table and stays loaded.
  u32 r3 = record(3);
  // Flagging record 3 as marked and counting it as a new record takes it out of the table, so it
  // never competes for replacement.
  at<LongInstanceRecord>(r3)->state |= kLongMarque;
  i32 bank = 0;
  ASSERT_EQ(qel_compte_nouvel_enregistrement(&m_, bank, r3), qel_res_ok);
  // Since 7 and 40 share no factor, (k * 7) % 40 visits all 40 records every 40 steps (k = 6 gives
  // 42 % 40 = 2); the 100 steps cycle more than twice through a table of 10.
  for (u32 k = 0; k < 10 * kTaille; ++k) {
    record((k * 7) % kRecords);
    ASSERT_LE(charges_non_marques(), kTaille) << "step " << k;
    ASSERT_TRUE(etat(3) & kLongCharge) << "step " << k;
    std::vector<i32> s = stats();
    ASSERT_EQ(s[0], 1);
    ASSERT_EQ(s[1], static_cast<i32>(charges_non_marques()));
    // Every record is marked (only record 3), loaded or not loaded: 40 = 1 + s[1] + s[2].
    ASSERT_EQ(s[2], kRecords - s[1] - 1);
  }
  // With 40 records walked and room for only 10, replacements must have happened.
  EXPECT_GT(stats()[3], 0);
  Value models = liste_de({m_});
  qel_oublie_marques(&models, 0);
  release_value(&models);
  EXPECT_FALSE(etat(3) & (kLongCharge | kLongMarque)) << "the save dropped the marked record";
}

TEST_F(CacheTest, WithoutTableRecordsAreCountedByState) {
  std::vector<i32> s = stats();
  EXPECT_EQ(s[0] + s[1] + s[2], kRecords);
  EXPECT_EQ(s[3], 0) << "no free record";
  Value pas_atome = val_entier(1), b = val_entier(0), n = val_entier(0);
  // A non-atom model, a size of zero and a size of 70000 are each refused with their own result.
  EXPECT_EQ(qel_cree_table_nslot(kCtxEngine, &pas_atome, &b, &n), qel_res_mauvais_type);
  EXPECT_EQ(qel_cree_table_nslot(kCtxEngine, &m_, &b, &n), qel_res_mauvais_type);
  Value grand = val_long(70000);
  EXPECT_EQ(qel_cree_table_nslot(kCtxEngine, &m_, &b, &grand), qel_res_hors_limite);
}

}  // namespace
