// Shared set-up of the reasoning modules' tests: the engine brought up on
// the message catalogue with the application's start chain, built-ins
// called by their catalogue names, and a compact printed form of Values.
#pragma once
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/interp/call_object.h"
#include "engine/interp/canaux.h"
#include "engine/tests/support.h"
#include "engine/text/messages.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "reasoning/application.h"
#include "reasoning/list_module.h"
#include "system/engine_init.h"

// Loads every section of the catalogue into its category.
inline void charge_catalogue() {
  std::ifstream f(QEL_CATALOGUE);
  std::map<u32, std::string> sections;
  std::string ligne;
  u32 categorie = 0;
  while (std::getline(f, ligne)) {
    if (ligne.rfind("[#", 0) == 0) {
      categorie = static_cast<u32>(std::stoul(ligne.substr(2)));
      continue;
    }
    sections[categorie] += ligne + "\n";
  }
  for (const auto& [c, texte] : sections)
    ASSERT_EQ(qel_load_message_text(texte.c_str(), qel_table_messages(c)), qel_res_ok);
}

// The printed form: atoms by name, short integers, L-prefixed long integers,
// reals with %g, strings quoted, [lists], f(terms), _ for a free value.
inline std::string forme(const Value* v0) {
  Value* v = nullptr;
  deref_value(const_cast<Value*>(v0), &v);
  char b[64];
  switch (v->tag) {
    case qel_tag_libre:
      return "_";
    case qel_tag_entier:
      return std::to_string(static_cast<int16_t>(v->data));
    case qel_tag_long:
      return "L" + std::to_string(static_cast<i32>(v->data));
    case qel_tag_reel:
      snprintf(b, sizeof b, "%g", *at<double>(v->data));
      return b;
    case qel_tag_chaine:
      return std::string("\"") + string_text(*v) + "\"";
    case qel_tag_atome:
      return atom_name(v->data);
    case qel_tag_liste: {
      std::string s = "[";
      for (u32 i = 0; i < list_block(*v)->count; ++i)
        s += (i ? "," : "") + forme(cell(list_block(*v)->cells[i]));
      return s + "]";
    }
    case qel_tag_terme: {
      const TermBlock* t = term_block(*v);
      std::string s = std::string(atom_name(t->functor)) + "(";
      for (u32 i = 0; i < t->arity; ++i) s += (i ? "," : "") + forme(cell(t->args[i]));
      return s + ")";
    }
    case qel_tag_pointeur:
      return "<native>";
    default:
      return "?";
  }
}

class ReasoningTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    demarre(true);
  }
  void TearDown() override {
    for (Value& v : gardes_) release_value(&v);
  }

  // The engine up on the catalogue, with the application's chain or not.
  void demarre(bool application) {
    static FILE* const trace = tmpfile();
    out_set_trace(trace);
    charge_catalogue();
    out_canal_log();
    ASSERT_EQ(qel_init_dico(), qel_res_ok);
    ASSERT_EQ(qel_init_canaux(0), qel_res_ok);
    if (application) {
      ASSERT_EQ(init_application(), qel_res_ok);
    }
  }

  // A Value kept until the test ends.
  Value* garde(const Value& v) {
    gardes_.push_back(v);
    return &gardes_.back();
  }
  Value* libre() { return garde(kFreeValue); }
  static Value atome(const std::string& nom) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_atome_depuis_texte(&v, nom.c_str()), qel_res_ok);
    return v;
  }
  Value* chaine(const std::string& s) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_chaine(kCtxEngine, &v, s.c_str()), qel_res_ok);
    return garde(v);
  }
  // A list of copies of the Values.
  Value* liste(std::initializer_list<Value> vs) {
    Value l = kFreeValue;
    EXPECT_EQ(qel_liste_vide(kCtxEngine, &l), qel_res_ok);
    for (const Value& v : vs) EXPECT_EQ(qel_ajoute_en_fin(&l, &v), qel_res_ok);
    return garde(l);
  }
  // Calls the built-in or procedure of that name with the arguments.
  static qel_res appel(const std::string& nom, std::vector<Value*> args) {
    Value a = atome(nom);
    return qel_call_object_function(kCtxEngine, &a, static_cast<u32>(args.size()), args.data(),
                                    nullptr);
  }

 private:
  std::deque<Value> gardes_{};
};
