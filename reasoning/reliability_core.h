// Common ground of the reliability computations: extended reals held as
// doubles, the term lists of the numeric state in a flat and a sparse form, the
// component parameters and the component models.
#pragma once
#include <vector>

#include "reasoning/numeric_state.h"

using i8 = int8_t;

// The per-component lists of NumericState, in their order.
enum ListeComposant : u32 {
  kLcProbabilite,
  kLcParam1,
  kLcParam2,
  kLcParam3,
  kLcQinf,
  kLcAinf,
  kLcSorte,
};

// The stored result Values of NumericState used by these computations.
enum Resultat : u32 {
  kRsTempsMarche = 0,  // remainder mean up-time (445, flag 16)
  kRsTempsArret = 1,   // remainder mean down-time (444, flag 32)
  kRsFrequence = 2,    // main list failure frequency (443, flag 8)
  kRsDispo = 3,        // first set: availability, steady state
  kRsIndispo = 4,      // first set: unavailability, steady state
  kRsDispoT = 11,      // first set at the time
  kRsIndispoT = 12,
  kRsDispo2 = 19,  // second set
  kRsDispo2T = 20,
  kRsIndispo2 = 21,
  kRsIndispo2T = 22,
};

// ---- Extended reals ----

// The double of an extended real: the number, or NaN, +inf, -inf for the
// atoms undefined, plus infinity, minus infinity. 10 for any other Value (a
// free cell included).
qel_res rel_lit(const Value* v, double* out);
// Unifies slot with d: a real when finite, else the matching atom.
qel_res rel_unifie(Value* slot, double d);
// Releases a stored Value and binds it to d as rel_unifie does.
qel_res rel_pose(Value* stored, double d);
// True when d may be answered as a probability: within [0, 1] up to
// rounding, or NaN (the undefined atom).
bool rel_probabilite_valide(double d);

// ---- Term lists ----

// A term list in a flat form: count vectors of n signed bytes.
struct Termes {
  u32 n = 0;
  std::vector<i8> octets;
  u32 nombre() const { return n ? static_cast<u32>(octets.size() / n) : 0; }
  i8* terme(u32 i) { return octets.data() + static_cast<size_t>(i) * n; }
  const i8* terme(u32 i) const { return octets.data() + static_cast<size_t>(i) * n; }
};

// A term list in a sparse form: each term as its literals, s (k + 1) for
// component k at s (+1 up, -1 down), by increasing k. A term costs its
// literals, where the flat form costs n bytes: a series system of n
// components has n terms of one literal each.
struct TermesCreux {
  u32 n = 0;
  std::vector<u32> debuts = {0};  // term i: litteraux[debuts[i], debuts[i + 1])
  std::vector<i32> litteraux;
  u32 nombre() const { return static_cast<u32>(debuts.size() - 1); }
  const i32* debut(u32 i) const { return litteraux.data() + debuts[i]; }
  const i32* fin(u32 i) const { return litteraux.data() + debuts[i + 1]; }
  // Closes the term made of the literals added since the last one.
  void ferme() { debuts.push_back(static_cast<u32>(litteraux.size())); }
};
// The component of a sparse literal.
inline u32 rel_composant(i32 x) { return static_cast<u32>(x > 0 ? x : -x) - 1; }

// A stored term list is a paged array of TermVector addresses (0 for none:
// an empty list). Each vector holds its term flat (n bytes) or sparse (its
// literals), whichever is smaller, so that terms of few literals among
// many components cost their literals.
// Reads a term list in the flat form.
void rel_lit_termes(u32 liste, u32 n, Termes* out);
// Reads a term list in the sparse form.
void rel_lit_termes_creux(u32 liste, u32 n, TermesCreux* out);
// Makes a paged array of new TermVectors from the flat or sparse form into
// *liste (0 on failure, nothing left allocated). 1 or the allocator's code.
qel_res rel_ecrit_termes(const Termes& t, u32* liste);
qel_res rel_ecrit_termes_creux(const TermesCreux& t, u32* liste);
// Frees a paged array of TermVectors and its vectors; *liste becomes 0.
void rel_libere_termes(u32* liste);

// The list named by an atom Value: 1712 the main list, 1713 the remainder.
// qel_res_mauvais_type (10) for any other Value. The main list's disjoint
// products are made first when they are still to be made (the codes of
// rel_principale_disjointe).
qel_res rel_choisit_liste(const Value* atome, u32** liste);
// The same, leaving a main list whose products are still to be made as its
// prepared terms (NumericState::differe tells).
qel_res rel_choisit_liste_differee(const Value* atome, u32** liste);
// Makes the main list's disjoint products when they are still to be made.
// 1; qel_res_interruption (8) on ESC, the list left as it was; another
// failure of the reduction releases the computation, as 440 does.
qel_res rel_principale_disjointe();

// ---- Components ----

// The index of the component of an atom Value in the variable list (plain
// or large); false when it is no component.
bool rel_indice_composant(const Value* atome, u32* k);
// The cell of component k in a per-component list.
Value* rel_cellule(ListeComposant l, u32 k);
// P1, P2, P3 of component k by the parameter layout.
Value* rel_p1(u32 k);
Value* rel_p2(u32 k);
Value* rel_p3(u32 k);
// The repair rate of component k (P2 in either layout).
qel_res rel_taux_reparation(u32 k, double* mu);

// Forgets the stored measures that depend on the component parameters
// (failure frequency, mean times, importance) after a parameter changed.
void rel_parametres_changes();

// Q and A of a component of kind K (from the component models): steady state when
// a_temps is false, else at time t. k is the component's index (or -1) for
// the sensitivity codes; inner marks the nested evaluations of kinds 5, 9.
// 1; qel_res_mauvais_type (10) for a parameter that is no extended real; qel_res_mauvaise_sorte
// (qel_res_mauvaise_sorte (11)) when Q or A would lie outside [0, 1].
struct Modele {
  i32 sorte;
  const Value* p1;
  const Value* p2;
  const Value* p3;
};
qel_res rel_evalue_composant(const Modele& m, bool inner, i32 k, u32 code, bool a_temps, double t,
                             double* q, double* a);

// Per-component probabilities of the literals for one evaluation: down[k]
// and up[k], computed for the components the terms use.
struct Literaux {
  std::vector<double> bas;
  std::vector<double> haut;
};
// Evaluation of the components: time mode 0 steady, 1 at time t; plain
// (procedure false) or procedure-defined components with the excluded list.
struct Evaluation {
  u32 mode_temps;
  double t;
  bool procedure;
  const Value* exclus;
  u32 code;  // sensitivity code of the focused component
};
qel_res rel_literaux(const Termes& termes, const Evaluation& ev, Literaux* out);
qel_res rel_literaux_creux(const TermesCreux& termes, const Evaluation& ev, Literaux* out);
// A component's literal probabilities as exact complements: the smaller as
// it is, the larger as 1 minus it, so that a small difference of sums over
// them keeps its precision.
void rel_complementaires(double bas, double haut, long double* b, long double* h);
// The probability of one term from the literal table.
double rel_probabilite_terme(const Literaux& l, const i8* terme, u32 n);

// Mode 1..8 evaluation of a whole list into the first (mode 1) or second
// set of system results (as evalue_liste_termes does); polls ESC every 500
// terms. 1, qel_res_interruption (8), qel_res_mauvaise_sorte (11) for a bad mode, or the component
// codes.
qel_res rel_evalue_liste(u32 mode, const Termes& termes, bool a_temps, double t,
                         const Value* exclus);
// Stores s as the probability sum of the first set in steady state, as
// rel_evalue_liste in mode 1 without a time does.
qel_res rel_pose_disponibilite(double s);
