// The object store before and after the knowledge base fills it, and the
// steps added to the engine memory set-up.
#include "engine/interp/object_store.h"

#include <vector>

#include "engine/tests/support.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

// Every test in this file starts from a fresh EngineTest, and the store answers differently before
// and after qel_init_base.
class ObjectStoreTest : public EngineTest {};

// Before the knowledge base is started, each shown accessor of the store returns
// qel_res_non_disponible and leaves out untouched. The same integer Value n fills every argument.
TEST_F(ObjectStoreTest, EveryEntryAnswersUnavailableUntilFilled) {
  Value n = val_entier(1);
  Value* out = nullptr;
  u32 row = 0;
  i32 count = 0;
  const ObjectStore& s = qel_objets();
  // All twelve calls are evaluated in the order written, before any check; their results are then
  // checked together.
  const qel_res answers[] = {
      s.qel_get_slot(kCtxEngine, &n, &n, &out),
      s.qel_cellule_slot_verifiee(kCtxEngine, &n, &n, &out),
      s.qel_ecrit_slot(&n, &n, &n),
      s.qel_instancie_modele(kCtxEngine, &n, &n, 0),
      s.qel_existe_objet(kCtxEngine, &n),
      s.qel_definit_modele(kCtxEngine, &n, &n, &n),
      s.qel_ajoute_slot_modele(&n, &n),
      s.qel_liste_instances_banque(kCtxEngine, &n, 0, &out),
      s.qel_nb_instances_longues(&n, 0, &count),
      s.qel_indices_instances_longues(kCtxEngine, &n, 0, &n),
      s.qel_valeur_longue_lecture(kCtxEngine, &n, &n, &out),
      s.qel_verifie_recepteur(&n, &n, &n, &row),
  };
  for (qel_res r : answers) EXPECT_EQ(r, qel_res_non_disponible);
  EXPECT_EQ(out, nullptr);
  // qel_detruit_objet returns nothing to check; it just has to run on the empty store.
  s.qel_detruit_objet(&n, 0, 0);
  // On the empty store obj_atom hands back a real cell, not a null pointer, and the cell holds the
  // integer code of qel_res_non_disponible.
  Value* c = s.obj_atom(0);
  EXPECT_EQ(c->tag, qel_tag_entier);
  EXPECT_EQ(c->data, static_cast<u32>(qel_res_non_disponible));
  *c = kFreeValue;  // what a caller leaves there is gone on the next call
  // The overwrite with kFreeValue does not last: the next obj_atom call puts the integer tag back.
  EXPECT_EQ(s.obj_atom(0)->tag, qel_tag_entier);
}

// After qel_init_base succeeds, qel_objets gives a store whose answers match the knowledge base's
// own free functions: the same root-model cell and the same existence answer. An integer object
// now gets qel_res_mauvais_type instead of non_disponible.
TEST_F(ObjectStoreTest, TheKnowledgeBaseStartFillsIt) {
  ASSERT_EQ(qel_init_base(), qel_res_ok);
  const ObjectStore& s = qel_objets();
  EXPECT_EQ(s.obj_atom(kObjModeleRacine), obj_atom(kObjModeleRacine));
  Value n = val_entier(1);
  Value* out = nullptr;
  EXPECT_EQ(s.qel_get_slot(kCtxEngine, &n, &n, &out), qel_res_mauvais_type);
  EXPECT_EQ(s.qel_existe_objet(kCtxEngine, obj_atom(kObjModeleRacine)),
            qel_existe_objet(kCtxEngine, obj_atom(kObjModeleRacine)));
}

// ---- Memory set-up steps ----

std::vector<int> g_ran;
// Each step appends its own number to g_ran, so the order and count of runs can be read back. Only
// step_refuses returns qel_res_memoire.
qel_res step_a() {
  g_ran.push_back(1);
  return qel_res_ok;
}
qel_res step_b() {
  g_ran.push_back(2);
  return qel_res_ok;
}
qel_res step_refuses() {
  g_ran.push_back(3);
  return qel_res_memoire;
}

// step_b is added twice but runs once, and steps run in first-added order, which gives {2, 1}. At
// the other place step_refuses returns qel_res_memoire. step_a was added after it, so it never
// runs and g_ran holds only 3.
TEST(MemorySteps, RunInTheOrderAddedEachOnceAndStopAtARefusal) {
  ASSERT_EQ(qel_ajoute_etape_memoire(kEtapeApresSortes, step_b), qel_res_ok);
  ASSERT_EQ(qel_ajoute_etape_memoire(kEtapeApresSortes, step_a), qel_res_ok);
  ASSERT_EQ(qel_ajoute_etape_memoire(kEtapeApresSortes, step_b), qel_res_ok);
  EXPECT_EQ(qel_lance_etapes_memoire(kEtapeApresSortes), qel_res_ok);
  EXPECT_EQ(g_ran, (std::vector<int>{2, 1}));
  // The other place holds none of them.
  g_ran.clear();
  EXPECT_EQ(qel_lance_etapes_memoire(kEtapeApresPagesAtomes), qel_res_ok);
  EXPECT_TRUE(g_ran.empty());
  ASSERT_EQ(qel_ajoute_etape_memoire(kEtapeApresPagesAtomes, step_refuses), qel_res_ok);
  ASSERT_EQ(qel_ajoute_etape_memoire(kEtapeApresPagesAtomes, step_a), qel_res_ok);
  EXPECT_EQ(qel_lance_etapes_memoire(kEtapeApresPagesAtomes), qel_res_memoire);
  EXPECT_EQ(g_ran, (std::vector<int>{3}));
}

qel_res step_1() { return qel_res_ok; }
qel_res step_2() { return qel_res_ok; }
qel_res step_3() { return qel_res_ok; }
qel_res step_4() { return qel_res_ok; }
qel_res step_5() { return qel_res_ok; }

TEST(MemorySteps, AFullPlaceAndAnUnknownPlaceRefuse) {
  // With four steps per place, a fifth distinct step is refused with qel_res_memoire. Re-adding
  // step_1, which is already present, still succeeds. The place count kPlacesEtapesMemoire, used
  // as a place, gets qel_res_hors_index both when adding and when running.
  static_assert(kEtapesParPlace == 4);
  for (qel_etape_memoire_fn f : {step_1, step_2, step_3, step_4})
    ASSERT_EQ(qel_ajoute_etape_memoire(kEtapeApresSortes, f), qel_res_ok);
  EXPECT_EQ(qel_ajoute_etape_memoire(kEtapeApresSortes, step_5), qel_res_memoire);
  EXPECT_EQ(qel_ajoute_etape_memoire(kEtapeApresSortes, step_1), qel_res_ok);  // already there
  EXPECT_EQ(qel_ajoute_etape_memoire(kPlacesEtapesMemoire, step_1), qel_res_hors_index);
  EXPECT_EQ(qel_lance_etapes_memoire(kPlacesEtapesMemoire), qel_res_hors_index);
}

}  // namespace
