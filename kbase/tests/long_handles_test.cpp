// A long-instance bank's record array is held in the model's member slot by a
// checked handle: every operation that takes it back refuses a forged, stale,
// raw-address or wrong-kind number with 10 (0 for the search by slot value)
// and leaves the bank as it was.
#include <random>
#include <vector>

#include "engine/memory/handles.h"
#include "kbase/bank_records.h"
#include "kbase/record_cache.h"
#include "kbase/slotrefs.h"
#include "kbase/tests/kb_fixture.h"

namespace {

constexpr u32 kInstances = 3;

// Fixture with model "long" created with the long option. Three instances are created in bank 0,
// and 42 is written into slot k of instance 1, which the first test reads back at its end.
class LongHandles : public KbTest {
 protected:
  void SetUp() override {
    KbTest::SetUp();
    Value lng = *predef(kPredefOptionLong);
    m_ = modele("long", &lng);
    k_ = atome("k");
    for (u32 i = 0; i < kInstances; ++i) {
      // An index below zero leaves the third element free, so creation picks the index; the bank
      // is expected to hold 0, 1 and 2.
      Value l = chemin(0, -1);
      ASSERT_EQ(qel_cree_instance_longue(&l, &m_), qel_res_ok);
      release_value(&l);
    }
    Value l1 = chemin(0, 1);
    Value* c = nullptr;
    u32 created = 0;
    // The write returns a pointer to the slot's cell, which then receives 42; the created flag is
    // not checked.
    ASSERT_EQ(qel_valeur_longue_ecriture(&l1, &k_, &c, &created), qel_res_ok);
    *c = val_entier(42);
    release_value(&l1);
  }
  // [m, bank, index]; index < 0 leaves it free.
  Value chemin(i32 bank, i32 index) {
    Value l = kFreeValue;
    EXPECT_EQ(make_list(kCtxEngine, &l, 3), qel_res_ok);
    *elem(&l, 0) = m_;
    *elem(&l, 1) = val_entier(bank);
    if (index >= 0) *elem(&l, 2) = val_long(index);
    return l;
  }
  // Bank 0's element of the member slot.
  Value* element0() {
    Value* c = nullptr;
    EXPECT_EQ(qel_get_slot(kCtxEngine, &m_, obj_atom(kObjMembres), &c), qel_res_ok);
    return elem(c, 0);
  }
  // Live indices of bank 0; the vector stays empty when the result is not a list.
  std::vector<u32> indices() {
    Value list = kFreeValue;
    std::vector<u32> out;
    EXPECT_EQ(qel_indices_instances_longues(kCtxInterp, &m_, 0, &list), qel_res_ok);
    if (list.tag == qel_tag_liste) out = atomes_de(&list);
    release_value(&list);
    return out;
  }
  Value m_ = kFreeValue, k_ = kFreeValue;
};

// Every way back to the record array, with the code a forged number gives.
struct Operation {
  const char* name;
  qel_res want;
  qel_res (*run)(LongHandles* t, const Value& m, const Value& k);
};

// Builds [m, 0, free] by hand, like chemin(0, -1), so it can sit in the constant table without the
// fixture.
qel_res creation(LongHandles*, const Value& m, const Value&) {
  Value l = kFreeValue;
  make_list(kCtxEngine, &l, 3);
  *cell(list_block(l)->cells[0]) = m;
  *cell(list_block(l)->cells[1]) = val_entier(0);
  qel_res r = qel_cree_instance_longue(&l, &m);
  release_value(&l);
  return r;
}

// Runs fn on the long instance [m, 0, 1].
template <class Fn>
qel_res sur_instance(const Value& m, Fn fn) {
  Value l = kFreeValue;
  make_list(kCtxEngine, &l, 3);
  *cell(list_block(l)->cells[0]) = m;
  *cell(list_block(l)->cells[1]) = val_entier(0);
  *cell(list_block(l)->cells[2]) = val_long(1);
  qel_res r = fn(&l);
  release_value(&l);
  return r;
}

// Every entry expects mauvais_type except two: the search by slot value, which expects echec, and
// destruction, which expects ok.
const Operation kOperations[] = {
    {"creation", qel_res_mauvais_type, creation},
    {"existence", qel_res_mauvais_type,
     [](LongHandles*, const Value& m, const Value&) {
       return sur_instance(m, [](Value* l) { return qel_existe_objet(kCtxInterp, l); });
     }},
    {"resolve", qel_res_mauvais_type,
     [](LongHandles*, const Value& m, const Value&) {
       return sur_instance(m, [](Value* l) {
         LongCursor c{};
         return qel_trouve_enregistrement_long(l, &c);
       });
     }},
    {"read slot", qel_res_mauvais_type,
     [](LongHandles*, const Value& m, const Value& k) {
       return sur_instance(m, [&](Value* l) {
         Value* c = nullptr;
         return qel_valeur_longue_lecture(kCtxInterp, l, &k, &c);
       });
     }},
    {"write slot", qel_res_mauvais_type,
     [](LongHandles*, const Value& m, const Value& k) {
       return sur_instance(m, [&](Value* l) {
         Value* c = nullptr;
         u32 created = 0;
         return qel_valeur_longue_ecriture(l, &k, &c, &created);
       });
     }},
    {"load", qel_res_mauvais_type,
     [](LongHandles*, const Value& m, const Value&) {
       return sur_instance(m, [](Value* l) { return qel_charge_objet(l, 0); });
     }},
    {"indices", qel_res_mauvais_type,
     [](LongHandles*, const Value& m, const Value&) {
       Value out = kFreeValue;
       qel_res r = qel_indices_instances_longues(kCtxInterp, &m, 0, &out);
       release_value(&out);
       return r;
     }},
    {"last index", qel_res_mauvais_type,
     [](LongHandles*, const Value& m, const Value&) {
       Value mm = m, b = val_entier(0), out = kFreeValue;
       return qel_dernier_indice_banque(kCtxInterp, &mm, &b, &out);
     }},
    {"marker test", qel_res_mauvais_type,
     [](LongHandles*, const Value& m, const Value&) {
       return sur_instance(m, [](Value* l) {
         Value k = val_entier(1), out = kFreeValue;
         return qel_marque_instances_longues(kCtxInterp, l, &k, obj_atom(kObjSelLire), &out);
       });
     }},
    {"search by slot", qel_res_echec,
     [](LongHandles*, const Value& m, const Value& k) {
       Value want = val_entier(42), out = kFreeValue;
       return qel_cherche_long_par_slot(kCtxInterp, &m, 0, &k, &want, &out);
     }},
    // The bank-wide built-ins must not take a forged number for an empty
    // bank (zero counts, nothing to unload, an empty record list).
    {"statistics", qel_res_mauvais_type,
     [](LongHandles*, const Value& m, const Value&) {
       Value mm = m, b = val_entier(0), o[4] = {kFreeValue, kFreeValue, kFreeValue, kFreeValue};
       return qel_statistiques_instances_longues(kCtxInterp, &mm, &b, &o[0], &o[1], &o[2], &o[3]);
     }},
    {"cache table", qel_res_mauvais_type,
     [](LongHandles*, const Value& m, const Value&) {
       Value mm = m, b = val_entier(0), n = val_entier(4);
       return qel_cree_table_nslot(kCtxInterp, &mm, &b, &n);
     }},
    {"unload bank", qel_res_mauvais_type,
     [](LongHandles*, const Value& m, const Value&) {
       Value mm = m, b = val_entier(0);
       return qel_decharge_instances_longues(kCtxInterp, &mm, &b);
     }},
    {"unload one", qel_res_mauvais_type,
     [](LongHandles*, const Value& m, const Value&) {
       return sur_instance(m, [](Value* l) { return qel_decharge_instance_longue(kCtxInterp, l); });
     }},
    {"bank records", qel_res_mauvais_type,
     [](LongHandles*, const Value& m, const Value&) {
       Value mm = m, b = val_entier(0), out = kFreeValue;
       qel_res r = qel_lit_enregistrement_banque(kCtxInterp, &mm, &b, &out);
       release_value(&out);
       return r;
     }},
    {"destruction", qel_res_ok,
     [](LongHandles*, const Value& m, const Value&) {
       return sur_instance(m, [](Value* l) {
         qel_detruit_objet(l, 1, 1);
         return qel_res_ok;
       });
     }},
};

// The forged values are zero, large and wrapped-negative numbers, the raw array number itself, a
// freed number, a live number of another kind, four random numbers and two short integers.
TEST_F(LongHandles, ForgedMemberSlotNumbersAreRefusedEverywhere) {
  const Value live = *element0();
  u32 array = 0;
  ASSERT_EQ(qel_tableau_long(&live, &array), qel_res_ok);
  u32 freed = 0, table = 0;
  // Creating a number for the array and freeing it at once gives a stale number.
  ASSERT_EQ(qel_handle_cree(kHandleTableauLong, array, &freed), qel_res_ok);
  ASSERT_EQ(qel_handle_libere(freed, kHandleTableauLong), qel_res_ok);
  // A live number of another kind that names the same array.
  ASSERT_EQ(qel_handle_cree(kHandleTableCategorie, array, &table), qel_res_ok);
  std::vector<Value> forges;
  // static_cast<u32>(-4096) wraps to 0xFFFFF000, a value near the top of the range.
  for (u32 n : {0u, 65536u, static_cast<u32>(-4096), 0x7FFFFFFFu, 123456789u, array, freed, table})
    forges.push_back(val_long(static_cast<i32>(n)));
  std::mt19937 gen(7);
  for (int i = 0; i < 4; ++i) forges.push_back(val_long(static_cast<i32>(gen())));
  // A rule writes small numbers as short integers: no more a record array.
  forges.push_back(val_entier(0));
  forges.push_back(val_entier(0xFFFF));

  // Baseline for checking that no operation left the bank changed.
  const std::vector<u32> before = indices();
  ASSERT_EQ(before, (std::vector<u32>{0, 1, 2}));
  for (const Value& forge : forges) {
    for (const Operation& op : kOperations) {
      *element0() = forge;
      EXPECT_EQ(op.run(this, m_, k_), op.want)
          << op.name << " with " << forge.tag << ":" << forge.data;
    }
    *element0() = live;
    EXPECT_EQ(indices(), before) << "the bank is unchanged after " << forge.data;
  }
  // Instance 1's slot still holds the 42 written in SetUp, so its record survived every refused
  // call.
  Value l1 = chemin(0, 1);
  Value* c = nullptr;
  ASSERT_EQ(qel_valeur_longue_lecture(kCtxInterp, &l1, &k_, &c), qel_res_ok);
  EXPECT_EQ(c->data, 42u);
  release_value(&l1);
}

// The live number moves with the array: growing it far enough to move keeps
// the slot's number and the records.
TEST_F(LongHandles, HandleFollowsTheArrayThroughResizes) {
  const Value live = *element0();
  Value far = chemin(0, 5000);
  ASSERT_EQ(qel_cree_instance_longue(&far, &m_), qel_res_ok);
  release_value(&far);
  EXPECT_EQ(element0()->data, live.data);
  EXPECT_EQ(indices(), (std::vector<u32>{0, 1, 2, 5000}));
  Value gone = chemin(0, 5000);
  qel_detruit_objet(&gone, 1, 1);
  release_value(&gone);
  EXPECT_EQ(element0()->data, live.data);
  EXPECT_EQ(indices(), (std::vector<u32>{0, 1, 2}));
  Value out = kFreeValue, mm = m_, b = val_entier(0);
  ASSERT_EQ(qel_dernier_indice_banque(kCtxInterp, &mm, &b, &out), qel_res_ok);
  // The last index falls back to 2, the highest one still in the bank.
  EXPECT_EQ(out.data, 2u);
}

}  // namespace
