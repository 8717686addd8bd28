// Built-in and procedure descriptors and the uniform calling convention of
// built-in handlers.
#pragma once
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/value.h"

inline constexpr u32 kMaxArguments = 10;
inline constexpr u32 kNoSecondCount = 0xFFFFFFFFu;

// 52 bytes from the block allocator, named by the atom's descriptor word.
struct BuiltinDescriptor {
  u32 nb_arguments;      // argument count (arity)
  u32 nb_arguments_2;    // second count, or 0xFFFFFFFF
  u32 nb_appels_actifs;  // activations on the frame stack
  u32 mot_lecteur;       // clause-kind word of the script reader
  u32 nb_clauses;
  u32 nb_variable_libre;         // local variables of the procedure
  u32 nb_variables_tete_defaut;  // head variables of a one-clause procedure
  u32 handle_variables_locales;  // block of the local-variable table, 0 none
  u32 variables_locales_defaut;  // the table's address, for the first activation
  Value type;                    // free
  u32 natif;                     // 1 for a built-in
  u32 mot_supplementaire;        // extra word given at registration
};
static_assert(sizeof(BuiltinDescriptor) == 52);

// Every handler is called through this one signature: the dereferenced
// argument pointers (0 to 10) and, for a built-in registered to receive it,
// the caller's result Value (never null: a call with no result gets a free
// scratch Value).
using BuiltinHandler = qel_res (*)(Value* const* args, u32 count, Value* result);

namespace qel_detail {
template <class T>
struct Sig;
template <class... A>
struct Sig<qel_res (*)(A...)> {
  static constexpr size_t n = sizeof...(A);
  using First = std::tuple_element_t<0, std::tuple<A..., void>>;
  static constexpr bool ctx = n > 0 && std::is_same_v<First, qel_mot_contexte>;
  static constexpr size_t values = ctx ? n - 1 : n;
};
template <auto F, bool Ctx, size_t... I>
qel_res call(Value* const* args, u32 count, Value* result, std::index_sequence<I...>) {
  auto pick = [&](size_t i) { return i < count ? args[i] : result; };
  if constexpr (Ctx)
    return F(kCtxInterp, pick(I)...);
  else
    return F(pick(I)...);
}
}  // namespace qel_detail

// Adapter of a plain handler `qel_res f([qel_mot_contexte,] Value*...)` to the
// uniform signature: its Value parameters receive the call's arguments in order
// and, past the call's count, the result Value.
template <auto F>
qel_res qel_handler(Value* const* args, u32 count, Value* result) {
  using S = qel_detail::Sig<decltype(F)>;
  return qel_detail::call<F, S::ctx>(args, count, result, std::make_index_sequence<S::values>{});
}
