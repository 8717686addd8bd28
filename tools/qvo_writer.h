// The start-image writer: script modules with their procedures, given as
// Values, and optional named message categories written as a start image in
// the raw encoding, ready for the start-image reader.
#pragma once
#include "base/value.h"
#include "kbase/kbfile.h"

// One procedure: its atom, its descriptor words and its clause slots. With
// one clause, heads and bodies hold that clause's head and body; with
// several, lists of nb_clauses heads, bodies and per-clause head-variable
// counts (short integers). Clause variables are tag-0 Values holding their
// number (a body linked to a local-variable table is written in that stored
// form). extra_slots, when not free, is a list of [slot atom, value] pairs
// written as further slots of the procedure.
struct QvoProcedure {
  Value atom;
  u32 nb_arguments;
  u32 mot_lecteur;
  u32 nb_clauses;
  u32 nb_variable_libre;
  u32 nb_variables_tete;  // head variables of a one-clause procedure
  Value heads;
  Value bodies;
  Value counts;  // free for a one-clause procedure
  Value extra_slots;
};

// A script module and its procedures.
struct QvoModule {
  Value atom;
  const QvoProcedure* procedures;
  u32 count;
};

// One message of a category: number, language and text.
struct QvoMessage {
  u32 number;
  u32 language;
  const char* text;
};
// A named message category; its messages come grouped by ascending number.
struct QvoCategorie {
  const char* name;
  const QvoMessage* messages;
  u32 count;
};

// What the writer is given.
struct QvoImage {
  const QvoModule* modules;
  u32 module_count;
  const QvoCategorie* categories;  // may be nullptr
  u32 category_count;
};

// Writes the start image to the stream (positioned at 0, empty). Every atom
// written must lie in the ordinary namespace (qel_res_mauvais_type (10) otherwise); Values that a
// compiled file cannot carry give qel_res_mauvais_type (10); a procedure whose slots do not agree
// with its clause count, or a message text of 1024 bytes or more, gives qel_res_mauvaise_sorte
// (qel_res_mauvaise_sorte (11)); the stream's codes. The atoms' object codes are cleared afterwards
// and the current compiled-file context is left as it was.
qel_res qvo_ecrit_image(const QvoImage* image, const KbStream* out);

// Fills procs (room entries) with the procedures of an in-memory script
// module (its members in bank 0, their descriptors and clause slots; the
// Values point into the procedures' slots and stay theirs). 1; 17 when the
// module is not a model; qel_res_memoire (12) when room is too small (*count then holds the
// number needed).
qel_res qvo_collecte_module(const Value* module, QvoProcedure* procs, u32 room, u32* count);
