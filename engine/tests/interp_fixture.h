// Test helper: an engine with its knowledge base and interpreter initialised,
// and small builders for rules given as Values.
#pragma once
#include <string>
#include <vector>

#include "engine/atoms.h"
#include "engine/clauses.h"
#include "engine/interp.h"
#include "engine/interp_init.h"
#include "engine/locals.h"
#include "engine/predefined.h"
#include "engine/registration.h"
#include "engine/tests/support.h"
#include "engine/unify.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/objects.h"
#include "platform/canaux.h"

// Brings the engine up to the point where rules run (once per process).
inline void ensure_interpreter() {
  ensure_engine();
  static const qel_res r = [] {
    qel_res res = qel_init_base();
    if (res == qel_res_ok) res = qel_init_modeles_objets();
    if (res == qel_res_ok) res = qel_init_interpreteur();
    if (res == qel_res_ok) res = qel_init_canaux(0);
    return res;
  }();
  ASSERT_EQ(r, qel_res_ok);
}

class InterpTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_interpreter(); }

  // An atom Value of a name.
  static Value atom(const char* name) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_atome_depuis_texte(&v, name), qel_res_ok);
    return v;
  }
  // A Value in engine memory that the test owns (released at the end).
  Value* hold(Value v) {
    u32 c = 0;
    EXPECT_EQ(qel_alloue_cellule(&c), qel_res_ok);
    *cell(c) = v;
    held_.push_back(c);
    return cell(c);
  }
  void TearDown() override {
    for (u32 c : held_) qel_libere_cellule(c);
  }
  // f(args...) built by copying each argument.
  static Value term(const char* functor, std::vector<Value> args) {
    Value f = atom(functor), t = kFreeValue;
    EXPECT_EQ(qel_unifie_terme(kCtxEngine, &t, &f, static_cast<u32>(args.size())), qel_res_ok);
    for (size_t i = 0; i < args.size(); ++i)
      EXPECT_EQ(copy_into_free(&args[i], cell(term_block(t)->args[i])), qel_res_ok);
    return t;
  }
  static Value list(std::vector<Value> items) {
    Value l = kFreeValue;
    EXPECT_EQ(make_list(kCtxEngine, &l, static_cast<u32>(items.size())), qel_res_ok);
    for (size_t i = 0; i < items.size(); ++i)
      EXPECT_EQ(copy_into_free(&items[i], cell(list_block(l)->cells[i])), qel_res_ok);
    return l;
  }
  // A new script model (a sub-model of the script root).
  static Value script(const char* name) {
    Value s = atom(name);
    EXPECT_EQ(qel_definit_modele(kCtxEngine, &s, predef(4), obj_atom_option()), qel_res_ok);
    for (u32 slot : {5u, 6u, 10u, 9u}) EXPECT_EQ(qel_ajoute_slot_modele(predef(slot), &s), qel_res_ok);
    return s;
  }
  static Value* obj_atom_option();
  // A named clause variable of the rule being read.
  static Value var(const char* name) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_variable_clause(&v, predef(14), name), qel_res_ok);
    return v;
  }
  // Registers head :- body (the variable table read so far), then resets it.
  static void clause(const Value& script_model, Value head, Value body, u32 head_vars) {
    EXPECT_EQ(qel_ajoute_clause(&script_model, &head, &body, head_vars, 0), qel_res_ok);
    release_value(&head);
    release_value(&body);
    qel_init_variables_clause();
  }
  // Links the bodies of a procedure to its local-variable table.
  static void prepare(const char* proc) {
    Value p = atom(proc);
    ASSERT_EQ(qel_prepare_variables_locales(p.data), qel_res_ok);
  }
  // Runs proc(args...) with Values in engine memory.
  qel_res run(const char* proc, std::vector<Value*> args, Value* result = nullptr) {
    Value p = atom(proc);
    return run_frames(p.data, static_cast<u32>(args.size()), args.data(), result);
  }

 private:
  std::vector<u32> held_;
};

#include "kbase/object_atoms.h"
inline Value* InterpTest::obj_atom_option() { return obj_atom(64); }
