// The interpreter: frame store, call frames, the main loop and its states,
// starting calls and calling native built-ins, clause selection.
#pragma once
#include "engine/interp/descriptor.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"

// States of a call frame (CallFrame::etat); the numbers are part of the frame
// record. 1 to 9 run procedures and goal lists; the control constructs own
// 10 to 53, numbered by their entry table.
enum EtatCadre : u32 {
  kEtatChoixClause = 1,     // select a clause and match its head
  kEtatDebutCorps = 2,      // start the selected clause's body
  kEtatEtapeCorps = 3,      // start the body's next goal
  kEtatFinCorps = 4,        // the body is over
  kEtatFin = 5,             // the frame ends with its result
  kEtatSousButs = 8,        // start the next goal of a construct's sub-goal run
  kEtatRetourSousButs = 9,  // the sub-goal run is over: back to etat_retour
  kEtatPremiereConstruction = 10,
  kEtatDerniereConstruction = 53
};

// Word of CallFrame::travail1 where a procedure frame keeps the address of
// the stored body its private copy was made from (0: none), and the word
// with the slot generation at which that copy was last known to equal it.
inline constexpr u32 kMotCorpsStocke = 0;
inline constexpr u32 kMotGenerationCopie = 1;
// Word of CallFrame::travail1 that is 1 while a recursive activation's table
// is the table of a kept body copy it was steered to for head matching
// (not yet its own), 0 otherwise.
inline constexpr u32 kMotTableCopieGardee = 2;

// Bits of CallFrame::drapeaux.
enum : u32 { kFrameBottom = 1, kFrameClauseState = 2 };

inline constexpr u32 kFramesPerPage = 64;
inline constexpr u32 kFrameBytes = 324;

// One active call of a procedure or construct. Addresses are engine
// addresses; a frame's words are not cleared when it is pushed.
struct CallFrame {
  u32 drapeaux;
  i32 resultat;
  u32 erreur_sauvee;  // saved result of the error-catching construct
  i32 resultat_sauve;
  u32 nb_variables;
  u32 nb_variables_tete;
  u32 activation;
  u32 indice_but;
  u32 nb_arguments;
  u32 etat;
  u32 argument_buts;
  u32 etat_retour;
  u32 travail1[3];
  u32 etape;
  u32 atome_appele;
  u32 arguments[kMaxArguments];  // Value addresses
  u32 corps_clause;              // Value address
  Value copie_clause;
  u32 variables_locales;
  u32 cadre_englobant;  // frame address, 0 for a procedure
  u32 travail2[10];
  Value valeur_resultat;
  ListIterator iterateur_buts;
  u32 travail3[21];
  u32 handle_variables;
  u32 reserve[4];
};
static_assert(sizeof(CallFrame) == kFrameBytes);

inline Value* frame_arg(const CallFrame* f, u32 i) { return at<Value>(f->arguments[i]); }

// ---- Frame store ----

// Sets up the empty frame directory (no page, last index -1, top -1).
qel_res qel_init_cadres();
// Forgets the frame directory (fresh process).
void qel_reset_cadres();

// Where the store stands, kept beside the directory so that pushing a frame
// inside a page and the tests below read no page table: the top frame in use
// and its address, and the last frame the pages hold (-1, 0 and -1 before
// the first frame and the first page).
struct PileCadres {
  i32 sommet;
  u32 adresse_sommet;
  i32 dernier;
};
extern PileCadres g_qel_pile_cadres;

// Index of the top frame in use, -1 when none.
inline i32 qel_sommet_cadre() { return g_qel_pile_cadres.sommet; }
// The top frame in use (nullptr when none).
inline CallFrame* qel_cadre_sommet() { return at<CallFrame>(g_qel_pile_cadres.adresse_sommet); }
// The same when a frame is known to be in use (after the pop of a frame
// that was not the bottom one of its run, its parent).
inline CallFrame* qel_cadre_sommet_en_usage() {
  QEL_ASSERT(g_qel_pile_cadres.sommet >= 0);
  return at_nonzero<CallFrame>(g_qel_pile_cadres.adresse_sommet);
}
CallFrame* qel_adresse_cadre(i32 index);
// A new top frame, or the memory code (the store is left as it was). The
// first frame of a page takes the long way (a new page, or the directory).
qel_res qel_empile_cadre_debut_page(CallFrame** out);
// Whether the frame after the top one opens a page. The pages hold whole
// pages of frames (the last one is -1 or ends a page) and the top frame lies
// in them, so the top frame being the last one is a page's end as well.
inline bool qel_cadre_ouvre_page() {
  const PileCadres& p = g_qel_pile_cadres;
  QEL_ASSERT(p.sommet >= -1 && p.sommet <= p.dernier);
  QEL_ASSERT(static_cast<u32>(p.dernier + 1) % kFramesPerPage == 0);
  return static_cast<u32>(p.sommet + 1) % kFramesPerPage == 0;
}
inline qel_res qel_empile_cadre(CallFrame** out) {
  PileCadres& p = g_qel_pile_cadres;
  if (qel_cadre_ouvre_page()) return qel_empile_cadre_debut_page(out);
  ++p.sommet;
  p.adresse_sommet += kFrameBytes;
  *out = at<CallFrame>(p.adresse_sommet);
  return qel_res_ok;
}
// The push of qel_empile_cadre in two steps, for a caller that takes
// another way when the next frame opens a page: whether it lies in the page
// of the top one, and its push then.
inline bool qel_cadre_dans_page() { return !qel_cadre_ouvre_page(); }
inline CallFrame* qel_empile_cadre_dans_page() {
  PileCadres& p = g_qel_pile_cadres;
  QEL_ASSERT(qel_cadre_dans_page());
  ++p.sommet;
  // The previous frame's address plus one frame: never 0.
  p.adresse_sommet += kFrameBytes;
  QEL_ASSERT(host_arena_contains(p.adresse_sommet, kFrameBytes));
  return reinterpret_cast<CallFrame*>(g_arena_base + p.adresse_sommet);
}
void qel_depile_cadre();
// True when a frame can be pushed without a new page (so without failing).
inline bool qel_cadre_libre() { return g_qel_pile_cadres.sommet < g_qel_pile_cadres.dernier; }
// The error switch: while it is on, an error a call ends with (qel_code_erreur)
// reaches its caller as a plain failure. Off at start and after a reset.
void qel_fixe_erreurs_en_echecs(bool on);
bool qel_erreurs_en_echecs();
// Result handed from an ended child frame to its parent.
inline i32 handed_on_result(i32 r) {
  if (r == kFrameNoClause) return qel_res_echec;
  return qel_code_erreur(r) && qel_erreurs_en_echecs() ? qel_res_echec : r;
}
// Ends the top frame: active-call count, selected-clause state, pop.
void qel_termine_cadre(CallFrame* f);
// Frame pages made so far.
u32 qel_pages_cadres();

// ---- Running ----

// Runs a call to its end: 1 or 0 for a procedure; for a native built-in the
// code its start gives (5 turned into 0); 0 when nothing could be started.
// Argument and result Values must lie in engine memory.
qel_res run_frames(u32 callee, u32 count, Value* const* args, Value* result);

// How the last outermost run ended. An error or an interruption that reached
// the run's bottom frame reduces the run's result to 0 like a failure, yet
// the goals after it never ran: the run's callee, the goal that gave the
// code and the code are kept here (and said in the trace). code is 1 when
// the run ended by success or by an ordinary failure.
struct FinDeRun {
  u32 appele;  // atom of the run's callee
  u32 but;     // atom of the goal that ended it
  i32 code;
};
const FinDeRun& qel_fin_dernier_run();

// Starts one call level. Mode 1 starts a run (callee, count, args, result);
// mode 2 starts a goal Value inside the parent frame. See the interpreter notes.
qel_res qel_start_niveau(u32 mode, u32 callee, u32 count, Value* const* args, const Value* goal,
                         CallFrame* parent, Value* result, CallFrame** out);
// Mode 2 of qel_start_niveau with no result Value: the start of every goal
// of a body or a goal list, its arguments the goal's own cells. *out is set
// whatever the answer: the goal's new frame, or the parent.
qel_res qel_start_but(const Value* goal, CallFrame* parent, CallFrame** out);
// Calls a native built-in's handler 1 or 2 with dereferenced arguments; the
// one path of every built-in's result, which it notes in the shared
// last-error record (qel_note_resultat_builtin).
qel_res call_native_builtin(u32 callee, u32 which, u32 count, Value* const* args, Value* result);

// State routines of procedures and goal lists.
void qel_choisit_clause(CallFrame* f);
CallFrame* qel_debut_corps(CallFrame* f);
// Starts running argument k of a construct frame as sub-goals; the loop comes
// back to `retour` when they end.
void qel_lance_sous_buts(CallFrame* f, u32 k, u32 retour);

// Clause selection and head matching.
qel_res qel_selectionne_clause(CallFrame* f, i32* index);
qel_res qel_unifie_tete(CallFrame* f, const Value* head);
qel_res qel_unifie_argument_tete(Value* actual, const Value* pattern, u32 table);

// Ends the body copy of a recursive activation: kept for the next
// activation of the same stored body (up to a few per body), or released.
void qel_garde_copie_corps(CallFrame* f);
// The variables of the frame's table (the first 64) named exactly once in
// `goal`, the last goal of the frame's body, as qel_variables_uniques gives
// them: worked out once per stored body and generation where the body is
// the copy of a stored one that its goals cannot change, else by a walk.
uint64_t qel_variables_uniques_dernier_but(const CallFrame* f, Value* goal);
// Releases every kept body copy and kept private table (a procedure reloaded
// or forgotten).
void qel_oublie_copies_corps();
// Forgets the kept body copies without releasing them (fresh process).
void qel_reset_copies_corps();
// Called by the object store whenever it writes, adds or removes a slot, and
// wherever an object's slot list is emptied or put back from a saved one: a
// stored body may have changed, so kept body copies are checked against it
// again before their next use.
void qel_slots_modifies();
// The slot generation: moves on at every slot write (what is kept beside a
// slot and known current at one generation is checked again at the next).
u32 qel_generation_slots();
// Called when a rule is handed a reference into a slot of a procedure:
// stored bodies may change in place from then on, so every kept body copy is
// checked before each use until the process starts afresh.
void qel_reference_slot_procedure();

// Descriptor of an atom, nullptr when it has none.
inline BuiltinDescriptor* qel_descripteur(u32 atom) {
  const Atom* a = atom_rec(atom);
  return (a->flags & kFlagDescripteur) ? at<BuiltinDescriptor>(a->descriptor) : nullptr;
}

// Loader of a procedure's module on its first call: (owner module atom
// Value) -> code. Installed by the start-image reader; until then nothing
// can be loaded and such calls end with 4.
using qel_chargeur_fn = qel_res (*)(const Value* module);
void qel_installe_chargeur_procedures(qel_chargeur_fn fn);
// Forgets the procedure loader and the scratch result Value (fresh process).
void qel_reset_appels();

// A recursive activation whose stored body is a sealed goal list (no goal can
// write into a copy of it or hand a reference into one) runs it goal by goal:
// only the goal under way is copied, relinked to the frame's table, into
// copie_clause, and released when the next goal starts or the frame ends.
// Such a frame's corps_clause is the stored body itself; before the stored
// body can change (a slot write, a reference bound into a procedure's slot)
// the goals it has still to run are copied whole and it runs on that copy.
inline bool qel_corps_but_par_but(const CallFrame* f) {
  // A frame in its body has a body address: a frame that keeps no stored
  // body (0) never compares equal.
  return f->corps_clause == f->travail1[kMotCorpsStocke];
}
// The next goal of such a frame, copied: releases the previous goal's copy,
// moves the goal iterator and indice_but past the goal, and points *goal at
// the copy. kFrameNoBody when the stored body is no longer the one the
// activation selected (its goals could not be kept) or the copy failed.
qel_res qel_prend_but_suivant(CallFrame* f, Value** goal);
