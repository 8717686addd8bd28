// Record flags, test states and bank upkeep: built-ins 1987 to 1991, 2016,
// 2018, 2034 and 2255.
#include <cstdint>
#include <cstring>

#include "base/trace.h"
#include "engine/text/convert.h"
#include "engine/text/print.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/objects.h"
#include "reasoning/dev_support.h"
#include "reasoning/fast_base.h"
#include "reasoning/fast_builtins.h"
#include "reasoning/fast_tables.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;
// The only selector value base_rapide_donne accepts; any other integer, or a non-integer, gives
// qel_res_mauvais_type.
constexpr i32 kSelecteurDonne = 2;
constexpr u32 kPaire = 2;
// Byte estimate of a state record and its parts.
constexpr u32 kOctetsRecord = 80;
// Header bytes of a codification, then bytes per list element and per link (successor, sibling,
// alternative or alternative member).
constexpr u32 kOctetsEntete = 8;
constexpr u32 kOctetsElement = 8;
constexpr u32 kOctetsLien = 12;
// Largest count that nombre hands back as a short integer.
constexpr i32 kCourtMax = 32767;

// f on the record of every instance of the list, which must be of `kinds`.
template <class F>
qel_res chaque_record(Value* list, u32 kinds, F f) {
  // An element whose record is not of `kinds` yields qel_res_mauvais_type; otherwise the element's
  // result is whatever f returns.
  return pour_chaque_element(list, [&](Value* e) -> qel_res {
    FastRecord* r = base_rapide_record(e, kinds);
    if (!r) return qel_res_mauvais_type;
    return f(r);
  });
}

// f on the record of every test of the element's slot 576 (none when the
// element has no such slot).
template <class F>
qel_res chaque_test_du_groupe(Value* element, F f) {
  const Value cle = val_atome(fast_atome(kFaTestsGroupe));
  Value* c = nullptr;
  qel_res r = qel_get_slot(kCtx, element, &cle, &c);
  // qel_res_echec from the slot lookup means the element has no such slot, which counts as an
  // empty test list.
  if (r == qel_res_echec) return qel_res_ok;
  if (r == qel_res_ok) r = deref_value(c, &c);
  return r == qel_res_ok ? chaque_record(c, kFastTest, f) : r;
}

// Clears the real value, releases `autre`, then resets the state through base_rapide_reinit_etat.
qel_res remet_test(FastRecord* t) {
  t->reel = 0.0;
  release_value(&t->autre);
  return base_rapide_reinit_etat(t);
}

// Numeric records keep `autre`; only the real value is cleared before the state reset.
qel_res remet_numerique(FastRecord* t) {
  t->reel = 0.0;
  return base_rapide_reinit_etat(t);
}

// State records get no base_rapide_reinit_etat call; only their real and integer counters are
// zeroed.
qel_res remet_etat(FastRecord* r) {
  r->reel = 0.0;
  r->entier = 0;
  return qel_res_ok;
}

// Expects a two-element list of a test and a value; any other shape is qel_res_mauvais_type.
qel_res paire_donnee(Value* p) {
  if (p->tag != qel_tag_liste || nombre_elements(*p) != static_cast<i32>(kPaire))
    return qel_res_mauvais_type;
  FastRecord* t = base_rapide_record(element(*p, 0), kFastTests);
  if (!t) return qel_res_mauvais_type;
  Value copie = kFreeValue;
  // The value is copied before the old state and value are released, so a failed copy leaves the
  // record unchanged.
  const qel_res r = copy_into_free(element(*p, 1), &copie);
  if (r != qel_res_ok) return r;
  release_value(&t->etat);
  release_value(&t->valeur);
  t->etat = val_atome(fast_atome(kFaDonne));
  // The record now owns the copy and releases it on the next reset or pair.
  t->valeur = copie;
  return qel_res_ok;
}

u32 longueur_texte(const Value& v) {
  const char* t = nullptr;
  // A value with no text counts as zero characters.
  return qel_texte_de_valeur(&v, &t) == qel_res_ok ? static_cast<u32>(strlen(t)) : 0;
}

// A string costs the header plus its length, and a list costs the header plus 8 per element plus
// the length of each string element; e.g. ["ab", 5] gives 8 + (8+2) + 8 = 26, and any other tag
// costs 0.
u32 octets_codification(const Value& c) {
  if (c.tag == qel_tag_chaine) return kOctetsEntete + longueur_texte(c);
  if (c.tag != qel_tag_liste) return 0;
  u32 n = kOctetsEntete;
  for (i32 i = 0; i < nombre_elements(c); ++i) {
    const Value* e = element(c, static_cast<u32>(i));
    n += kOctetsElement + (e->tag == qel_tag_chaine ? longueur_texte(*e) : 0);
  }
  return n;
}

u32 membres(const FastRecord* r) {
  u32 n = 0;
  for (const FastAlternative& a : r->conditions) n += static_cast<u32>(a.membres.size());
  return n;
}

// E.g. codification "abc" (8+3 = 11), 2 successors, 1 sibling and one alternative of 3 members: 80
// + 11 + 12*(2+1+1+3) = 175.
uint64_t octets(const FastRecord* r) {
  return kOctetsRecord + octets_codification(r->codification) +
         kOctetsLien *
             (r->successeurs.size() + r->freres.size() + r->conditions.size() + membres(r));
}

// A count as a short integer while it fits, a long integer beyond (a
// record's estimate grows past 16 bits long before the bank is full).
Value nombre(uint64_t n) {
  // At most 32767 comes back as a short integer, and anything larger as a long.
  if (n <= static_cast<uint64_t>(kCourtMax)) return val_entier(static_cast<i32>(n));
  return val_long(static_cast<i32>(n));
}

}  // namespace

qel_res base_rapide_debug(Value* bank) {
  FastBank* b = nullptr;
  // An argument that does not resolve to a bank returns its error before any trace.
  const qel_res r = base_rapide_banque_arg(bank, &b);
  if (r != qel_res_ok) return r;
  qel_decrit_valeur("lumbo_base_rapide_debug Banque", bank);
  qel_trace_entier("  nombre banque", static_cast<i32>(base_rapide_nombre_banques()));
  qel_trace_entier("  nombre etats_bloc", static_cast<i32>(b->blocs.size()));
  qel_trace_entier("  nombre etats_fonc", static_cast<i32>(b->fonctions.size()));
  return qel_res_ok;
}

qel_res base_rapide_vide_banque(Value* bank) {
  FastBank* b = nullptr;
  const qel_res r = base_rapide_banque_arg(bank, &b);
  if (r == qel_res_ok) base_rapide_vide(b);
  return r;
}

qel_res base_rapide_efface(Value* bank) {
  FastBank* b = nullptr;
  const qel_res r = base_rapide_banque_arg(bank, &b);
  // Only the flags are cleared; the records stay in the bank.
  if (r == qel_res_ok) base_rapide_efface_drapeaux(b);
  return r;
}

qel_res base_rapide_marque(Value* list, Value* mode) {
  if (mode->tag != qel_tag_entier) return qel_res_mauvais_type;
  // Only the low 16 bits of the mode are read, as a signed value.
  const u32 m = static_cast<u32>(static_cast<int16_t>(mode->data));
  if (m != kDrapDonne && m != kDrapDonneDouteux) return qel_res_mauvais_type;
  return chaque_record(list, kFastEtats, [m](FastRecord* r) -> qel_res {
    // The bit is OR-ed in, so flags already set on the record stay.
    fast_drap(r) |= m;
    return qel_res_ok;
  });
}

qel_res base_rapide_donne(qel_mot_contexte, Value* inst, Value* sel, Value* out) {
  if (sel->tag != qel_tag_entier || static_cast<int16_t>(sel->data) != kSelecteurDonne)
    return qel_res_mauvais_type;
  const FastRecord* r = base_rapide_record(inst, kFastEtats);
  if (!r) return qel_res_mauvais_type;
  // Unifies with the kDrapDonne bit as masked: the bit's value when set, 0 otherwise.
  return qel_unifie_long(kCtx, out, static_cast<i32>(fast_drap(r) & kDrapDonne));
}

qel_res base_rapide_initialise_tests(qel_mot_contexte, Value* bank, Value* groups, Value* tests,
                                     Value* numeric, Value* states, Value* pairs1, Value* pairs2) {
  i32 n = 0;
  // The bank only has to pass qel_entier_ou_zero; its value is not read again.
  qel_res r = qel_entier_ou_zero(bank, &n);
  if (r == qel_res_ok)
    r = pour_chaque_element(
        groups, [](Value* g) -> qel_res { return chaque_test_du_groupe(g, remet_test); });
  if (r == qel_res_ok) r = chaque_record(tests, kFastTest, remet_test);
  if (r == qel_res_ok) r = chaque_record(numeric, kFastNumerique, remet_numerique);
  if (r == qel_res_ok) r = chaque_record(states, kFastEtats, remet_etat);
  // The pairs come after every reset step, so the given values they set are not cleared by the
  // same call; the first non-ok step skips all later ones.
  if (r == qel_res_ok) r = pour_chaque_element(pairs1, paire_donnee);
  if (r == qel_res_ok) r = pour_chaque_element(pairs2, paire_donnee);
  return r;
}

qel_res base_rapide_reprend_test(Value* test, Value* list) {
  FastRecord* t = base_rapide_record(test, kFastTests);
  if (!t) return qel_res_mauvais_type;
  // A suspended test is reset, a given test appends its value to `list`, and a test in any other
  // state is left as it is.
  if (est_fast_atome(t->etat, kFaSuspendu)) return base_rapide_reinit_etat(t);
  if (est_fast_atome(t->etat, kFaDonne)) return qel_ajoute_en_fin(list, &t->valeur);
  return qel_res_ok;
}

qel_res base_rapide_reinitialise(qel_mot_contexte, Value* bank, Value* groups, Value* tests,
                                 Value* states) {
  FastBank* b = nullptr;
  qel_res r = base_rapide_banque_arg(bank, &b);
  if (r != qel_res_ok) return r;
  // Clears the real value of every numeric record in the bank, whether or not it is listed.
  for (auto& t : b->numeriques) t->reel = 0.0;
  r = pour_chaque_element(groups, [](Value* g) -> qel_res {
    // Each group is itself a test record: its own state is reset before the tests in its slot.
    FastRecord* t = base_rapide_record(g, kFastTests);
    if (!t) return qel_res_mauvais_type;
    const qel_res res = base_rapide_reinit_etat(t);
    return res == qel_res_ok ? chaque_test_du_groupe(g, remet_test) : res;
  });
  // Listed tests only get their state reset, unlike remet_test, which also clears `reel` and
  // `autre`.
  if (r == qel_res_ok) r = chaque_record(tests, kFastTests, base_rapide_reinit_etat);
  if (r == qel_res_ok) r = chaque_record(states, kFastEtats, remet_etat);
  return r;
}

qel_res base_rapide_taille(qel_mot_contexte, Value* bank, Value* out) {
  FastBank* b = nullptr;
  qel_res r = base_rapide_banque_arg(bank, &b);
  if (r != qel_res_ok) return r;
  // Block bytes, function bytes, and the successor and condition-member counts of function records
  // only.
  uint64_t blocs = 0, fonctions = 0, liens = 0, conditions = 0;
  for (auto& x : b->blocs) blocs += octets(x.get());
  for (auto& x : b->fonctions) {
    fonctions += octets(x.get());
    liens += x->successeurs.size();
    conditions += membres(x.get());
  }
  const Value a = nombre(blocs), f = nombre(fonctions), l = nombre(liens), c = nombre(conditions);
  Value v = kFreeValue;
  r = qel_liste_4(kCtx, &v, &a, &f, &l, &c);
  if (r == qel_res_ok) r = unify(kCtx, &v, out);
  // The list is released whether or not the unification succeeded.
  release_value(&v);
  return r;
}
