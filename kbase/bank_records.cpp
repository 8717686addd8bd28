// Numbered-record containers and the bank record built-ins.
#include "kbase/bank_records.h"

#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/kbfile.h"
#include "kbase/member_queries.h"
#include "kbase/models.h"
#include "kbase/slotrefs.h"

namespace {

// From this many long instances in a bank, built-in 164 fails instead of building the list of
// record numbers.
constexpr i32 kMaxListeLongs = 8000;
// The container named by format atom 9 keeps its records when a bank is
// emptied.
constexpr u32 kFormatConteneurGarde = 9;

// Anything that is not a list, such as a free slot, counts as size 0, so callers can treat it as
// empty without checking its tag first.
u32 taille(const Value& l) { return l.tag == qel_tag_liste ? list_block(l)->count : 0; }
// There is no bounds check here, so callers compare the index with taille first.
Value* elt(const Value& l, u32 i) { return cell(list_block(l)->cells[i]); }

// A bank or record number: free counts as 0 and is bound to 0; a short
// integer from 0 on gives the number; anything else 10.
qel_res numero(Value* v0, u32* n) {
  Value* v = qel_arg(v0);
  if (est_libre(*v)) {
    *n = 0;
    return qel_unifie_entier(kCtxEngine, v, 0);
  }
  // The number is the value's low 16 bits read as signed, and a negative reading is refused with
  // 10.
  if (v->tag != qel_tag_entier || static_cast<int16_t>(v->data) < 0) return qel_res_mauvais_type;
  *n = static_cast<int16_t>(v->data);
  return qel_res_ok;
}

// The record list, found or added; a free slot becomes the empty list.
qel_res liste_enregistrements(const Value* container, Value** out) {
  u32 created = 0;
  qel_res r = qel_set_slot(container, obj_atom(kObjListeEnregistrements), out, 1, &created);
  // A record-list slot that was just added, or is still free, becomes the empty list so that
  // allonge can grow it.
  if (r == qel_res_ok && est_libre(**out)) r = qel_liste_vide(kCtxEngine, *out);
  if (r == qel_res_ok && (*out)->tag != qel_tag_liste) r = qel_res_mauvaise_sorte;
  return r;
}

qel_res allonge(Value* list, u32 n) {
  // Grows the list so that index n exists. For example, size 3 and n = 5 add 5 + 1 - 3 = 3 cells,
  // giving size 6. A list already longer than n is left as it is.
  return taille(*list) > n ? qel_res_ok : liste_agrandit(list, n + 1 - taille(*list));
}

qel_res modele_arg(Value* m) {
  if (!est_atome(m)) return qel_res_mauvais_type;
  // A detached model is refused in the same way as a non-atom.
  return (objet(m)->flags & kFlagDetache) ? qel_res_mauvais_type : qel_res_ok;
}

}  // namespace

qel_res qel_cree_conteneur(const Value* atom) {
  return qel_instancie_modele(kCtxEngine, atom, obj_atom(kObjConteneur), 0);
}

qel_res qel_conteneur_ecrit(qel_mot_contexte ctx, const Value* container, u32 n,
                            const Value* value) {
  // The copy is made before the list is looked up, so every failure below must release it.
  Value copie = kFreeValue;
  qel_res r = qel_copie_pour_slot(ctx, value, &copie);
  Value* list = nullptr;
  if (r == qel_res_ok) r = liste_enregistrements(container, &list);
  if (r == qel_res_ok) r = allonge(list, n);
  if (r != qel_res_ok) {
    release_value(&copie);
    return r;
  }
  Value* e = elt(*list, n);
  // The old record is released before the copy takes its cell, and from then on the list holds the
  // copy.
  release_value(e);
  *e = copie;
  return qel_res_ok;
}

qel_res qel_conteneur_efface(const Value* container, u32 n) {
  Value* list = nullptr;
  qel_res r = liste_enregistrements(container, &list);
  if (r != qel_res_ok) return r;
  if (taille(*list) > n) {
    release_value(elt(*list, n));
    return qel_res_ok;
  }
  // A record past the end holds nothing already, so the list is only grown to reach index n.
  return allonge(list, n);
}

qel_res qel_conteneur_lit(qel_mot_contexte ctx, const Value* container, u32 n, Value* out) {
  const Value* v = qel_conteneur_valeur(container, n);
  // A missing record makes the unification fail rather than leaving out unbound.
  return v ? qel_copie_vers(ctx, v, out) : qel_res_echec;
}

const Value* qel_conteneur_valeur(const Value* container, u32 n) {
  Value* list = nullptr;
  // This only looks the slot up and never adds it, so a container that was never written has no
  // records.
  if (qel_get_slot(kCtxEngine, container, obj_atom(kObjListeEnregistrements), &list) != qel_res_ok)
    return nullptr;
  if (taille(*list) <= n || est_libre(*elt(*list, n))) return nullptr;
  return elt(*list, n);
}

void qel_efface_valeurs_banque(i32 bank) {
  Value* members = nullptr;
  // The containers are found as the container model's members of bank 0, whatever bank is being
  // emptied.
  if (bank < 0 ||
      qel_liste_instances_banque(kCtxEngine, obj_atom(kObjConteneur), 0, &members) != qel_res_ok ||
      members->tag != qel_tag_liste)
    return;
  const Value* kept = qel_atome_format(kFormatConteneurGarde);
  for (u32 i = 0; i < taille(*members); ++i) {
    const Value* c = qel_arg(elt(*members, i));
    // The comparison with the kept container applies only when format atom 9 is an atom, and
    // non-atom members are skipped.
    if (!est_atome(c) || (kept->tag == qel_tag_atome && kept->data == c->data)) continue;
    Value* list = nullptr;
    // A container whose list is too short to reach this bank has nothing to clear.
    if (qel_get_slot(kCtxEngine, c, obj_atom(kObjListeEnregistrements), &list) == qel_res_ok &&
        taille(*list) > static_cast<u32>(bank))
      release_value(elt(*list, static_cast<u32>(bank)));
  }
}

qel_res qel_banque_cree(qel_mot_contexte, Value* container) {
  Value* c = qel_arg(container);
  return est_atome(c) ? qel_cree_conteneur(c) : qel_res_mauvais_type;
}

qel_res qel_banque_lit(qel_mot_contexte ctx, Value* container, Value* n0, Value* out) {
  Value* c = qel_arg(container);
  u32 n = 0;
  if (!est_atome(c)) return qel_res_mauvais_type;
  qel_res r = numero(n0, &n);
  return r == qel_res_ok ? qel_conteneur_lit(ctx, c, n, qel_arg(out)) : r;
}

qel_res qel_banque_ecrit(qel_mot_contexte ctx, Value* container, Value* n0, Value* value) {
  Value* c = qel_arg(container);
  u32 n = 0;
  if (!est_atome(c)) return qel_res_mauvais_type;
  qel_res r = numero(n0, &n);
  return r == qel_res_ok ? qel_conteneur_ecrit(ctx, c, n, qel_arg(value)) : r;
}

qel_res qel_banque_efface(qel_mot_contexte, Value* container, Value* n0) {
  Value* c = qel_arg(container);
  u32 n = 0;
  if (!est_atome(c)) return qel_res_mauvais_type;
  qel_res r = numero(n0, &n);
  return r == qel_res_ok ? qel_conteneur_efface(c, n) : r;
}

qel_res qel_lit_enregistrement_banque(qel_mot_contexte ctx, Value* model0, Value* bank0,
                                      Value* out) {
  Value* model = qel_arg(model0);
  u32 bank = 0;
  qel_res r = modele_arg(model);
  if (r == qel_res_ok) r = numero(bank0, &bank);
  if (r != qel_res_ok) return r;
  if (!(objet(model)->flags & kFlagLong))
    return qel_instances_banque(ctx, model, static_cast<i32>(bank), qel_arg(out));
  i32 count = 0;
  qel_nb_instances_longues(model, static_cast<i32>(bank), &count);
  if (count >= kMaxListeLongs) return qel_res_echec;
  return qel_indices_instances_longues(ctx, model, static_cast<i32>(bank), qel_arg(out));
}

qel_res qel_enregistrement_par_cle(qel_mot_contexte ctx, Value* model0, Value* prefix0, Value* out,
                                   Value* bank0) {
  Value* model = qel_arg(model0);
  Value* prefix = qel_arg(prefix0);
  u32 bank = 0;
  qel_res r = modele_arg(model);
  if (r == qel_res_ok) r = numero(bank0, &bank);
  if (r != qel_res_ok) return r;
  bool longue = objet(model)->flags & kFlagLong;
  // A free prefix asks for the long-instance count, and that question only makes sense for a
  // long-instance model.
  if (est_libre(*prefix)) {
    if (!longue) return qel_res_mauvais_type;
    i32 count = 0;
    qel_nb_instances_longues(model, static_cast<i32>(bank), &count);
    return qel_unifie_long(ctx, qel_arg(out), count);
  }
  // A string prefix is accepted only for an ordinary model, whose named counter gives the new
  // instance name.
  if (prefix->tag != qel_tag_chaine || longue) return qel_res_mauvais_type;
  return qel_compteur_banque(kCompteurNomme, model, string_text(*prefix), qel_arg(out),
                             static_cast<i32>(bank));
}

qel_res qel_enregistrement_par_nom(qel_mot_contexte, Value* model0, Value* out, Value* bank0) {
  Value* model = qel_arg(model0);
  u32 bank = 0;
  if (!est_atome(model)) return qel_res_mauvais_type;
  qel_res r = numero(bank0, &bank);
  // The empty prefix together with kCompteurLit reads the counter without advancing it.
  return r == qel_res_ok
             ? qel_compteur_banque(kCompteurLit, model, "", qel_arg(out), static_cast<i32>(bank))
             : r;
}
