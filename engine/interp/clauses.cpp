// Clause variables of the rule being read and clause registration.
#include "engine/interp/clauses.h"

#include <cstring>

#include "base/channels.h"
#include "engine/interp/interp.h"
#include "engine/interp/object_store.h"
#include "engine/memory/allocator.h"
#include "engine/text/messages.h"
#include "engine/text/print.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"

namespace {

// The variables of the rule being read, each numbered by its position in this list: a named
// variable's entry is [name string, times seen], an anonymous one's is [free value, kind atom]. It
// is not a list until first used, and stops being one once released or reset.
Value g_variables = kFreeValue;

// Part 0 of entry i is its name (a free value for an anonymous entry), part 1 its count or kind.
// The table must be a list of more than i entries.
Value* entry_part(u32 i, u32 part) {
  Value* e = cell(list_block(g_variables)->cells[i]);
  return cell(list_block(*e)->cells[part]);
}

// On an allocation failure the atom is left untouched and the code is returned; otherwise the atom
// gets a fresh descriptor of this arity and its flag.
qel_res new_descriptor(u32 proc, u32 arity) {
  u32 d = 0;
  qel_res r = qel_alloue_octets(sizeof(BuiltinDescriptor), &d);
  if (r != qel_res_ok) return r;
  *at<BuiltinDescriptor>(d) =
      BuiltinDescriptor{arity, kNoSecondCount, 0, 0, 1, 0, 0, 0, 0, kFreeValue, 0, 0};
  atom_rec(proc)->descriptor = d;
  atom_rec(proc)->flags |= kFlagDescripteur;
  return qel_res_ok;
}

// Message 12/88 and the names of the variables seen once.
void warn_singletons(u32 proc) {
  u32 n = 0;
  qel_nombre_variables_clause(&n);
  bool first = true;
  for (u32 i = 0; i < n; ++i) {
    Value* name = entry_part(i, 0);
    Value* count = entry_part(i, 1);
    // Only entries whose second part is the integer 1 are reported, so anonymous entries, which
    // hold an atom there, never are.
    if (count->tag == qel_tag_atome || count->tag != qel_tag_entier || count->data != 1) continue;
    if (first) {
      Value info = kFreeValue;
      // The clause count, set or raised by the caller before this call, numbers the clause in the
      // message.
      Value c = val_entier(static_cast<i32>(qel_descripteur(proc)->nb_clauses));
      Value a = val_atome(proc);
      if (qel_liste_2(kCtxEngine, &info, &c, &a) == qel_res_ok) {
        char buf[kMessageBuffer];
        qel_message_text_with_value(qel_cat_chargeur, kMsgVariablesUniques, &info, buf);
        out_text(buf);
      }
      release_value(&info);
    } else {
      out_text(",");
    }
    first = false;
    if (name->tag == qel_tag_chaine) out_text(string_text(*name));
  }
  // Example: X seen once, Y twice and Z once prints the message, then "X,Z." and a new line. With
  // no singleton nothing at all is printed.
  if (!first) {
    out_text(".");
    out_newline();
  }
}

qel_res write_slot(u32 proc, u32 cell_index, const Value* v) {
  Value obj = val_atome(proc);
  return qel_objets().qel_ecrit_slot(&obj, predef(cell_index), v);
}

// Turns a one-clause slot into the list [old, new].
qel_res pair_slot(u32 proc, u32 cell_index, const Value* added) {
  Value obj = val_atome(proc);
  Value* old = nullptr;
  // The slot's current single value is read through a checked cell and becomes the first element
  // of the pair.
  qel_res r = qel_objets().qel_cellule_slot_verifiee(kCtxEngine, &obj, predef(cell_index), &old);
  if (r != qel_res_ok) return r;
  Value pair = kFreeValue;
  r = qel_liste_2(kCtxEngine, &pair, old, added);
  if (r == qel_res_ok) r = write_slot(proc, cell_index, &pair);
  release_value(&pair);
  return r;
}

// With one clause, the heads and bodies slots hold that clause's head and body directly and its
// head variable count stays in the descriptor. The second clause turns both slots into two-element
// lists and writes the counts slot [first, second]. Each later clause is appended to all three
// slots.
qel_res store_clause(u32 proc, const Value* head, const Value* body, u32 per_clause) {
  BuiltinDescriptor* d = qel_descripteur(proc);
  u32 entries = 0;
  qel_nombre_variables_clause(&entries);
  qel_res r;
  if (d->nb_clauses == 1) {
    d->nb_variable_libre = entries;
    d->nb_variables_tete_defaut = per_clause;
    r = write_slot(proc, kPredefSlotTetes, head);
    if (r == qel_res_ok) r = write_slot(proc, kPredefSlotCorps, body);
    return r;
  }
  // nb_variable_libre keeps the largest table over all clauses: tables of 3, 7 and 5 entries leave
  // 7.
  if (entries > d->nb_variable_libre) d->nb_variable_libre = entries;
  Value n = val_entier(static_cast<i32>(per_clause));
  Value obj = val_atome(proc);
  if (d->nb_clauses == 2) {
    Value first = val_entier(static_cast<i32>(d->nb_variables_tete_defaut));
    Value counts = kFreeValue;
    r = pair_slot(proc, kPredefSlotTetes, head);
    if (r == qel_res_ok) r = pair_slot(proc, kPredefSlotCorps, body);
    if (r == qel_res_ok) r = qel_liste_2(kCtxEngine, &counts, &first, &n);
    if (r == qel_res_ok) r = write_slot(proc, kPredefSlotNombres, &counts);
    release_value(&counts);
    return r;
  }
  r = qel_ajoute_valeur_slot(&obj, predef(kPredefSlotTetes), head);
  if (r == qel_res_ok) r = qel_ajoute_valeur_slot(&obj, predef(kPredefSlotCorps), body);
  if (r == qel_res_ok) r = qel_ajoute_valeur_slot(&obj, predef(kPredefSlotNombres), &n);
  return r;
}

// Makes a procedure of another script this script's: 1, or the refusal code.
qel_res take_over(const Value* script, u32 proc, u32 arity) {
  Value a = val_atome(proc);
  // A procedure with calls still running is refused before anything is changed.
  if (BuiltinDescriptor* d = qel_descripteur(proc); d && d->nb_appels_actifs > 0)
    return qel_res_en_usage;
  Value old_script = val_atome(atom_rec(proc)->class_word);
  qel_signale_2_valeurs(qel_cat_chargeur, kMsgDejaDefinie, &a, &old_script);
  // The old object is destroyed before the procedure is made an instance of this script's model.
  qel_objets().qel_detruit_objet(&a, 0, 0);
  qel_res r = qel_objets().qel_instancie_modele(kCtxEngine, &a, script, 0);
  if (r != qel_res_ok) return r;
  if (!(atom_rec(proc)->flags & kFlagDescripteur) &&
      (r = new_descriptor(proc, arity)) != qel_res_ok)
    return r;
  BuiltinDescriptor* d = qel_descripteur(proc);
  // A procedure loaded before has its body copies, local variable block and type released. The
  // reset below then makes the new clause its first.
  if (atom_rec(proc)->flags & kFlagCharge) {
    qel_oublie_copies_corps();
    if (d->handle_variables_locales) block_free(d->handle_variables_locales);
    d->handle_variables_locales = 0;
    d->variables_locales_defaut = 0;
    release_value(&d->type);
  }
  d->type = kFreeValue;
  d->nb_arguments = arity;
  d->nb_clauses = 1;
  d->nb_appels_actifs = 0;
  d->mot_lecteur = 0;
  atom_rec(proc)->flags |= kFlagCharge;
  return qel_res_ok;
}

}  // namespace

// Any previous table is released before an empty list replaces it.
void qel_init_variables_clause() {
  release_value(&g_variables);
  qel_liste_vide(kCtxEngine, &g_variables);
}

void qel_libere_variables_clause() { release_value(&g_variables); }
void qel_reset_variables_clause() { g_variables = kFreeValue; }

qel_res qel_nombre_variables_clause(u32* count) {
  *count = g_variables.tag == qel_tag_liste ? list_block(g_variables)->count : 0;
  return qel_res_ok;
}

qel_res qel_variable_clause(Value* out, const Value* kind, const char* name) {
  // A bound out is refused before the table is touched; the table is created on first use.
  if (!est_libre(*out)) return qel_res_echec;
  if (g_variables.tag != qel_tag_liste) qel_init_variables_clause();
  u32 n = list_block(g_variables)->count;
  // Only the named kind looks for an earlier entry of the same name. A match raises that entry's
  // count and hands back the same number again.
  if (kind->data == predef(kPredefVariableNommee)->data) {
    for (u32 i = 0; i < n; ++i) {
      Value* nm = entry_part(i, 0);
      if (nm->tag == qel_tag_chaine && strcmp(string_text(*nm), name) == 0) {
        Value* count = entry_part(i, 1);
        count->data = count->data + 1;
        *out = Value{qel_tag_libre, i};
        return qel_res_ok;
      }
    }
  }
  Value entry = kFreeValue;
  qel_res r;
  // An anonymous variable gets a new entry every time. Its first part is free, so no name search
  // ever finds it. Any other kind gets [name, 1].
  if (kind->data == predef(kPredefVariableAnonyme)->data) {
    Value free_value = kFreeValue;
    r = qel_liste_2(kCtxEngine, &entry, &free_value, kind);
  } else {
    Value nm = kFreeValue, one = val_entier(1);
    r = qel_unifie_chaine(kCtxEngine, &nm, name);
    if (r == qel_res_ok) r = qel_liste_2(kCtxEngine, &entry, &nm, &one);
    release_value(&nm);
  }
  if (r == qel_res_ok) r = qel_ajoute_en_fin(&g_variables, &entry);
  release_value(&entry);
  if (r != qel_res_ok) return r;
  *out = Value{qel_tag_libre, n};
  return qel_res_ok;
}

qel_res qel_ajoute_valeur_slot(const Value* object, const Value* slot, const Value* value) {
  Value* c = nullptr;
  qel_res r = qel_objets().qel_cellule_slot_verifiee(kCtxEngine, object, slot, &c);
  if (r != qel_res_ok) return r;
  // The change of slots is signalled before the value is appended.
  qel_slots_modifies();
  return qel_ajoute_en_fin(c, value);
}

qel_res qel_ajoute_clause(const Value* script, const Value* head, const Value* body, u32 per_clause,
                          u32 reader_word) {
  u32 proc = 0, arity = 0;
  // An atom head names a procedure of arity 0; a compound head gives its functor and arity.
  if (head->tag == qel_tag_atome) {
    proc = head->data;
  } else if (head->tag == qel_tag_terme) {
    proc = term_block(*head)->functor;
    arity = term_block(*head)->arity;
  } else {
    report_message(qel_cat_chargeur, kMsgTeteInvalide, head);
    return qel_res_echec;
  }
  Value a = val_atome(proc);
  Atom* rec = atom_rec(proc);
  qel_res r;
  // The atom is already an instance. If it belongs to this script it gains a clause. If its class
  // is a script under the scripts root, it is taken over. Anything else is refused.
  if (rec->flags & kFlagInstance) {
    if (rec->class_word == script->data) {
      BuiltinDescriptor* d = qel_descripteur(proc);
      // A clause whose arity differs from the procedure's is reported and skipped, and the load
      // goes on with qel_res_ok.
      if (!d || d->nb_arguments != arity) {
        report_message(qel_cat_chargeur, kMsgMauvaiseArite, &a);
        return qel_res_ok;
      }
      ++d->nb_clauses;
    } else if (atom_rec(rec->class_word)->class_word == predef(kPredefRacineScripts)->data) {
      r = take_over(script, proc, arity);
      if (r != qel_res_ok) return r;
    } else {
      report_message(qel_cat_chargeur, kMsgPasProcedure, &a);
      return qel_res_ok;
    }
  } else {
    // A new procedure is made an instance of the script's model, given a descriptor unless it
    // already has one, and marked loaded.
    r = qel_objets().qel_instancie_modele(kCtxEngine, &a, script, 0);
    if (r != qel_res_ok) return r;
    if (!(atom_rec(proc)->flags & kFlagDescripteur) &&
        (r = new_descriptor(proc, arity)) != qel_res_ok)
      return r;
    atom_rec(proc)->flags |= kFlagCharge;
  }
  // Singletons are reported only for clauses that reach storage; the refusals above return before
  // this point.
  warn_singletons(proc);
  // A reader word of 0 keeps the one the descriptor already holds.
  if (reader_word != 0) qel_descripteur(proc)->mot_lecteur = reader_word;
  return store_clause(proc, head, body, per_clause);
}
