// Builders for rules given as Values, shared by tests and benchmarks: atoms,
// terms, lists, script models, clause variables and clauses. Each answers a
// qel_res code (1 on success).
#pragma once
#include <initializer_list>

#include "engine/interp/canaux.h"
#include "engine/interp/clauses.h"
#include "engine/interp/locals.h"
#include "engine/values/atoms.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"
#include "system/interp_init.h"

namespace rules {

// Brings a fresh engine up to the point where rules run.
inline qel_res init_interpreter() {
  qel_res r = qel_init_memoire_objets();
  if (r == qel_res_ok) r = qel_init_base();
  if (r == qel_res_ok) r = qel_init_modeles_objets();
  if (r == qel_res_ok) r = qel_init_interpreteur();
  if (r == qel_res_ok) r = qel_init_canaux(0);
  return r;
}

inline Value atom(const char* name) {
  Value v = kFreeValue;
  qel_atome_depuis_texte(&v, name);
  return v;
}

// f(args...) with a copy of each argument (the arguments stay the caller's).
inline qel_res term(Value* out, const char* functor, std::initializer_list<Value> args) {
  Value f = atom(functor);
  qel_res r = qel_unifie_terme(kCtxEngine, out, &f, static_cast<u32>(args.size()));
  u32 i = 0;
  for (const Value& a : args) {
    if (r != qel_res_ok) break;
    r = copy_into_free(&a, cell(term_block(*out)->args[i++]));
  }
  return r;
}

inline qel_res list(Value* out, std::initializer_list<Value> items) {
  qel_res r = make_list(kCtxEngine, out, static_cast<u32>(items.size()));
  u32 i = 0;
  for (const Value& a : items) {
    if (r != qel_res_ok) break;
    r = copy_into_free(&a, cell(list_block(*out)->cells[i++]));
  }
  return r;
}

// A script model named `name` with the procedure slots declared on it.
inline qel_res script(Value* out, const char* name) {
  *out = atom(name);
  qel_res r = qel_definit_modele(kCtxEngine, out, predef(4), obj_atom(64));
  for (u32 slot : {5u, 6u, 10u, 9u})
    if (r == qel_res_ok) r = qel_ajoute_slot_modele(predef(slot), out);
  return r;
}

// A named clause variable of the rule being read.
inline Value var(const char* name) {
  Value v = kFreeValue;
  qel_variable_clause(&v, predef(14), name);
  return v;
}

// Registers head :- body (both taken over and released), then starts a new
// rule.
inline qel_res clause(const Value& script_model, Value head, Value body, u32 head_vars) {
  qel_res r = qel_ajoute_clause(&script_model, &head, &body, head_vars, 0);
  release_value(&head);
  release_value(&body);
  qel_init_variables_clause();
  return r;
}

// Links the bodies of a procedure to its local-variable table.
inline qel_res prepare(const char* proc) { return qel_prepare_variables_locales(atom(proc).data); }

}  // namespace rules
