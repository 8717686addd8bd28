// Bringing the engine down and up again within one process.
#include <gtest/gtest.h>

#include "engine/tests/interp_fixture.h"

namespace {

// The atom interned for text in the current engine life.
u32 atom_of(const char* text) {
  Value v = kFreeValue;
  EXPECT_EQ(qel_atome_depuis_texte(&v, text), qel_res_ok);
  return v.data;
}

}  // namespace

TEST(EngineReset, EachLifeStartsFromTheStateOfAFreshProcess) {
  ASSERT_EQ(rules::init_interpreter(), qel_res_ok);
  const u32 first_new_atom = atom_of("seulement_avant");
  const u32 shared_before = atom_of("commun");
  ASSERT_NE(first_new_atom, shared_before);

  reset_engine();
  EXPECT_FALSE(qel_memoire_prete());
  EXPECT_FALSE(qel_interpreteur_initialise());

  // The same start again makes the same storage: the first atom made now
  // takes the place of the first one made before, so nothing of the earlier
  // life (its atoms included) was kept.
  ASSERT_EQ(rules::init_interpreter(), qel_res_ok);
  EXPECT_TRUE(qel_interpreteur_initialise());
  EXPECT_EQ(atom_of("commun"), first_new_atom);
  EXPECT_NE(atom_of("seulement_avant"), first_new_atom);
}

TEST(EngineReset, HooksAndSettingsGoBackToTheirDefaults) {
  ensure_engine();
  qel_fixe_separateur_decimal(',');
  qel_point_decimal();
  ASSERT_EQ(qel_separateur_decimal(), '.');
  reset_engine();
  EXPECT_EQ(qel_separateur_decimal(), '.');
  qel_restaure_point_decimal();
  EXPECT_EQ(qel_separateur_decimal(), '.');  // the configured ',' was forgotten too
  EXPECT_EQ(host_mem_live_handles(), 0u);
}
