// The compiled message file (".qts"): its loading at start-up into the
// message table, with the trace lines of each step, and its closing.
#pragma once
#include "base/value.h"

// Layout of a compiled message file (raw encoding, no header records, every
// field 4 bytes little-endian): the format number at offset 0, the position
// of the category table at offset 4, the texts from offset 8 on. At the
// table: the category count, then per category its number (0 to 15) and its
// body (record count, count of distinct numbers, then per record its number,
// language, text length and text position).
inline constexpr i32 kFormatFichierString = 2;
inline constexpr i32 kPositionTableString = 4;
inline constexpr i32 kDebutTextesString = 8;

// Loads the compiled message file named by the start record's string-file
// field (an empty path when there is no record) into the message table:
// category k into slot k. Traces the opening line in the engine language and
// the "os_interprete_fichier_string" line with the path; a wrong format
// number traces its own line. A missing, unreadable or damaged file (a
// category number outside 0..15, a negative category count, a body that
// cannot be read) traces the alert line; categories loaded before the
// failure stay loaded, and their texts are no longer readable (they give the
// deferred reader's failure, never another file's bytes). On success the
// file stays open as the message-file context, for the texts read on first
// use. A file loaded earlier is closed first. Refused (alert) in object
// mode, where there is no message table to fill. Always 1.
qel_res os_interprete_fichier_string();

// Closes the compiled message file (exit clean-up): the message-file context
// and, when it designates that file, the current context get no handle. The
// loaded categories stay; their texts can no longer be read.
void qel_ferme_fichier_string();
// Forgets the open message file without closing it (fresh process).
void qel_reset_fichier_string();
