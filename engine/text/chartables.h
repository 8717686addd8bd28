// The engine's three character tables, each mapping a byte value to a
// character code: folding (case and accents dropped), upper case, accents
// dropped. Text comparison and conversion read them; the interpreter's
// initialisation copies them into the predefined cells.
#pragma once
#include <array>

#include "base/value.h"

inline constexpr u32 kCharTableSize = 256;
using CharTable = std::array<u32, kCharTableSize>;
// Folding table: a..z and the accented letters of both cases to plain capitals.
extern const CharTable kTablePliage;
// Upper-case table: a..z to A..Z, accented capitals to plain capitals, an
// accented small letter to its accented capital.
extern const CharTable kTableMajuscules;
// Accent table: accented letters to the plain letter of the same case.
extern const CharTable kTableAccents;

inline u32 qel_pliage(unsigned char c) { return kTablePliage[c]; }
inline u32 qel_majuscule(unsigned char c) { return kTableMajuscules[c]; }
inline u32 qel_sans_accent(unsigned char c) { return kTableAccents[c]; }

// Writes the three tables into predefined cells 209-592. 1, or qel_res_mauvaise_sorte (11) when the
// predefined table has not been made.
qel_res qel_remplit_tables_caracteres();
