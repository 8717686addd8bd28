// Shared set-up of the polynomial tests: a fixture with the module's state
// and the atoms a..z, a builder from a bracket text, and the text of a
// polynomial.
#pragma once
#include <cctype>
#include <functional>
#include <set>
#include <string>

#include "engine/tests/support.h"
#include "engine/values/atoms.h"
#include "engine/values/values.h"
#include "reasoning/poly_alias.h"
#include "reasoning/poly_expand.h"
#include "reasoning/poly_module.h"
#include "reasoning/poly_print.h"
#include "reasoning/polynomial.h"

class PolyTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(polynome_init_etat(), qel_res_ok);
    for (char c = 'a'; c <= 'z'; ++c) atome(std::string(1, c));
  }

  // The atom of a name (interned on first use).
  static Value atome(const std::string& nom) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_atome_depuis_texte(&v, nom.c_str()), qel_res_ok);
    return v;
  }

  // A new polynomial built with the builder from a bracket text such as
  // "[x,[a,b],7,ET,OU]": the outer brackets are the root, names are atoms,
  // integers numbers, ET and OU the constants.
  static Value construit(const std::string& texte) {
    Value h = kFreeValue;
    EXPECT_EQ(polynome_cree(&h), qel_res_ok);
    ajoute(h, texte);
    return h;
  }

  // Appends the terms of a bracket text to the builder's current polynomial;
  // "@n" calls reference(h, n).
  static void ajoute(Value h, const std::string& texte,
                     const std::function<void(Value, const std::string&)>& reference = {}) {
    size_t i = 1;
    for (; i + 1 < texte.size(); ++i) {
      const char c = texte[i];
      if (c == '[') {
        EXPECT_EQ(polynome_ouvre_crochet(&h), qel_res_ok);
      } else if (c == ']') {
        EXPECT_EQ(polynome_ferme_crochet(&h), qel_res_ok);
      } else if (c == '@') {
        reference(h, std::string(1, texte[++i]));
      } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
        size_t j = i;
        while (j < texte.size() &&
               (std::isalnum(static_cast<unsigned char>(texte[j])) || texte[j] == '-'))
          ++j;
        const std::string mot = texte.substr(i, j - i);
        i = j - 1;
        if (mot == "ET") {
          EXPECT_EQ(polynome_ajoute_vrai(&h), qel_res_ok);
        } else if (mot == "OU") {
          EXPECT_EQ(polynome_ajoute_faux(&h), qel_res_ok);
        } else if (std::isdigit(static_cast<unsigned char>(mot[0])) || mot[0] == '-') {
          Value n = val_long(std::stoi(mot));
          EXPECT_EQ(polynome_ajoute_atome(&h, &n), qel_res_ok);
        } else {
          Value a = atome(mot);
          EXPECT_EQ(polynome_ajoute_atome(&h, &a), qel_res_ok);
        }
      }
    }
  }

  static std::string texte_terme(const PolynomialTerm& t) {
    switch (t.kind) {
      case kTermeAtome:
        return t.nombre ? std::to_string(static_cast<i32>(t.data)) : atom_name(t.data);
      case kTermeCrochet:
        return texte(t.sub);
      case kTermeAlias:
        return "@" + std::to_string(t.data);
      case kTermeVrai:
        return "ET";
      case kTermeFaux:
        return "OU";
      default:
        return "#";
    }
  }

  static std::string texte(PolynomialRecord* p) {
    std::string s = "[";
    for (i32 i = 0; i < p->count; ++i) {
      if (i) s += ",";
      s += texte_terme(p->term(i));
    }
    return s + "]";
  }

  static std::string texte(Value h) {
    PolynomialRecord* p = nullptr;
    EXPECT_EQ(polynome_de_handle(&h, &p), qel_res_ok);
    return p ? texte(p) : "<none>";
  }

  // The products of a text as sets of names (atoms are one-element sets).
  static std::set<std::set<std::string>> ensembles(const std::string& t) {
    std::set<std::set<std::string>> out;
    std::set<std::string> courant;
    int profondeur = 0;
    std::string mot;
    auto fin_mot = [&] {
      if (mot.empty()) return;
      if (profondeur == 1)
        out.insert({mot});
      else
        courant.insert(mot);
      mot.clear();
    };
    for (char c : t) {
      if (c == '[') {
        ++profondeur;
      } else if (c == ']') {
        fin_mot();
        if (profondeur == 2) out.insert(courant), courant.clear();
        --profondeur;
      } else if (c == ',') {
        fin_mot();
      } else {
        mot += c;
      }
    }
    return out;
  }

  static std::string nom_statut(const Value& v) {
    if (est_libre(v)) return "unbound";
    if (v.tag != qel_tag_atome) return "?";
    if (polynome_atome(kPolyToujoursVrai).data == v.data) return "741";
    if (polynome_atome(kPolyToujoursFaux).data == v.data) return "742";
    if (polynome_atome(kPolyDeveloppe).data == v.data) return "1601";
    return "?";
  }
};
