// The numeric module's state, registrar and small built-ins.
#include "reasoning/numeric_state.h"

#include <iterator>

#include "engine/interp/builtin_rows.h"
#include "engine/interp/descriptor.h"
#include "engine/memory/allocator.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/objects.h"
#include "reasoning/polynomial.h"
#include "reasoning/reliability.h"
#include "reasoning/reliability_core.h"
#include "reasoning/reliability_procedures.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;

// One message per NumAtom, in enum order. kMessages2 does the same for NumAtom2 into atomes2.
constexpr i32 kMessages[kNumAtoms] = {712,  713,  714,  646, 715, 716,  717,  718,
                                      719,  720,  721,  722, 723, 724,  1743, 1712,
                                      1713, 2167, 2166, 665, 647, 2341, 2342};
constexpr i32 kMessages2[kNumAtoms2] = {559, 573, 574, 2100, 2101, 2102, 2103, 2112};

// Engine address of the NumericState; 0 until init_module_numerique allocates it.
u32 g_etat = 0;

// qel_ligne2 rows give one built-in two functions with different argument counts: 438 takes 3 or
// 5, and 439 takes 4 or 5. numerique_lignes exposes this same array.
constexpr BuiltinRow kLignes[] = {
    qel_ligne2<numerique_prepare, 3, numerique_prepare_alias, 5>(438),
    qel_ligne<numerique_disposition, 1>(2340),
    qel_ligne2<numerique_composant, 4, numerique_composant_sorte, 5>(439),
    qel_ligne<numerique_taux, 2>(1700),
    qel_ligne<numerique_probabilite, 2>(1605),
    qel_ligne<numerique_reduit, 3>(440),
    qel_ligne<numerique_evolution, 6>(441),
    qel_ligne<numerique_fiabilite_procedure, 6>(2099),
    qel_ligne<numerique_disponibilite_procedure, 4>(2110),
    qel_ligne<numerique_taux_sous_composant, 3>(2111),
    qel_ligne<numerique_evalue, 2>(442),
    qel_ligne<numerique_frequence, 2>(443),
    qel_ligne<numerique_temps_arret, 2>(444),
    qel_ligne<numerique_temps_marche, 2>(445),
    qel_ligne<numerique_evalue_reste, 2>(1606),
    qel_ligne<numerique_evalue_temps, 2>(1683),
    qel_ligne<numerique_survie, 2>(1742),
    qel_ligne<numerique_libere, 1>(446),
    qel_ligne<numerique_etat_builtin, 2>(447),
    qel_ligne<numerique_importance_temps, 7>(448),
    qel_ligne<numerique_importance, 1>(449),
    qel_ligne<numerique_amelioration, 5>(2165),
    qel_ligne<numerique_rien, 1>(450),
    qel_ligne<numerique_sensibilite, 7>(2343),
};

// Frees a term list: every vector it holds, then the list.
void libere_termes(u32* liste) {
  // Each element of the paged array is the address of one term vector, and 0 elements are skipped.
  // The list is reset to 0, so a second call returns at once.
  if (!*liste) return;
  const u32 n = at<PagedArrayHeader>(*liste)->count;
  for (u32 i = 0; i < n; ++i) {
    const u32 vecteur = *at<u32>(qel_element_tableau(*liste, i));
    if (vecteur) block_free(vecteur);
  }
  qel_libere_tableau_pages(*liste);
  *liste = 0;
}

void initialise(NumericState* e) {
  e->variables = kFreeValue;
  for (Value& v : e->composants) v = kFreeValue;
  for (Value& v : e->resultats) v = kFreeValue;
  // Focus starts at kAucunFocus (-2) and the bank at -1, not at 0.
  e->focus = kAucunFocus;
  e->sensibilite = 0;
  e->sensibilite_procedure = 0;
  e->objet_focus = kFreeValue;
  e->disposition = 0;
  e->cache_drapeau = 0;
  e->cache_temps[0] = e->cache_temps[1] = 0;
  e->n = 0;
  e->banque = -1;
  e->signe = 0;
  e->principale = 0;
  e->reste = 0;
  e->drapeaux = 0;
  e->intervalle = 0;
  e->differe = 0;
}

// The done list of built-in 447, in the order of the flags.
qel_res liste_faits(const NumericState& e, Value* out) {
  struct Fait {
    u32 drapeau;
    NumAtom atome;
  };
  // The order of this table is the order of the answered list. For example, drapeaux 73 (prepare
  // 1, frequency 8, importance 64) gives [frequency atom, importance atom]. kNumPrepare has no
  // entry.
  constexpr Fait kFaits[] = {{kNumDisjoints, kNaDisjoints},
                             {kNumFrequence, kNaFrequence},
                             {kNumTempsMarche, kNaTempsMarche},
                             {kNumTempsArret, kNaTempsArret},
                             {kNumImportance, kNaImportance}};
  qel_res r = qel_liste_vide(kCtx, out);
  for (const Fait& f : kFaits)
    if (r == qel_res_ok && (e.drapeaux & f.drapeau)) r = qel_ajoute_en_fin(out, &e.atomes[f.atome]);
  return r;
}

}  // namespace

NumericState* numerique_etat() { return g_etat ? at<NumericState>(g_etat) : nullptr; }

qel_res init_module_numerique() {
  u32 b = 0;
  qel_res r = qel_alloue_octets(sizeof(NumericState), &b);
  if (r != qel_res_ok) return r;
  g_etat = b;
  NumericState* e = numerique_etat();
  // Atoms are interned before initialise sets the rest, and registration comes last. A failed
  // allocation therefore registers nothing and leaves g_etat 0.
  for (u32 i = 0; i < kNumAtoms; ++i) intern_message_atom(&e->atomes[i], kMessages[i]);
  for (u32 i = 0; i < kNumAtoms2; ++i) intern_message_atom(&e->atomes2[i], kMessages2[i]);
  initialise(e);
  return qel_enregistre_lignes(kLignes);
}

void libere_calcul_numerique() {
  NumericState* e = numerique_etat();
  // Does nothing before the registrar ran.
  if (!e) return;
  release_value(&e->variables);
  for (Value& v : e->composants) release_value(&v);
  for (Value& v : e->resultats) release_value(&v);
  libere_termes(&e->principale);
  libere_termes(&e->reste);
  // Clearing every flag also clears kNumPrepare, so built-in 447 then answers "nothing prepared".
  // Focus, bank and layout are kept.
  e->drapeaux = 0;
  e->differe = 0;
}

qel_res numerique_disposition(Value* layout) {
  layout = qel_arg(layout);
  NumericState* e = numerique_etat();
  if (layout->tag != qel_tag_atome) return qel_res_mauvais_type;
  u32 disposition = 0;
  // Any other atom, or a non-atom, is refused before the state changes.
  if (layout->data == e->atomes[kNaDisposition1].data) {
    disposition = 1;
  } else if (layout->data != e->atomes[kNaDisposition0].data) {
    return qel_res_mauvais_type;
  }
  // The stored measures were computed with the parameters read the other
  // way: they are forgotten.
  if (disposition != e->disposition) rel_parametres_changes();
  e->disposition = disposition;
  return qel_res_ok;
}

qel_res numerique_etat_builtin(Value* bank, Value* done) {
  bank = qel_arg(bank);
  done = qel_arg(done);
  const NumericState& e = *numerique_etat();
  Value liste = kFreeValue;
  qel_res r;
  // When prepared, the bank number is unified first, and a result of 0 or below is returned at
  // once.
  if (e.drapeaux & kNumPrepare) {
    r = qel_unifie_entier(kCtx, bank, e.banque);
    if (r <= 0) return r;
    r = liste_faits(e, &liste);
  } else {
    // When nothing is prepared, the bank must unify with the atom of 715 and done gets an empty
    // list.
    r = unify(kCtx, &e.atomes[kNaRienPrepare], bank);
    if (r == qel_res_ok) r = qel_liste_vide(kCtx, &liste);
  }
  if (r == qel_res_ok) r = qel_unifie_ref(kCtx, &liste, done);
  // The local list is released on every path that reaches the unification.
  release_value(&liste);
  return r;
}

qel_res numerique_libere(Value* handle) {
  handle = qel_arg(handle);
  // The computation is released whatever the handle holds, even when it names no polynomial.
  libere_calcul_numerique();
  // Handles are checked: a number that names no live polynomial (made up, or
  // already freed by an earlier call) is left alone, so nothing is freed
  // twice.
  polynome_libere_valeur(handle);
  return qel_res_ok;
}

qel_res numerique_rien(Value*) { return qel_res_ok; }

std::span<const BuiltinRow> numerique_lignes() { return kLignes; }

void numerique_reset_module() { g_etat = 0; }
