// Link traversal and key trees: objects collected along links under their
// conditions, equivalent definitions, key paths, key walks with the native
// actions, and the comparator of lists.
#include "reasoning/links.h"

#include "reasoning/tests/reasoning_support.h"

namespace {

class LinksTest : public ReasoningTest {
 protected:
  // Every object in these tests is an instance of the "piece" model defined here.
  void SetUp() override {
    ReasoningTest::SetUp();
    Value m = atome("piece"), racine = atome("objet"), option = atome("modele_simple");
    ASSERT_EQ(appel("definit_modele", {&m, &racine, &option}), qel_res_ok);
  }
  void objet(const std::string& nom) {
    Value o = atome(nom), m = atome("piece");
    ASSERT_EQ(appel("cree_instance", {&o, &m}), qel_res_ok);
  }
  void ecrit(const std::string& objet, const std::string& slot, const Value& v) {
    Value o = atome(objet), s = atome(slot), copie = v;
    // The slot is written raw through the built-in, from a copy of the given value.
    ASSERT_EQ(appel("ecrit_slot_brut", {&o, &s, &copie}), qel_res_ok);
  }
  Value* atomes(std::initializer_list<const char*> noms) {
    Value* l = liste({});
    for (const char* n : noms) {
      const Value a = atome(n);
      EXPECT_EQ(qel_ajoute_en_fin(l, &a), qel_res_ok);
    }
    return l;
  }
  // Built-in 417 from the object; the collected list printed or the code.
  std::string collecte(const std::string& depart, Value* acceptes, Value* collectes, Value* exclus,
                       Value* arrets) {
    Value o = atome(depart);
    // collectes is both input and output: names already in it are not collected again, and new
    // ones are appended.
    const qel_res r = collecte_liens(kCtxEngine, &o, acceptes, collectes, exclus, arrets);
    return r == qel_res_ok ? forme(collectes) : "code " + std::to_string(r);
  }
};

// a -> b -> c -> a: each object once; the stop object d is collected
// without following its links; e's empty product keeps it out.
TEST_F(LinksTest, CollectsAlongLinksOnce) {
  for (const char* n : {"a", "b", "c", "d", "e", "f"}) objet(n);
  ecrit("a", "liens_objet", *atomes({"b", "d"}));
  ecrit("b", "liens_objet", *atomes({"c", "e"}));
  ecrit("c", "liens_objet", *atomes({"a"}));
  ecrit("d", "liens_objet", *atomes({"f"}));
  ecrit("e", "condition_objet", *liste({*liste({})}));
  // a collects b, then c, whose link back to a is not followed again. e is left out by its empty
  // product, and the stop object d is collected while its link to f is not followed.
  EXPECT_EQ(collecte("a", atomes({}), atomes({}), atomes({}), atomes({"d"})), "[a,b,c,d]");
  // With c excluded, neither c nor its link back to a is taken. e comes in once it is accepted,
  // and since d is no longer a stop, f is reached through it.
  EXPECT_EQ(collecte("a", atomes({"e"}), atomes({}), atomes({"c"}), atomes({})), "[a,b,e,d,f]");
  // A start already in the collected list adds nothing, and its links are not followed.
  EXPECT_EQ(collecte("a", atomes({}), atomes({"a"}), atomes({}), atomes({})), "[a]");
  EXPECT_EQ(collecte("a", atomes({}), atomes({}), atomes({"a"}), atomes({})), "[]");
}

// A condition holds when every product has an accepted atom.
TEST_F(LinksTest, ConditionNeedsAnAcceptedAtomInEveryProduct) {
  objet("g");
  ecrit("g", "condition_objet", *liste({*atomes({"p", "q"}), *atomes({"r"})}));
  // With only q accepted, the product [r] has no accepted atom, so g is left out. With q and r it
  // is collected.
  EXPECT_EQ(collecte("g", atomes({"q"}), atomes({}), atomes({}), atomes({})), "[]");
  EXPECT_EQ(collecte("g", atomes({"q", "r"}), atomes({}), atomes({}), atomes({})), "[g]");
  ecrit("g", "condition_objet", *liste({*liste({val_entier(1)})}));
  // An integer in a product answers code 10, the type error.
  EXPECT_EQ(collecte("g", atomes({"q"}), atomes({}), atomes({}), atomes({})), "code 10");
}

TEST_F(LinksTest, EquivalentDefinitionByCondition) {
  for (const char* n : {"o", "k1", "k2", "d1", "d2"}) objet(n);
  ecrit("o", "condition_objet", *liste({*atomes({"x", "y"}), *atomes({"z"})}));
  ecrit("k1", "definitions_objet", *atomes({"d1"}));
  ecrit("d1", "condition_objet", *liste({*atomes({"x"}), *atomes({"z"})}));
  ecrit("k2", "definitions_objet", *atomes({"d2"}));
  ecrit("d2", "condition_objet", *liste({*atomes({"z"}), *atomes({"y", "x"})}));
  Value o = atome("o");
  Value* trouve = libre();
  // d1's products [[x],[z]] differ from o's, but d2 holds the same products as o in another order
  // and with atoms swapped, so k2 is found.
  EXPECT_EQ(appel("cherche_definition_equivalente", {&o, atomes({"k1", "k2"}), trouve}),
            qel_res_ok);
  EXPECT_EQ(forme(trouve), "k2");
  Value* rien = libre();
  EXPECT_EQ(appel("cherche_definition_equivalente", {&o, atomes({"k1"}), rien}), qel_res_ok);
  // When no key matches, the answer is still ok and the result stays free.
  EXPECT_EQ(forme(rien), "_");
  objet("k3");
  // k3 has no definitions slot, so the search fails.
  EXPECT_EQ(appel("cherche_definition_equivalente", {&o, atomes({"k3"}), libre()}), qel_res_echec);
}

class KeyTreeTest : public ReasoningTest {
 protected:
  // [[marker, v], [key, subtree]...], kept until the test ends.
  Value noeud(const Value& valeur, std::initializer_list<std::pair<const char*, Value>> enfants) {
    // The first element pairs the marker atom with the node's value, and each child follows as a
    // [key, subtree] pair.
    Value* n = liste({*liste({atome("predefini_152"), valeur})});
    for (const auto& [cle, sous] : enfants) {
      const Value e = *liste({atome(cle), sous});
      EXPECT_EQ(qel_ajoute_en_fin(n, &e), qel_res_ok);
    }
    return *n;
  }
  // A reading: a small tree whose key debit holds the number.
  Value mesure(i32 n) { return noeud(kFreeValue, {{"debit", noeud(val_entier(n), {})}}); }
  // top(1) -> a(2) -> b(3) -> c(4); top -> c(5); the numbers themselves, or
  // readings of them.
  Value arbre(bool mesures = false) {
    auto v = [&](i32 n) { return mesures ? mesure(n) : val_entier(n); };
    return noeud(v(1), {{"a", noeud(v(2), {{"b", noeud(v(3), {{"c", noeud(v(4), {})}})}})},
                        {"c", noeud(v(5), {})}});
  }
  Value* cles(std::initializer_list<const char*> noms) {
    Value* l = liste({});
    for (const char* n : noms) {
      const Value a = atome(n);
      EXPECT_EQ(qel_ajoute_en_fin(l, &a), qel_res_ok);
    }
    return l;
  }
};

TEST_F(KeyTreeTest, PathFindsTheValueOfTheNodeReached) {
  Value arbre_ = arbre();
  Value* t = &arbre_;
  struct Cas {
    std::initializer_list<const char*> chemin;
    qel_res code;
    const char* valeur;
  };
  // The empty path gives the top's own value. [c] finds the c directly under the top. [b] fails
  // because b is not a child of the top, and [a, c] fails because a's only child is b; on failure
  // the result stays free.
  const Cas cas[] = {{{}, qel_res_ok, "1"},
                     {{"a", "b"}, qel_res_ok, "3"},
                     {{"c"}, qel_res_ok, "5"},
                     {{"b"}, qel_res_echec, "_"},
                     {{"a", "c"}, qel_res_echec, "_"}};
  for (const Cas& c : cas) {
    Value* d = libre();
    EXPECT_EQ(appel("cherche_chemin_arbre", {t, cles(c.chemin), d, libre()}), c.code);
    EXPECT_EQ(forme(d), c.valeur);
  }
}

// Keys [a, c]: the top, a and the c under the top are visited; b is not
// among the keys left after a, so the c under b is not visited.
TEST_F(KeyTreeTest, WalkSumsTheReadingsOfTheVisitedNodes) {
  Value arbre_ = arbre(true);
  Value* action = libre();
  ASSERT_EQ(appel("donne_cumul_chemin", {action}), qel_res_ok);
  // The accumulator is [key path, running total], here [[debit], 0].
  Value* somme = liste({*cles({"debit"}), val_entier(0)});
  // Visited readings are top 1, a 2 and the c under the top 5, so 1 + 2 + 5 = 8.
  EXPECT_EQ(parcours_arbre_cles(kCtxEngine, &arbre_, cles({"a", "c"}), somme, action), qel_res_ok);
  EXPECT_EQ(forme(somme), "[[debit],8]");
  Value* seul = liste({*cles({"debit"}), val_entier(0)});
  // With no keys, only the top is visited, which gives 1.
  EXPECT_EQ(parcours_arbre_cles(kCtxEngine, &arbre_, cles({}), seul, action), qel_res_ok);
  EXPECT_EQ(forme(seul), "[[debit],1]");
  Value* nombre = liste({*cles({"debit"}), val_entier(0)});
  // Plain numbers in place of readings give the type error.
  Value simple = arbre();
  EXPECT_EQ(parcours_arbre_cles(kCtxEngine, &simple, cles({}), nombre, action),
            qel_res_mauvais_type);
}

// A total leaving 16 bits answers 7 and keeps the old total.
TEST_F(KeyTreeTest, TotalOutside16BitsKeepsTheOldOne) {
  Value feuille = noeud(mesure(30000), {});
  Value* action = libre();
  ASSERT_EQ(appel("donne_cumul_chemin", {action}), qel_res_ok);
  Value* somme = liste({*cles({"debit"}), val_entier(10000)});
  // 10000 + 30000 = 40000 is above 32767, so the total is out of range and 10000 is kept.
  EXPECT_EQ(parcours_arbre_cles(kCtxEngine, &feuille, cles({}), somme, action),
            qel_res_hors_limite);
  EXPECT_EQ(forme(somme), "[[debit],10000]");
}

TEST_F(KeyTreeTest, KeysCollectedWithoutRepeats) {
  // The whole tree is the value of a childless node. The keys are still found inside it, and c,
  // which appears twice, is listed once.
  Value dessus = noeud(arbre(), {});
  Value* action = libre();
  ASSERT_EQ(appel("donne_collecte_cles", {action}), qel_res_ok);
  Value* acc = libre();
  EXPECT_EQ(parcours_arbre_cles(kCtxEngine, &dessus, cles({}), acc, action), qel_res_ok);
  EXPECT_EQ(forme(acc), "[a,b,c]");
}

TEST_F(KeyTreeTest, RoutinesAreUnifiedNotWritten) {
  Value* pris = garde(val_entier(3));
  // A value that is already bound does not unify with the routine, so each call fails and 3 is
  // left as it was.
  EXPECT_EQ(donne_comparateur_listes(kCtxEngine, pris), qel_res_echec);
  EXPECT_EQ(donne_cumul_chemin(kCtxEngine, pris), qel_res_echec);
  EXPECT_EQ(donne_collecte_cles(kCtxEngine, pris), qel_res_echec);
  EXPECT_EQ(forme(pris), "3");
  Value* r = libre();
  EXPECT_EQ(donne_cumul_chemin(kCtxEngine, r), qel_res_ok);
  // The second call on r, now bound, also answers ok, since r unifies with the same routine.
  EXPECT_EQ(donne_cumul_chemin(kCtxEngine, r), qel_res_ok);
}

TEST_F(KeyTreeTest, ComparatorOrdersByThirdDescendingThenAscending) {
  Value* cmp = libre();
  ASSERT_EQ(appel("donne_comparateur_listes", {cmp}), qel_res_ok);
  Value* l = liste({*liste({atome("x"), atome("y"), val_entier(3), val_entier(0), val_entier(0)}),
                    *liste({atome("x"), atome("y"), val_entier(5), val_entier(1), val_entier(2)}),
                    *liste({atome("x"), atome("y"), val_entier(5), val_entier(1), val_entier(1)})});
  Value* trie = libre();
  ASSERT_EQ(appel("trie_liste_criteres", {l, trie, cmp}), qel_res_ok);
  // The entries with third element 5 come before the one with 3. Between the two 5s, whose fourth
  // elements are equal, the fifth element orders them upward: 1 before 2.
  EXPECT_EQ(forme(trie), "[[x,y,5,1,1],[x,y,5,1,2],[x,y,3,0,0]]");
}

}  // namespace
