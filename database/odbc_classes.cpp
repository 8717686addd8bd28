// The ODBC atoms, connection objects and the table mappings of classes.
#include "database/odbc_classes.h"

#include <array>

#include "database/odbc.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/models.h"
#include "kbase/objects.h"

namespace {

// The message number of the first atom; the static_assert in qel_init_classes_odbc checks at
// compile time that kMessages starts with it.
constexpr i32 kPremierMessage = 827;
// Cells 11, 12 and 13 take their atoms from messages 840, 838 and 839.
constexpr std::array<i32, kOdbcAtomes> kMessages = {
    827, 828, 829, 830, 831, 832, 833, 834, 835, 836, 837, 840, 838, 839, 841,
    842, 843, 844, 845, 846, 847, 848, 849, 850, 851, 852, 853, 854, 855, 856};
// The slots of the connection class, in declaration order.
constexpr std::array<u32, 11> kSlotsConnexion = {
    kOdbcSource,    kOdbcUtilisateur,   kOdbcMotDePasse, kOdbcEnv,
    kOdbcConnexion, kOdbcInstruction,   kOdbcForme,      kOdbcClassesMappees,
    kOdbcLienCle,   kOdbcLienReference, kOdbcAssociation};
// Elements of the description lists.
constexpr u32 kDescription = 3, kEntree = 7;

// The interned atoms, indexed by the kOdbc* constants. They stay free until qel_init_classes_odbc
// fills them, and become free again after qel_odbc_reset_classes. While they are free,
// qel_odbc_classe_connexion answers 0.
std::array<Value, kOdbcAtomes> g_atomes = [] {
  std::array<Value, kOdbcAtomes> a{};
  a.fill(kFreeValue);
  return a;
}();

// Returns the atom by value, so callers can pass the address of a local copy as a slot key.
Value a(u32 k) { return g_atomes[k]; }

// ---- List shapes ----

bool est_liste(const Value* v, u32 n) {
  // The count must match exactly: a 7-element entry fails est_liste(e, 3).
  return v->tag == qel_tag_liste && list_block(*v)->count == n;
}
// A non-list answers 0, so the loops below simply skip a slot or element holding anything else.
u32 longueur(const Value* v) { return v->tag == qel_tag_liste ? list_block(*v)->count : 0; }
// Element i (from 0) of a plain list, dereferenced.
Value* elt(const Value* v, u32 i) { return qel_arg(cell(list_block(*v)->cells[i])); }

// Builds a list of copies of the Values.
qel_res liste(const std::vector<const Value*>& items, Value* out) {
  // Stops at the first failed copy. The partly built list is then released rather than handed
  // back.
  qel_res r = make_list(kCtxEngine, out, static_cast<u32>(items.size()));
  for (size_t i = 0; r == qel_res_ok && i < items.size(); ++i)
    r = copy_into_free(items[i], cell(list_block(*out)->cells[i]));
  if (r != qel_res_ok) release_value(out);
  return r;
}

// The slot cell of an object, made as the empty list when absent; 11 when it
// holds something other than a list.
qel_res slot_liste(const Value* objet, u32 k, Value** out) {
  Value cle = a(k);
  u32 cree = 0;
  // The 1 asks for the slot cell to be made when absent.
  qel_res r = qel_set_slot(objet, &cle, out, 1, &cree);
  if (r != qel_res_ok) return r;
  // A free cell becomes the empty list, so callers can always append to what they get back.
  if (est_libre(**out)) return qel_liste_vide(kCtxEngine, *out);
  return (*out)->tag == qel_tag_liste ? qel_res_ok : qel_res_mauvaise_sorte;
}

// Appends a copy of the Value to the list in the object's slot cell k.
qel_res ajoute(const Value* objet, u32 k, const Value* v) {
  Value* l = nullptr;
  qel_res r = slot_liste(objet, k, &l);
  return r == qel_res_ok ? qel_ajoute_en_fin(l, v) : r;
}

// Writes a copy of v into the object's slot cell k (old value released).
qel_res ecrit(const Value* objet, u32 k, const Value* v) {
  Value cle = a(k);
  return qel_ecrit_slot_simple(objet, &cle, v);
}

// Removes from the list in the slot the elements whose element `pos` is the
// model atom (the entries of a previous declaration of the class).
void retire_du_modele(const Value* objet, u32 k, u32 pos, u32 modele) {
  Value cle = a(k);
  Value* l = nullptr;
  // Does nothing when the slot is missing or holds no list.
  if (qel_get_slot(kCtxEngine, objet, &cle, &l) != qel_res_ok || l->tag != qel_tag_liste) return;
  // Walks from the end so that erasing element i does not shift elements still to be visited. With
  // three entries where 0 and 2 match, 2 is erased first, then 0.
  for (u32 i = longueur(l); i-- > 0;) {
    Value* e = elt(l, i);
    // The length test guards the element access; a non-list element has length 0 and is skipped.
    if (longueur(e) > pos && elt(e, pos)->tag == qel_tag_atome && elt(e, pos)->data == modele)
      qel_efface_element_liste(l, static_cast<i32>(i), 0);
  }
}

qel_res prepare(const Value* connexion) {
  // The load result is not checked here. The state only reaches 3 after built-in 382 has run, so a
  // failed load also answers not connected. After that, the object must be an instance of the
  // connection class.
  qel_odbc_load_entries();
  if (qel_odbc_etat() != kOdbcConnexionFaite) return qel_res_non_connecte;
  return qel_odbc_est_connexion(connexion) ? qel_res_ok : qel_res_mauvais_type;
}

// ---- Built-in 382 ----

// Makes the connection object anew: an existing connection object is
// disconnected and destroyed first.
qel_res refait_objet(qel_mot_contexte ctx, const Value* objet) {
  // A failure from qel_existe_objet means there is no such object, so there is nothing to undo. An
  // existing object of another class is refused.
  qel_res r = qel_existe_objet(ctx, objet);
  if (r != qel_res_ok) return r == qel_res_echec ? qel_res_ok : r;
  if (!qel_odbc_est_connexion(objet)) return qel_res_pas_instance;
  // Disconnects first, while the object and its handle slots still exist. Then its password is
  // wiped and the object destroyed.
  qel_odbc_disconnect(objet);
  qel_odbc_oublie_mot_de_passe(objet->data);
  qel_detruit_objet(objet, 0, 0);
  return qel_res_ok;
}

// ---- Built-in 385 ----

bool description_slot_valide(const Value* d) {
  // Elements 1 and 2 are not checked; declare_slot copies them into the slot's entry as they are.
  return est_liste(d, 3) && elt(d, 0)->tag == qel_tag_atome;
}

bool descriptions_valides(const Value* slots) {
  // An empty list passes, which declares a class with no mapped slots.
  if (slots->tag != qel_tag_liste) return false;
  for (u32 i = 0; i < longueur(slots); ++i)
    if (!description_slot_valide(elt(slots, i))) return false;
  return true;
}

// Forgets a previous declaration of the class: its pair on the connection and
// its entries on the slot atoms.
void oublie_declaration(const Value* connexion, const Value* modele) {
  // The connection's mapped-classes slot holds pairs (class, slot names). Each named slot atom
  // loses its entries whose element 1 is this class.
  Value cle = a(kOdbcClassesMappees);
  Value* paires = nullptr;
  if (qel_get_slot(kCtxEngine, connexion, &cle, &paires) == qel_res_ok &&
      paires->tag == qel_tag_liste) {
    for (u32 i = 0; i < longueur(paires); ++i) {
      Value* p = elt(paires, i);
      if (!est_liste(p, 2) || elt(p, 0)->tag != qel_tag_atome || elt(p, 0)->data != modele->data)
        continue;
      Value* slots = elt(p, 1);
      for (u32 j = 0; j < longueur(slots); ++j)
        if (elt(slots, j)->tag == qel_tag_atome)
          retire_du_modele(elt(slots, j), kOdbcClasse, 1, modele->data);
    }
  }
  // Done after the loop, because the loop reads the slot names from the pair that this removes.
  retire_du_modele(connexion, kOdbcClassesMappees, 0, modele->data);
}

// The entry has kEntree (7) elements: connection, class, description element 1, the column kind
// atom, description element 2, and two free cells. Built-in 387 fills those two with type and
// length.
qel_res declare_slot(const Value* connexion, const Value* modele, const Value* d, Value* noms) {
  Value libre = kFreeValue, entree = kFreeValue, sorte = a(kOdbcColonne);
  qel_res r = liste({connexion, modele, elt(d, 1), &sorte, elt(d, 2), &libre, &libre}, &entree);
  if (r == qel_res_ok) r = ajoute(elt(d, 0), kOdbcClasse, &entree);
  // The slot keeps its own copy, so the local entry is released on every path.
  release_value(&entree);
  return r == qel_res_ok ? qel_ajoute_en_fin(noms, elt(d, 0)) : r;
}

// The class description has the same 7-element shape as a slot entry, built from the three key
// elements. The class's kOdbcClasse slot then holds the connection.
qel_res ecrit_classe(const Value* connexion, const Value* modele, const Value* table,
                     const Value* cle) {
  Value libre = kFreeValue, desc = kFreeValue, sorte = a(kOdbcColonne);
  qel_res r =
      liste({connexion, elt(cle, 0), elt(cle, 1), &sorte, elt(cle, 2), &libre, &libre}, &desc);
  if (r == qel_res_ok) r = ecrit(modele, kOdbcClasse, connexion);
  if (r == qel_res_ok) r = ecrit(modele, kOdbcTable, table);
  if (r == qel_res_ok) r = ecrit(modele, kOdbcDescription, &desc);
  release_value(&desc);
  return r;
}

// ---- Built-in 386 ----

bool cote_valide(const Value* c) {
  // A side is (class atom, slot atom, third element); the third is copied into the link entry
  // unchecked.
  return est_liste(c, 3) && elt(c, 0)->tag == qel_tag_atome && elt(c, 1)->tag == qel_tag_atome;
}

bool chaines(const Value* v, u32 n) {
  if (!est_liste(v, n)) return false;
  for (u32 i = 0; i < n; ++i)
    if (elt(v, i)->tag != qel_tag_chaine) return false;
  return true;
}

// A class whose key has several columns cannot be linked.
bool cle_composee(const Value* modele) {
  // Element 2 of the description is the key's column, or a list of columns. A class without a
  // description is not refused here.
  Value cle = a(kOdbcDescription);
  Value* d = nullptr;
  return qel_get_slot(kCtxEngine, modele, &cle, &d) == qel_res_ok && est_liste(d, kEntree) &&
         elt(d, 2)->tag == qel_tag_liste;
}

// Index (connection, kind, class, slot).
qel_res index_lien(const Value* connexion, u32 sorte, const Value* modele, const Value* slot) {
  // Each link slot of the connection holds pairs (class, list of slot atoms). The slot is appended
  // to the class's pair, or a new pair is made. A slot already listed is appended again.
  Value* l = nullptr;
  qel_res r = slot_liste(connexion, sorte, &l);
  for (u32 i = 0; r == qel_res_ok && i < longueur(l); ++i) {
    Value* p = elt(l, i);
    if (est_liste(p, 2) && elt(p, 0)->tag == qel_tag_atome && elt(p, 0)->data == modele->data &&
        elt(p, 1)->tag == qel_tag_liste)
      return qel_ajoute_en_fin(elt(p, 1), slot);
  }
  // Reached only when no pair for the class was found; the copies made for the new pair are
  // released afterwards.
  Value slots = kFreeValue, paire = kFreeValue;
  if (r == qel_res_ok) r = liste({slot}, &slots);
  if (r == qel_res_ok) r = liste({modele, &slots}, &paire);
  if (r == qel_res_ok) r = qel_ajoute_en_fin(l, &paire);
  release_value(&slots);
  release_value(&paire);
  return r;
}

// Link entries go into the same kOdbcClasse list as column entries. Element 0 is the link kind and
// element 1 the own class, which is the position qel_odbc_cherche_mapping and retire_du_modele
// match on.
qel_res entree_lien(const Value* slot, std::vector<const Value*> items) {
  Value e = kFreeValue;
  qel_res r = liste(items, &e);
  if (r == qel_res_ok) r = ajoute(slot, kOdbcClasse, &e);
  release_value(&e);
  return r;
}

// ---- Built-in 387 ----

// Completes elements 6 and 7 of a description or entry from the catalog.
qel_res decrit_colonnes(qel_mot_contexte ctx, const Value* connexion, const Value* table,
                        Value* entree) {
  // Element 2 is the column (a string) or columns (a list); elements 5 and 6 receive the type and
  // length. Link entries also have 7 elements, but their element 2 is a class atom, so they are
  // left untouched.
  if (!est_liste(entree, kEntree)) return qel_res_mauvaise_sorte;
  Value* cols = elt(entree, 2);
  Value* types = elt(entree, 5);
  Value* tailles = elt(entree, 6);
  if (cols->tag == qel_tag_chaine)
    return qel_odbc_table_columns(ctx, connexion, table, cols, types, tailles);
  if (cols->tag != qel_tag_liste) return qel_res_ok;
  const u32 n = longueur(cols);
  // For n columns, types and lengths each become an n-element list, filled one column at a time.
  qel_res r = make_list(ctx, types, n);
  if (r == qel_res_ok) r = make_list(ctx, tailles, n);
  for (u32 i = 0; r == qel_res_ok && i < n; ++i)
    r = qel_odbc_table_columns(ctx, connexion, table, elt(cols, i), elt(types, i), elt(tailles, i));
  return r;
}

qel_res decrit_classe(qel_mot_contexte ctx, const Value* connexion, const Value* paire) {
  // The pair is one element of the connection's mapped-classes slot. A class missing its table or
  // description answers a plain failure.
  if (!est_liste(paire, 2) || elt(paire, 0)->tag != qel_tag_atome) return qel_res_mauvaise_sorte;
  const Value* modele = elt(paire, 0);
  Value kt = a(kOdbcTable), kd = a(kOdbcDescription);
  Value* table = nullptr;
  Value* desc = nullptr;
  if (qel_get_slot(ctx, modele, &kt, &table) != qel_res_ok ||
      qel_get_slot(ctx, modele, &kd, &desc) != qel_res_ok)
    return qel_res_echec;
  // The key description is done first; the slots are done only if it succeeded. For each slot, the
  // first entry naming this class is the one completed.
  qel_res r = decrit_colonnes(ctx, connexion, table, desc);
  Value* slots = elt(paire, 1);
  for (u32 i = 0; r == qel_res_ok && i < longueur(slots); ++i) {
    Value* entree = nullptr;
    r = qel_odbc_cherche_mapping(ctx, modele, elt(slots, i), &entree);
    if (r == qel_res_ok) r = decrit_colonnes(ctx, connexion, table, entree);
  }
  return r;
}

}  // namespace

// The pointer stays valid, but the Value it shows changes on init and reset.
const Value* qel_odbc_atome(u32 k) { return &g_atomes[k]; }

u32 qel_odbc_classe_connexion() {
  return g_atomes[kOdbcClasse].tag == qel_tag_atome ? g_atomes[kOdbcClasse].data : 0;
}

bool qel_odbc_est_connexion(const Value* object) {
  u32 modele = 0;
  return object->tag == qel_tag_atome && qel_odbc_classe_connexion() != 0 &&
         qel_modele_objet(object, &modele) == qel_res_ok && modele == qel_odbc_classe_connexion();
}

// Interns the atoms in the order of kMessages, stopping at the first failure. It then defines the
// connection class with its 11 slots.
qel_res qel_init_classes_odbc() {
  qel_res r = qel_res_ok;
  for (u32 k = 0; r == qel_res_ok && k < kOdbcAtomes; ++k)
    r = intern_message_atom(&g_atomes[k], kMessages[k]);
  static_assert(kMessages[0] == kPremierMessage);
  Value modele = a(kOdbcClasse);
  if (r == qel_res_ok)
    r = qel_definit_modele(kCtxEngine, &modele, obj_atom(kObjModeleSysteme),
                           obj_atom(kObjOptionSimple));
  for (u32 k : kSlotsConnexion) {
    if (r != qel_res_ok) break;
    Value slot = a(k);
    r = qel_ajoute_slot_modele(&slot, &modele);
  }
  return r;
}

// After this, qel_odbc_est_connexion is false for every object until the next init.
void qel_odbc_reset_classes() { g_atomes.fill(kFreeValue); }

// Built-in 382. A driver manager that cannot be loaded answers qel_res_odbc_absent.
qel_res qel_odbc_connexion(qel_mot_contexte ctx, Value* object, Value* source, Value* user,
                           Value* password, Value* form) {
  if (qel_odbc_load_entries() != qel_res_ok) return qel_res_odbc_absent;
  // From here the layer counts as having a connection object, whatever the arguments turn out to
  // be.
  qel_odbc_marque_connexion();
  Value* o = qel_arg(object);
  // A list object is never made: it answers not-an-instance when it names an existing object, else
  // success with nothing done.
  if (o->tag == qel_tag_liste)
    return qel_existe_objet(ctx, o) == qel_res_ok ? qel_res_pas_instance : qel_res_ok;
  if (o->tag != qel_tag_atome) return qel_res_mauvais_type;
  Value* p = qel_arg(password);
  // The password is kept aside, never in a slot: a rule could read it there.
  if (!est_libre(*p) && p->tag != qel_tag_chaine) return qel_res_mauvais_type;
  qel_res r = refait_objet(ctx, o);
  Value modele = a(kOdbcClasse);
  if (r == qel_res_ok) r = qel_instancie_modele(ctx, o, &modele, 0);
  if (r == qel_res_ok) r = ecrit(o, kOdbcSource, qel_arg(source));
  if (r == qel_res_ok) r = ecrit(o, kOdbcUtilisateur, qel_arg(user));
  if (r != qel_res_ok) return r;
  qel_odbc_fixe_mot_de_passe(o->data, p->tag == qel_tag_chaine ? string_text(*p) : "");
  Value* f = qel_arg(form);
  // Only the two form atoms are accepted for the form slot.
  if (f->tag != qel_tag_atome || (f->data != a(kOdbcFormeA).data && f->data != a(kOdbcFormeB).data))
    return qel_res_mauvais_type;
  return ecrit(o, kOdbcForme, f);
}

qel_res qel_odbc_deconnexion(qel_mot_contexte, Value* object) {
  qel_odbc_disconnect(qel_arg(object));
  return qel_res_ok;
}

qel_res qel_odbc_lie(qel_mot_contexte, Value* connection, Value* model, Value* table, Value* key,
                     Value* slots) {
  Value* c = qel_arg(connection);
  Value* m = qel_arg(model);
  Value* t = qel_arg(table);
  Value* k = qel_arg(key);
  Value* s = qel_arg(slots);
  qel_res r = prepare(c);
  if (r != qel_res_ok) return r;
  // Everything is checked before anything is written: a refused declaration
  // changes nothing.
  if (m->tag != qel_tag_atome || t->tag != qel_tag_chaine || !est_liste(k, kDescription) ||
      !descriptions_valides(s))
    return qel_res_mauvais_type;
  // Runs after every check, so a refused declaration sets no flag. oublie_declaration then lets a
  // repeated declaration replace the earlier one instead of adding to it.
  r = qel_positionne_drapeau(m, kFlagOdbc);
  if (r != qel_res_ok) return r;
  oublie_declaration(c, m);
  r = ecrit_classe(c, m, t, k);
  Value noms = kFreeValue;
  if (r == qel_res_ok) r = qel_liste_vide(kCtxEngine, &noms);
  for (u32 i = 0; r == qel_res_ok && i < longueur(s); ++i) r = declare_slot(c, m, elt(s, i), &noms);
  Value paire = kFreeValue;
  // The pair (class, declared slot names) lets oublie_declaration and built-in 387 find the slots
  // again.
  if (r == qel_res_ok) r = liste({m, &noms}, &paire);
  if (r == qel_res_ok) r = ajoute(c, kOdbcClassesMappees, &paire);
  release_value(&noms);
  release_value(&paire);
  return r;
}

qel_res qel_odbc_mappe_classe(qel_mot_contexte, Value* connection, Value* form, Value* side_a,
                              Value* columns, Value* side_b) {
  Value* c = qel_arg(connection);
  Value* f = qel_arg(form);
  Value* x = qel_arg(side_a);
  Value* y = qel_arg(side_b);
  Value* cols = qel_arg(columns);
  qel_res r = prepare(c);
  if (r != qel_res_ok) return r;
  if (!cote_valide(x) || !cote_valide(y) || f->tag != qel_tag_atome) return qel_res_mauvais_type;
  const Value *ma = elt(x, 0), *sa = elt(x, 1), *ea = elt(x, 2);
  const Value *mb = elt(y, 0), *sb = elt(y, 1), *eb = elt(y, 2);
  // Classes keyed on several columns are refused before any entry is written.
  if (cle_composee(ma) || cle_composee(mb)) return qel_res_mauvais_type;
  Value k25 = a(kOdbcLienCle), k26 = a(kOdbcLienReference), k29 = a(kOdbcAssociation);
  // Two-key form: each side's entry carries its own column (cols 0 for side a, cols 1 for side b).
  // Both sides are indexed as key links.
  if (f->data == a(kOdbcDeuxCles).data) {
    if (!chaines(cols, 2)) return qel_res_mauvais_type;
    r = entree_lien(sa, {&k25, ma, mb, sb, elt(cols, 0), c, ea});
    if (r == qel_res_ok) r = index_lien(c, kOdbcLienCle, ma, sa);
    if (r == qel_res_ok) r = entree_lien(sb, {&k25, mb, ma, sa, elt(cols, 1), c, eb});
    return r == qel_res_ok ? index_lien(c, kOdbcLienCle, mb, sb) : r;
  }
  // One-key form: the single column is shared. Side a gets a key link, side b a reference link,
  // each indexed under its own slot.
  if (f->data == a(kOdbcUneCle).data) {
    if (cols->tag != qel_tag_chaine) return qel_res_mauvais_type;
    r = entree_lien(sa, {&k25, ma, mb, sb, cols, c, ea});
    if (r == qel_res_ok) r = index_lien(c, kOdbcLienCle, ma, sa);
    if (r == qel_res_ok) r = entree_lien(sb, {&k26, mb, ma, sa, cols, c, eb});
    return r == qel_res_ok ? index_lien(c, kOdbcLienReference, mb, sb) : r;
  }
  // The association form needs three strings. Side b gets the second and third swapped:
  // ("t","x","y") becomes ("t","y","x"). The kind atom here is the same one as the form atom and
  // the connection's association slot.
  if (f->data != a(kOdbcAssociation).data || !chaines(cols, 3)) return qel_res_mauvais_type;
  Value miroir = kFreeValue;
  r = liste({elt(cols, 0), elt(cols, 2), elt(cols, 1)}, &miroir);
  if (r == qel_res_ok) r = entree_lien(sa, {&k29, ma, mb, sb, cols, c, ea});
  if (r == qel_res_ok) r = index_lien(c, kOdbcAssociation, ma, sa);
  if (r == qel_res_ok) r = index_lien(c, kOdbcAssociation, mb, sb);
  if (r == qel_res_ok) r = entree_lien(sb, {&k29, mb, ma, sa, &miroir, c, eb});
  release_value(&miroir);
  return r;
}

// Built-in 387. The third argument is unused. An object that is not a connection fails; the
// layer's state is not checked here.
qel_res qel_odbc_decrit_tables(qel_mot_contexte ctx, Value* connection, Value*) {
  Value* c = qel_arg(connection);
  if (!qel_odbc_est_connexion(c)) return qel_res_echec;
  Value cle = a(kOdbcClassesMappees);
  Value* paires = nullptr;
  if (qel_get_slot(ctx, c, &cle, &paires) != qel_res_ok) return qel_res_echec;
  if (paires->tag != qel_tag_liste) return qel_res_mauvaise_sorte;
  qel_res r = qel_res_ok;
  for (u32 i = 0; r == qel_res_ok && i < longueur(paires); ++i)
    r = decrit_classe(ctx, c, elt(paires, i));
  return r;
}

// Returns a pointer into the slot's list, not a copy, so it stays meaningful only while that list
// is unchanged. An element shorter than 2 stops the whole search.
qel_res qel_odbc_cherche_mapping(qel_mot_contexte ctx, const Value* model, const Value* slot,
                                 Value** out) {
  Value cle = a(kOdbcClasse);
  Value* l = nullptr;
  const Value* m = qel_arg(const_cast<Value*>(model));
  qel_res r = qel_get_slot(ctx, qel_arg(const_cast<Value*>(slot)), &cle, &l);
  // A wrong-type answer from the slot lookup is turned into a plain failure.
  if (r != qel_res_ok) return r == qel_res_mauvais_type ? qel_res_echec : r;
  if (l->tag != qel_tag_liste) return qel_res_mauvaise_sorte;
  for (u32 i = 0; i < longueur(l); ++i) {
    Value* e = elt(l, i);
    if (longueur(e) < 2) return qel_res_mauvaise_sorte;
    // Column and link entries both hold the class at element 1, so the entry declared first for
    // the class wins.
    if (elt(e, 1)->tag == qel_tag_atome && m->tag == qel_tag_atome && elt(e, 1)->data == m->data) {
      *out = e;
      return qel_res_ok;
    }
  }
  return qel_res_echec;
}

// Same answer as qel_odbc_cherche_mapping, for the same arguments.
qel_res qel_odbc_cherche_mapping_bis(qel_mot_contexte ctx, const Value* model, const Value* slot,
                                     Value** out) {
  return qel_odbc_cherche_mapping(ctx, model, slot, out);
}

// Clears *flag when a slot has no entry for the model, or when its entry's element 3 is the
// no-column atom. A free argument leaves *flag unchanged, and a missing mapping still answers
// success.
qel_res qel_odbc_slots_mappes(const Value* model, const Value* slots, u32* flag) {
  const Value* s = qel_arg(const_cast<Value*>(slots));
  if (est_libre(*s)) return qel_res_ok;
  if (s->tag == qel_tag_liste) {
    qel_res r = qel_res_ok;
    // Lists are searched only while *flag is 1. With [a, b] and no entry for a, the flag drops to
    // 0 and b is never looked at.
    for (u32 i = 0; r == qel_res_ok && *flag == 1 && i < longueur(s); ++i)
      r = qel_odbc_slots_mappes(model, elt(s, i), flag);
    return r;
  }
  if (s->tag != qel_tag_atome) return qel_res_mauvais_type;
  Value* e = nullptr;
  qel_res r = qel_odbc_cherche_mapping(kCtxEngine, model, s, &e);
  if (r == qel_res_echec ||
      (r == qel_res_ok && longueur(e) > 3 && elt(e, 3)->tag == qel_tag_atome &&
       elt(e, 3)->data == a(kOdbcSansColonne).data))
    *flag = 0;
  return r == qel_res_echec ? qel_res_ok : r;
}
