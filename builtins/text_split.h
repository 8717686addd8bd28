// Built-in 1636: a text split into strings at a separator character, at
// blanks, or into identifier tokens and the characters between them.
#pragma once
#include "engine/values/values.h"

// Built-in 1636 (text, separator, parts): text is a string or an atom's
// name; separator a short integer (a character code), a string (its first
// character), the blank atom (spaces; empty parts dropped) or the token atom
// (every character other than A-Z, a-z, 0-9 and '_' separates and is given
// as a part of its own; empty parts dropped). Each part loses its trailing
// spaces. The list of strings is unified with parts. 10 for a text or a
// separator of another kind.
qel_res qel_decoupe_texte(qel_mot_contexte, Value* text, Value* separator, Value* parts);
