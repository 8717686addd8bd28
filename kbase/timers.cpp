// Handler calls and timer objects.
#include "kbase/timers.h"

#include <vector>

#include "engine/values/native.h"
#include "engine/values/predefined.h"
#include "kbase/models.h"
#include "kbase/seams.h"

namespace {

// Predefined cells of the timer model's slots.
constexpr u32 kSlotPeriode = 165;
constexpr u32 kSlotEcheance = 166;
constexpr u32 kSlotGestionnaire = 167;
constexpr u32 kSlotOccupation = 168;
constexpr u32 kSlotIdentifiant = 169;
constexpr u32 kSlotDonnee = 170;
// Object-atom cell of the handler slot of models and callback objects.
constexpr u32 kObjGestionnaire = 271;

using GestionnaireModele = qel_res(qel_mot_contexte, Value*, Value*, Value*);
using GestionnaireMinuteur = qel_res(Value*);

qel_res sans_fenetres(u32*, int64_t*) { return qel_res_echec_systeme; }
qel_res rien_a_arreter(u32) { return qel_res_ok; }
constexpr ServicesMinuteurs kDefauts = {sans_fenetres, rien_a_arreter};
ServicesMinuteurs g_services = kDefauts;

// The window timers this module started, each with the timer object it runs.
// The timer-id slot is a rule-visible number: a forged or copied one must
// neither stop another object's window timer nor make a tick run the wrong
// object, so stops and ticks go by this record, not by the slot.
struct Demarre {
  u32 id;
  u32 objet;
};
std::vector<Demarre> g_demarres;

void note_demarre(u32 id, u32 objet) {
  std::erase_if(g_demarres, [id](const Demarre& d) { return d.id == id; });
  g_demarres.push_back(Demarre{id, objet});
}
// The window timer started for the object; false when none.
bool demarre_de(u32 objet, u32* id) {
  for (const Demarre& d : g_demarres)
    if (d.objet == objet) {
      *id = d.id;
      return true;
    }
  return false;
}
void oublie_objet(u32 objet) {
  std::erase_if(g_demarres, [objet](const Demarre& d) { return d.objet == objet; });
}

Value* cle(u32 k) { return predef(k); }

// A period Value as seconds: false when it is not a short or long integer.
bool entier(const Value* v0, i32* out) {
  const Value* v = qel_arg(const_cast<Value*>(v0));
  if (v->tag != qel_tag_entier && v->tag != qel_tag_long) return false;
  *out = static_cast<i32>(v->data);
  return true;
}

// The raw value of a slot, nullptr when absent.
Value* slot_de(const Value* o, u32 k) {
  Value* c = nullptr;
  return qel_get_slot(kCtxEngine, o, cle(k), &c) == qel_res_ok ? c : nullptr;
}

// Calls a model's or callback object's handler; autre: the code for a
// handler of another kind.
qel_res appelle(qel_mot_contexte ctx, const Value* h, Value* r, Value* m, Value* a, qel_res autre) {
  if (h->tag == qel_tag_atome) {
    Value* args[] = {r, m, a};
    return qel_lance_procedure(ctx, h, args, 3);
  }
  if (h->tag == qel_tag_pointeur) {
    auto* fn = qel_native_fn<GestionnaireModele>(h->data, kNativeHandler);
    return fn ? fn(ctx, r, m, a) : autre;
  }
  return autre;
}

qel_res gestionnaire(qel_mot_contexte ctx, const Value* s, Value* r, Value* m, Value* a,
                     qel_res autre) {
  Value* h = nullptr;
  if (qel_get_slot(kCtxEngine, s, obj_atom(kObjGestionnaire), &h) != qel_res_ok)
    return qel_res_echec;
  Value hv = *qel_arg(h);
  return appelle(ctx, &hv, r, m, a, autre);
}

// The timer object of bank 0 the window timer id was started for.
bool trouve_minuteur(u32 id, Value* out) {
  u32 proprietaire = 0;
  for (const Demarre& d : g_demarres)
    if (d.id == id) proprietaire = d.objet;
  if (!proprietaire) return false;
  for (u32 a : qel_atomes_membres(predef(kPredefModeleMinuterie)->data)) {
    if (a != proprietaire) continue;
    *out = val_atome(a);
    return true;
  }
  return false;
}

qel_res ecrit(const Value* t, u32 k, const Value* v) { return qel_ecrit_slot(t, cle(k), v); }

// next due := now + period, written as a long integer.
qel_res fixe_echeance(const Value* t, int64_t now) {
  Value* p = slot_de(t, kSlotPeriode);
  i32 period = 0;
  if (!p || !entier(p, &period)) return qel_res_echec;
  Value due = val_long(static_cast<i32>(now + period));
  return ecrit(t, kSlotEcheance, &due);
}

}  // namespace

ServicesMinuteurs* qel_services_minuteurs() { return &g_services; }
void qel_reset_minuteurs() {
  g_services = kDefauts;
  g_demarres.clear();
}

qel_res qel_appelle_methode(qel_mot_contexte ctx, Value* receiver, Value* object, Value* selector,
                            Value* argument) {
  Value* s = qel_arg(object);
  if (!est_atome(s)) return qel_res_pas_instance;
  u32 flags = objet(s)->flags;
  if (flags & kFlagModele)
    return gestionnaire(ctx, s, receiver, selector, argument, qel_res_mauvaise_sorte);
  if (!(flags & kFlagInstance)) return qel_res_pas_instance;
  if (objet(s)->class_word == obj_atom(kObjModeleRappel)->data)
    return gestionnaire(ctx, s, receiver, selector, argument, qel_res_echec);
  const Value* m = qel_arg(selector);
  bool lecture = est_atome(m) && m->data == obj_atom(kObjSelLireSimple)->data;
  return lecture ? qel_res_echec : qel_res_mauvais_type;
}

qel_res qel_compteur_occupation(const Value* timer, u32 decrement) {
  const Value* t = qel_arg(const_cast<Value*>(timer));
  if (!est_atome(t)) return qel_res_mauvais_type;
  Value* c = nullptr;
  qel_res r = qel_cellule_slot_verifiee(kCtxEngine, t, cle(kSlotOccupation), &c);
  if (r != qel_res_ok) return r;
  c->data += decrement ? static_cast<u32>(-1) : 1u;
  return qel_res_ok;
}

qel_res qel_timer_execute(const Value* timer) {
  Value t = *qel_arg(const_cast<Value*>(timer));
  Value* p = slot_de(&t, kSlotPeriode);
  Value* due = slot_de(&t, kSlotEcheance);
  i32 period = 0;
  if (!p || !due || !entier(p, &period)) return qel_res_echec;
  due->data += static_cast<u32>(period);
  Value* h = slot_de(&t, kSlotGestionnaire);
  Value hv = h ? *qel_arg(h) : kFreeValue;
  if (hv.tag == qel_tag_atome) {
    Value* args[] = {&t};
    return qel_lance_procedure(kCtxEngine, &hv, args, 1);
  }
  if (hv.tag == qel_tag_pointeur) {
    auto* fn = qel_native_fn<GestionnaireMinuteur>(hv.data, kNativeHandler);
    if (fn) return fn(&t);
  }
  return qel_res_mauvais_type;
}

qel_res qel_timer_tick(u32 id, int64_t now) {
  Value t = kFreeValue;
  if (!trouve_minuteur(id, &t)) return qel_res_echec;
  Value* due = slot_de(&t, kSlotEcheance);
  i32 when = 0;
  if (!due || !entier(due, &when) || when > now) return qel_res_ok;
  Value* busy = slot_de(&t, kSlotOccupation);
  if (!busy || busy->data != 0) return qel_res_ok;
  qel_compteur_occupation(&t, 0);
  qel_res r = qel_timer_execute(&t);
  // The handler may have destroyed its own timer object: the counter is
  // lowered only on an object that still has it.
  if (slot_de(&t, kSlotOccupation)) qel_compteur_occupation(&t, 1);
  return r;
}

qel_res qel_timer_cree(qel_mot_contexte ctx, Value* timer, Value* period, Value* handler,
                       Value* data) {
  Value* t = qel_arg(timer);
  i32 seconds = 0;
  // The period is checked before anything is made, so that a refused timer
  // leaves no object and no window timer running behind it.
  if (!entier(period, &seconds)) return qel_res_echec;
  qel_res r = qel_instancie_modele(ctx, t, predef(kPredefModeleMinuterie), 0);
  Value zero = val_entier(0);
  if (r == qel_res_ok) r = ecrit(t, kSlotPeriode, qel_arg(period));
  if (r == qel_res_ok) r = ecrit(t, kSlotGestionnaire, qel_arg(handler));
  if (r == qel_res_ok) r = ecrit(t, kSlotDonnee, qel_arg(data));
  if (r == qel_res_ok) r = ecrit(t, kSlotOccupation, &zero);
  u32 id = 0;
  int64_t now = 0;
  if (r == qel_res_ok) r = g_services.demarre(&id, &now);
  if (r == qel_res_ok) r = fixe_echeance(t, now);
  Value idv = val_entier(static_cast<i32>(id));
  if (r == qel_res_ok) r = ecrit(t, kSlotIdentifiant, &idv);
  if (r == qel_res_ok) note_demarre(id, t->data);
  return r;
}

qel_res qel_timer_detruit(qel_mot_contexte ctx, Value* timer) {
  Value* t = qel_arg(timer);
  Value id = kFreeValue;
  qel_res r = qel_lit_slot(ctx, t, cle(kSlotIdentifiant), &id);
  if (r != qel_res_ok) return r;
  // The window timer stopped is the one started for this object, whatever
  // number its slot holds now; an object with none stops nothing.
  u32 propre = 0;
  if (demarre_de(t->data, &propre)) {
    r = g_services.arrete(propre);
    oublie_objet(t->data);
  }
  qel_detruit_objet(t, 0, 1);
  return r;
}

qel_res qel_timer_periode(qel_mot_contexte, Value* timer, Value* period) {
  return ecrit(qel_arg(timer), kSlotPeriode, qel_arg(period));
}

qel_res qel_timer_relance(qel_mot_contexte ctx, Value* timer) {
  Value* t = qel_arg(timer);
  Value* idc = nullptr;
  qel_res r = qel_cellule_slot_verifiee(ctx, t, cle(kSlotIdentifiant), &idc);
  if (r != qel_res_ok) return r;
  Value* p = slot_de(t, kSlotPeriode);
  i32 period = 0;
  if (!p || !entier(p, &period)) return qel_res_echec;
  u32 old = 0, id = 0;
  int64_t now = 0;
  if (demarre_de(t->data, &old)) {
    g_services.arrete(old);
    oublie_objet(t->data);
  }
  r = g_services.demarre(&id, &now);
  if (r == qel_res_ok) note_demarre(id, t->data);
  if (r == qel_res_ok) r = fixe_echeance(t, now);
  if (r == qel_res_ok &&
      qel_cellule_slot_verifiee(ctx, t, cle(kSlotIdentifiant), &idc) == qel_res_ok) {
    release_value(idc);
    *idc = val_entier(static_cast<i32>(id));
  }
  return r;
}
