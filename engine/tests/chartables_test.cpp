// The three character tables and their copy into the predefined cells.
#include "engine/text/chartables.h"

#include "engine/tests/char_expect.h"
#include "engine/tests/support.h"
#include "engine/values/predefined.h"

namespace {

using CharTables = EngineTest;

// Every one of the kCharTableSize entries of each table is compared with char_expect, which builds
// each letter from ranges and rules, so a single wrong byte fails and prints its code.
TEST_F(CharTables, EveryEntryFollowsItsRule) {
  for (u32 c = 0; c < kCharTableSize; ++c) {
    EXPECT_EQ(kTablePliage[c], char_expect::fold(c)) << c;
    EXPECT_EQ(kTableMajuscules[c], char_expect::upper(c)) << c;
    EXPECT_EQ(kTableAccents[c], char_expect::unaccent(c)) << c;
  }
}

// Worked case: 233 is not a to z and is above 221, so fold recurses on 233 - 32 = 201, whose plain
// capital is 'E'; upper keeps 201, and unaccent gives 'E' + 32 = 'e'.
TEST_F(CharTables, NotableLetters) {
  struct Case {
    u32 c, fold, upper, unaccent;
  } cases[] = {
      {233, 'E', 201, 'e'},  // e acute
      {201, 'E', 'E', 'E'},  // E acute
      {255, 255, 255, 255},  // y diaeresis stays
      {253, 253, 253, 253},  // y acute stays
      {'a', 'A', 'A', 'a'}, {'Z', 'Z', 'Z', 'Z'},
      {231, 'C', 199, 'c'}, {230, 198, 198, 230},  // ae keeps its own letter
      {247, 215, 215, 247},                        // division sign follows the multiplication sign
      {0, 0, 0, 0},
  };
  // The accessors take an unsigned char, so each u32 code is cast before the lookup.
  for (const Case& k : cases) {
    EXPECT_EQ(qel_pliage(static_cast<unsigned char>(k.c)), k.fold) << k.c;
    EXPECT_EQ(qel_majuscule(static_cast<unsigned char>(k.c)), k.upper) << k.c;
    EXPECT_EQ(qel_sans_accent(static_cast<unsigned char>(k.c)), k.unaccent) << k.c;
  }
}

TEST_F(CharTables, FilledIntoPredefinedCells) {
  ASSERT_EQ(qel_cree_table_predefinis(), qel_res_ok);
  // The cells at 208 and 593 are copied before the fill, so the last checks can show that writing
  // the three tables touched neither of them.
  Value before208 = *predef(208), after592 = *predef(593);
  ASSERT_EQ(qel_remplit_tables_caracteres(), qel_res_ok);
  const u32* fold = reinterpret_cast<const u32*>(predef(kPredefTablePliage));
  const u32* upper = reinterpret_cast<const u32*>(predef(kPredefTableMajuscules));
  const u32* unaccent = reinterpret_cast<const u32*>(predef(kPredefTableAccents));
  for (u32 c = 0; c < kCharTableSize; ++c) {
    EXPECT_EQ(fold[c], char_expect::fold(c));
    EXPECT_EQ(upper[c], char_expect::upper(c));
    EXPECT_EQ(unaccent[c], char_expect::unaccent(c));
  }
  // The neighbouring cells are left alone.
  EXPECT_EQ(predef(208)->tag, before208.tag);
  EXPECT_EQ(predef(208)->data, before208.data);
  EXPECT_EQ(predef(593)->tag, after592.tag);
  EXPECT_EQ(predef(593)->data, after592.data);
}

}  // namespace
