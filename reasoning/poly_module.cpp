// The polynomial module: state, registration, the builder built-ins.
#include "reasoning/poly_module.h"

#include "engine/interp/builtin_rows.h"
#include "engine/interp/descriptor.h"
#include "engine/interp/interrupt.h"
#include "engine/text/convert.h"
#include "engine/values/atoms.h"
#include "engine/values/values.h"
#include "reasoning/poly_alias.h"
#include "reasoning/poly_expand.h"
#include "reasoning/poly_print.h"

namespace {

// Context word passed to the unifications of this module, such as the handle number bound by
// polynome_cree.
constexpr qel_mot_contexte kCtx = kCtxInterp;
// The interrupt poll's step count in the expansion.
constexpr i32 kPasInterruption = 50;
// Registration: no extra word; handlers do not receive the result Value.

// Message numbers of the state's atoms, in the order of PolyAtome.
constexpr i32 kMessagesAtomes[kPolyAtomes] = {739, 740, 747, 748,  749,  750, 751,
                                              741, 742, 745, 1601, 1602, 1062};
// The order the registrar interns them in.
constexpr PolyAtome kOrdreInternement[kPolyAtomes] = {
    kPolyAtome739,  kPolyAtome740,      kPolyToujoursVrai, kPolyToujoursFaux, kPolyAliasExistant,
    kPolyDeveloppe, kPolyListeTronquee, kPolyAtome747,     kPolyAtome748,     kPolyAtome749,
    kPolyAtome750,  kPolyAtome751,      kPolyModeAtomes};

// Poll hook set by polynome_installe_poll and cleared by polynome_reset_module; while it is null,
// polynome_poll falls back to qel_teste_interruption with the same step count.
polynome_poll_fn g_poll = nullptr;

// A function-local static, so the single state is built on first use and shared by every caller of
// polynome_etat.
PolynomialState& etat_global() {
  static PolynomialState etat;
  return etat;
}

// The current polynomial of a builder handle: its innermost open bracket.
qel_res courant(const Value* handle, PolynomialRecord** out) {
  PolynomialRecord* racine = nullptr;
  const qel_res r = polynome_de_handle(handle, &racine);
  // The root's link names the innermost open bracket; a null link means nothing is open and the
  // root itself receives new terms.
  if (r == qel_res_ok) *out = racine->link ? racine->link : racine;
  return r;
}

// Each row pairs a handler and its arity with a built-in number; 743 carries two handlers, one for
// 3 arguments and one for 4. The table is registered by init_module_polynome and exposed by
// polynome_lignes.
constexpr BuiltinRow kLignes[] = {
    qel_ligne<polynome_cree, 1>(456),
    qel_ligne<polynome_detruit, 1>(457),
    qel_ligne<polynome_developpe_liste, 2>(458),
    qel_ligne<polynome_ouvre_crochet, 1>(459),
    qel_ligne<polynome_ferme_crochet, 1>(460),
    qel_ligne<polynome_ajoute_atome, 2>(461),
    qel_ligne<polynome_ajoute_vrai, 1>(1609),
    qel_ligne<polynome_ajoute_faux, 1>(1610),
    qel_ligne<polynome_developpe_limite, 4>(462),
    qel_ligne<polynome_cree_table_alias, 1>(463),
    qel_ligne<polynome_detruit_table_alias, 1>(464),
    qel_ligne<polynome_alias, 4>(465),
    qel_ligne2<polynome_vers_liste, 3, polynome_vers_liste_nombres, 4>(743),
    qel_ligne<polynome_trie_taille, 1>(1604),
    qel_ligne<polynome_liste_atomes, 2>(1607),
    qel_ligne<polynome_substitue_atomes, 3>(1608),
    qel_ligne<polynome_affiche, 3>(466),
    qel_ligne<polynome_debug_alias, 1>(1596),
};

}  // namespace

PolynomialState& polynome_etat() { return etat_global(); }

qel_res polynome_init_etat() {
  PolynomialState& etat = etat_global();
  etat = PolynomialState{};
  // Every slot is set free before interning, so the atoms after a failed interning stay free. Each
  // atom's message number is looked up by its enum value, while the loop follows
  // kOrdreInternement.
  for (Value& v : etat.atomes) v = kFreeValue;
  for (PolyAtome a : kOrdreInternement) {
    const qel_res r = intern_message_atom(&etat.atomes[a], kMessagesAtomes[a]);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

qel_res init_module_polynome() {
  qel_res r = polynome_init_etat();
  if (r != qel_res_ok) return r;
  return qel_enregistre_lignes(kLignes);
}

void polynome_reset_module() {
  // Frees the alias tables and the registered polynomials, restores an empty state and drops the
  // poll hook.
  alias_reset_registre();
  polynome_reset_registre();
  etat_global() = PolynomialState{};
  g_poll = nullptr;
}

void polynome_installe_poll(polynome_poll_fn fn) { g_poll = fn; }

qel_res polynome_poll() {
  return g_poll ? g_poll(kPasInterruption) : qel_teste_interruption(kPasInterruption);
}

std::span<const BuiltinRow> polynome_lignes() { return kLignes; }

qel_res polynome_nouveau(PolynomialRecord** out, u32* handle) {
  PolynomialRecord* p = nullptr;
  qel_res r = polynome_alloue(&p, 0);
  if (r != qel_res_ok) return r;
  // When registration fails, the new polynomial is freed, so the caller gets nothing to release.
  r = polynome_enregistre(p, handle);
  if (r != qel_res_ok) {
    polynome_supprime(p);
    return r;
  }
  *out = p;
  return qel_res_ok;
}

qel_res polynome_cree(Value* handle) {
  PolynomialRecord* p = nullptr;
  u32 numero = 0;
  qel_res r = polynome_nouveau(&p, &numero);
  if (r != qel_res_ok) return r;
  r = qel_unifie_long(kCtx, handle, static_cast<i32>(numero));
  if (r != qel_res_ok) {
    // The handle could not be bound, so the polynomial just registered is erased through a
    // temporary number Value rather than left registered with no owner.
    const Value h = val_long(static_cast<i32>(numero));
    polynome_efface(&h);
  }
  return r;
}

qel_res polynome_detruit(Value* handle) {
  polynome_efface(handle);
  return qel_res_ok;
}

qel_res polynome_ouvre_crochet(Value* handle) {
  PolynomialRecord* p = nullptr;
  qel_res r = courant(handle, &p);
  if (r != qel_res_ok) return r;
  PolynomialRecord* sub = nullptr;
  r = polynome_alloue(&sub, 0);
  if (r == qel_res_ok) r = polynome_agrandit(p, p->count + 1);
  if (r != qel_res_ok) {
    if (sub) polynome_supprime(sub);
    return r;
  }
  p->term(p->count - 1) = PolynomialTerm{kTermeCrochet, 0, false, sub};
  // The new bracket links back to its parent, so polynome_ferme_crochet can return to it; the root
  // then links to the bracket, making it current.
  sub->link = p;
  PolynomialRecord* racine = nullptr;
  // The result is ignored because courant has already resolved this same handle.
  polynome_de_handle(handle, &racine);
  racine->link = sub;
  return qel_res_ok;
}

qel_res polynome_ferme_crochet(Value* handle) {
  PolynomialRecord* racine = nullptr;
  const qel_res r = polynome_de_handle(handle, &racine);
  if (r != qel_res_ok) return r;
  PolynomialRecord* p = racine->link;
  // Closing at the root does nothing. Otherwise the root moves to the parent, or to itself when
  // the parent's link is null. For example, with root R, opening A then B gives R→B, B→A, A→R; one
  // close gives R→A, a second gives R→R.
  if (p && p != racine) racine->link = p->link ? p->link : racine;
  return qel_res_ok;
}

qel_res polynome_ajoute_terme(i32 kind, const Value* handle, const Value* value) {
  PolynomialRecord* p = nullptr;
  qel_res r = courant(handle, &p);
  if (r != qel_res_ok) return r;
  PolynomialTerm t{kind, 0, false, nullptr};
  // An atom Value keeps its data word with nombre false. Any other value for an atom or alias is
  // converted to an integer, and nombre is set only for atoms. True and false terms keep data 0.
  if (kind == kTermeAtome && value->tag == qel_tag_atome) {
    t.data = value->data;
  } else if (kind == kTermeAtome || kind == kTermeAlias) {
    i32 n = 0;
    r = qel_valeur_en_long(value, &n, 0);
    if (r != qel_res_ok) return r;
    t.data = static_cast<u32>(n);
    t.nombre = kind == kTermeAtome;
  }
  r = polynome_agrandit(p, p->count + 1);
  if (r != qel_res_ok) return r;
  r = polynome_positionne(p, p->count - 1);
  // The term is written through the cursor once it has been placed on the slot just added.
  if (r == qel_res_ok) *p->cursor = t;
  return r;
}

qel_res polynome_ajoute_atome(Value* handle, Value* value) {
  return polynome_ajoute_terme(kTermeAtome, handle, value);
}

qel_res polynome_ajoute_vrai(Value* handle) {
  // The free Value is never read, because only atom and alias kinds look at the value.
  return polynome_ajoute_terme(kTermeVrai, handle, &kFreeValue);
}

qel_res polynome_ajoute_faux(Value* handle) {
  return polynome_ajoute_terme(kTermeFaux, handle, &kFreeValue);
}
