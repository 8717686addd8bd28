// Member queries, model descriptions, per-bank counters and the bank record
// built-ins.
#include "kbase/member_queries.h"

#include <gtest/gtest.h>

#include "engine/values/atoms.h"
#include "kbase/bank_records.h"
#include "kbase/seams.h"
#include "kbase/tests/memory_fixture.h"

namespace {

using namespace kbm;

// MembresTest adds helpers around the bank built-ins to MemoireTest, so the memory set-up and the
// reset of the recording globals run before each test.
class MembresTest : public MemoireTest {
 protected:
  // Gives the text of an atom. The result code is an expectation, not an assertion, so a failed
  // lookup gives an empty string instead of stopping the test.
  std::string nom(const Value& atom) {
    const char* n = nullptr;
    EXPECT_EQ(qel_nom_atome(&atom, &n), qel_res_ok);
    return n ? n : "";
  }
  // Builds an engine string by unifying a free Value with s. The caller owns the string and
  // releases it, as nouveau_nom does.
  Value chaine(const char* s) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_chaine(kCtxEngine, &v, s), qel_res_ok);
    return v;
  }
  // Built-in 113 with a prefix in a bank: the new name, "" on failure.
  std::string nouveau_nom(Value m, const char* prefix, i32 bank) {
    // The prefix string is released after the call whatever it answers, and only the out atom is
    // read, and only on success.
    Value p = chaine(prefix), out = kFreeValue, b = val_entier(bank);
    qel_res r = qel_enregistrement_par_cle(kCtxEngine, &m, &p, &out, &b);
    release_value(&p);
    return r == qel_res_ok ? nom(out) : "";
  }
  // Reads the bank's counter through the named-record built-in and returns its raw data as an
  // integer. The test below shows this is the number the next name will take.
  i32 valeur_courante(Value m, i32 bank) {
    Value out = kFreeValue, b = val_entier(bank);
    EXPECT_EQ(qel_enregistrement_par_nom(kCtxEngine, &m, &out, &b), qel_res_ok);
    return static_cast<i32>(out.data);
  }
};

// Traced: in bank 0, prefix P gives P1 and the counter then reads 2. Bank 3 starts again at Q1.
// Setting bank 0's table to 32000 makes the next names P32000, P32001 and P32002, and the counter
// then reads 32003.
TEST_F(MembresTest, CountersNameInstancesAndTurnLongAfter32000) {
  Value m = modele("mq_m");
  EXPECT_EQ(nouveau_nom(m, "P", 0), "P1");
  EXPECT_EQ(valeur_courante(m, 0), 2) << "115 reports the next value";
  EXPECT_EQ(nouveau_nom(m, "P", 0), "P2");
  EXPECT_EQ(nouveau_nom(m, "Q", 3), "Q1") << "banks count apart";
  // Asks again for a name in bank 3, this time keeping the atom, so its namespace can be checked
  // and not just its printed text.
  Value atome3 = kFreeValue;
  Value p = chaine("Q"), b = val_entier(3);
  ASSERT_EQ(qel_enregistrement_par_cle(kCtxEngine, &m, &p, &atome3, &b), qel_res_ok);
  i32 espace = 0;
  ASSERT_EQ(qel_espace_atome(&atome3, &espace), qel_res_ok);
  EXPECT_EQ(espace, 3) << "the name lives in the bank's namespace";
  release_value(&p);
  // n is the bank number 0 and v the value from which that bank's numbering goes on.
  Value n = val_entier(0), v = val_entier(32000);
  ASSERT_EQ(qel_fixe_table_banque(kCtxEngine, &m, &n, &v), qel_res_ok);
  EXPECT_EQ(nouveau_nom(m, "P", 0), "P32000");
  EXPECT_EQ(nouveau_nom(m, "P", 0), "P32001");
  EXPECT_EQ(nouveau_nom(m, "P", 0), "P32002");
  EXPECT_EQ(valeur_courante(m, 0), 32003);
  // Only an integer counter value is taken: a 1.5 real gives the bad-type code.
  Value dbl = kFreeValue;
  ASSERT_EQ(qel_unifie_reel(kCtxEngine, &dbl, 1.5), qel_res_ok);
  EXPECT_EQ(qel_fixe_table_banque(kCtxEngine, &m, &n, &dbl), qel_res_mauvais_type);
  release_value(&dbl);
  // A 300-character prefix cannot form an atom name, so the built-in refuses. The counter read
  // right after shows that it stayed at 32003.
  std::string long_prefix(300, 'x');
  EXPECT_EQ(nouveau_nom(m, long_prefix.c_str(), 0), "") << "too long for an atom name";
  EXPECT_EQ(valeur_courante(m, 0), 32003) << "a refused name consumes nothing";
  // The atom was never defined as a model, so setting its bank table fails outright instead of
  // reporting a bad type.
  Value sans = nouvel_atome("mq_pas_modele");
  EXPECT_EQ(qel_fixe_table_banque(kCtxEngine, &sans, &n, &v), qel_res_echec);
}

// A long-instance model refuses a named key with a bad type. With a free key, after one long
// instance, the call binds the count 1, and the bank's record list reads [0].
TEST_F(MembresTest, LongInstanceModelsRefuseNamesAndGiveTheirCount) {
  Value opt = *predef(kPredefOptionLong);
  Value m = modele("mq_long", &opt);
  Value p = chaine("P"), out = kFreeValue, b = val_entier(0), libre = kFreeValue;
  EXPECT_EQ(qel_enregistrement_par_cle(kCtxEngine, &m, &p, &out, &b), qel_res_mauvais_type);
  // The instance is described as [model, bank 0, free index]. The list is released at the end of
  // the test.
  Value l = liste_de({m, val_entier(0), kFreeValue});
  ASSERT_EQ(qel_cree_instance_longue(&l, &m), qel_res_ok);
  // libre is free, so the call answers with the bank's instance count instead of building a name.
  ASSERT_EQ(qel_enregistrement_par_cle(kCtxEngine, &m, &libre, &out, &b), qel_res_ok);
  EXPECT_EQ(forme(out), "1");
  Value recs = kFreeValue;
  ASSERT_EQ(qel_lit_enregistrement_banque(kCtxEngine, &m, &b, &recs), qel_res_ok);
  EXPECT_EQ(forme(recs), "[0]");
  release_value(&recs);
  release_value(&l);
  release_value(&p);
}

// Traced: writing records 0 to 2 and then 5 leaves cells 3 and 4 free, so the list becomes
// [10,11,12,_,_,15]. Erasing 1 frees that cell. Erasing 8 grows the list to nine cells, with 6 to
// 8 free.
TEST_F(MembresTest, ContainersGrowWithFreeRecords) {
  Value c = nouvel_atome("mq_conteneur");
  ASSERT_EQ(qel_banque_cree(kCtxEngine, &c), qel_res_ok);
  // Wraps a write of integer value v at integer index n and returns the raw code, so the loop can
  // assert on it.
  auto ecrit = [&](i32 n, i32 v) {
    Value nv = val_entier(n), vv = val_entier(v);
    return qel_banque_ecrit(kCtxEngine, &c, &nv, &vv);
  };
  // Turns any code other than ok into "echec", so a free hole and an index past the end read
  // alike.
  auto lit = [&](i32 n) {
    Value nv = val_entier(n), out = kFreeValue;
    qel_res r = qel_banque_lit(kCtxEngine, &c, &nv, &out);
    return r == qel_res_ok ? forme(out) : "echec";
  };
  for (i32 i = 0; i < 3; ++i) ASSERT_EQ(ecrit(i, 10 + i), qel_res_ok);
  EXPECT_EQ(lit(5), "echec");
  ASSERT_EQ(ecrit(5, 15), qel_res_ok);
  Value* list = nullptr;
  // The record list lives in the container's slot named by the record-list object atom. The
  // pointer is read again after the erasures.
  ASSERT_EQ(qel_get_slot(kCtxEngine, &c, obj_atom(kObjListeEnregistrements), &list), qel_res_ok);
  EXPECT_EQ(forme(*list), "[10,11,12,_,_,15]");
  EXPECT_EQ(lit(4), "echec");
  EXPECT_EQ(lit(5), "15");
  Value libre = kFreeValue, out = kFreeValue;
  ASSERT_EQ(qel_banque_lit(kCtxEngine, &c, &libre, &out), qel_res_ok);
  EXPECT_EQ(forme(out), "10") << "a free number is record 0";
  EXPECT_EQ(forme(libre), "0") << "and is bound to 0";
  Value n1 = val_entier(1), n8 = val_entier(8);
  ASSERT_EQ(qel_banque_efface(kCtxEngine, &c, &n1), qel_res_ok);
  ASSERT_EQ(qel_banque_efface(kCtxEngine, &c, &n8), qel_res_ok);
  EXPECT_EQ(forme(*list), "[10,_,12,_,_,15,_,_,_]");
  // An integer where a container atom is expected gives the bad-type code both when creating and
  // when reading.
  Value pas_atome = val_entier(3);
  EXPECT_EQ(qel_banque_cree(kCtxEngine, &pas_atome), qel_res_mauvais_type);
  EXPECT_EQ(qel_banque_lit(kCtxEngine, &pas_atome, &n1, &out), qel_res_mauvais_type);
}

// The three instances get prices 3, 1, 2. With everything free, the members come in creation
// order. The criteria [prix] sort them by ascending price: objs[1] (1), objs[2] (2), objs[0] (3).
// An integer as criteria is a bad type.
TEST_F(MembresTest, MembersSelectedAndSortedByCriteria) {
  Value m = modele("mq_m");
  Value prix = nouvel_atome("mq_prix");
  std::vector<Value> objs;
  for (i32 p : {3, 1, 2}) {
    objs.push_back(instance(m));
    Value v = val_entier(p);
    ASSERT_EQ(qel_ecrit_slot_simple(&objs.back(), &prix, &v), qel_res_ok);
  }
  // The bank, order, comparison and criteria are all free: no selection and no sorting.
  Value b = kFreeValue, order = kFreeValue, cmp = kFreeValue, crit = kFreeValue, out = kFreeValue;
  ASSERT_EQ(qel_instances_modele(kCtxEngine, &m, &b, &order, &cmp, &crit, &out), qel_res_ok);
  EXPECT_EQ(forme(out), forme(liste_de({objs[0], objs[1], objs[2]})));
  release_value(&out);
  Value criteres = liste_de({prix});
  ASSERT_EQ(qel_instances_modele(kCtxEngine, &m, &b, &order, &cmp, &criteres, &out), qel_res_ok);
  EXPECT_EQ(forme(out), forme(liste_de({objs[1], objs[2], objs[0]})));
  release_value(&out);
  Value mauvais = val_entier(4);
  EXPECT_EQ(qel_instances_modele(kCtxEngine, &m, &b, &order, &cmp, &mauvais, &out),
            qel_res_mauvais_type);
  release_value(&criteres);
}

// A list comparison selects the members by groups of [slot, operator, value]
// conditions, in the mode the order atom names (free: some group wholly
// true), before the criteria sort them. Expected members worked out by hand
// from the prices 3, 1, 2.
TEST_F(MembresTest, ListComparisonSelectsMembersByConditionGroups) {
  // Names only the operator, mode and order cells that are still free, each with a distinct atom
  // built from its index; cells already named keep their atoms.
  for (u32 k : {kPredefOptEgal, kPredefOptDifferent, kPredefOptPlusGrand, kPredefOptPlusPetit,
                kPredefOptPlusGrandEgal, kPredefOptPlusPetitEgal, kPredefModeUnGroupe,
                kPredefModeChaqueGroupe, kPredefOrdreInverse})
    if (est_libre(*predef(k))) fixe_predefini(k, ("mq_predefini_" + std::to_string(k)).c_str());
  Value m = modele("mq_m");
  Value prix = nouvel_atome("mq_prix");
  // Conditions read the slot by message: it holds stored values.
  Value valeurs = cellule(kObjImplValeurs), sans = kFreeValue;
  ASSERT_EQ(qel_attache_methode(kCtxEngine, &m, &prix, &valeurs, &sans), qel_res_ok);
  std::vector<Value> o;
  for (i32 p : {3, 1, 2}) {
    o.push_back(instance(m));
    Value v = val_entier(p);
    ASSERT_EQ(qel_ecrit_slot_simple(&o.back(), &prix, &v), qel_res_ok);
  }
  // cond builds one condition [prix, operator atom, integer].
  auto cond = [&](u32 op, i32 v) { return liste_de({prix, *predef(op), val_entier(v)}); };
  const Value libre = kFreeValue, un = *predef(kPredefModeUnGroupe);
  const Value chaque = *predef(kPredefModeChaqueGroupe), inverse = *predef(kPredefOrdreInverse);
  const Value par_prix = liste_de({prix});
  // One row: the order atom, the comparison as a list of condition groups, the criteria, the
  // expected code and the expected members in order.
  struct Cas {
    const char* what;
    Value order, comparison, criteria;
    qel_res want;
    std::vector<Value> members;
  };
  // Prices o[0]=3, o[1]=1, o[2]=2. Above 1 keeps o[0] and o[2]; sorted by price that is o[2],
  // o[0]. In every-group mode, group one (=1 or =3) holds for o[0] and o[1], and group two (>=3)
  // only for o[0]. Different from 2 and at most 1 both hold only for o[1].
  const std::vector<Cas> cas = {
      {"one condition",
       libre,
       liste_de({liste_de({cond(kPredefOptPlusGrand, 1)})}),
       libre,
       qel_res_ok,
       {o[0], o[2]}},
      {"then sorted by the criteria",
       libre,
       liste_de({liste_de({cond(kPredefOptPlusGrand, 1)})}),
       par_prix,
       qel_res_ok,
       {o[2], o[0]}},
      {"free order: either group",
       libre,
       liste_de({liste_de({cond(kPredefOptEgal, 1)}), liste_de({cond(kPredefOptEgal, 3)})}),
       libre,
       qel_res_ok,
       {o[0], o[1]}},
      {"every group has a true condition",
       chaque,
       liste_de({liste_de({cond(kPredefOptEgal, 1), cond(kPredefOptEgal, 3)}),
                 liste_de({cond(kPredefOptPlusGrandEgal, 3)})}),
       libre,
       qel_res_ok,
       {o[0]}},
      {"a group wholly true",
       un,
       liste_de({liste_de({cond(kPredefOptDifferent, 2), cond(kPredefOptPlusPetitEgal, 1)})}),
       libre,
       qel_res_ok,
       {o[1]}},
      {"no group in every-group mode", chaque, liste_de({}), libre, qel_res_ok, {o[0], o[1], o[2]}},
      {"nothing selected",
       libre,
       liste_de({liste_de({cond(kPredefOptPlusGrand, 5)})}),
       par_prix,
       qel_res_ok,
       {}},
      {"an order atom that is no mode",
       inverse,
       liste_de({liste_de({cond(kPredefOptPlusGrand, 1)})}),
       libre,
       qel_res_mauvais_type,
       {}},
  };
  // b stays free for every row. Each row is copied because the call takes non-const pointers.
  Value b = kFreeValue;
  for (const Cas& c : cas) {
    Value order = c.order, cmp = c.comparison, crit = c.criteria, out = kFreeValue;
    EXPECT_EQ(qel_instances_modele(kCtxEngine, &m, &b, &order, &cmp, &crit, &out), c.want)
        << c.what;
    // The expected printout is built from the members, but it is compared only when ok is
    // expected. out is released in both cases.
    std::string attendu = "[";
    for (size_t i = 0; i < c.members.size(); ++i) attendu += (i ? "," : "") + forme(c.members[i]);
    if (c.want == qel_res_ok) {
      EXPECT_EQ(forme(out), attendu + "]") << c.what;
    }
    release_value(&out);
  }
  // The condition filter is swapped for the default hook, and the first row is run again. Then the
  // saved filter is put back, so later tests use it again.
  KbaseHooks* k = qel_crochets_kbase();
  const auto filtre = k->filtre_conditions;
  k->filtre_conditions = qel_crochets_kbase_defaut().filtre_conditions;
  Value order = libre, cmp = cas[0].comparison, crit = libre, out = kFreeValue;
  EXPECT_EQ(qel_instances_modele(kCtxEngine, &m, &b, &order, &cmp, &crit, &out),
            qel_res_non_disponible)
      << "without a filter the selection is not made";
  k->filtre_conditions = filtre;
}

// Traced: the stored-values slot lands in description list 0 and the link slot in list 2, while
// lists 1, 3 and 4 stay empty. A new model has the root as parent, the model kind and no
// sub-models.
TEST_F(MembresTest, DescribingModels) {
  Value m = modele("mq_m");
  Value s_val = nouvel_atome("mq_val"), s_lien = nouvel_atome("mq_lien");
  Value autre = modele("mq_autre"), s2 = nouvel_atome("mq_inv");
  Value libre = kFreeValue, impl_v = cellule(kObjImplValeurs), impl_l = cellule(kObjImplLiens);
  ASSERT_EQ(qel_attache_methode(kCtxEngine, &m, &s_val, &impl_v, &libre), qel_res_ok);
  Value def = liste_de({autre, s2});
  ASSERT_EQ(qel_attache_methode(kCtxEngine, &m, &s_lien, &impl_l, &def), qel_res_ok);
  release_value(&def);
  Value parent = kFreeValue, sub = kFreeValue, kind = kFreeValue;
  // The five slot lists, in the order the description call fills them.
  Value l[5] = {kFreeValue, kFreeValue, kFreeValue, kFreeValue, kFreeValue};
  ASSERT_EQ(
      qel_decrit_modele(kCtxEngine, &m, &parent, &sub, &kind, &l[0], &l[1], &l[2], &l[3], &l[4]),
      qel_res_ok);
  EXPECT_EQ(parent.data, obj_atom(kObjModeleRacine)->data);
  EXPECT_EQ(kind.data, predef(kPredefSorteModele)->data);
  EXPECT_EQ(forme(sub), "[]");
  EXPECT_EQ(forme(l[0]), forme(liste_de({s_val})));
  EXPECT_EQ(forme(l[2]), forme(liste_de({s_lien})));
  EXPECT_EQ(forme(l[1]) + forme(l[3]) + forme(l[4]), "[][][]");
  // The parent output is already bound to the model itself instead of its parent, so the short
  // description fails.
  Value mauvais_parent = m, la = kFreeValue, lb = kFreeValue;
  // The outputs are reset to free so that the next call can bind them.
  sub = kind = kFreeValue;
  EXPECT_EQ(qel_decrit_modele_court(kCtxEngine, &m, &mauvais_parent, &sub, &kind, &la, &lb),
            qel_res_echec);
  Value racine = cellule(kObjModeleRacine);
  sub = kind = kFreeValue;
  ASSERT_EQ(qel_decrit_modele_court(kCtxEngine, &racine, &libre, &sub, &kind, &la, &lb),
            qel_res_ok);
  EXPECT_GT(longueur(sub), 0u) << "the root model lists its sub-models";
  EXPECT_EQ(forme(la) + forme(lb), "[][]") << "with sub-models the slot lists stay empty";
}

}  // namespace
