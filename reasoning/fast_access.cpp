// Compiled-slot access: built-ins 2009 and 2013, the codification field
// developed on first read, and the development of a named object for an
// instance.
#include <cstring>

#include "engine/text/convert.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/models.h"
#include "reasoning/dev_support.h"
#include "reasoning/development.h"
#include "reasoning/fast_base.h"
#include "reasoning/fast_builtins.h"
#include "reasoning/fast_tables.h"

namespace {

// Every engine call in this file runs in the interpreter's context.
constexpr qel_mot_contexte kCtx = kCtxInterp;
constexpr char kCleCodification[] = "ud_codification";
// A write to the state slot must be a list of exactly two elements: the state, then its value.
constexpr u32 kPaire = 2;

// A compiled slot: the records it reaches for reading and for writing.
struct SlotCompile {
  FastAtome slot;
  u32 lecture;   // 0: not offered
  u32 ecriture;  // 0: not offered
};
// A slot with 0 in the requested direction looks up no record, so that access answers
// qel_res_mauvais_type; for example, reading kFaEtat or writing kFaCodification is refused. Each
// lecture or ecriture value is a mask of record kinds passed to base_rapide_record.
constexpr SlotCompile kSlots[] = {{kFaCodification, kFastCodifies, 0},
                                  {kFaConnu, kFastTests, kFastTests},
                                  {kFaReel, kFastCodifies, kFastCodifies},
                                  {kFaEtat, 0, kFastTests},
                                  {kFaEntier, kFastEtats, kFastEtats},
                                  {kFaAutre, 0, kFastTest},
                                  {kFaResume, kFastTest, 0},
                                  {kFaFacilite, kFastTest, 0},
                                  {kFaReel2, kFastBloc, kFastBloc}};

// Unifies val with the two-element list [marker, connu], whose marker is the kFaInconnu atom while
// connu is free and the kFaConnu atom otherwise. The temporary list is released whatever the
// outcome.
qel_res lit_connu(FastRecord* r, Value* val) {
  Value l = kFreeValue;
  const Value marque = val_atome(fast_atome(est_libre(r->connu) ? kFaInconnu : kFaConnu));
  qel_res res = qel_liste_2(kCtx, &l, &marque, &r->connu);
  if (res == qel_res_ok) res = unify(kCtx, &l, val);
  release_value(&l);
  return res;
}

qel_res lit_resume(const FastRecord* r, Value* val) {
  // A resume of 0 reads as the kFaResume atom itself, 3 as kFaGenre3, and any other value as
  // kFaGenre1.
  const FastAtome a = r->resume == 0 ? kFaResume : r->resume == 3 ? kFaGenre3 : kFaGenre1;
  const Value v = val_atome(fast_atome(a));
  return unify(kCtx, &v, val);
}

qel_res lecture(FastAtome s, Value* inst, FastRecord* r, Value* val) {
  Value* codif = nullptr;
  qel_res res = qel_res_ok;
  switch (s) {
    // The codification is developed on its first read and cached; the cached Value is then unified
    // with val.
    case kFaCodification:
      res = base_rapide_codification(inst, &codif);
      return res == qel_res_ok ? unify(kCtx, codif, val) : res;
    case kFaConnu:
      return lit_connu(r, val);
    case kFaReel:
      return qel_unifie_reel(kCtx, val, r->reel);
    case kFaEntier:
      return qel_unifie_entier(kCtx, val, r->entier);
    case kFaResume:
      return lit_resume(r, val);
    case kFaFacilite:
      return qel_unifie_entier(kCtx, val, r->facilite);
    // Of the readable slots in kSlots, only kFaReel2 has no case of its own and reaches this one.
    default:
      return qel_unifie_reel(kCtx, val, r->reel2);
  }
}

// The copy is made before the old Value is released, so a failed copy leaves the field as it was.
qel_res remplace(Value* field, const Value* v) {
  Value copie = kFreeValue;
  const qel_res r = copy_into_free(v, &copie);
  if (r != qel_res_ok) return r;
  release_value(field);
  *field = copie;
  return qel_res_ok;
}

qel_res ecrit_etat(FastRecord* r, Value* val) {
  if (val->tag != qel_tag_liste || nombre_elements(*val) != static_cast<i32>(kPaire))
    return qel_res_mauvais_type;
  Value *etat = nullptr, *valeur = nullptr;
  // Both elements are dereferenced before copying. If copying the value fails, the state has
  // already been replaced.
  qel_res res = deref_value(cell(list_block(*val)->cells[0]), &etat);
  if (res == qel_res_ok) res = deref_value(cell(list_block(*val)->cells[1]), &valeur);
  if (res == qel_res_ok) res = remplace(&r->etat, etat);
  if (res == qel_res_ok) res = remplace(&r->valeur, valeur);
  return res;
}

qel_res ecriture(FastAtome s, FastRecord* r, Value* val) {
  double d = 0.0;
  qel_res res = qel_res_ok;
  switch (s) {
    case kFaConnu:
      return remplace(&r->connu, val);
    case kFaReel:
    case kFaReel2:
      res = qel_valeur_en_reel(val, &d);
      // A real is stored only when the conversion succeeds, so a failed write leaves the old
      // number.
      if (res == qel_res_ok) (s == kFaReel ? r->reel : r->reel2) = d;
      return res;
    case kFaEtat:
      return ecrit_etat(r, val);
    case kFaEntier:
      return qel_valeur_en_entier(val, &r->entier, 0);
    default:
      // Only kFaAutre reaches this case. A free field takes a copy; after that, a write only
      // unifies with the stored Value, so it fails on a different value until the field is erased.
      if (est_libre(r->autre)) return copy_into_free(val, &r->autre);
      return unify(kCtx, val, &r->autre);
  }
}

}  // namespace

qel_res base_rapide_acces_slot(qel_mot_contexte, Value* inst, Value* slot, Value* sel, Value* val) {
  const bool lit = est_fast_atome(*sel, kFaLit), ecrit = est_fast_atome(*sel, kFaEcrit);
  // Erasing applies only to the kFaAutre slot of a kFastTest record; any other slot or kind gives
  // qel_res_mauvais_type.
  if (est_fast_atome(*sel, kFaEfface)) {
    FastRecord* r = base_rapide_record(inst, kFastTest);
    if (!r || !est_fast_atome(*slot, kFaAutre)) return qel_res_mauvais_type;
    release_value(&r->autre);
    return qel_res_ok;
  }
  if (!lit && !ecrit) return qel_res_mauvais_type;
  for (const SlotCompile& s : kSlots) {
    if (!est_fast_atome(*slot, s.slot)) continue;
    const u32 sortes = lit ? s.lecture : s.ecriture;
    FastRecord* r = sortes ? base_rapide_record(inst, sortes) : nullptr;
    if (!r) return qel_res_mauvais_type;
    return lit ? lecture(s.slot, inst, r, val) : ecriture(s.slot, r, val);
  }
  return qel_res_mauvais_type;
}

qel_res base_rapide_etat_test(qel_mot_contexte, Value* inst, Value* state, Value* value) {
  FastRecord* r = base_rapide_record(inst, kFastTests);
  if (!r) return qel_res_mauvais_type;
  // The state is unified first. A state that is still free afterwards means no state is recorded,
  // which fails rather than binding the value.
  qel_res res = unify(kCtx, &r->etat, state);
  if (res != qel_res_ok) return res;
  if (est_libre(*state)) return qel_res_echec;
  return unify(kCtx, &r->valeur, value);
}

qel_res base_rapide_codification(Value* inst, Value** out) {
  FastRecord* r = base_rapide_record(inst, kFastCodifies);
  if (!r) return qel_res_mauvais_type;
  if (est_libre(r->codification)) {
    Value v = kFreeValue;
    // Develops the object named ud_codification in the instance's bank, with the codification
    // selector as the requested representation.
    qel_res res = base_rapide_developpe(inst, fast_atome(kFaSelecteurCodif), kCleCodification, &v);
    // The development may have run rules that emptied the bank.
    r = base_rapide_record(inst, kFastCodifies);
    if (res == qel_res_ok && !r) res = qel_res_mauvais_type;
    if (res != qel_res_ok) {
      release_value(&v);
      return res;
    }
    release_value(&r->codification);
    r->codification = v;
  }
  *out = &r->codification;
  return qel_res_ok;
}

qel_res base_rapide_developpe(Value* inst, u32 selector, const char* name, Value* out) {
  i32 banque = 0;
  qel_res r = qel_banque_objet(inst, &banque);
  if (r != qel_res_ok) return r;
  char nom[kAtomNameBuffer];
  // The name is prefixed with one byte holding bank + 1, so for bank 0 the prefix byte is 1 and
  // not the terminator. The given name is truncated to fit the buffer.
  nom[0] = static_cast<char>(banque + 1);
  strncpy(nom + 1, name, kMaxAtomName);
  nom[kAtomNameBuffer - 1] = '\0';
  Value atome = kFreeValue, liste = kFreeValue, vide = kFreeValue, libres[3] = {};
  for (Value& l : libres) l = kFreeValue;
  Value sel = val_atome(selector);
  r = intern_atom(kCtx, &atome, nom);
  if (r == qel_res_ok) r = qel_liste_1(kCtx, &liste, inst);
  if (r == qel_res_ok) r = qel_liste_vide(kCtx, &vide);
  if (r == qel_res_ok)
    r = developpe_objet(kCtx, &sel, &atome, &libres[0], &liste, &libres[1], &vide, out, &libres[2]);
  for (Value* v : {&liste, &vide, &libres[0], &libres[1], &libres[2]}) release_value(v);
  return r;
}
