// The interpreter's initialisation: predefined atoms, character tables,
// engine models, category objects and constructs.
#include "engine/interp/constructs.h"
#include "engine/tests/interp_fixture.h"

namespace {

class InterpInit : public InterpTest {};

TEST_F(InterpInit, PredefinedCellsHoldAtomsAndConstructsWhereExpected) {
  for (u32 c = 0; c <= 208; ++c) {
    if (c == 190) continue;  // filled by the text-file module's initialiser
    EXPECT_EQ(predef(c)->tag, qel_tag_atome) << c;
  }
  for (u32 c : {16u, 17u, 18u, 19u, 21u, 31u, 33u, 40u, 50u, 56u})
    EXPECT_TRUE(atom_rec(predef(c)->data)->flags & kFlagConstruction) << c;
  for (u32 c : {20u, 43u, 44u, 45u, 46u, 47u, 48u, 49u})  // atoms, but no constructs
    EXPECT_FALSE(atom_rec(predef(c)->data)->flags & kFlagConstruction) << c;
  for (u32 c : {593u, 594u, 595u}) {
    ASSERT_EQ(predef(c)->tag, qel_tag_liste) << c;
    EXPECT_EQ(list_block(*predef(c))->count, 0u) << c;
  }
}

TEST_F(InterpInit, CharacterTablesInTheirCells) {
  auto entry = [](u32 first_cell, u32 byte) { return at<u32>(addr(predef(first_cell)))[byte]; };
  constexpr u32 kFold = 209, kUpper = 337, kAccent = 465;
  struct Case {
    u32 byte, fold, upper, accent;
  } cases[] = {
      {233, 'E', 201, 'e'},  // e acute
      {201, 'E', 'E', 'E'},  // E acute
      {255, 255, 255, 255},  // y diaeresis stays itself
      {253, 253, 253, 253},  // y acute stays itself
      {'a', 'A', 'A', 'a'}, {'Z', 'Z', 'Z', 'Z'},
  };
  for (auto c : cases) {
    EXPECT_EQ(entry(kFold, c.byte), c.fold) << c.byte;
    EXPECT_EQ(entry(kUpper, c.byte), c.upper) << c.byte;
    EXPECT_EQ(entry(kAccent, c.byte), c.accent) << c.byte;
  }
}

TEST_F(InterpInit, CategoryObjectsKnowTheirNumbers) {
  Value* number = nullptr;
  ASSERT_EQ(qel_cellule_slot_verifiee(kCtxEngine, predef(125), predef(12), &number), qel_res_ok);
  EXPECT_EQ(number->tag, qel_tag_entier);
  EXPECT_EQ(number->data, 5u);
  for (u32 n = 0; n < 13; ++n)
    EXPECT_EQ(atom_rec(predef(120 + n)->data)->class_word, predef(1)->data) << n;
}

TEST_F(InterpInit, EngineModelsAndTheirInstances) {
  for (u32 c : {2u, 1u, 3u, 4u, 64u})
    EXPECT_EQ(atom_rec(predef(c)->data)->class_word, predef(0)->data) << c;
  for (u32 c = 57; c <= 60; ++c)
    EXPECT_EQ(atom_rec(predef(c)->data)->class_word, predef(3)->data) << c;
  for (u32 c = 66; c <= 76; ++c)
    EXPECT_EQ(atom_rec(predef(c)->data)->class_word, predef(64)->data) << c;
  // The procedure slots are declared on the script root: a script's
  // procedures can hold their clauses.
  EXPECT_EQ(qel_verifie_slot_declare(predef(16), predef(5)), qel_res_ok);
}

}  // namespace
