// Expected character tables written out letter by letter from their rules,
// independently of the tables under test.
#pragma once
#include "host/arena.h"

namespace char_expect {

// The plain capital of an accented capital (192-221 of the 8-bit set), or 0.
inline u32 accented_capital(u32 c) {
  if (c >= 192 && c <= 197) return 'A';  // A grave .. A ring
  if (c == 199) return 'C';              // C cedilla
  if (c >= 200 && c <= 203) return 'E';
  if (c >= 204 && c <= 207) return 'I';
  if (c == 209) return 'N';  // N tilde
  if (c >= 210 && c <= 214) return 'O';
  if (c >= 217 && c <= 220) return 'U';
  if (c == 221) return 'Y';  // Y acute
  return 0;
}
inline bool small_accented(u32 c) { return c >= 224 && c <= 252; }

// Folding: plain capitals for letters of both cases, with or without accents.
inline u32 fold(u32 c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (u32 p = accented_capital(c)) return p;
  if (small_accented(c)) return fold(c - 32);
  return c;
}
// Upper case: a small accented letter keeps its accent as a capital.
inline u32 upper(u32 c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (u32 p = accented_capital(c)) return p;
  if (small_accented(c)) return c - 32;
  return c;
}
// Accents dropped, case kept.
inline u32 unaccent(u32 c) {
  if (u32 p = accented_capital(c)) return p;
  if (small_accented(c)) return unaccent(c - 32) + 32;
  return c;
}

}  // namespace char_expect
