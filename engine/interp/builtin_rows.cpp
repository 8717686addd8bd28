// Registration of a module's table of built-in rows.
#include "engine/interp/builtin_rows.h"

#include "engine/interp/registration.h"

qel_res qel_enregistre_ligne(const BuiltinRow& l) {
  // A row without a second count registers one handler; otherwise both handlers are registered,
  // each with its own count.
  if (l.c2 == kNoSecondCount) return register_builtin(l.numero, l.h1, l.c1, l.extra, l.flag);
  return register_builtin_two_arities(l.numero, l.h1, l.h2, l.c1, l.c2, l.extra, l.flag);
}

qel_res qel_enregistre_lignes(std::span<const BuiltinRow> rows) {
  // Registration follows table order.
  for (const BuiltinRow& l : rows) {
    const qel_res r = qel_enregistre_ligne(l);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}
