// Engine handle table: live handles resolve to their target and kind only;
// forged, stale, out-of-range and wrong-kind numbers are refused.
#include "engine/memory/handles.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/tests/support.h"

namespace {

// A nonzero target, since creation refuses a zero target (see the last test).
constexpr u32 kTarget = 0x123450;

class HandleTest : public EngineTest {};

// Uses EXPECT rather than ASSERT so that it can return a value: a failed creation is recorded as a
// test failure and the test goes on with whatever h holds.
u32 cree(u32 kind, u32 target) {
  u32 h = 0;
  EXPECT_EQ(qel_handle_cree(kind, target, &h), qel_res_ok);
  return h;
}

// Numbers a rule could write where a handle is kept, none of them live.
std::vector<u32> nombres_forges(u32 live) {
  // The two values built from live keep its index bits with the lowest generation bit flipped, or
  // keep its upper bits with the highest index, so each is close to a live handle without being
  // one.
  std::vector<u32> out = {0, 1, 65536, static_cast<u32>(-4096), 123456789, 0x7FFFFFFF, 0xFFFFFFFF,
                          kHandleIndexLimit - 1,
                          // the live handle's index under another generation
                          live ^ (1u << kHandleIndexBits),
                          // a generation that exists with an index never made
                          (live & ~(kHandleIndexLimit - 1)) | (kHandleIndexLimit - 1)};
  // A fixed seed gives the same 64 numbers on every run, and dropping any equal to live keeps the
  // list free of the one live handle.
  std::mt19937 gen(20240611);
  for (int i = 0; i < 64; ++i) {
    u32 n = static_cast<u32>(gen());
    if (n != live) out.push_back(n);
  }
  return out;
}

TEST_F(HandleTest, LiveHandleGivesItsTargetForItsKindOnly) {
  const u32 h = cree(kHandleTableauLong, kTarget);
  // Together with the next check: the upper bits are never all zero, and bit 31 is clear so the
  // handle reads as positive when signed.
  EXPECT_GE(h, kHandleIndexLimit) << "never a small number";
  EXPECT_LT(h, 0x80000000u) << "a positive long integer";
  u32 t = 0;
  ASSERT_EQ(qel_handle_cible(h, kHandleTableauLong, &t), qel_res_ok);
  EXPECT_EQ(t, kTarget);
  t = 7;
  EXPECT_EQ(qel_handle_cible(h, kHandleTableCategorie, &t), qel_res_mauvais_type);
  EXPECT_EQ(qel_handle_cible(h, kHandleLibre, &t), qel_res_mauvais_type);
  EXPECT_EQ(t, 7u) << "a refused lookup leaves the target alone";
  EXPECT_EQ(qel_handle_libere(h, kHandleTableauLong), qel_res_ok);
}

TEST_F(HandleTest, ForgedNumbersAreRefusedByEveryOperation) {
  const u32 live = cree(kHandleTableCategorie, kTarget);
  // The live count taken before the loop shows any forged free that did release something.
  const u32 vivants = qel_handles_vivants();
  for (u32 n : nombres_forges(live)) {
    u32 t = 0;
    EXPECT_EQ(qel_handle_cible(n, kHandleTableCategorie, &t), qel_res_mauvais_type) << n;
    // The new target is nonzero, so a refusal here comes from the number alone.
    EXPECT_EQ(qel_handle_deplace(n, kHandleTableCategorie, kTarget + 8), qel_res_mauvais_type) << n;
    EXPECT_EQ(qel_handle_libere(n, kHandleTableCategorie), qel_res_mauvais_type) << n;
  }
  EXPECT_EQ(qel_handles_vivants(), vivants);
  u32 t = 0;
  ASSERT_EQ(qel_handle_cible(live, kHandleTableCategorie, &t), qel_res_ok);
  EXPECT_EQ(t, kTarget) << "the forged numbers changed nothing";
}

TEST_F(HandleTest, FreedNumberStaysRefusedWhenItsIndexIsReused) {
  const u32 old = cree(kHandleTableauLong, kTarget);
  ASSERT_EQ(qel_handle_libere(old, kHandleTableauLong), qel_res_ok);
  u32 t = 0;
  EXPECT_EQ(qel_handle_cible(old, kHandleTableauLong, &t), qel_res_mauvais_type);
  EXPECT_EQ(qel_handle_libere(old, kHandleTableauLong), qel_res_mauvais_type) << "double free";
  // The same index comes back under a new generation, so the old number must stay refused even
  // though its index is live again.
  const u32 reused = cree(kHandleTableauLong, kTarget + 16);
  EXPECT_EQ(reused % kHandleIndexLimit, old % kHandleIndexLimit) << "the index is reused";
  EXPECT_NE(reused, old);
  EXPECT_EQ(qel_handle_cible(old, kHandleTableauLong, &t), qel_res_mauvais_type);
  EXPECT_EQ(qel_handle_deplace(old, kHandleTableauLong, kTarget), qel_res_mauvais_type);
  ASSERT_EQ(qel_handle_cible(reused, kHandleTableauLong, &t), qel_res_ok);
  EXPECT_EQ(t, kTarget + 16);
  EXPECT_EQ(qel_handle_libere(reused, kHandleTableauLong), qel_res_ok);
}

// Many live handles: the table grows (and may move) without losing any, and
// a moved target is followed.
TEST_F(HandleTest, TableGrowsAndTargetsFollowMoves) {
  // Enough live handles at once that the table has to grow; the check at 179 shows none were lost
  // on the way.
  constexpr u32 kCount = 5000;
  const u32 vivants = qel_handles_vivants();
  std::vector<u32> hs;
  for (u32 i = 0; i < kCount; ++i) hs.push_back(cree(kHandleTableauLong, kTarget + 8 * i));
  EXPECT_EQ(qel_handles_vivants(), vivants + kCount);
  for (u32 i = 0; i < kCount; i += 2)
    ASSERT_EQ(qel_handle_deplace(hs[i], kHandleTableauLong, kTarget + 8 * i + 4), qel_res_ok);
  for (u32 i = 0; i < kCount; ++i) {
    u32 t = 0;
    ASSERT_EQ(qel_handle_cible(hs[i], kHandleTableauLong, &t), qel_res_ok) << i;
    EXPECT_EQ(t, kTarget + 8 * i + (i % 2 ? 0 : 4)) << i;
  }
  for (u32 h : hs) ASSERT_EQ(qel_handle_libere(h, kHandleTableauLong), qel_res_ok);
  EXPECT_EQ(qel_handles_vivants(), vivants);
}

TEST_F(HandleTest, NoHandleForANullTargetOrTheFreeKind) {
  u32 h = 0;
  EXPECT_EQ(qel_handle_cree(kHandleTableauLong, 0, &h), qel_res_mauvaise_sorte);
  EXPECT_EQ(qel_handle_cree(kHandleLibre, kTarget, &h), qel_res_mauvaise_sorte);
  const u32 live = cree(kHandleTableauLong, kTarget);
  // A move to a zero target is refused with mauvais_type rather than mauvaise_sorte, and it leaves
  // the handle live, so the free below still succeeds.
  EXPECT_EQ(qel_handle_deplace(live, kHandleTableauLong, 0), qel_res_mauvais_type);
  EXPECT_EQ(qel_handle_libere(live, kHandleTableauLong), qel_res_ok);
}

}  // namespace
