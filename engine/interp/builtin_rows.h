// One built-in registration as a row of data, and the registration of a table
// of rows. Every module declares its built-ins as one table of these rows
// beside its handlers; the tables are registered in a fixed order.
#pragma once
#include <span>

#include "engine/interp/descriptor.h"

// One registration: the built-in's number (its name comes from message 7/n
// below 1500, 0/n from 1500 on), its argument count(s), extra word and flag,
// and its handler(s). A one-count row has h2 nullptr and c2 kNoSecondCount.
struct BuiltinRow {
  u32 numero;
  u32 c1;
  u32 c2;
  i32 extra;
  u32 flag;
  BuiltinHandler h1;
  BuiltinHandler h2;
};

// Flag 1: the handler receives its argument Values only; flag 0 also the
// caller's result Value.
inline constexpr u32 kLigneSansResultat = 1;
inline constexpr u32 kLigneAvecResultat = 0;

namespace qel_detail {
// The uniform handler of F, checked at compile time: F takes exactly N
// Values, one more when it receives the result Value.
template <auto F, u32 N, bool Resultat>
consteval BuiltinHandler handler_ligne() {
  static_assert(Sig<decltype(F)>::values == N + (Resultat ? 1 : 0),
                "handler parameters do not match the row's argument count");
  return &qel_handler<F>;
}
}  // namespace qel_detail

// A row of one argument count N served by F.
template <auto F, u32 N>
constexpr BuiltinRow qel_ligne(u32 numero, i32 extra = 0) {
  constexpr BuiltinHandler h = qel_detail::handler_ligne<F, N, false>();
  return BuiltinRow{numero, N, kNoSecondCount, extra, kLigneSansResultat, h, nullptr};
}
// A row whose handler F also receives the caller's result Value (flag 0).
template <auto F, u32 N>
constexpr BuiltinRow qel_ligne_resultat(u32 numero, i32 extra = 0) {
  constexpr BuiltinHandler h = qel_detail::handler_ligne<F, N, true>();
  return BuiltinRow{numero, N, kNoSecondCount, extra, kLigneAvecResultat, h, nullptr};
}
// A row of two argument counts: N1 served by F1, N2 by F2.
template <auto F1, u32 N1, auto F2, u32 N2>
constexpr BuiltinRow qel_ligne2(u32 numero, i32 extra = 0) {
  static_assert(N1 != N2, "the two argument counts must differ");
  constexpr BuiltinHandler h1 = qel_detail::handler_ligne<F1, N1, false>();
  constexpr BuiltinHandler h2 = qel_detail::handler_ligne<F2, N2, false>();
  return BuiltinRow{numero, N1, N2, extra, kLigneSansResultat, h1, h2};
}
// A row whose handler already has the uniform signature (it accepts any
// argument count).
constexpr BuiltinRow qel_ligne_brute(u32 numero, u32 count, BuiltinHandler h, i32 extra = 0) {
  return BuiltinRow{numero, count, kNoSecondCount, extra, kLigneSansResultat, h, nullptr};
}

// Registers one row (register_builtin or register_builtin_two_arities).
qel_res qel_enregistre_ligne(const BuiltinRow& row);
// Registers the rows in order, stopping at the first result other than 1;
// the rows before it stay registered.
qel_res qel_enregistre_lignes(std::span<const BuiltinRow> rows);
