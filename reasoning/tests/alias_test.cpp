// Alias tables: naming, counting, folding, substitution, reuse under a
// limit, cycles, consumed and destroyed aliases, the dump.
#include <set>
#include <string>

#include "base/channels.h"
#include "reasoning/tests/poly_support.h"

namespace {

class Alias : public PolyTest {
 protected:
  void SetUp() override {
    PolyTest::SetUp();
    ASSERT_EQ(polynome_cree_table_alias(&table_), qel_res_ok);
  }
  void TearDown() override { polynome_detruit_table_alias(&table_); }

  // Appends a reference to the alias to the builder's current polynomial;
  // gives the answer (a handle to fill, or the atom of an existing alias).
  Value reference(Value h, const char* nom) {
    Value a = atome(nom);
    Value answer = kFreeValue;
    EXPECT_EQ(polynome_alias(&h, &table_, &a, &answer), qel_res_ok);
    return answer;
  }
  // Names the alias and fills it from a bracket text (its product).
  void definit(Value h, const char* nom, const std::string& produit) {
    Value answer = reference(h, nom);
    ASSERT_EQ(answer.tag, qel_tag_long);
    ajoute(answer, produit);
  }
  qel_res developpe(Value h, Value limite, Value* status) {
    return polynome_developpe_limite(&h, &table_, &limite, status);
  }
  AliasTable* table() {
    AliasTable* t = nullptr;
    EXPECT_EQ(alias_de_handle(&table_, &t), qel_res_ok);
    return t;
  }

  Value table_ = kFreeValue;
};

TEST_F(Alias, NamingTwiceAnswersTheExistingAtomAndCountsIt) {
  Value h = construit("[]");
  ASSERT_EQ(polynome_ouvre_crochet(&h), qel_res_ok);
  Value premier = reference(h, "e");
  EXPECT_EQ(premier.tag, qel_tag_long);
  Value second = reference(h, "e");
  EXPECT_EQ(second.data, polynome_atome(kPolyAliasExistant).data);
  reference(h, "f");
  EXPECT_EQ(texte(h), "[[@0,@0,@1]]");
  ASSERT_EQ(table()->entries.size(), 2u);
  EXPECT_EQ(table()->entries[0].occurrences, 2);
  EXPECT_EQ(table()->entries[1].occurrences, 1);
  polynome_detruit(&h);
}

struct CasAlias {
  const char* principal;  // main polynomial, with @e and @f standing for references
  const char* e;          // product of e
  const char* f;          // product of f
  const char* attendu;
  const char* statut;
};

TEST_F(Alias, SubstitutionFoldingAndReferencesInSums) {
  const CasAlias cas[] = {
      {"[[a,@e]]", "[b,c]", "", "[[a,b,c]]", "1601"},
      // An empty alias is the constant true.
      {"[[a,@e]]", "[]", "", "[[a]]", "1601"},
      {"[x,[@e]]", "[]", "", "[]", "741"},
      // A reference standing in a sum is a one-factor product.
      {"[@e]", "[a,b]", "", "[[a,b]]", "1601"},
      {"[x,@e]", "[b,[c,d]]", "", "[x,[b,d],[b,c]]", "1601"},
      // An alias whose product holds false makes its references false.
      {"[b,[a,@e]]", "[c,OU]", "", "[b]", "1601"},
      {"[[a,@e],[b,@e]]", "[c,[d,g]]", "", "", "1601"},
      {"[[a,@e]]", "[@f,c]", "[d]", "[[a,c,d]]", "1601"},
  };
  for (const CasAlias& c : cas) {
    SCOPED_TRACE(c.principal);
    AliasTable* t = table();
    ASSERT_NE(t, nullptr);
    polynome_detruit_table_alias(&table_);
    table_ = kFreeValue;
    ASSERT_EQ(polynome_cree_table_alias(&table_), qel_res_ok);
    Value h = construit("[]");
    std::function<void(Value, const std::string&)> ref = [&](Value b, const std::string& nom) {
      Value answer = reference(b, nom.c_str());
      if (answer.tag == qel_tag_long) ajoute(answer, nom == "e" ? c.e : c.f, ref);
    };
    ajoute(h, c.principal, ref);
    Value status = kFreeValue;
    EXPECT_EQ(developpe(h, kFreeValue, &status), qel_res_ok);
    EXPECT_EQ(nom_statut(status), c.statut);
    if (std::string(c.attendu).size()) {
      EXPECT_EQ(texte(h), c.attendu);
    }
    polynome_detruit(&h);
  }
}

TEST_F(Alias, SharedAliasIsExpandedOnceAndCopied) {
  Value h = construit("[]");
  ASSERT_EQ(polynome_ouvre_crochet(&h), qel_res_ok);
  ajoute(h, "[a]");
  definit(h, "e", "[[b,[c,d]],g]");
  ASSERT_EQ(polynome_ferme_crochet(&h), qel_res_ok);
  ASSERT_EQ(polynome_ouvre_crochet(&h), qel_res_ok);
  ajoute(h, "[x]");
  reference(h, "e");
  ASSERT_EQ(polynome_ferme_crochet(&h), qel_res_ok);
  Value status = kFreeValue;
  ASSERT_EQ(developpe(h, kFreeValue, &status), qel_res_ok);
  using E = std::set<std::set<std::string>>;
  EXPECT_EQ(ensembles(texte(h)),
            (E{{"a", "b", "g"}, {"a", "c", "d", "g"}, {"b", "g", "x"}, {"c", "d", "g", "x"}}));
  // The first reference expanded it in place, the last one consumed it.
  const AliasEntry& e = table()->entries[0];
  EXPECT_EQ(e.etat, kAliasDeveloppe);
  EXPECT_EQ(e.handle, 0u);
  polynome_detruit(&h);
}

// An alias kept across expansions (another alias refers to it) and expanded
// in place under one limit is expanded again under another.
TEST_F(Alias, ReuseOnlyUnderTheSameLimit) {
  Value h1 = construit("[]");
  ASSERT_EQ(polynome_ouvre_crochet(&h1), qel_res_ok);
  ajoute(h1, "[a]");
  definit(h1, "e", "[[[b,c,k],d]]");
  Value brouillon = construit("[]");
  Value f = reference(brouillon, "f");
  reference(f, "e");
  Value s1 = kFreeValue, s2 = kFreeValue;
  ASSERT_EQ(developpe(h1, val_entier(2), &s1), qel_res_ok);
  EXPECT_EQ(texte(h1), "[[a,d]]");
  Value h2 = construit("[]");
  ASSERT_EQ(polynome_ouvre_crochet(&h2), qel_res_ok);
  ajoute(h2, "[y]");
  reference(h2, "e");
  ASSERT_EQ(developpe(h2, kFreeValue, &s2), qel_res_ok);
  using E = std::set<std::set<std::string>>;
  EXPECT_EQ(ensembles(texte(h2)), (E{{"d", "y"}, {"b", "c", "k", "y"}}));
  polynome_detruit(&h1);
  polynome_detruit(&h2);
  polynome_detruit(&brouillon);
}

TEST_F(Alias, CyclesConsumedAndDestroyedAliasesAnswer11) {
  Value h = construit("[]");
  ASSERT_EQ(polynome_ouvre_crochet(&h), qel_res_ok);
  ajoute(h, "[a]");
  Value e = reference(h, "e");
  Value f = kFreeValue;
  Value nom_f = atome("f");
  ASSERT_EQ(polynome_alias(&e, &table_, &nom_f, &f), qel_res_ok);
  Value nom_e = atome("e");
  Value rien = kFreeValue;
  ASSERT_EQ(polynome_alias(&f, &table_, &nom_e, &rien), qel_res_ok);
  Value status = kFreeValue;
  EXPECT_EQ(developpe(h, kFreeValue, &status), qel_res_mauvaise_sorte);
  EXPECT_TRUE(est_libre(status));
  polynome_detruit(&h);

  Value g = construit("[]");
  ASSERT_EQ(polynome_ouvre_crochet(&g), qel_res_ok);
  ajoute(g, "[a]");
  Value alias_g = reference(g, "g");
  ajoute(alias_g, "[b]");
  ASSERT_EQ(polynome_detruit(&alias_g), qel_res_ok);
  EXPECT_EQ(developpe(g, kFreeValue, &status), qel_res_mauvaise_sorte);
  polynome_detruit(&g);
}

TEST_F(Alias, DumpTellsAConsumedAlias) {
  Value h = construit("[]");
  ASSERT_EQ(polynome_ouvre_crochet(&h), qel_res_ok);
  ajoute(h, "[a]");
  definit(h, "e", "[b]");
  ASSERT_EQ(polynome_ferme_crochet(&h), qel_res_ok);
  u32 canal = 0;
  out_canal_fenetre(&canal);
  out_capture_tampon().clear();
  ASSERT_EQ(polynome_debug_alias(&table_), qel_res_ok);
  const std::string avant = out_capture_tampon();
  Value status = kFreeValue;
  ASSERT_EQ(developpe(h, kFreeValue, &status), qel_res_ok);
  EXPECT_EQ(texte(h), "[[a,b]]");
  out_capture_tampon().clear();
  ASSERT_EQ(polynome_debug_alias(&table_), qel_res_ok);
  const std::string apres = out_capture_tampon();
  out_canal(canal);
  EXPECT_NE(avant.find("  Polynome: [b]"), std::string::npos) << avant;
  EXPECT_NE(apres.find("  Polynome: Polynome detruit"), std::string::npos) << apres;
  EXPECT_NE(apres.find("Nb occurence"), std::string::npos) << apres;
  polynome_detruit(&h);
}

}  // namespace
