// The three character tables, built at compile time, and their copy into
// the predefined cells.
#include "engine/text/chartables.h"

#include <array>
#include <cstring>

#include "engine/values/predefined.h"

namespace {

// The table building below measures a..z and the small accented letters from their capitals by
// this shift of 32.
constexpr u32 kSmallA = 'a', kSmallZ = 'z';
constexpr u32 kCaseShift = 32;
constexpr u32 kSmallAccentFirst = 224, kSmallAccentLast = 252;

// Accented capitals and the plain capital each maps to.
struct AccentRange {
  u32 first, last, plain;
};
constexpr AccentRange kAccentedCapitals[] = {
    {192, 197, 'A'}, {200, 203, 'E'}, {204, 207, 'I'}, {210, 214, 'O'},
    {217, 220, 'U'}, {199, 199, 'C'}, {209, 209, 'N'}, {221, 221, 'Y'},
};

struct CharTables {
  CharTable pliage{}, majuscules{}, accents{};
};

// The order of the loops matters. Every entry starts as itself, then a..z and the accented
// capitals are set. The small accented letters come last because they read the entries already set
// for their capitals. Example for 224: majuscules gets 192, pliage copies pliage[192], which is
// 'A', and accents gets 'A' + 32, which is 'a'.
constexpr CharTables build_tables() {
  CharTables t;
  for (u32 i = 0; i < kCharTableSize; ++i) t.pliage[i] = t.majuscules[i] = t.accents[i] = i;
  for (u32 i = kSmallA; i <= kSmallZ; ++i) t.pliage[i] = t.majuscules[i] = i - kCaseShift;
  for (const AccentRange& r : kAccentedCapitals)
    for (u32 i = r.first; i <= r.last; ++i) t.pliage[i] = t.majuscules[i] = t.accents[i] = r.plain;
  for (u32 i = kSmallAccentFirst; i <= kSmallAccentLast; ++i) {
    t.majuscules[i] = i - kCaseShift;
    t.pliage[i] = t.pliage[i - kCaseShift];
    // A small letter whose capital has no plain form keeps its own code here, since accents[i -
    // 32] + 32 is i again.
    t.accents[i] = t.accents[i - kCaseShift] + kCaseShift;
  }
  return t;
}

constexpr CharTables kTables = build_tables();

}  // namespace

// The tables are constant-initialised, so text code can read them before any dynamic
// initialisation runs.
constinit const CharTable kTablePliage = kTables.pliage;
constinit const CharTable kTableMajuscules = kTables.majuscules;
constinit const CharTable kTableAccents = kTables.accents;

qel_res qel_remplit_tables_caracteres() {
  // The tables can only be copied once the predefined table exists.
  if (!g_predefinis) return qel_res_mauvaise_sorte;
  memcpy(predef(kPredefTablePliage), kTablePliage.data(), sizeof kTablePliage);
  memcpy(predef(kPredefTableMajuscules), kTableMajuscules.data(), sizeof kTableMajuscules);
  memcpy(predef(kPredefTableAccents), kTableAccents.data(), sizeof kTableAccents);
  return qel_res_ok;
}
