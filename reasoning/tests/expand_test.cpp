// Expansion into minimal sums of products: folding, normalisation, limits,
// absorption, product order, and the interrupt at every poll point.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "reasoning/poly_products.h"
#include "reasoning/tests/poly_support.h"

namespace {

class Expand : public PolyTest {
 protected:
  // Expands the text under the limit argument; gives the result code, the
  // status and the text of the polynomial.
  struct Issue {
    qel_res r;
    std::string statut;
    std::string poly;
  };
  Issue developpe(const std::string& texte, Value limite = kFreeValue, Value table = kFreeValue) {
    Value h = construit(texte);
    Value status = kFreeValue;
    Issue i{polynome_developpe_limite(&h, &table, &limite, &status), nom_statut(status),
            texte_h(h)};
    polynome_detruit(&h);
    return i;
  }
  static std::string texte_h(Value h) { return texte(h); }

  // Top-level terms of a text.
  static size_t nombre_termes(const std::string& t) {
    if (t == "[]") return 0;
    size_t n = 1;
    int profondeur = 0;
    for (char c : t) {
      profondeur += c == '[' ? 1 : c == ']' ? -1 : 0;
      if (c == ',' && profondeur == 1) ++n;
    }
    return n;
  }
};

struct Cas {
  const char* entree;
  const char* sortie;
  const char* statut;
};

// Cases whose product order is fixed by the reordering and by the product
// list handing out its newest product first.
TEST_F(Expand, MinimalSumsInTheirOrder) {
  const Cas cas[] = {
      {"[a,[a,b]]", "[a]", "1601"},
      {"[[a,b],a]", "[a]", "1601"},
      {"[[a,[b,c]]]", "[[a,c],[a,b]]", "1601"},
      {"[a,[b,[a,c]]]", "[a,[b,c]]", "1601"},
      {"[[a,b],[b,a]]", "[[a,b]]", "1601"},
      {"[x,[x,[y,z]]]", "[x]", "1601"},
      // A later factor standing alone in the sum absorbs its product.
      {"[x,[[y,z],x]]", "[x]", "1601"},
      {"[c,a,c,b]", "[a,b,c]", "1601"},
      {"[]", "[]", "1601"},
      // Constants fold without an alias table too.
      {"[a,ET]", "[]", "741"},
      {"[OU,OU]", "[]", "742"},
      {"[b,[a,OU]]", "[b]", "1601"},
      {"[b,[a,ET]]", "[b,[a]]", "1601"},
      // Brackets emptied by the normalisation inside them go as well.
      {"[x,[[]]]", "[x]", "1601"},
      {"[x,[]]", "[x]", "1601"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.entree);
    const Issue i = developpe(c.entree);
    EXPECT_EQ(i.r, qel_res_ok);
    EXPECT_EQ(i.statut, c.statut);
    EXPECT_EQ(i.poly, c.sortie);
  }
}

// Absorption is set inclusion both ways; an atom is its one-element set.
TEST_F(Expand, AtomsAndOneFactorProductsAbsorbAlike) {
  using E = std::set<std::set<std::string>>;
  const std::pair<const char*, E> cas[] = {
      {"[[a,x],[[a,c],[a,[c,e]]]]", E{{"a"}, {"c", "e"}}},
      {"[[a],[[a,c]]]", E{{"a"}, {"c"}}},
      {"[[a,b],[[a,b]],a]", E{{"a"}, {"b"}}},
      {"[[a,b,c],[a],[b]]", E{{"a"}, {"b"}}},
  };
  for (const auto& [entree, attendu] : cas) {
    SCOPED_TRACE(entree);
    const Issue i = developpe(entree);
    EXPECT_EQ(i.r, qel_res_ok);
    EXPECT_EQ(ensembles(i.poly), attendu) << i.poly;
    EXPECT_EQ(nombre_termes(i.poly), attendu.size()) << i.poly;
  }
}

TEST_F(Expand, LimitCountsFactorsOutsideTheExcludedAtoms) {
  EXPECT_EQ(developpe("[a,[b,c],[d]]", val_entier(0)).poly, "[a,[d]]");
  EXPECT_EQ(developpe("[[a,b,[c,d]]]", val_entier(2)).poly, "[]");
  EXPECT_EQ(developpe("[[a,b,[c,d]]]", val_entier(3)).poly, "[[a,b,d],[a,b,c]]");
  Value limite = kFreeValue;
  Value x = atome("x");
  Value exclus = kFreeValue;
  ASSERT_EQ(qel_liste_1(kCtxEngine, &exclus, &x), qel_res_ok);
  Value deux = val_entier(2);
  ASSERT_EQ(qel_liste_2(kCtxEngine, &limite, &deux, &exclus), qel_res_ok);
  EXPECT_EQ(developpe("[[a,b,x],[a,b,c]]", limite).poly, "[[a,b,x]]");
  release_value(&limite);
  release_value(&exclus);
  EXPECT_EQ(developpe("[a]", val_entier(-2)).r, qel_res_mauvais_type);
  EXPECT_EQ(developpe("[a]", atome("a")).r, qel_res_mauvais_type);
  EXPECT_EQ(developpe("[a]", val_entier(-1)).poly, "[a]");
}

// The interrupt stops the expansion at any poll point: 8, the status left
// unbound, the polynomial still valid and destroyable, nothing left behind.
TEST_F(Expand, InterruptAtEveryPollPoint) {
  static int appels = 0;
  static int cible = 0;
  polynome_installe_poll(
      [](i32) -> qel_res { return ++appels == cible ? qel_res_interruption : qel_res_ok; });
  const char* texte = "[a,[b,[c,d],[e,[f,g]]],[[a,h],[c,[d,e]],[f,g]],[x,[y,z,[a,b]]]]";
  appels = 0;
  cible = -1;
  Value h = construit(texte);
  Value status = kFreeValue, libre = kFreeValue, limite = kFreeValue;
  ASSERT_EQ(polynome_developpe_limite(&h, &libre, &limite, &status), qel_res_ok);
  const int points = appels;
  const std::string attendu = texte_h(h);
  polynome_detruit(&h);
  ASSERT_GT(points, 5);
  for (cible = 1; cible <= points; ++cible) {
    SCOPED_TRACE(cible);
    appels = 0;
    Value p = construit(texte);
    Value st = kFreeValue;
    EXPECT_EQ(polynome_developpe_limite(&p, &libre, &limite, &st), qel_res_interruption);
    EXPECT_TRUE(est_libre(st));
    texte_h(p);
    Value a = atome("a");
    EXPECT_EQ(polynome_ajoute_atome(&p, &a), qel_res_ok);
    EXPECT_EQ(polynome_detruit(&p), qel_res_ok);
  }
  polynome_installe_poll(nullptr);
  EXPECT_EQ(polynome_nombre_vivants(), 0u);
  EXPECT_FALSE(attendu.empty());
}

TEST_F(Expand, ExpandedPolynomialCanBeBuiltOn) {
  Value h = construit("[a,[a,b]]");
  Value status = kFreeValue, libre = kFreeValue, limite = kFreeValue;
  ASSERT_EQ(polynome_developpe_limite(&h, &libre, &limite, &status), qel_res_ok);
  ajoute(h, "[[c,d]]");
  EXPECT_EQ(texte(h), "[a,[c,d]]");
  polynome_detruit(&h);
}

}  // namespace
