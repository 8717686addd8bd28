// The fast base's built-ins: compilation, compiled-slot access, flags and
// test states, the walks and the queries.
#pragma once
#include "base/value.h"

// 1986: compiles bank N (free: 0) with the purge flag. 1 or the first code
// other than 1 (records made before stay).
qel_res base_rapide_codifie(Value* bank, Value* purge);

// 2009: compiled-slot access (instance, slot atom, selector, value).
qel_res base_rapide_acces_slot(qel_mot_contexte, Value* inst, Value* slot, Value* sel, Value* val);
// 2013: the state and value of a test into the second and third arguments; 0
// when the test has no state.
qel_res base_rapide_etat_test(qel_mot_contexte, Value* inst, Value* state, Value* value);
// The codification field of a codified instance, developed once when free.
qel_res base_rapide_codification(Value* inst, Value** out);
// Develops the named object for the instance with the selector into out.
qel_res base_rapide_developpe(Value* inst, u32 selector, const char* name, Value* out);

// Flags and test states.
qel_res base_rapide_debug(Value* bank);
qel_res base_rapide_vide_banque(Value* bank);
qel_res base_rapide_efface(Value* bank);
qel_res base_rapide_marque(Value* list, Value* mode);
qel_res base_rapide_donne(qel_mot_contexte, Value* inst, Value* sel, Value* out);
qel_res base_rapide_initialise_tests(qel_mot_contexte, Value* bank, Value* groups, Value* tests,
                                     Value* numeric, Value* states, Value* pairs1, Value* pairs2);
qel_res base_rapide_reprend_test(Value* test, Value* list);
qel_res base_rapide_reinitialise(qel_mot_contexte, Value* bank, Value* groups, Value* tests,
                                 Value* states);
qel_res base_rapide_taille(qel_mot_contexte, Value* bank, Value* out);

// Walks A to D.
qel_res base_rapide_propage(qel_mot_contexte, Value* bank, Value* barriers, Value* starts,
                            Value* out);
qel_res base_rapide_propage_exclus(qel_mot_contexte, Value* bank, Value* starts, Value* excluded,
                                   Value* barriers, Value* out);
qel_res base_rapide_remonte(qel_mot_contexte, Value* bank, Value* starts, Value* out,
                            Value* barriers, Value* excluded);
qel_res base_rapide_origines(qel_mot_contexte, Value* bank, Value* start, Value* barriers,
                             Value* origins, Value* excluded, Value* out);

// The walk with doubt.
qel_res base_rapide_propage_doute(qel_mot_contexte, Value* bank, Value* starts, Value* reached,
                                  Value* doubtful);
qel_res base_rapide_note_origines(qel_mot_contexte, Value* bank, Value* given, Value* doubtful,
                                  Value* starts);
qel_res base_rapide_note_departs(qel_mot_contexte, Value* bank, Value* given, Value* doubtful,
                                 Value* starts);
qel_res base_rapide_tests_groupes(qel_mot_contexte, Value* bank, Value* given, Value* doubtful,
                                  Value* starts, Value* out);

// Queries.
qel_res base_rapide_exclusion_groupes(qel_mot_contexte, Value* bank, Value* tests, Value* groups,
                                      Value* out);
qel_res base_rapide_categorie_test(qel_mot_contexte, Value* test, Value* category, Value* value);
qel_res base_rapide_tests_a_faire(qel_mot_contexte, Value* bank, Value* groups, Value* done,
                                  Value* out);
qel_res base_rapide_feuilles(qel_mot_contexte, Value* bank, Value* root, Value* out,
                             Value* dependants, Value* pending);
qel_res verite_slots(qel_mot_contexte, Value* x, Value* second, Value* third, Value* given,
                     Value* path, Value* forced, Value* truths, Value* excluded);
