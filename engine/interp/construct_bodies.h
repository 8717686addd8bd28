// Bodies of the control constructs: the routines the main loop calls for a
// construct frame in one of the body states, the system hook procedure and
// the procedure-clauses built-in.
#pragma once
#include "engine/interp/interp.h"

// Each body is called once per turn while its frame is in one of its states.
// It reads the frame's arguments, `etape` and `resultat`, runs goals with
// qel_lance_sous_buts and finishes by setting `resultat` and `etat` 5 (the
// one-call bodies leave `etat` to the loop). Snapshots are freed and loop
// variables unbound on every way out once they were set up.

// Binds target by reference to source: a target variable with an entry
// becomes kind 1 referring to the source's followed Value; target lists and
// compounds need a source of the same kind, length (and functor) and are
// matched element by element; any other target is compared with the source
// by the unification comparison. An anonymous target fails (0).
qel_res qel_lie_reference(Value* source, Value* target);

// One-call bodies over their arguments' Values, giving the construct's
// result; a construct runs them with or without a frame of its own (the
// loop then sets state 5).
qel_res qel_fait_lie(Value* a, Value* b);              // 1009: bind B by reference to A
qel_res qel_fait_unifie(Value* a, Value* b);           // 1010: unify A and B through references
qel_res qel_fait_affecte(Value* target, Value* expr);  // 1033: T is the value of expression E
qel_res qel_fait_delie(Value* a);                      // 1021: release V's value
qel_res qel_fait_egal(Value* a, Value* b);             // 1034: unification test, binds nothing
qel_res qel_fait_different(Value* a, Value* b);        // 1035: its negation
// 1036-1039: compares A with the value of E by operator op (4 >, 5 >=, 6 <, 7 <=).
qel_res qel_fait_compare(i32 op, Value* a, Value* expr);
void qel_corps_lit_slot(CallFrame* f);  // 1027: R refers to slot S of O
void qel_corps_element(CallFrame* f);   // 1028: R refers to element I of L

// Bodies that run goals.
// 1017 (`ignore` true) and 1018 with three arguments: loop over a list.
void qel_corps_pour_liste(CallFrame* f, bool ignore);
// 1017 and 1018 with four or five arguments (`count`): loop with position.
void qel_execution_for_list_4(CallFrame* f, bool ignore, u32 count);
void qel_corps_filtre(CallFrame* f);  // 1019
// 1658: loop over the long instances of a model in a bank; `with_n` for the
// position variable, `with_key` for the index, start and copy arguments.
void qel_corps_pour_banque(CallFrame* f, bool with_n, bool with_key);
void qel_corps_tant_que(CallFrame* f);  // 1020 with two arguments
// 1016 (`step_fail_ok` true) and 1020 with four arguments: counting loops.
void qel_corps_compteur(CallFrame* f, bool step_fail_ok);
void qel_corps_cas(CallFrame* f);            // 1041 (L)
void qel_corps_selon(CallFrame* f);          // 1041 (V, L)
void qel_corps_interruptible(CallFrame* f);  // 1024
void qel_corps_occupe(CallFrame* f);         // 1025
void qel_corps_fichier(CallFrame* f);        // 1026
void qel_corps_erreur(CallFrame* f);         // 2077

// ---- Seams to layers built later ----

// The walk of 1658: the record numbers of model's long instances in bank, in
// walk order, as a new list of long integers in *out (free on entry, owned by
// the caller). `key` is 0 (no index) or an index key atom; `copy` asks for a
// private copy. Default: the records in use of the bank's record block, in
// block order (an empty list when the model has none there); a key or a
// copy gives 46 until the bank-index layer installs its walk.
using qel_parcours_banque_fn = qel_res (*)(const Value* model, i32 bank, u32 key, bool copy,
                                           Value* out);
void qel_installe_parcours_banque(qel_parcours_banque_fn fn);
// Busy counter of an object (1025): +1 or -1. Default: 46 (no timer layer).
using qel_compteur_occupe_fn = qel_res (*)(const Value* object, i32 delta);
void qel_installe_compteur_occupe(qel_compteur_occupe_fn fn);
// Default file objects (1026): open (file, mode) and close (mode). Default: qel_res_non_disponible
// (qel_res_non_disponible (46)).
using qel_ouvre_fichier_defaut_fn = qel_res (*)(const Value* file, const Value* mode);
using qel_ferme_fichier_defaut_fn = qel_res (*)(const Value* mode);
void qel_installe_fichiers_defaut(qel_ouvre_fichier_defaut_fn open,
                                  qel_ferme_fichier_defaut_fn close);
// The system hook: when the atom of predefined cell 136 is an object, calls
// its procedure with (operation, a, b); gives the call's code, else 0.
qel_res qel_appelle_procedure_systeme(qel_mot_contexte, const Value* operation, const Value* a,
                                      const Value* b);

// Built-in 2114 (procedure P, count N, clauses C): N is the number of P's
// clauses (slot of predefined cell 5: a list's length, 1 for an atom or a
// compound, else qel_res_mauvais_type (10)); C receives a copy of P's clause slot (predefined cell
// 6).
qel_res qel_copie_clauses_procedure(qel_mot_contexte, Value* procedure, Value* count,
                                    Value* clauses);
