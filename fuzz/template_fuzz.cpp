// libFuzzer target of the templates: each input is a template file that is
// checked (2160) and expanded into a list (2159) with a variable, a value
// holding tags and a loop of two rows, one choosing an element part by name.
#include <string>

#include "builtins/templates.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/values.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr i32 kModeListe = 2161;
constexpr i32 kMarqueVariable = 2163;
constexpr i32 kMarqueBoucle = 1449;

Value atome(const char* nom) {
  Value v = kFreeValue;
  if (qel_atome_depuis_texte(&v, nom) != qel_res_ok) __builtin_trap();
  return v;
}
Value message(i32 n) {
  Value v = kFreeValue;
  if (intern_message_atom(&v, n) != qel_res_ok) __builtin_trap();
  return v;
}
Value chaine(const char* t) {
  Value v = kFreeValue;
  if (qel_unifie_chaine(kCtxEngine, &v, t) != qel_res_ok) __builtin_trap();
  return v;
}
Value liste(std::initializer_list<Value> e) {
  Value l = kFreeValue;
  if (make_list(kCtxEngine, &l, static_cast<u32>(e.size())) != qel_res_ok) __builtin_trap();
  u32 i = 0;
  for (Value v : e) {
    *cell(list_block(l)->cells[i++]) = v;
  }
  return l;
}

// [[variable, a, "<qel_variable>b"], [variable, b, "B"], [loop, l, rows]].
Value variables() {
  const Value var = message(kMarqueVariable);
  const Value r1 = liste({liste({var, atome("x"), chaine("1")})});
  const Value r2 = liste({atome("e"), liste({var, atome("x"), chaine("<qel_variable>x")})});
  return liste({liste({var, atome("a"), chaine("<qel_variable>b")}),
                liste({var, atome("b"), chaine("B")}),
                liste({message(kMarqueBoucle), atome("l"), liste({r1, r2})})});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = fuzz::bring_up_interpreter() && qel_template_register() == qel_res_ok;
  fuzz::Scratch& s = fuzz::Scratch::get();
  if (!ready || !s.write("modele.txt", data, size)) return 0;
  Value nom = chaine(s.path("modele.txt").c_str());
  Value statut = kFreeValue, messages = kFreeValue, sortie = kFreeValue;
  if (qel_template_check(kCtxEngine, &nom, &statut, &messages) != qel_res_ok) __builtin_trap();
  Value mode = message(kModeListe);
  Value vars = variables();
  if (qel_liste_vide(kCtxEngine, &sortie) != qel_res_ok) __builtin_trap();
  qel_template_expand(kCtxEngine, &mode, &nom, &sortie, &vars);
  for (Value* v : {&nom, &statut, &messages, &sortie, &vars}) release_value(v);
  return 0;
}
