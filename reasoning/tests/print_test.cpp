// Printing, list conversions, the atom list and substitution, and sorting.
#include "engine/text/print.h"

#include <string>
#include <vector>

#include "base/channels.h"
#include "engine/values/lists.h"
#include "reasoning/tests/poly_support.h"

namespace {

// Fixture over PolyTest whose helpers switch output to the window channel, clear the capture
// buffer, run one print routine and hand back only the text that call wrote, then restore the
// channel held in canal.
class Print : public PolyTest {
 protected:
  // What built-in 466 writes for the handle with the mode and label.
  std::string affiche(Value mode, Value h, qel_res* r = nullptr) {
    Value label = kFreeValue;
    // The label is the string "P", so every captured line begins "P: ", which is what the
    // expectations below compare against.
    EXPECT_EQ(qel_unifie_chaine(kCtxEngine, &label, "P"), qel_res_ok);
    u32 canal = 0;
    out_canal_fenetre(&canal);
    out_capture_tampon().clear();
    // The result is kept so that a caller passing r can check a refusal, as the unknown mode "z"
    // is checked below.
    const qel_res res = polynome_affiche(&mode, &label, &h);
    std::string s = out_capture_tampon();
    out_canal(canal);
    // Only the local label is released here; the handle h stays owned by the caller, who destroys
    // it.
    release_value(&label);
    if (r) *r = res;
    return s;
  }
  // The printed text of a Value.
  static std::string imprime(const Value& v) {
    u32 canal = 0;
    out_canal_fenetre(&canal);
    out_capture_tampon().clear();
    qel_affiche_valeur(&v, 0);
    std::string s = out_capture_tampon();
    out_canal(canal);
    return s;
  }
  // A list of lists of atoms from names, e.g. {{"a"}, {"a","b"}}.
  static Value liste(const std::vector<std::vector<std::string>>& elements) {
    Value l = kFreeValue;
    EXPECT_EQ(make_list(kCtxEngine, &l, static_cast<u32>(elements.size())), qel_res_ok);
    for (size_t i = 0; i < elements.size(); ++i) {
      // Each outer cell becomes an inner list in place before its cells are filled, so
      // {{"a"},{"a","b"}} prints as [[a],[a,b]].
      Value* e = cell(list_block(l)->cells[i]);
      EXPECT_EQ(make_list(kCtxEngine, e, static_cast<u32>(elements[i].size())), qel_res_ok);
      for (size_t j = 0; j < elements[i].size(); ++j)
        *cell(list_block(*e)->cells[j]) = atome(elements[i][j]);
    }
    return l;
  }
};

TEST_F(Print, ModesLabelsAndEmptyPolynomials) {
  Value h = construit("[3,[a,b],c]");
  // With a free mode only the first five characters are compared, so just the label and the
  // leading coefficient are checked.
  EXPECT_EQ(affiche(kFreeValue, h).substr(0, 5), "P: [3");
  const Value mode_atomes = polynome_atome(kPolyModeAtomes);
  EXPECT_EQ(affiche(mode_atomes, h), "P: [3,[a,b],c]\n\r");
  qel_res r = qel_res_ok;
  affiche(atome("z"), h, &r);
  EXPECT_EQ(r, qel_res_mauvais_type);
  Value vide = construit("[]");
  EXPECT_EQ(affiche(mode_atomes, vide), "P: []\n\r");
  // Terms added to an empty polynomial print as given, [ET,OU].
  ajoute(vide, "[ET,OU]");
  EXPECT_EQ(affiche(mode_atomes, vide), "P: [ET,OU]\n\r");
  polynome_detruit(&h);
  polynome_detruit(&vide);
}

TEST_F(Print, ListOfListsAndItsStatus) {
  Value h = construit("[a,[b,c],7]");
  Value l = kFreeValue, status = kFreeValue;
  ASSERT_EQ(polynome_vers_liste(&h, &l, &status), qel_res_ok);
  EXPECT_EQ(imprime(l), "[[a],[b,c],[7]]");
  EXPECT_EQ(nom_statut(status), "1601");
  release_value(&l);
  Value n = kFreeValue, s2 = kFreeValue, quatre = kFreeValue;
  ASSERT_EQ(polynome_vers_liste_nombres(&h, &n, &s2, &quatre), qel_res_ok);
  const Value a = atome("a");
  // Only the prefix "[[" plus the first digit of the atom's data, read as an i32, is compared.
  EXPECT_EQ(imprime(n).substr(0, 3), "[[" + std::to_string(static_cast<i32>(a.data)).substr(0, 1));
  release_value(&n);
  polynome_detruit(&h);

  Value grand = construit("[]");
  PolynomialRecord* p = nullptr;
  ASSERT_EQ(polynome_de_handle(&grand, &p), qel_res_ok);
  // The record is grown to kListeMax + 1 atom terms, so conversion must stop at kListeMax elements
  // and report the truncated-list status instead.
  ASSERT_EQ(polynome_agrandit(p, kListeMax + 1), qel_res_ok);
  for (i32 i = 0; i <= kListeMax; ++i) p->term(i) = PolynomialTerm{kTermeAtome, a.data};
  Value lg = kFreeValue, sg = kFreeValue;
  ASSERT_EQ(polynome_vers_liste(&grand, &lg, &sg), qel_res_ok);
  u32 count = 0;
  ASSERT_EQ(qel_nombre_elements(&lg, &count), qel_res_ok);
  EXPECT_EQ(count, static_cast<u32>(kListeMax));
  EXPECT_EQ(sg.data, polynome_atome(kPolyListeTronquee).data);
  release_value(&lg);
  polynome_detruit(&grand);
}

TEST_F(Print, ExpandingAListOfListsReadsItAsAProductOfSums) {
  Value in = liste({{"a"}, {"a", "b"}, {"b", "c"}});
  Value out = kFreeValue;
  // (a)(a+b)(b+c): a times (a+b) is absorbed to a, and a times (b+c) gives ab + ac, printed as
  // [[a,c],[a,b]].
  ASSERT_EQ(polynome_developpe_liste(&in, &out), qel_res_ok);
  EXPECT_EQ(imprime(out), "[[a,c],[a,b]]");
  release_value(&in);
  release_value(&out);
  Value mauvais = val_entier(3), rien = kFreeValue;
  // A plain integer is not a list and is refused; the following check shows no polynomial is left
  // alive after the calls.
  EXPECT_EQ(polynome_developpe_liste(&mauvais, &rien), qel_res_mauvais_type);
  EXPECT_EQ(polynome_nombre_vivants(), 0u);
}

TEST_F(Print, ListingSortingAndReplacingAtoms) {
  Value h = construit("[[a,b,c],d,[e,f]]");
  // Terms are ordered by size: d has 1 atom, [e,f] has 2 and [a,b,c] has 3.
  ASSERT_EQ(polynome_trie_taille(&h), qel_res_ok);
  EXPECT_EQ(texte(h), "[d,[e,f],[a,b,c]]");
  polynome_detruit(&h);

  Value g = construit("[a,[b,a],c]");
  Value atomes = kFreeValue;
  // Each atom is listed once in order of first appearance, so the a inside [b,a] adds nothing.
  ASSERT_EQ(polynome_liste_atomes(&g, &atomes), qel_res_ok);
  EXPECT_EQ(imprime(atomes), "[a,b,c]");

  Value cles = kFreeValue, valeurs = kFreeValue;
  Value a = atome("a"), b = atome("b"), c = atome("c"), x = atome("x");
  Value deux = val_entier(2), cinq = val_long(5);
  ASSERT_EQ(qel_liste_3(kCtxEngine, &cles, &a, &b, &c), qel_res_ok);
  ASSERT_EQ(qel_liste_3(kCtxEngine, &valeurs, &x, &deux, &cinq), qel_res_ok);
  // Keys and values pair by position: a to x, b to 2, c to the long 5, which prints as plain 5.
  ASSERT_EQ(polynome_substitue_atomes(&g, &cles, &valeurs), qel_res_ok);
  EXPECT_EQ(texte(g), "[x,[2,x],5]");
  release_value(&atomes);
  ASSERT_EQ(polynome_liste_atomes(&g, &atomes), qel_res_ok);
  EXPECT_EQ(imprime(atomes), "[x,2,5]");
  // Only atoms and integers can stand in an atom term.
  Value chaine = kFreeValue, mauvaises = kFreeValue, cles_x = kFreeValue;
  ASSERT_EQ(qel_unifie_chaine(kCtxEngine, &chaine, "s"), qel_res_ok);
  ASSERT_EQ(qel_liste_1(kCtxEngine, &cles_x, &x), qel_res_ok);
  ASSERT_EQ(qel_liste_1(kCtxEngine, &mauvaises, &chaine), qel_res_ok);
  EXPECT_EQ(polynome_substitue_atomes(&g, &cles_x, &mauvaises), qel_res_mauvais_type);
  // An atom absent from the keys fails.
  Value seul_b = kFreeValue;
  ASSERT_EQ(qel_liste_1(kCtxEngine, &seul_b, &b), qel_res_ok);
  // g now holds x, 2 and 5, and x is not among the keys [b].
  EXPECT_EQ(polynome_substitue_atomes(&g, &seul_b, &valeurs), qel_res_echec);
  for (Value* v : {&cles, &valeurs, &atomes, &chaine, &mauvaises, &cles_x, &seul_b})
    release_value(v);
  polynome_detruit(&g);
}

TEST_F(Print, ListsBeyond8000ElementsAreRefused) {
  Value l = kFreeValue;
  // kListeMax + 1 one-element lists, one more than the record accepts, so polynome_depuis_liste
  // answers qel_res_memoire.
  ASSERT_EQ(make_list(kCtxEngine, &l, static_cast<u32>(kListeMax + 1)), qel_res_ok);
  Value a = atome("a");
  for (u32 i = 0; i <= static_cast<u32>(kListeMax); ++i)
    ASSERT_EQ(qel_liste_1(kCtxEngine, cell(list_block(l)->cells[i]), &a), qel_res_ok);
  PolynomialRecord* p = nullptr;
  EXPECT_EQ(polynome_depuis_liste(&l, false, &p), qel_res_memoire);
  release_value(&l);
}

}  // namespace
