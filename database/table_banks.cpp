// Opening and querying banks of table-backed classes, on SQL sources and on
// knowledge-base objects.
#include "database/table_banks.h"

#include <charconv>
#include <cmath>

#include "base/trace.h"
#include "database/table_backend.h"
#include "database/table_cache.h"
#include "database/table_sql.h"
#include "engine/interp/call_object.h"
#include "engine/text/convert.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

// Bounds of a short integer: lit_entier gives a value in this range as a short and any other
// 32-bit value as a long, so 40000 becomes a long and -5 a short.
constexpr i32 kBits16Min = -32768, kBits16Max = 32767;
// Key counts that qel_table_charge_objets accepts: one key reads rows from instances of the
// class's object model, two keys read rows from pairs.
constexpr u32 kCles1 = 1, kCles2 = 2;

Value* elt(const Value* v, u32 i) { return qel_table_element(v, i); }
u32 longueur(const Value* v) { return qel_table_longueur(v); }

// Releases whatever v held and leaves it an empty list, so a bank cell is never left as a freed
// value.
qel_res vide(Value* v) {
  release_value(v);
  return qel_liste_vide(kCtxEngine, v);
}

// The bank's row lists emptied (blocks freed), its selection kept.
qel_res vide_lignes(const RowLocator& loc) {
  // The link blocks of both link lists are freed before vide releases and resets those lists. If
  // freeing fails, the first four cells are already released but no cell is reset to an empty
  // list.
  for (u32 k : {kBanqueEtats, kBanqueLignes, kBanqueLues, kBanqueMemo})
    release_value(qel_banque_element(loc, k));
  qel_res r = qel_table_libere_blocs_liens(qel_banque_element(loc, kBanqueLiens));
  if (r == qel_res_ok)
    r = qel_table_libere_blocs_liens(qel_banque_element(loc, kBanqueLiensEcrits));
  for (u32 k :
       {kBanqueEtats, kBanqueLignes, kBanqueLues, kBanqueLiens, kBanqueMemo, kBanqueLiensEcrits})
    if (r == qel_res_ok) r = vide(qel_banque_element(loc, k));
  return r;
}

// Runs fn on the class of every sub-table of the descriptor, in link order,
// stopping at the first answer other than 1.
template <typename F>
qel_res pour_sous_tables(const TableDescriptor* d, F fn) {
  // A descriptor marked as having no sub-table is not walked at all, whatever its links say.
  if (d->sans_sous_table) return qel_res_ok;
  for (i32 i = 0; i < d->nb_liens; ++i) {
    // Only sub-table links that carry a record are visited; every other link kind is skipped.
    if (d->liens[i].sorte != kLienSousTable || !d->liens[i].sous_table) continue;
    // The class is copied out of the record so that fn gets a pointer it may pass on as a mutable
    // argument.
    Value sous = at<SubTableRecord>(d->liens[i].sous_table)->classe;
    qel_res r = fn(&sous);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

// ---- Opening ----

qel_res premiere_libre(qel_mot_contexte ctx, const Value* classe, Value* banque) {
  const TableDescriptor* d = qel_table_descripteur(classe);
  if (!d) return qel_res_mauvais_type;
  // b starts one past the last bank, so with three banks and none free the answer is 3, a new bank
  // number.
  u32 b = longueur(&d->banques);
  for (u32 i = 0; i < longueur(&d->banques); ++i) {
    const Value* entree = elt(&d->banques, i);
    // A bank counts as free only when its entry has all its cells and its selection is still free.
    if (longueur(entree) == kBanqueElements && est_libre(*elt(entree, kBanqueSelection))) {
      b = i;
      break;
    }
  }
  Value v = val_entier(static_cast<i32>(b));
  return qel_unifie_ref(ctx, &v, banque);
}

// A free selection reads the bank's current selection and fails on a closed bank. A bound one
// replaces it, empties the rows and opens every sub-table with the same bank number and selection.
qel_res ouvre(qel_mot_contexte ctx, Value* classe, Value* banque, Value* selection0) {
  RowLocator loc;
  qel_res r = qel_table_localise_banque(classe, banque, &loc);
  if (r != qel_res_ok) return r;
  Value* selection = qel_arg(selection0);
  if (est_libre(*selection)) {
    if (loc.fermee) return qel_res_echec;
    Value copie = kFreeValue;
    r = copy_into_free(qel_banque_element(loc, kBanqueSelection), &copie);
    if (r == qel_res_ok) r = qel_unifie_ref(ctx, &copie, selection0);
    release_value(&copie);
    return r;
  }
  // The old selection is released before the rows are emptied, and the new one is then copied into
  // the freed cell.
  release_value(qel_banque_element(loc, kBanqueSelection));
  r = vide_lignes(loc);
  if (r == qel_res_ok) r = copy_into_free(selection, qel_banque_element(loc, kBanqueSelection));
  // Rows of a bank opened anew are other rows: no cached link may stay
  // valid, and the bank is registered so that every walk reaches it.
  if (r == qel_res_ok) r = qel_table_nouvelle_generation();
  if (r == qel_res_ok) r = qel_table_enregistre_banque(&loc.classe, &loc.banque_valeur);
  if (r != qel_res_ok) return r;
  // The bank number is copied so the lambda can pass a mutable pointer to each recursive open.
  Value b = loc.banque_valeur;
  return pour_sous_tables(loc.d, [&](Value* sous) { return ouvre(ctx, sous, &b, selection); });
}

// ---- The SELECT ----

qel_res texte_de(const Value* v, std::string* out) {
  // Accepts an atom, by its name, or a string, by its text. Any other value gives 10.
  if (v->tag == qel_tag_atome) {
    *out = atom_name(v->data);
  } else if (v->tag == qel_tag_chaine) {
    *out = string_text(*v);
  } else {
    return qel_res_mauvais_type;
  }
  return qel_res_ok;
}

// The text of a number written with '.', whatever separator is configured.
std::string texte_nombre(const Value* v) {
  // A short is written through i16 and a long through i32, so an integer never gets a decimal
  // point.
  if (v->tag == qel_tag_entier) return std::to_string(static_cast<i16>(v->data));
  if (v->tag == qel_tag_long) return std::to_string(static_cast<i32>(v->data));
  double d = 0;
  qel_valeur_en_reel(v, &d);
  char buf[32];
  // to_chars writes the shortest text that reads back as the same double, always with '.', so 2.5
  // gives "2.5" whatever the locale. 32 bytes hold any such text.
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, res.ptr);
}

bool est_nombre(const Value* v) {
  return v->tag == qel_tag_entier || v->tag == qel_tag_long || v->tag == qel_tag_reel;
}

// The parameter a condition value is bound as, by the group's SQL kind.
qel_res parametre(qel_mot_contexte ctx, const GroupRecord& g, const Value* v, Value* out) {
  // Groups of the long SQL kind cannot be compared in a WHERE clause, so the query fails with 11.
  if (g.sorte_sql == kSqlLong) return qel_res_mauvaise_sorte;
  // For a real-kind group, an atom is bound as its position in the group's value list, as found by
  // qel_cherche_element_liste. An atom not in that list fails with that call's code.
  if (g.sorte_sql == kSqlReel && v->tag == qel_tag_atome) {
    i32 position = 0;
    Value a = *v;
    qel_res r = qel_cherche_element_liste(ctx, &g.valeurs, &position, &a);
    if (r != qel_res_ok) return r;
    *out = val_entier(position);
    return qel_res_ok;
  }
  // Text and date groups, and key groups given a string, compare as text, so a number given to
  // them is bound as its text: 42 on a text group binds "42".
  const bool texte = g.sorte_sql == kSqlTexte || g.sorte_sql == kSqlDate ||
                     (g.sorte_sql == kSqlCle && v->tag == qel_tag_chaine);
  // Strings and atoms are always bound as strings; numbers only for text-like groups.
  if (v->tag == qel_tag_chaine || v->tag == qel_tag_atome || (texte && est_nombre(v))) {
    std::string t;
    if (est_nombre(v))
      t = texte_nombre(v);
    else
      texte_de(v, &t);
    return qel_unifie_chaine(ctx, out, t.c_str());
  }
  // Any value that is neither text-like nor a number is refused with 11. Numbers are bound as they
  // stand.
  if (!est_nombre(v)) return qel_res_mauvaise_sorte;
  return copy_into_free(v, out);
}

// The group's SQL name, nom, is the checked identifier of its column.
qel_res ajoute_parametre(qel_mot_contexte ctx, const GroupRecord& g, const std::string& nom,
                         const Value* v, SelectSql* out, std::string* texte) {
  // The parameter is appended before its placeholder, and "nom=?" is written only on success. This
  // keeps the placeholders and the parameter list in the same order.
  Value p = kFreeValue;
  qel_res r = parametre(ctx, g, v, &p);
  if (r == qel_res_ok) r = qel_ajoute_en_fin(&out->parametres, &p);
  release_value(&p);
  if (r == qel_res_ok) *texte += nom + "=?";
  return r;
}

// One group condition: IS NULL for free, a bound parameter otherwise.
qel_res condition_groupe(qel_mot_contexte ctx, const GroupRecord& g, const std::string& nom,
                         const Value* v, SelectSql* out, std::string* texte) {
  // A free value binds nothing: it tests for NULL.
  if (est_libre(*v)) {
    *texte += nom + " IS NULL";
    return qel_res_ok;
  }
  return ajoute_parametre(ctx, g, nom, v, out, texte);
}

qel_res condition(qel_mot_contexte ctx, const GroupRecord& g, const std::string& nom,
                  const Value* v, SelectSql* out, std::string* texte) {
  // A list of values matches any of them: [1, free] on column C gives "(C=? OR C IS NULL)" with
  // one parameter.
  if (v->tag != qel_tag_liste) return condition_groupe(ctx, g, nom, v, out, texte);
  // An empty list of values matches no row.
  if (longueur(v) == 0) {
    *texte += "1=0";
    return qel_res_ok;
  }
  *texte += "(";
  qel_res r = qel_res_ok;
  for (u32 i = 0; r == qel_res_ok && i < longueur(v); ++i) {
    if (i) *texte += " OR ";
    r = condition_groupe(ctx, g, nom, elt(v, i), out, texte);
  }
  *texte += ")";
  return r;
}

// Each condition is a [group, value] pair. A malformed pair gives 10, and a name that is not a
// group (g < 0) is skipped. The first kept condition opens " WHERE " and each later one is joined
// with " AND ".
qel_res clause_where(qel_mot_contexte ctx, const RowLocator* loc, const Value* conditions,
                     SelectSql* out) {
  const TableDescriptor* d = loc->d;
  if (est_libre(*conditions)) return qel_res_ok;
  if (conditions->tag != qel_tag_liste) return qel_res_mauvais_type;
  bool premiere = true;
  for (u32 i = 0; i < longueur(conditions); ++i) {
    const Value* c = elt(conditions, i);
    if (longueur(c) != 2) return qel_res_mauvais_type;
    i32 g = -1;
    qel_res r = qel_table_cherche_groupe(d, elt(c, 0), &g);
    if (r != qel_res_ok) return r;
    if (g < 0) continue;
    std::string nom;
    // The group's declared SQL name must be an atom or a string. It is then replaced by the
    // identifier the catalog checks for this source and table.
    if (texte_de(&d->groupes[g].nom_sql, &nom) != qel_res_ok) return qel_res_mauvais_type;
    r = qel_sql_nom_colonne(ctx, loc->elements[kBanqueSelection], d->table, d->groupes[g].nom_sql,
                            &nom);
    if (r != qel_res_ok) return r;
    out->texte += premiere ? " WHERE " : " AND ";
    premiere = false;
    r = condition(ctx, d->groupes[g], nom, elt(c, 1), out, &out->texte);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

// ---- Fetched rows ----

// A select row spread over the class's columns (those without SQL name free).
qel_res etale(qel_mot_contexte ctx, const SelectSql& s, i32 colonnes, Value* ligne) {
  // The backend returns only the selected columns, in select order. Each is moved to its class
  // column through s.colonnes: with colonnes {0,2} and three columns, [x,y] becomes [x,free,y].
  Value nouvelle = kFreeValue;
  qel_res r = make_list(ctx, &nouvelle, static_cast<u32>(colonnes));
  if (r != qel_res_ok) return r;
  for (size_t j = 0; j < s.colonnes.size() && j < longueur(ligne); ++j) {
    Value* de = cell(list_block(*ligne)->cells[j]);
    *cell(list_block(nouvelle)->cells[s.colonnes[j]]) = *de;
    *de = kFreeValue;
  }
  release_value(ligne);
  *ligne = nouvelle;
  return qel_res_ok;
}

// The whole text must parse, locale-free: "1.5" reads, while "1,5", "1.5x" and "" do not.
bool lit_reel(const std::string& t, double* out) {
  const char* fin = t.data() + t.size();
  auto res = std::from_chars(t.data(), fin, *out);
  return res.ec == std::errc() && res.ptr == fin;
}

// A value as an integer of the engine: short, or long beyond 16 bits.
bool lit_entier(const Value* v, Value* out) {
  // Integers are kept as they are. Strings are tried as a 64-bit integer, then as a real. Other
  // values go through qel_valeur_en_reel.
  double d = 0;
  if (v->tag == qel_tag_entier || v->tag == qel_tag_long) {
    *out = *v;
    return true;
  }
  if (v->tag == qel_tag_chaine) {
    const std::string t = string_text(*v);
    long long n = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), n);
    if (res.ec == std::errc() && res.ptr == t.data() + t.size())
      d = static_cast<double>(n);
    else if (!lit_reel(t, &d))
      return false;
  } else if (qel_valeur_en_reel(v, &d) != qel_res_ok) {
    return false;
  }
  // Only whole values in the 32-bit range pass: "7.0" gives short 7, "40000" gives long 40000,
  // while "7.5" and "99999999999" fail.
  if (d != std::floor(d) || d < INT32_MIN || d > INT32_MAX) return false;
  const i32 n = static_cast<i32>(d);
  *out = n >= kBits16Min && n <= kBits16Max ? val_entier(n) : val_long(n);
  return true;
}

// Converts one fetched value by its column's SQL kind; texts are read with
// '.' whatever separator is configured. 1, or 0 when it cannot be read.
qel_res convertit(qel_mot_contexte ctx, const ColumnRecord& c, Value* v) {
  // A string in a real column becomes a real, or 0 when it is no number.
  if (c.sorte_sql == kSqlReel && v->tag == qel_tag_chaine) {
    double d = 0;
    if (!lit_reel(string_text(*v), &d)) return qel_res_echec;
    release_value(v);
    return qel_unifie_reel(ctx, v, d);
  }
  // Integer columns convert only strings. Key columns convert every value except atoms, so a
  // fetched real key 12.0 becomes short 12.
  const bool entier = (c.sorte_sql == kSqlEntier && v->tag == qel_tag_chaine) ||
                      (c.sorte_sql == kSqlCle && v->tag != qel_tag_atome);
  if (!entier) return qel_res_ok;
  Value n = kFreeValue;
  if (!lit_entier(v, &n)) return qel_res_echec;
  release_value(v);
  *v = n;
  return qel_res_ok;
}

// Every row must be a list (10 otherwise). Only cells up to the class's column count are
// converted, and free cells are skipped.
qel_res convertit_lignes(qel_mot_contexte ctx, const TableDescriptor* d, Value* lignes) {
  for (u32 i = 0; i < longueur(lignes); ++i) {
    Value* ligne = elt(lignes, i);
    if (ligne->tag != qel_tag_liste) return qel_res_mauvais_type;
    const u32 n = std::min<u32>(longueur(ligne), static_cast<u32>(d->nb_colonnes));
    for (u32 k = 0; k < n; ++k) {
      Value* v = elt(ligne, k);
      if (est_libre(*v)) continue;
      qel_res r = convertit(ctx, d->colonnes[k], v);
      if (r == qel_res_ok) continue;
      // Codes other than 0 from a conversion end the walk as they are. For a non-key column, 0
      // releases the unreadable value and keeps the row.
      if (r != qel_res_echec) return r;
      qel_trace_texte("table", "a fetched value cannot be read by its column's kind");
      // A key that cannot be read would name no row: the query fails.
      if (d->colonnes[k].cle) return qel_res_mauvaise_sorte;
      release_value(v);
    }
  }
  return qel_res_ok;
}

// The rows as last read, their states and their link blocks.
qel_res complete_banque(const RowLocator& loc) {
  // Lues receives a copy of the rows just read. States gets one 0 per row, and each link list gets
  // a fresh block per row, after the old blocks are freed.
  Value* lignes = qel_banque_element(loc, kBanqueLignes);
  const u32 n = longueur(lignes);
  for (u32 k : {kBanqueEtats, kBanqueLues}) release_value(qel_banque_element(loc, k));
  qel_res r = qel_table_libere_blocs_liens(qel_banque_element(loc, kBanqueLiens));
  if (r == qel_res_ok)
    r = qel_table_libere_blocs_liens(qel_banque_element(loc, kBanqueLiensEcrits));
  if (r == qel_res_ok) r = copy_into_free(lignes, qel_banque_element(loc, kBanqueLues));
  if (r == qel_res_ok) r = make_list(kCtxEngine, qel_banque_element(loc, kBanqueEtats), n);
  for (u32 i = 0; r == qel_res_ok && i < n; ++i)
    *elt(qel_banque_element(loc, kBanqueEtats), i) = val_entier(0);
  for (u32 k : {kBanqueLiens, kBanqueLiensEcrits}) {
    if (r == qel_res_ok) r = make_list(kCtxEngine, qel_banque_element(loc, k), n);
    for (u32 i = 0; r == qel_res_ok && i < n; ++i)
      r = qel_table_cree_bloc_liens(loc.d, elt(qel_banque_element(loc, k), i));
  }
  return r;
}

// ---- SQL banks ----

qel_res appelle_crochet(qel_mot_contexte ctx, const Value& crochet,
                        std::initializer_list<Value*> a) {
  // The hook is called through qel_call_object_function with as many arguments as the list holds,
  // and with nullptr as the last argument.
  std::vector<Value*> args(a);
  return qel_call_object_function(ctx, &crochet, static_cast<u32>(args.size()), args.data(),
                                  nullptr);
}

qel_res requete_sql(qel_mot_contexte ctx, const RowLocator& loc, Value* classe, Value* banque,
                    Value* conditions) {
  Value* lignes = qel_banque_element(loc, kBanqueLignes);
  const Value* crochet = &loc.d->crochets[kCrochetSqlRequete];
  // A SELECT hook receives the class, bank and conditions and answers the SQL text and its column
  // count. Its text runs with no bound parameters, and its rows are used unspread, in the hook's
  // column order.
  if (!est_libre(*crochet)) {
    Value texte = kFreeValue, nombre = kFreeValue;
    qel_res r = appelle_crochet(ctx, *crochet, {classe, banque, conditions, &texte, &nombre});
    i32 n = 0;
    if (r == qel_res_ok) r = qel_valeur_en_entier(qel_arg(&nombre), &n, 0);
    if (r == qel_res_ok)
      r = qel_sql_execute_requete(ctx, qel_banque_element(loc, kBanqueSelection), qel_arg(&texte),
                                  &kFreeValue, n, lignes);
    release_value(&texte);
    release_value(&nombre);
    return r;
  }
  SelectSql s;
  // Without a hook the built SELECT runs with its parameters, reading one value per selected
  // column.
  qel_res r = qel_build_select(ctx, &loc, conditions, &s);
  Value texte = kFreeValue;
  if (r == qel_res_ok) r = qel_unifie_chaine(ctx, &texte, s.texte.c_str());
  if (r == qel_res_ok)
    r = qel_sql_execute_requete(ctx, qel_banque_element(loc, kBanqueSelection), &texte,
                                &s.parametres, static_cast<i32>(s.colonnes.size()), lignes);
  // Rows of a SELECT of every column, in order, are already spread.
  const bool tout = s.colonnes.size() == static_cast<size_t>(loc.d->nb_colonnes);
  // Columns are selected in increasing class order, so selecting as many columns as the class has
  // means the row already sits in place.
  for (u32 i = 0; r == qel_res_ok && !tout && i < longueur(lignes); ++i)
    r = etale(ctx, s, loc.d->nb_colonnes, elt(lignes, i));
  release_value(&texte);
  // The parameter list is released whether or not the SELECT ran.
  release_value(&s.parametres);
  return r;
}

// ---- Object banks ----

// The value of a plain slot (no method) as it stands: 0 when absent.
qel_res lit_brut(qel_mot_contexte ctx, const Value* objet, const Value* slot, Value* out) {
  // Any failure to find the slot answers 0, whatever code qel_get_slot gave.
  Value* c = nullptr;
  qel_res r = qel_get_slot(ctx, objet, slot, &c);
  return r == qel_res_ok ? qel_unifie_ref(ctx, c, out) : qel_res_echec;
}

// A slot read by a message; a plain slot is read as it stands, as the member
// searches do.
qel_res lit_slot(qel_mot_contexte ctx, Value* objet, const Value* slot, u32 selecteur, Value* out) {
  // A method slot, or an object that is not an atom, is read by sending the message. Otherwise the
  // slot's stored value is unified directly. On failure out is released so no partial answer
  // remains.
  Value s = *slot, res = kFreeValue;
  qel_res r = qel_est_slot_methode(&s) || objet->tag != qel_tag_atome
                  ? send_message(ctx, objet, &s, obj_atom(selecteur), out, &res)
                  : lit_brut(ctx, objet, &s, out);
  release_value(&res);
  if (r != qel_res_ok) release_value(out);
  return r;
}

// A column read from an object by its object slot: an atom, or a path of
// atoms; free when absent or unread. 10 for another slot.
qel_res lit_colonne(qel_mot_contexte ctx, Value* objet, const Value* slot, Value* out) {
  // A free slot leaves the column free. An atom slot's answer is ignored, so an unread atom slot
  // still gives 1 and leaves out as lit_slot left it.
  if (est_libre(*slot)) return qel_res_ok;
  if (slot->tag == qel_tag_atome) {
    lit_slot(ctx, objet, slot, kObjSelLire, out);
    return qel_res_ok;
  }
  if (slot->tag != qel_tag_liste) return qel_res_mauvais_type;
  Value courant = kFreeValue;
  // Each step's answer becomes the object of the next: [owner, name] reads owner, then that
  // value's name. The first failed step returns 1 with out left free.
  qel_res r = copy_into_free(objet, &courant);
  for (u32 i = 0; r == qel_res_ok && i < longueur(slot); ++i) {
    Value suivant = kFreeValue;
    const bool lu = lit_slot(ctx, &courant, elt(slot, i), kObjSelLire, &suivant) == qel_res_ok;
    release_value(&courant);
    if (!lu) return qel_res_ok;
    courant = suivant;
  }
  if (r == qel_res_ok) r = copy_into_free(&courant, out);
  release_value(&courant);
  return r;
}

// Keeps an instance only when every known group's slot value unifies with the condition's value. A
// pair that is not of length 2, or that names no group, is skipped. The walk stops at the first
// mismatch.
qel_res garde_instance(qel_mot_contexte ctx, const TableDescriptor* d, Value* inst,
                       const Value* conditions, bool* garde) {
  *garde = true;
  if (est_libre(*conditions)) return qel_res_ok;
  if (conditions->tag != qel_tag_liste) return qel_res_mauvais_type;
  for (u32 i = 0; *garde && i < longueur(conditions); ++i) {
    const Value* c = elt(conditions, i);
    if (c->tag != qel_tag_liste) return qel_res_mauvais_type;
    i32 g = -1;
    if (longueur(c) != 2 || qel_table_cherche_groupe(d, elt(c, 0), &g) != qel_res_ok || g < 0)
      continue;
    Value v = kFreeValue;
    u32 lie = 0;
    *garde = lit_slot(ctx, inst, &d->groupes[g].slot, kObjSelLire, &v) == qel_res_ok &&
             qel_compare_pour_unifier(ctx, &v, elt(c, 1), &lie) == qel_res_ok;
    release_value(&v);
  }
  return qel_res_ok;
}

// The key column holds the instance itself; every other column is read through its object slot.
qel_res ligne_objet(qel_mot_contexte ctx, const TableDescriptor* d, Value* inst, Value* ligne) {
  qel_res r = make_list(ctx, ligne, static_cast<u32>(d->nb_colonnes));
  for (i32 k = 0; r == qel_res_ok && k < d->nb_colonnes; ++k) {
    Value* v = cell(list_block(*ligne)->cells[k]);
    r = d->colonnes[k].cle ? copy_into_free(inst, v)
                           : lit_colonne(ctx, inst, &d->colonnes[k].slot_objet, v);
  }
  return r;
}

// Requires an object model on the descriptor, and conditions that are free or a list. Rows are
// appended in the order the bank's instances come.
qel_res objets_une_cle(qel_mot_contexte ctx, const RowLocator* loc, Value* lignes,
                       const Value* conditions) {
  const TableDescriptor* d = loc->d;
  if (est_libre(d->modele_objet)) return qel_res_mauvais_type;
  if (!est_libre(*conditions) && conditions->tag != qel_tag_liste) return qel_res_mauvais_type;
  Value instances = kFreeValue;
  qel_res r = qel_instances_banque(ctx, &d->modele_objet, loc->banque_objets, &instances);
  if (r == qel_res_ok) r = qel_liste_vide(ctx, lignes);
  for (u32 i = 0; r == qel_res_ok && i < longueur(&instances); ++i) {
    Value* inst = elt(&instances, i);
    bool garde = false;
    r = garde_instance(ctx, d, inst, conditions, &garde);
    if (r != qel_res_ok || !garde) continue;
    Value ligne = kFreeValue;
    r = ligne_objet(ctx, d, inst, &ligne);
    if (r == qel_res_ok) r = qel_ajoute_en_fin(lignes, &ligne);
    release_value(&ligne);
  }
  release_value(&instances);
  return r;
}

// The pair [instance, value] is the object the other columns' slots are read on. Key columns take
// the instance and the value directly. Unread columns stay free.
qel_res ligne_paire(qel_mot_contexte ctx, const TableDescriptor* d, Value* inst, Value* v,
                    Value* lignes) {
  Value paire = kFreeValue, ligne = kFreeValue;
  qel_res r = qel_liste_2(ctx, &paire, inst, v);
  if (r == qel_res_ok) r = make_list(ctx, &ligne, static_cast<u32>(d->nb_colonnes));
  const i32 c1 = d->cles[0], c2 = d->cles[1];
  if (r == qel_res_ok) r = copy_into_free(inst, cell(list_block(ligne)->cells[c1]));
  if (r == qel_res_ok) r = copy_into_free(v, cell(list_block(ligne)->cells[c2]));
  for (i32 k = 0; r == qel_res_ok && k < d->nb_colonnes; ++k) {
    if (k == c1 || k == c2 || est_libre(d->colonnes[k].slot_objet)) continue;
    lit_slot(ctx, &paire, &d->colonnes[k].slot_objet, kObjSelLire,
             cell(list_block(ligne)->cells[k]));
  }
  if (r == qel_res_ok) r = qel_ajoute_en_fin(lignes, &ligne);
  release_value(&paire);
  release_value(&ligne);
  return r;
}

// Instances of the first key column's model are read by their slot with the query selector. Each
// value listed gives one row, and instances whose read fails give none.
qel_res objets_deux_cles(qel_mot_contexte ctx, const RowLocator* loc, Value* lignes) {
  const TableDescriptor* d = loc->d;
  const ColumnRecord& k1 = d->colonnes[d->cles[0]];
  Value instances = kFreeValue;
  qel_res r = qel_instances_banque(ctx, &k1.modele_objet, loc->banque_objets, &instances);
  if (r == qel_res_ok) r = qel_liste_vide(ctx, lignes);
  for (u32 i = 0; r == qel_res_ok && i < longueur(&instances); ++i) {
    Value* inst = elt(&instances, i);
    Value valeurs = kFreeValue;
    if (lit_slot(ctx, inst, &k1.slot_objet, kObjSelRequete, &valeurs) != qel_res_ok) continue;
    for (u32 j = 0; r == qel_res_ok && j < longueur(&valeurs); ++j)
      r = ligne_paire(ctx, d, inst, elt(&valeurs, j), lignes);
    release_value(&valeurs);
  }
  release_value(&instances);
  return r;
}

qel_res requete_objets(qel_mot_contexte ctx, const RowLocator& loc, Value* classe,
                       Value* conditions) {
  // Without a load hook the rows come from qel_table_charge_objets. A hook gets the class, the
  // object bank number, the conditions and the rows cell.
  const Value& crochet = loc.d->crochets[kCrochetObjetsCharge];
  if (est_libre(crochet))
    return qel_table_charge_objets(ctx, &loc, qel_banque_element(loc, kBanqueLignes), conditions);
  Value n = loc.banque_objets_valeur;
  return appelle_crochet(ctx, crochet,
                         {classe, &n, conditions, qel_banque_element(loc, kBanqueLignes)});
}

// ---- Querying ----

qel_res remplit(qel_mot_contexte ctx, const RowLocator& loc, Value* classe, Value* banque,
                Value* conditions) {
  qel_res r = loc.objets ? requete_objets(ctx, loc, classe, conditions)
                         : requete_sql(ctx, loc, classe, banque, conditions);
  // A failed SQL query leaves the bank open and empty. An object-bank failure is returned without
  // emptying.
  if (r != qel_res_ok && !loc.objets) {
    // A refused SELECT (or a name the catalog refused) leaves the bank open
    // and empty, and says so.
    vide_lignes(loc);
    return r;
  }
  // The rows must form a list before they are converted by column kind and the bank's state and
  // link lists are rebuilt from them.
  if (r == qel_res_ok && qel_banque_element(loc, kBanqueLignes)->tag != qel_tag_liste)
    r = qel_res_mauvais_type;
  if (r == qel_res_ok) r = convertit_lignes(ctx, loc.d, qel_banque_element(loc, kBanqueLignes));
  return r == qel_res_ok ? complete_banque(loc) : r;
}

qel_res interroge(qel_mot_contexte ctx, Value* classe, Value* banque, Value* conditions0) {
  RowLocator loc;
  qel_res r = qel_table_localise_banque(classe, banque, &loc);
  if (r != qel_res_ok) return r;
  // The conditions are copied once so every sub-table is queried with the same value, released
  // only after the whole walk.
  Value conditions = kFreeValue;
  r = copy_into_free(qel_arg(conditions0), &conditions);
  // A closed bank is not queried again; an open one drops its rows, its free-row list and every
  // cached link first.
  if (r == qel_res_ok && !loc.fermee) {
    r = vide_lignes(loc);
    if (r == qel_res_ok) r = vide(&loc.d->lignes_libres);
    if (r == qel_res_ok) r = qel_table_nouvelle_generation();
    release_value(qel_banque_element(loc, kBanqueLignes));
    if (r == qel_res_ok) r = remplit(ctx, loc, classe, banque, &conditions);
  }
  // Sub-tables are queried for closed banks and SQL banks, never below an open object bank.
  if (r == qel_res_ok && (loc.fermee || !loc.objets)) {
    Value b = loc.banque_valeur;
    r = pour_sous_tables(loc.d, [&](Value* sous) { return interroge(ctx, sous, &b, &conditions); });
  }
  release_value(&conditions);
  if (r == qel_res_ok) r = qel_table_enregistre_banque(&loc.classe, &loc.banque_valeur);
  return r;
}

}  // namespace

qel_res qel_table_ouvre_banque(qel_mot_contexte ctx, Value* classe, Value* banque,
                               Value* selection) {
  // A free bank number is first bound to the first free bank of the class, as premiere_libre finds
  // it.
  if (est_libre(*qel_arg(banque))) {
    qel_res r = premiere_libre(ctx, qel_arg(classe), banque);
    if (r != qel_res_ok) return r;
  }
  return ouvre(ctx, classe, banque, selection);
}

qel_res qel_table_interroge(qel_mot_contexte ctx, Value* classe, Value* banque, Value* conditions) {
  return interroge(ctx, classe, banque, conditions);
}

// Builds "SELECT cols FROM table" from the catalog's checked names, recording each selected class
// column in out->colonnes in increasing order. With no SQL-named column the text is "SELECT 1 FROM
// t". Conditions then add the WHERE clause and its parameters.
qel_res qel_build_select(qel_mot_contexte ctx, const RowLocator* loc, const Value* conditions,
                         SelectSql* out) {
  const TableDescriptor* d = loc->d;
  std::string table;
  if (texte_de(&d->table, &table) != qel_res_ok) return qel_res_mauvais_type;
  // Declared names enter the text only as the catalog's checked identifiers.
  const Value* source = loc->elements[kBanqueSelection];
  qel_res r = qel_sql_nom_table(ctx, source, d->table, &table);
  if (r != qel_res_ok) return r;
  out->texte = "SELECT ";
  for (i32 k = 0; k < d->nb_colonnes; ++k) {
    std::string nom;
    // A column without SQL name is not selected: its values stay free.
    if (texte_de(&d->colonnes[k].nom_sql, &nom) != qel_res_ok) continue;
    r = qel_sql_nom_colonne(ctx, source, d->table, d->colonnes[k].nom_sql, &nom);
    if (r != qel_res_ok) return r;
    if (!out->colonnes.empty()) out->texte += ",";
    out->texte += nom;
    out->colonnes.push_back(k);
  }
  if (out->colonnes.empty()) out->texte += "1";
  out->texte += " FROM " + table;
  r = qel_liste_vide(ctx, &out->parametres);
  return r == qel_res_ok ? clause_where(ctx, loc, qel_arg(const_cast<Value*>(conditions)), out) : r;
}

qel_res qel_table_charge_objets(qel_mot_contexte ctx, const RowLocator* loc, Value* lignes,
                                const Value* conditions) {
  // One key reads instances filtered by the conditions. Two keys read pairs and ignore the
  // conditions. Any other key count gives 10.
  if (loc->d->nb_cles == static_cast<i32>(kCles1))
    return objets_une_cle(ctx, loc, lignes, conditions);
  if (loc->d->nb_cles == static_cast<i32>(kCles2)) return objets_deux_cles(ctx, loc, lignes);
  return qel_res_mauvais_type;
}
