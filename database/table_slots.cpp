// Slot messages on the rows of table-backed classes: columns by value kind
// (enumerated, plain, date, bit mask), their triggers and literals, and the
// links, whose values come from other rows, procedures or the row cache.
#include "database/table_slots.h"

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "database/table_backend.h"
#include "database/table_cache.h"
#include "database/table_links.h"
#include "database/table_rowops.h"
#include "database/table_rows.h"
#include "database/table_sql.h"
#include "engine/interp/call_object.h"
#include "engine/text/convert.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

// Object-atom cells of the selectors, origins, trigger kinds and states.
constexpr u32 kSelLire = 9, kSelLireTout = 10, kSelLitteral = 11, kSelEcrire = 13,
              kSelConnecte = 16, kSelDeconnecte = 17, kSelEfface = 20, kSelOrigine = 52;
constexpr u32 kAtomeDefaut = 53, kAtomeLien = 54, kAtomeColonne = 59, kAtomeBase = 49;
constexpr u32 kDeclencheurProcedure = 64, kDeclencheurLien = 37;
constexpr u32 kEtatCle = 325, kEtatLigne = 326;
// Value kinds of a column.
constexpr i32 kGenreEnumere = 0, kGenrePlain = 1, kGenreDate = 2, kGenreMasque = 3;
// Any of these row-status bits (deleted, to be deleted, abandoned) makes every column message, and
// every link message, answer 0.
constexpr u32 kDrapeauxLigne = kLigneEffacee | kLigneAEffacer | kLigneAbandonnee;
// Format text given to the value formatter when a number is written to a date column; the
// formatter's output is the stored form.
constexpr const char* kFormatTexteDate = "Daaaa-mm-jj";
// A date text must split at '-' into exactly this many parts.
constexpr u32 kPartiesDate = 3;
// Upper bound of each date part; a part above it, or a negative one, means the text is no date.
constexpr long kPartieMax = 32767;

// Formatter and mask services, copied in by qel_table_installe_services; while a member is null,
// the date and mask conversions that need it answer qel_res_non_disponible.
TableServices g_services = {};

// True only when v is an atom with the same data as the atom in object-atom cell cellule; a
// non-atom v, or a cell that holds no atom, gives false.
bool est(const Value* v, u32 cellule) {
  const Value* a = obj_atom(cellule);
  return v->tag == qel_tag_atome && a->tag == qel_tag_atome && a->data == v->data;
}

// Maps a selector atom to its cell constant by trying each known selector in turn. An unknown
// selector gives 0, which the column and link dispatchers reject with qel_res_mauvais_type.
u32 selecteur_de(const Value* s) {
  for (u32 c : {kSelLire, kSelLireTout, kSelLitteral, kSelEcrire, kSelConnecte, kSelDeconnecte,
                kSelEfface, kSelOrigine})
    if (est(s, c)) return c;
  return 0;
}

// Chooses how a column's stored value is read and written. A date SQL sort comes before anything
// else, and a column whose value list is not a list is plain. Otherwise the stored type decides,
// and for types 1, 3 and 4 the answer flips on whether the bank is an object bank. Example: type 4
// gives a bit mask in a plain bank but plain in an object bank; type 2 is enumerated in both.
qel_res genre_valeur(const RowLocator& loc, const ColumnRecord& c, i32* genre) {
  if (c.sorte_sql == kSqlDate) {
    *genre = kGenreDate;
    return qel_res_ok;
  }
  if (c.valeurs.tag != qel_tag_liste) {
    *genre = kGenrePlain;
    return qel_res_ok;
  }
  const bool objets = loc.objets != 0;
  switch (c.type) {
    case 0:
      *genre = kGenrePlain;
      break;
    case 1:
      *genre = objets ? kGenreEnumere : kGenrePlain;
      break;
    case 2:
      *genre = kGenreEnumere;
      break;
    case 3:
      *genre = objets ? kGenrePlain : kGenreEnumere;
      break;
    case 4:
      *genre = objets ? kGenrePlain : kGenreMasque;
      break;
    default:
      // A type outside 0..4 leaves *genre unset and answers 11, so callers stop before they read
      // or write.
      return qel_res_mauvaise_sorte;
  }
  return qel_res_ok;
}

// The numeric tags accepted as enumeration indexes, mask words and day numbers.
bool est_nombre(const Value* v) {
  return v->tag == qel_tag_entier || v->tag == qel_tag_reel || v->tag == qel_tag_long;
}

// Unification takes a non-const pointer; the const is cast away only to pass v through.
qel_res unifie(qel_mot_contexte ctx, const Value* v, Value* out) {
  return qel_unifie_ref(ctx, const_cast<Value*>(v), out);
}

// ---- Column reads ----

qel_res lit_enumere(qel_mot_contexte ctx, const ColumnRecord& c, const Value* v, Value* out) {
  // The stored value is an index into the column's value list. With the list [a, b, c], a stored 2
  // reads as c, and a stored 3 or -1 answers qel_res_hors_index.
  if (!est_nombre(v)) return qel_res_mauvais_type;
  i32 i = 0;
  qel_res r = qel_valeur_en_long(v, &i, 0);
  if (r != qel_res_ok) return r;
  if (i < 0 || static_cast<u32>(i) >= qel_table_longueur(&c.valeurs)) return qel_res_hors_index;
  return unifie(ctx, qel_table_element(&c.valeurs, static_cast<u32>(i)), out);
}

// The year, month and day of a date text "aaaa-mm-jj". 10 unless it has
// exactly three parts, each a number.
qel_res parties_date(const std::string& t, std::vector<i32>* out) {
  // Parts are split at each '-'; the last part runs to the end of the text because fin is npos
  // there.
  std::vector<i32>& parties = *out;
  for (size_t debut = 0;;) {
    const size_t fin = t.find('-', debut);
    const std::string partie = t.substr(debut, fin - debut);
    char* bout = nullptr;
    const long n = std::strtol(partie.c_str(), &bout, 10);
    // An empty part (as in "1--3", or after a trailing '-') or trailing non-digits reject the
    // whole text. "1-2-3" gives [1, 2, 3]; "1-2" passes this loop but fails the count below.
    if (partie.empty() || *bout || n < 0 || n > kPartieMax) return qel_res_mauvais_type;
    parties.push_back(static_cast<i32>(n));
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  return parties.size() == kPartiesDate ? qel_res_ok : qel_res_mauvais_type;
}

qel_res lit_date(qel_mot_contexte ctx, const RowLocator& loc, const Value* v, Value* out) {
  // Only text counts as a stored date; any other stored tag answers 11.
  if (v->tag != qel_tag_chaine) return qel_res_mauvaise_sorte;
  std::string t = string_text(*v);
  // In a non-object bank the DBMS kind of the selection bank is asked. For dialect 1 the text is
  // cut at its first space, dropping what follows the date; a text with no space is kept whole.
  if (!loc.objets) {
    Value g = kFreeValue;
    qel_res r = qel_sql_genre_sgbd(ctx, loc.elements[kBanqueSelection], &g);
    if (r != qel_res_ok) return r;
    if (qel_arg(&g)->data == static_cast<u32>(kSgbdDialecte1)) t = t.substr(0, t.find(' '));
  }
  std::vector<i32> parties;
  qel_res r = parties_date(t, &parties);
  if (r != qel_res_ok) return r;
  // The text is checked before the formatter's presence, so a bad date answers 10 even when no
  // services are installed.
  if (!g_services.format) return qel_res_non_disponible;
  Value jma = kFreeValue;
  // parties holds year, month and day in text order; the list handed to the formatter is day,
  // month, year.
  Value j = val_entier(parties[2]), m = val_entier(parties[1]), a = val_entier(parties[0]);
  r = make_list(ctx, &jma, kPartiesDate);
  if (r == qel_res_ok) {
    *cell(list_block(jma)->cells[0]) = j;
    *cell(list_block(jma)->cells[1]) = m;
    *cell(list_block(jma)->cells[2]) = a;
    // The date atom of the object atoms (cell 198) is no format the value
    // formatter knows, so that every date read failed: the formatter's own
    // date conversion makes the day number.
    r = g_services.format(ctx, &jma, const_cast<Value*>(predef(kPredefConversionDate)), out);
  }
  // jma is released on every path, including when make_list fails.
  release_value(&jma);
  return r;
}

qel_res lit_masque(qel_mot_contexte ctx, const ColumnRecord& c, const Value* v, Value* out) {
  // A free stored mask reads as 0 without calling the mask service.
  if (est_libre(*v)) {
    Value zero = val_entier(0);
    return unifie(ctx, &zero, out);
  }
  if (!est_nombre(v)) return qel_res_mauvais_type;
  if (!g_services.masque_liste) return qel_res_non_disponible;
  // The service takes non-const pointers, so the stored word and the value list are passed as
  // local Value copies.
  Value m = *v, valeurs = c.valeurs;
  return g_services.masque_liste(ctx, &m, &valeurs, out);
}

qel_res lit_valeur(qel_mot_contexte ctx, const RowLocator& loc, const ColumnRecord& c,
                   const Value* v, Value* out) {
  // Dispatches on genre_valeur. A plain column unifies the stored value unchanged, and a type
  // error from genre_valeur answers before the value is looked at.
  i32 genre = 0;
  qel_res r = genre_valeur(loc, c, &genre);
  if (r != qel_res_ok) return r;
  switch (genre) {
    case kGenreEnumere:
      return lit_enumere(ctx, c, v, out);
    case kGenreDate:
      return lit_date(ctx, loc, v, out);
    case kGenreMasque:
      return lit_masque(ctx, c, v, out);
    default:
      return unifie(ctx, v, out);
  }
}

// The inherited read: the base row is found once (by the referencing and
// matching columns) and remembered in element 5.
qel_res valeur_heritee(qel_mot_contexte ctx, const RowLocator& loc, Value* instance,
                       const Value* slot, Value* out, u32* origine);

qel_res lit_colonne(qel_mot_contexte ctx, const RowLocator& loc, i32 k, Value* instance, Value* out,
                    u32* origine) {
  Value* slot = nullptr;
  // Fetches this row's column-k slot in the rows element; a failure code is returned as it is.
  qel_res r = qel_table_valeur_colonne(&loc, k, loc.elements[kBanqueLignes], &slot);
  if (r != qel_res_ok) return r;
  const ColumnRecord& c = loc.d->colonnes[k];
  // A stored value comes first: the origin is the column, and the value is converted by its kind.
  if (!est_libre(*slot)) {
    *origine = kOrigineColonne;
    return lit_valeur(ctx, loc, c, slot, out);
  }
  // A free slot of an inherited column tries the base row. Only a failure (0) of that lookup falls
  // through to the default; any other code is returned.
  if (c.role == kRoleHerite) {
    r = valeur_heritee(ctx, loc, instance, &c.nom, out, origine);
    if (r != qel_res_echec) return r;
  }
  *origine = kOrigineDefaut;
  // With neither a stored value nor a default, the read fails with 0.
  if (est_libre(c.defaut)) return qel_res_echec;
  return unifie(ctx, &c.defaut, out);
}

// ---- Column writes ----

// The stored form of a value: 1 with *stocke (owned); the conversion's code
// otherwise, nothing stored.
qel_res forme_stockee(qel_mot_contexte ctx, const RowLocator& loc, const ColumnRecord& c, Value* v,
                      Value* stocke) {
  i32 genre = 0;
  qel_res r = genre_valeur(loc, c, &genre);
  // A free v answers 1 with *stocke left free, so the caller stores a free value. A genre error
  // answers before v is looked at.
  if (r != qel_res_ok || est_libre(*v)) return r;
  switch (genre) {
    case kGenreEnumere: {
      i32 i = 0;
      // The stored form of an enumerated value is its index in the value list. A value absent from
      // the list answers the search's code and stores nothing.
      r = qel_cherche_element_liste(ctx, &c.valeurs, &i, v);
      if (r == qel_res_ok) *stocke = val_entier(i);
      return r;
    }
    case kGenreDate: {
      // A value of another kind used to leave the slot free, and a text that
      // is no date was stored to fail every read: both are refused.
      if (v->tag == qel_tag_chaine) {
        const std::string t = string_text(*v);
        std::vector<i32> parties;
        // Only the text before the first space is checked, but the full text, including anything
        // after that space, is what gets stored.
        r = parties_date(t.substr(0, t.find(' ')), &parties);
        return r == qel_res_ok ? copy_into_free(v, stocke) : r;
      }
      // A number is turned into text by the formatter, using the "Daaaa-mm-jj" format.
      if (!est_nombre(v)) return qel_res_mauvais_type;
      if (!g_services.format) return qel_res_non_disponible;
      Value format = kFreeValue;
      // The format text is built as a string Value and released after the call, whatever its
      // result.
      r = qel_unifie_chaine(ctx, &format, kFormatTexteDate);
      if (r == qel_res_ok) r = g_services.format(ctx, v, &format, stocke);
      release_value(&format);
      return r;
    }
    case kGenreMasque: {
      // The mask service is called with the stored word free in its first place and the given
      // value in its last: the places where a read puts the word and the resulting list.
      if (!g_services.masque_liste) return qel_res_non_disponible;
      Value valeurs = c.valeurs;
      return g_services.masque_liste(ctx, stocke, &valeurs, v);
    }
    default:
      // Plain values are stored as a copy.
      return copy_into_free(v, stocke);
  }
}

// A write converts first and stores only a value that converted: a value
// outside an enumeration, a bad date or a failing store answers its code and
// leaves the slot as it was. The triggers run once, after the store.
qel_res ecrit_colonne(qel_mot_contexte ctx, RowLocator* loc, i32 k, Value* instance, Value* v) {
  Value* slot = nullptr;
  // The slot is made ready with the table's column count before any conversion; if that fails,
  // nothing is converted.
  qel_res r =
      qel_table_place_valeur(loc, loc->d->nb_colonnes, k, loc->elements[kBanqueLignes], &slot);
  Value stocke = kFreeValue;
  // qel_arg is applied so that a bound reference is converted by its value.
  if (r == qel_res_ok) r = forme_stockee(ctx, *loc, loc->d->colonnes[k], qel_arg(v), &stocke);
  if (r == qel_res_ok) r = qel_table_ecrit_valeur(ctx, &stocke, slot);
  // stocke is released after the store, on success and failure alike.
  release_value(&stocke);
  // Triggers run only when both the conversion and the store succeeded.
  return r == qel_res_ok ? qel_table_declencheurs_colonne(ctx, loc, k, instance) : r;
}

qel_res efface_colonne(qel_mot_contexte ctx, RowLocator* loc, i32 k, Value* instance) {
  // Triggers run before the slot is cleared, so a trigger that reads the column still sees the old
  // value. A failing trigger leaves the slot untouched.
  qel_res r = qel_table_declencheurs_colonne(ctx, loc, k, instance);
  Value* slot = nullptr;
  if (r == qel_res_ok) r = qel_table_valeur_colonne(loc, k, loc->elements[kBanqueLignes], &slot);
  // An already free slot answers 1 without opening a new generation.
  if (r != qel_res_ok || est_libre(*slot)) return r;
  // A new generation is opened before the value is released. lit_lien empties cache-only link
  // cells whose generation no longer matches, so values computed from the old content are not
  // answered again.
  r = qel_table_nouvelle_generation();
  if (r == qel_res_ok) release_value(slot);
  return r;
}

qel_res litteral_colonne(qel_mot_contexte ctx, RowLocator* loc, i32 k, Value* out, u32* origine) {
  Value* slot = nullptr;
  qel_res r = qel_table_valeur_colonne(loc, k, loc->elements[kBanqueLignes], &slot);
  if (r != qel_res_ok) return r;
  *origine = est_libre(*slot) ? kOrigineDefaut : kOrigineColonne;
  // The SQL layer builds the literal from the slot as it was found, free or not.
  return qel_sql_litteral(ctx, loc, k, slot, out);
}

qel_res message_colonne(qel_mot_contexte ctx, RowLocator* loc, i32 k, Value* instance, u32 sel,
                        Value* v, u32* origine) {
  // A row marked deleted, to be deleted or abandoned refuses every column selector with 0.
  if (loc->statut & kDrapeauxLigne) return qel_res_echec;
  switch (sel) {
    case kSelLire:
      return lit_colonne(ctx, *loc, k, instance, v, origine);
    case kSelEcrire:
      return ecrit_colonne(ctx, loc, k, instance, v);
    case kSelEfface:
      return efface_colonne(ctx, loc, k, instance);
    case kSelLitteral:
      return litteral_colonne(ctx, loc, k, v, origine);
    // Any other selector answers 10.
    default:
      return qel_res_mauvais_type;
  }
}

// ---- Links ----

struct Lien {
  // Bundles what every link operation needs: the context, the row's locator, the link record, its
  // index among the class's links, and the instance the message went to.
  qel_mot_contexte ctx;
  RowLocator* loc;
  const LinkRecord* l;
  i32 index;
  // The instance as it was sent. It is used when a slot of this row is read or written back
  // through qel_table_envoie, and as a procedure's first argument.
  Value* instance;
};

// Element i of the dereferenced target list, or null past its end.
const Value* cible(const Lien& k, u32 i) {
  const Value* c = qel_arg(const_cast<Value*>(&k.l->cible));
  return i < qel_table_longueur(c) ? qel_table_element(c, i) : nullptr;
}
// Length of the dereferenced target list; each link kind checks it against the shape it needs.
u32 taille_cible(const Lien& k) {
  return qel_table_longueur(qel_arg(const_cast<Value*>(&k.l->cible)));
}

// The link's existing cache cell in the links element, or null when there is none or the lookup
// fails; no cell is created here.
Value* cellule(const Lien& k) {
  CelluleLien* c = nullptr;
  if (qel_table_cellule_lien_existante(k.loc, k.l->index_cache, k.loc->elements[kBanqueLiens],
                                       &c) != qel_res_ok)
    return nullptr;
  return &c->valeur;
}

// Only stored links keep a computed value. The cell's old value is released and replaced by a
// copy; when no cell exists, nothing is cached.
void cache(const Lien& k, const Value* v) {
  if (!k.l->stocke) return;
  Value* c = cellule(k);
  if (!c) return;
  release_value(c);
  copy_into_free(qel_arg(const_cast<Value*>(v)), c);
}

// The value designating the other rows: column X of this row (a default
// counts as absent) or this row's own key.
qel_res designation(const Lien& k, const Value* x, Value* out) {
  // An atom X other than the key and row state atoms names a column of this row, read through the
  // slot path. A value that came from the column default fails with 0. When X is absent or is one
  // of those two state atoms, the row's own key designates.
  if (x && x->tag == qel_tag_atome && !est(x, kEtatCle) && !est(x, kEtatLigne)) {
    u32 origine = 0;
    qel_res r = qel_table_envoie(k.ctx, k.instance, x, kSelLire, out, &origine);
    if (r == qel_res_ok && origine == kOrigineDefaut) return qel_res_echec;
    return r;
  }
  return qel_table_cle_ligne(k.loc, out);
}

// Kind 2: the row of C whose key the designating value is.
qel_res cible_par_cle(const Lien& k, Value* out) {
  const u32 n = taille_cible(k);
  // The target is [C], [C, X] or [C, X, state]; any other length answers 10.
  if (n < 1 || n > 3) return qel_res_mauvais_type;
  const Value* x = n >= 2 ? cible(k, 1) : nullptr;
  // The state is the third element when given; otherwise X itself when X is the key state atom;
  // otherwise the row state atom. Example: with [C, X] where X is a column name, column X is read
  // and the row of C is sought in the row state.
  const Value* etat = n == 3 ? cible(k, 2) : (x && est(x, kEtatCle) ? x : obj_atom(kEtatLigne));
  Value d = kFreeValue, cles = kFreeValue;
  qel_res r = designation(k, x, &d);
  if (r == qel_res_ok) r = make_list(k.ctx, &cles, 1);
  if (r == qel_res_ok) r = copy_into_free(qel_arg(&d), cell(list_block(cles)->cells[0]));
  // The other row is sought in C's bank with the same number as this row's bank. The one-element
  // key list holds a copy of the designating value.
  Value classe = *cible(k, 0), banque = k.loc->banque_valeur, e = *etat;
  if (r == qel_res_ok) r = qel_table_etat_instance(k.ctx, &classe, &banque, &cles, &e, out);
  release_value(&d);
  release_value(&cles);
  return r;
}

// Kind 3: the live rows of C whose column S designates this row.
qel_res lignes_referentes(const Lien& k, Value* out) {
  const u32 n = taille_cible(k);
  // The target is [C, S], [C, S, X] or a four-element list whose fourth element is not read here;
  // other lengths answer 10.
  if (n < 2 || n > 4) return qel_res_mauvais_type;
  Value d = kFreeValue;
  qel_res r = designation(k, n >= 3 ? cible(k, 2) : nullptr, &d);
  RowLocator autre;
  Value banque = k.loc->banque_valeur;
  // C's bank with this row's bank value is located, then S is looked up among C's columns.
  if (r == qel_res_ok) r = qel_table_localise_banque(cible(k, 0), &banque, &autre);
  i32 s = -1;
  if (r == qel_res_ok) r = qel_table_cherche_colonne(autre.d, cible(k, 1), &s);
  std::vector<u32> trouvees;
  const Value* lignes = qel_arg(autre.elements[kBanqueLignes]);
  const Value* etats = qel_arg(autre.elements[kBanqueEtats]);
  // A closed bank of C, or an S that is no column of C, gives the empty list rather than a
  // failure.
  for (u32 i = 0; r == qel_res_ok && !autre.fermee && s >= 0 && i < qel_table_longueur(lignes);
       ++i) {
    // Rows whose state carries the deleted flag are skipped; a row with no state entry counts as
    // live.
    if (i < qel_table_longueur(etats) && (qel_table_element(etats, i)->data & kLigneEffacee))
      continue;
    const Value* ligne = qel_table_element(lignes, i);
    // Rows too short to have column S, and rows whose S value is free, are left out.
    if (static_cast<u32>(s) >= qel_table_longueur(ligne)) continue;
    const Value* v = qel_table_element(ligne, static_cast<u32>(s));
    u32 lie = 0;
    // A row matches when its S value compares as unifiable with the designating value.
    if (!est_libre(*v) && qel_compare_pour_unifier(k.ctx, v, qel_arg(&d), &lie) == qel_res_ok)
      trouvees.push_back(i);
  }
  // Each match becomes an instance [C, this bank value, row as long], in row order.
  Value liste = kFreeValue;
  if (r == qel_res_ok) r = make_list(k.ctx, &liste, static_cast<u32>(trouvees.size()));
  for (size_t j = 0; r == qel_res_ok && j < trouvees.size(); ++j) {
    Value* inst = cell(list_block(liste)->cells[j]);
    r = make_list(k.ctx, inst, 3);
    if (r != qel_res_ok) break;
    *cell(list_block(*inst)->cells[0]) = *cible(k, 0);
    *cell(list_block(*inst)->cells[1]) = k.loc->banque_valeur;
    *cell(list_block(*inst)->cells[2]) = val_long(static_cast<i32>(trouvees[j]));
  }
  if (r == qel_res_ok) r = unifie(k.ctx, &liste, out);
  release_value(&liste);
  release_value(&d);
  return r;
}

// The procedure in the target gets three arguments: the instance, the selector atom and the value.
qel_res appelle_procedure(const Lien& k, u32 sel, Value* v) {
  const Value* p = qel_arg(const_cast<Value*>(&k.l->cible));
  Value* args[3] = {k.instance, obj_atom(sel), v};
  return qel_call_object_function(k.ctx, p, 3, args, nullptr);
}

qel_res lit_tous(const Lien& k, Value* out);

// The association rows of a kind-4 link and the target each points to.
struct Association {
  // The association rows, read through this class's link to them. They are released when the
  // Association goes out of scope, on every return path.
  Value lignes = kFreeValue;
  ~Association() { release_value(&lignes); }
};

// Short name for element i of the target list.
const Value* e(const Lien& k, u32 i) { return cible(k, i); }

// The class a link of the association class leads to.
bool mene_a(const Value* classe_assoc, const Value* lien, const Value* classe) {
  // False when the association class has no descriptor or no link of that name, or when that
  // link's target is empty. Otherwise the first target element's atom data is compared with
  // classe.
  const TableDescriptor* d = qel_table_descripteur(classe_assoc);
  i32 l = -1;
  if (!d || qel_table_cherche_lien(d, lien, &l) != qel_res_ok || l < 0) return false;
  const Value* c = qel_arg(const_cast<Value*>(&d->liens[l].cible));
  return qel_table_longueur(c) > 0 && qel_table_element(c, 0)->data == classe->data;
}

// Elements 1 and 5 name the association class's links to the target and
// back to this row; the declaration may give them the other way round, so
// the one leading back to this class is the link back.
const Value* vers_cible(const Lien& k) {
  // Example: if element 1 leads back to this row's class, element 5 leads to the target; otherwise
  // element 1 does.
  return mene_a(e(k, 3), e(k, 1), &k.loc->classe) ? e(k, 5) : e(k, 1);
}
// The complement of vers_cible: whichever of elements 1 and 5 that vers_cible did not choose.
const Value* vers_ligne(const Lien& k) {
  return mene_a(e(k, 3), e(k, 1), &k.loc->classe) ? e(k, 1) : e(k, 5);
}

// The link of this class to the association rows: element 2 of the target,
// or element 4 where the declaration put this side's link there.
qel_res associations(const Lien& k, Association* a) {
  // A kind-4 target has exactly nine elements; element 3 is the association class.
  if (taille_cible(k) != 9) return qel_res_mauvais_type;
  i32 l = -1;
  const Value* vers = e(k, 2);
  // When element 2 is no link of this class, element 4 is used without being checked; the read-all
  // through that link fills a->lignes.
  if (qel_table_cherche_lien(k.loc->d, vers, &l) != qel_res_ok || l < 0) vers = e(k, 4);
  return qel_table_envoie(k.ctx, k.instance, vers, kSelLireTout, &a->lignes);
}

qel_res lit_tous(const Lien& k, Value* out) {
  switch (k.l->sorte) {
    case kLienDouble: {
      Value t = kFreeValue, liste = kFreeValue;
      qel_res r = cible_par_cle(k, &t);
      // No target row becomes the empty list with 1; if even that list cannot be made, the failure
      // 0 is returned.
      if (r == qel_res_echec) return qel_liste_vide(k.ctx, out) == qel_res_ok ? qel_res_ok : r;
      // The single target row is cached as itself, not as a list.
      if (r == qel_res_ok) cache(k, &t);
      if (r == qel_res_ok) r = make_list(k.ctx, &liste, 1);
      if (r == qel_res_ok) r = copy_into_free(qel_arg(&t), cell(list_block(liste)->cells[0]));
      if (r == qel_res_ok) r = unifie(k.ctx, &liste, out);
      release_value(&t);
      release_value(&liste);
      return r;
    }
    case kLienInverse: {
      Value liste = kFreeValue;
      qel_res r = lignes_referentes(k, &liste);
      // The whole list of referring rows is cached.
      if (r == qel_res_ok) cache(k, &liste);
      if (r == qel_res_ok) r = unifie(k.ctx, &liste, out);
      release_value(&liste);
      return r;
    }
    case kLienDual: {
      Association a;
      qel_res r = associations(k, &a);
      const u32 n = qel_table_longueur(qel_arg(&a.lignes));
      Value liste = kFreeValue;
      if (r == qel_res_ok) r = make_list(k.ctx, &liste, n);
      // Each association row's link to the target is read into position i of the result; the first
      // failing read stops the loop and its code is returned.
      for (u32 i = 0; r == qel_res_ok && i < n; ++i)
        r = qel_table_envoie(k.ctx, qel_table_element(qel_arg(&a.lignes), i), vers_cible(k),
                             kSelLire, cell(list_block(liste)->cells[i]));
      if (r == qel_res_ok) r = unifie(k.ctx, &liste, out);
      release_value(&liste);
      return r;
    }
    case kLienSimple: {
      // A link with no procedure fails with 0.
      if (est_libre(*qel_arg(const_cast<Value*>(&k.l->cible)))) return qel_res_echec;
      return appelle_procedure(k, kSelLireTout, out);
    }
    // Value, sub-table and long links, and kind 0, have no read-all here and fail with 0.
    case 0:
    case kLienValeur:
    case kLienSousTable:
    case kLienLong:
      return qel_res_echec;
    default:
      return qel_res_mauvais_type;
  }
}

qel_res seul_element(qel_mot_contexte ctx, const Value* liste, Value* out) {
  // Fails with 0 unless the list holds exactly one element; an empty or longer list gives no
  // single value.
  if (qel_table_longueur(liste) != 1) return qel_res_echec;
  return unifie(ctx, qel_table_element(liste, 0), out);
}

qel_res lit_un(const Lien& k, Value* out) {
  switch (k.l->sorte) {
    case kLienDouble: {
      Value t = kFreeValue;
      qel_res r = cible_par_cle(k, &t);
      if (r == qel_res_ok) cache(k, &t);
      if (r == qel_res_ok) r = unifie(k.ctx, &t, out);
      release_value(&t);
      return r;
    }
    // Inverse and association links read all values and then require exactly one, so two referring
    // rows make the single read fail.
    case kLienInverse:
    case kLienDual: {
      Value liste = kFreeValue;
      qel_res r = lit_tous(k, &liste);
      if (r == qel_res_ok) r = seul_element(k.ctx, qel_arg(&liste), out);
      release_value(&liste);
      return r;
    }
    case kLienSimple:
      if (est_libre(*qel_arg(const_cast<Value*>(&k.l->cible)))) return qel_res_echec;
      return appelle_procedure(k, kSelLire, out);
    case 0:
    case kLienValeur:
      return qel_res_echec;
    case kLienSousTable:
      return qel_lien_lit_sous_table(k.ctx, k.loc, *k.l, out);
    case kLienLong:
      return qel_lien_lit_long(k.ctx, k.loc, *k.l, out);
    default:
      return qel_res_mauvaise_sorte;
  }
}

// The row a target names, checked: 0 for no live row, 11 for a row without
// its key.
qel_res cible_valide(const Lien& k, Value* t, RowLocator* out, Value* cle) {
  // t naming no row, or a row marked deleted, answers 0; a live row with a free key answers 11;
  // otherwise cle holds a copy of the key.
  qel_res r = qel_table_localise_instance(k.ctx, t, out);
  if (r != qel_res_ok) return r;
  if (!qel_ligne_situee(*out) || (out->statut & kLigneEffacee)) return qel_res_echec;
  r = qel_table_cle_ligne(out, cle);
  if (r == qel_res_ok && est_libre(*qel_arg(cle))) return qel_res_mauvaise_sorte;
  return r;
}

qel_res connecte(const Lien& k, Value* t) {
  const u32 n = taille_cible(k);
  switch (k.l->sorte) {
    case kLienDouble:
    case kLienInverse: {
      // Key links need the target [C, S]; a list of any other length answers 10.
      if (n != 2) return qel_res_mauvais_type;
      RowLocator autre;
      Value cle = kFreeValue;
      qel_res r = qel_res_ok;
      if (k.l->sorte == kLienDouble) {
        // Double: the target row's key is written into this row's column S (element 1), so this
        // row designates t.
        r = cible_valide(k, t, &autre, &cle);
        if (r == qel_res_ok) r = qel_table_envoie(k.ctx, k.instance, cible(k, 1), kSelEcrire, &cle);
      } else {
        RowLocator ignore;
        Value ignoree = kFreeValue;
        // Inverse: t is only checked, then this row's key is written into t's column S; a free own
        // key answers 11.
        r = cible_valide(k, t, &ignore, &ignoree);
        release_value(&ignoree);
        if (r == qel_res_ok) r = qel_table_cle_ligne(k.loc, &cle);
        if (r == qel_res_ok && est_libre(cle)) r = qel_res_mauvaise_sorte;
        if (r == qel_res_ok) r = qel_table_envoie(k.ctx, t, cible(k, 1), kSelEcrire, &cle);
      }
      release_value(&cle);
      return r;
    }
    case kLienDual: {
      Value liste = kFreeValue;
      qel_res r = lit_tous(k, &liste);
      // An association link first reads its current targets; a t already among them answers 1 and
      // adds nothing.
      for (u32 i = 0; r == qel_res_ok && i < qel_table_longueur(qel_arg(&liste)); ++i) {
        u32 lie = 0;
        if (qel_compare_pour_unifier(k.ctx, qel_table_element(qel_arg(&liste), i), qel_arg(t),
                                     &lie) == qel_res_ok) {
          release_value(&liste);
          return qel_res_ok;
        }
      }
      release_value(&liste);
      Value classe = *e(k, 3), banque = k.loc->banque_valeur, rangee = kFreeValue,
            groupes = kFreeValue;
      // Otherwise a new row of the association class (element 3) is made in the bank with this
      // row's bank value. Its link back is then connected to this instance, and its link to the
      // target to t, in that order.
      if (r == qel_res_ok) r = qel_sql_cree_ligne(k.ctx, &classe, &banque, &groupes, &rangee);
      if (r == qel_res_ok)
        r = qel_table_envoie(k.ctx, &rangee, vers_ligne(k), kSelConnecte, k.instance);
      if (r == qel_res_ok) r = qel_table_envoie(k.ctx, &rangee, vers_cible(k), kSelConnecte, t);
      release_value(&rangee);
      return r;
    }
    case kLienSimple:
      if (est_libre(*qel_arg(const_cast<Value*>(&k.l->cible)))) return qel_res_echec;
      return appelle_procedure(k, kSelConnecte, t);
    case 0:
    case kLienValeur:
    case kLienSousTable:
    case kLienLong:
      return qel_res_echec;
    default:
      return qel_res_mauvais_type;
  }
}

// Destroys the association rows whose target is t (every one when t is
// null).
qel_res detruit_associations(const Lien& k, const Value* t) {
  Association a;
  qel_res r = associations(k, &a);
  // Association rows are visited in order; the first failing step, other than a failed read of a
  // row's target, stops the loop.
  for (u32 i = 0; r == qel_res_ok && i < qel_table_longueur(qel_arg(&a.lignes)); ++i) {
    Value* rangee = qel_table_element(qel_arg(&a.lignes), i);
    if (t) {
      Value v = kFreeValue;
      u32 lie = 0;
      r = qel_table_envoie(k.ctx, rangee, vers_cible(k), kSelLire, &v);
      const bool meme =
          r == qel_res_ok && qel_compare_pour_unifier(k.ctx, qel_arg(&v), t, &lie) == qel_res_ok;
      release_value(&v);
      // A row whose target cannot be read (0) is kept, and the loop goes on.
      if (r == qel_res_echec) r = qel_res_ok;
      if (!meme) continue;
    }
    // Without t, every association row is destroyed.
    if (r == qel_res_ok) r = qel_table_detruit_instance(k.ctx, rangee);
  }
  return r;
}

qel_res deconnecte(const Lien& k, Value* t) {
  switch (k.l->sorte) {
    case kLienDouble:
      if (taille_cible(k) != 2) return qel_res_mauvais_type;
      // Double: t is not looked at; this row's column S is cleared, which drops its one target.
      return qel_table_envoie(k.ctx, k.instance, cible(k, 1), kSelEfface, nullptr);
    case kLienInverse:
      if (taille_cible(k) != 2) return qel_res_mauvais_type;
      // Inverse: t's column S is cleared, so t no longer refers to this row.
      return qel_table_envoie(k.ctx, t, cible(k, 1), kSelEfface, nullptr);
    case kLienDual:
      return detruit_associations(k, qel_arg(t));
    case kLienSimple:
      if (est_libre(*qel_arg(const_cast<Value*>(&k.l->cible)))) return qel_res_echec;
      return appelle_procedure(k, kSelDeconnecte, t);
    case 0:
    case kLienValeur:
    case kLienSousTable:
    case kLienLong:
      return qel_res_echec;
    default:
      return qel_res_mauvais_type;
  }
}

qel_res efface_lien(const Lien& k) {
  switch (k.l->sorte) {
    case kLienDouble:
      // A double or inverse link whose target is not [C, S] has nothing to clear and answers 1.
      if (taille_cible(k) != 2) return qel_res_ok;
      return qel_table_envoie(k.ctx, k.instance, cible(k, 1), kSelEfface, nullptr);
    case kLienInverse: {
      if (taille_cible(k) != 2) return qel_res_ok;
      Value liste = kFreeValue;
      // Every referring row has its column S cleared; the first failure stops the loop.
      qel_res r = lignes_referentes(k, &liste);
      for (u32 i = 0; r == qel_res_ok && i < qel_table_longueur(&liste); ++i)
        r = qel_table_envoie(k.ctx, qel_table_element(&liste, i), cible(k, 1), kSelEfface, nullptr);
      release_value(&liste);
      return r;
    }
    case kLienDual:
      return detruit_associations(k, nullptr);
    case kLienValeur: {
      // A value link drops its cell's content; with no cell there is nothing to do.
      if (Value* c = cellule(k)) release_value(c);
      return qel_res_ok;
    }
    case kLienSimple: {
      Value libre = kFreeValue;
      // A simple link tells its procedure to clear, with a free value as the third argument.
      return appelle_procedure(k, kSelEfface, &libre);
    }
    case kLienSousTable:
      return qel_lien_ecrit_sous_table(k.ctx, k.loc, *k.l, nullptr, kSousTableEfface);
    case kLienLong:
      return qel_lien_efface_long(k.loc, *k.l);
    case 0:
      return qel_res_echec;
    default:
      return qel_res_mauvais_type;
  }
}

// Every target of a write is checked before the link is cleared, so that a
// bad value or target leaves the link as it was.
qel_res verifie_cibles(const Lien& k, const Value* liste) {
  // Each element is checked with cible_valide. The first failure answers its code before anything
  // is written; an empty list passes.
  for (u32 i = 0; i < qel_table_longueur(liste); ++i) {
    RowLocator autre;
    Value cle = kFreeValue;
    qel_res r = cible_valide(k, qel_table_element(liste, i), &autre, &cle);
    release_value(&cle);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

qel_res ecrit_lien(const Lien& k, Value* v0) {
  Value* v = qel_arg(v0);
  switch (k.l->sorte) {
    case kLienDouble:
    case kLienInverse:
    case kLienDual: {
      // Key and association links take a list of targets. A non-list answers 10, and a double link
      // given more than one target fails with 0.
      if (v->tag != qel_tag_liste) return qel_res_mauvais_type;
      if (k.l->sorte == kLienDouble && qel_table_longueur(v) > 1) return qel_res_echec;
      qel_res r = verifie_cibles(k, v);
      // Once every target is checked, the old connections are cleared and each target is connected
      // in list order, so an empty list only clears.
      if (r == qel_res_ok) r = efface_lien(k);
      for (u32 i = 0; r == qel_res_ok && i < qel_table_longueur(v); ++i)
        r = connecte(k, qel_table_element(v, i));
      return r;
    }
    case kLienValeur: {
      CelluleLien* c = nullptr;
      // A value link creates its cell when needed, stores v there and stamps the cell with the
      // current generation.
      qel_res r =
          qel_table_cellule_lien(k.loc, k.l->index_cache, k.loc->elements[kBanqueLiens], &c);
      if (r == qel_res_ok) r = qel_table_ecrit_valeur(k.ctx, v, &c->valeur);
      if (r == qel_res_ok) c->statut = qel_table_generation();
      return r;
    }
    case kLienSimple:
      // A simple link with no procedure accepts the write and answers 1, whereas its reads fail
      // with 0.
      if (est_libre(*qel_arg(const_cast<Value*>(&k.l->cible)))) return qel_res_ok;
      return appelle_procedure(k, kSelEcrire, v);
    case kLienSousTable:
      return qel_lien_ecrit_sous_table(k.ctx, k.loc, *k.l, v, kSousTableEcrit);
    case kLienLong:
      return qel_lien_ecrit_long(k.ctx, k.loc, *k.l, v);
    case 0:
      return qel_res_echec;
    default:
      return qel_res_mauvais_type;
  }
}

// A stored link's cell answers while it holds a value; a link kept only in
// the cache answers a read of one value from a cell of the current
// generation (a read of all values is never answered from that cell).
qel_res lit_lien(const Lien& k, u32 sel, Value* out, u32* origine) {
  CelluleLien* c = nullptr;
  qel_res r =
      qel_table_cellule_lien_existante(k.loc, k.l->index_cache, k.loc->elements[kBanqueLiens], &c);
  // 0 from the lookup means no cell: c stays null, and the value is computed.
  if (r != qel_res_ok && r != qel_res_echec) return r;
  const Value* v = c ? qel_arg(&c->valeur) : nullptr;
  // A cache-only cell answers only a single read in the current generation. A read of all in that
  // generation is computed and leaves the cell alone. A cell of an older generation is emptied
  // before computing.
  if (c && !k.l->stocke && (c->statut & kCelluleCachee)) {
    if ((c->statut & kGenerationMasque) == qel_table_generation()) {
      if (sel == kSelLire) {
        *origine = kOrigineCache;
        return unifie(k.ctx, v, out);
      }
    } else {
      c->statut = 0;
      release_value(&c->valeur);
    }
  } else if (c && k.l->stocke && !est_libre(*v)) {
    *origine = kOrigineCache;
    if (k.l->sorte == kLienSousTable || k.l->sorte == kLienLong)
      return qel_lien_cellule(k.ctx, *k.l, sel == kSelLireTout, v, out);
    if (sel == kSelLireTout && k.l->sorte == kLienDouble) {
      Value liste = kFreeValue;
      r = make_list(k.ctx, &liste, 1);
      if (r == qel_res_ok) r = copy_into_free(v, cell(list_block(liste)->cells[0]));
      if (r == qel_res_ok) r = unifie(k.ctx, &liste, out);
      release_value(&liste);
      return r;
    }
    if (sel == kSelLireTout || k.l->sorte != kLienInverse) return unifie(k.ctx, v, out);
    return seul_element(k.ctx, v, out);
  }
  *origine = kOrigineCalcul;
  if (sel == kSelLireTout) return lit_tous(k, out);
  Value lu = kFreeValue;
  r = lit_un(k, &lu);
  // A single value computed for a cache-only link with a cell is copied there and stamped with the
  // current generation plus kCelluleLue. Stored double and inverse links were already cached
  // inside lit_un.
  if (r == qel_res_ok && !k.l->stocke && c) {
    release_value(&c->valeur);
    copy_into_free(qel_arg(&lu), &c->valeur);
    c->statut = qel_table_generation() + kCelluleLue;
  }
  if (r == qel_res_ok) r = unifie(k.ctx, &lu, out);
  release_value(&lu);
  return r;
}

qel_res message_lien(const Lien& k, u32 sel, Value* v, u32* origine) {
  // Reads keep the origin that lit_lien chose; every other selector reports a computed origin
  // before acting.
  switch (sel) {
    case kSelLire:
    case kSelLireTout:
      return lit_lien(k, sel, v, origine);
    case kSelConnecte:
      *origine = kOrigineCalcul;
      return connecte(k, v);
    case kSelDeconnecte:
      *origine = kOrigineCalcul;
      return deconnecte(k, v);
    case kSelEfface:
      *origine = kOrigineCalcul;
      return efface_lien(k);
    case kSelEcrire:
      *origine = kOrigineCalcul;
      return ecrit_lien(k, v);
    default:
      return qel_res_mauvais_type;
  }
}

// The base row whose matching column equals this row's referencing column.
qel_res cherche_base(qel_mot_contexte ctx, const RowLocator& loc, Value* instance, Value* entree) {
  const TableDescriptor* base = qel_table_descripteur(qel_arg(&loc.d->classe_base));
  // Without a base class descriptor, a referencing column here or a matching column in the base
  // class, there is no base row, and the lookup fails with 0.
  if (!base || loc.d->colonne_reference < 0 || base->colonne_correspondance < 0)
    return qel_res_echec;
  Value ref = kFreeValue;
  // The referencing column is read through the slot path, so its value may itself come from a
  // default or a base.
  qel_res r = qel_table_envoie(ctx, instance, &loc.d->colonnes[loc.d->colonne_reference].nom,
                               kSelLire, &ref);
  const u32 m = static_cast<u32>(base->colonne_correspondance);
  const u32 banques = qel_table_longueur(qel_arg(const_cast<Value*>(&base->banques)));
  // Banks 0 up to the base class's bank count are tried in order; a bank that cannot be located,
  // or is closed, is skipped.
  for (u32 b = 0; r == qel_res_ok && b < banques; ++b) {
    RowLocator lb;
    Value bv = val_entier(static_cast<i32>(b));
    if (qel_table_localise_banque(&loc.d->classe_base, &bv, &lb) != qel_res_ok || lb.fermee)
      continue;
    const Value* lignes = qel_arg(lb.elements[kBanqueLignes]);
    for (u32 i = 0; i < qel_table_longueur(lignes); ++i) {
      const Value* ligne = qel_table_element(lignes, i);
      u32 lie = 0;
      // The first row whose matching column compares as unifiable with the reference wins. entree
      // becomes [base class, bank as integer, row as long], and ref is released before returning.
      if (m >= qel_table_longueur(ligne) ||
          qel_compare_pour_unifier(ctx, qel_table_element(ligne, m), qel_arg(&ref), &lie) !=
              qel_res_ok)
        continue;
      release_value(&ref);
      r = make_list(ctx, entree, 3);
      if (r != qel_res_ok) return r;
      *cell(list_block(*entree)->cells[0]) = loc.d->classe_base;
      *cell(list_block(*entree)->cells[1]) = bv;
      *cell(list_block(*entree)->cells[2]) = val_long(static_cast<i32>(i));
      return qel_res_ok;
    }
  }
  release_value(&ref);
  // No matching row in any bank fails with 0; a failed read of the reference returns that read's
  // own code.
  return r == qel_res_ok ? qel_res_echec : r;
}

qel_res valeur_heritee(qel_mot_contexte ctx, const RowLocator& loc, Value* instance,
                       const Value* slot, Value* out, u32* origine) {
  Value* entree = nullptr;
  // entree is this row's memo element. A free memo means no base row is remembered yet, so the
  // base row is searched once and kept for later reads.
  qel_res r = qel_table_entree_memo(&loc, &entree);
  if (r == qel_res_ok && est_libre(*entree)) r = cherche_base(ctx, loc, instance, entree);
  // The slot is read on the base instance, and the origin that read set is then replaced by the
  // base origin.
  if (r == qel_res_ok) r = qel_table_envoie(ctx, entree, slot, kSelLire, out, origine);
  if (r == qel_res_ok) *origine = kOrigineBase;
  return r;
}

qel_res atome_origine(u32 origine, Value* out) {
  // Origin codes index this table by position: 0 gives the column atom, 1 and 2 both the link
  // atom, 3 the default atom and 4 the base atom; a larger code answers 11.
  static constexpr u32 kAtomes[] = {kAtomeColonne, kAtomeLien, kAtomeLien, kAtomeDefaut,
                                    kAtomeBase};
  if (origine >= std::size(kAtomes)) return qel_res_mauvaise_sorte;
  *out = *obj_atom(kAtomes[origine]);
  return qel_res_ok;
}

qel_res lit_avec_origine(qel_mot_contexte ctx, Value* instance, Value* slot, Value* v,
                         u32* origine) {
  Value lu = kFreeValue, paire = kFreeValue, atome = kFreeValue;
  // The origin selector reads the slot with a plain read and answers the two-element list [value,
  // origin atom].
  qel_res r = qel_table_envoie(ctx, instance, slot, kSelLire, &lu, origine);
  if (r == qel_res_ok) r = atome_origine(*origine, &atome);
  if (r == qel_res_ok) r = qel_liste_2(ctx, &paire, qel_arg(&lu), &atome);
  if (r == qel_res_ok) r = unifie(ctx, &paire, v);
  release_value(&lu);
  release_value(&paire);
  return r;
}

qel_res declencheur(qel_mot_contexte ctx, const RowLocator* loc, i32 k, Value* instance,
                    const Value* t) {
  // A trigger is a two-element list [kind, what]; any other shape answers 10.
  if (t->tag != qel_tag_liste || qel_table_longueur(t) != 2) return qel_res_mauvais_type;
  const Value* tete = qel_table_element(t, 0);
  const Value* quoi = qel_table_element(t, 1);
  // A procedure trigger calls the procedure with the instance as its only argument.
  if (est(tete, kDeclencheurProcedure)) {
    Value* args[1] = {instance};
    return qel_call_object_function(ctx, quoi, 1, args, nullptr);
  }
  if (!est(tete, kDeclencheurLien)) return qel_res_mauvais_type;
  // A link trigger naming an atom empties the cache cell of this class's stored link of that name.
  // An unknown name, or a link that is not stored, does nothing and returns the lookup's code.
  if (quoi->tag == qel_tag_atome) {
    i32 l = -1;
    qel_res r = qel_table_cherche_lien(loc->d, quoi, &l);
    Value* c = nullptr;
    if (r == qel_res_ok && l >= 0 && loc->d->liens[l].stocke) {
      Lien lk{ctx, const_cast<RowLocator*>(loc), &loc->d->liens[l], l, instance};
      c = cellule(lk);
    }
    if (c) release_value(c);
    return r;
  }
  // A link trigger [C, L] acts on the row of C whose key is this column's value. Only a value
  // stored in the column counts: a default or base value ends the trigger with 1, as does a read
  // that fails with 0; other failure codes are returned.
  if (quoi->tag != qel_tag_liste || qel_table_longueur(quoi) != 2) return qel_res_mauvais_type;
  Value v = kFreeValue, autre = kFreeValue, cles = kFreeValue;
  u32 origine = 0;
  qel_res r = qel_table_envoie(ctx, instance, &loc->d->colonnes[k].nom, kSelLire, &v, &origine);
  if (r != qel_res_ok || origine != kOrigineColonne) {
    release_value(&v);
    return r == qel_res_echec ? qel_res_ok : r;
  }
  Value classe = *qel_table_element(quoi, 0), banque = loc->banque_valeur,
        etat = *obj_atom(kEtatLigne);
  r = make_list(ctx, &cles, 1);
  if (r == qel_res_ok) r = copy_into_free(qel_arg(&v), cell(list_block(cles)->cells[0]));
  // The other row is sought in the row state, in C's bank with this row's bank value. If it is
  // found, its stored link L has its cache cell emptied; not finding the row is no error, so 0
  // becomes 1.
  if (r == qel_res_ok) r = qel_table_etat_instance(ctx, &classe, &banque, &cles, &etat, &autre);
  RowLocator al;
  i32 l = -1;
  if (r == qel_res_ok && qel_table_localise_instance(ctx, &autre, &al) == qel_res_ok &&
      qel_table_cherche_lien(al.d, qel_table_element(quoi, 1), &l) == qel_res_ok && l >= 0 &&
      al.d->liens[l].stocke) {
    Lien lk{ctx, &al, &al.d->liens[l], l, &autre};
    if (Value* c = cellule(lk)) release_value(c);
  }
  for (Value* x : {&v, &autre, &cles}) release_value(x);
  return r == qel_res_echec ? qel_res_ok : r;
}

}  // namespace

// Replaces every service at once; a member left null disables the conversions that need it.
void qel_table_installe_services(const TableServices& s) { g_services = s; }

// Runs column k's triggers in list order, stopping at the first that does not answer 1; a free
// trigger list answers 1.
qel_res qel_table_declencheurs_colonne(qel_mot_contexte ctx, const RowLocator* loc, i32 k,
                                       Value* instance) {
  const Value* liste = qel_arg(const_cast<Value*>(&loc->d->colonnes[k].declencheurs));
  if (est_libre(*liste)) return qel_res_ok;
  qel_res r = qel_res_ok;
  for (u32 i = 0; r == qel_res_ok && i < qel_table_longueur(liste); ++i)
    r = declencheur(ctx, loc, k, instance, qel_table_element(liste, i));
  return r;
}

qel_res qel_table_cle_ligne(const RowLocator* loc, Value* out) {
  // Only a table with exactly one key column, and a row that is situated, has a row key; otherwise
  // the answer is 0. The key is copied, and is free if the slot is free.
  if (loc->d->nb_cles != 1 || !qel_ligne_situee(*loc)) return qel_res_echec;
  Value* slot = nullptr;
  qel_res r = qel_table_valeur_colonne(loc, loc->d->cles[0], loc->elements[kBanqueLignes], &slot);
  return r == qel_res_ok ? copy_into_free(slot, out) : r;
}

qel_res qel_sql_lit_slot(qel_mot_contexte ctx, Value* instance, Value* slot0, Value* sel0,
                         Value* valeur, u32* origine) {
  // The origin selector is handled first, by a nested plain read, so this call never locates the
  // row for it.
  const u32 sel = selecteur_de(qel_arg(sel0));
  Value* slot = qel_arg(slot0);
  if (sel == kSelOrigine) return lit_avec_origine(ctx, instance, slot, valeur, origine);
  RowLocator loc;
  qel_res r = qel_table_localise_instance(ctx, instance, &loc);
  if (r != qel_res_ok) return r;
  // An instance that locates but names no row fails with 0.
  if (!qel_ligne_situee(loc)) return qel_res_echec;
  i32 k = -1;
  r = qel_table_cherche_colonne(loc.d, slot, &k);
  if (r != qel_res_ok) return r;
  // A column takes precedence over a link of the same name.
  if (k >= 0) return message_colonne(ctx, &loc, k, instance, sel, valeur, origine);
  // Row flags are checked again here for links, since message_colonne checks them only for
  // columns.
  if (loc.statut & kDrapeauxLigne) return qel_res_echec;
  r = qel_table_cherche_lien(loc.d, slot, &k);
  if (r != qel_res_ok) return r;
  // A name that is neither a column nor a link answers 10.
  if (k < 0) return qel_res_mauvais_type;
  return message_lien(Lien{ctx, &loc, &loc.d->liens[k], k, instance}, sel, valeur, origine);
}

namespace {

qel_res message_colonne_index(qel_mot_contexte ctx, Value* instance, i32 k, u32 selecteur,
                              Value* valeur) {
  RowLocator loc;
  qel_res r = qel_table_localise_instance(ctx, instance, &loc);
  if (r != qel_res_ok) return r;
  if (!qel_ligne_situee(loc)) return qel_res_echec;
  // Works like the slot path but by column index, which must lie within the table's column count;
  // the origin is discarded.
  if (k < 0 || k >= loc.d->nb_colonnes) return qel_res_hors_index;
  u32 origine = 0;
  return message_colonne(ctx, &loc, k, instance, selecteur, valeur, &origine);
}

}  // namespace

qel_res qel_table_lit_colonne(qel_mot_contexte ctx, Value* instance, i32 k, Value* out) {
  return message_colonne_index(ctx, instance, k, kSelLire, out);
}

qel_res qel_table_ecrit_colonne(qel_mot_contexte ctx, Value* instance, i32 k, Value* valeur) {
  return message_colonne_index(ctx, instance, k, kSelEcrire, valeur);
}

qel_res qel_sql_lit_slot_seam(qel_mot_contexte ctx, Value* instance, Value* slot, Value* selecteur,
                              Value* valeur, Value*) {
  // The sixth argument is ignored, and the origin is discarded.
  u32 origine = 0;
  return qel_sql_lit_slot(ctx, instance, slot, selecteur, valeur, &origine);
}

qel_res qel_table_envoie(qel_mot_contexte ctx, Value* instance, const Value* slot, u32 selecteur,
                         Value* valeur, u32* origine) {
  // Sends selector cell selecteur to a slot of an instance: the slot name is dereferenced and
  // copied, a null value becomes a free one, and a null origin is written to a local.
  u32 o = 0;
  Value libre = kFreeValue;
  Value s = *qel_arg(const_cast<Value*>(slot));
  return qel_sql_lit_slot(ctx, instance, &s, obj_atom(selecteur), valeur ? valeur : &libre,
                          origine ? origine : &o);
}
