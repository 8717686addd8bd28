// SQL literals, the clause lists of built-in 2407, and the row statements
// built with bound values and run with their changed-row count.
#include "database/table_sql.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/trace.h"
#include "database/odbc.h"
#include "database/odbc_classes.h"
#include "database/sql_text.h"
#include "database/table_backend.h"
#include "database/table_records.h"
#include "engine/text/convert.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"

namespace {

// Object atoms of the modes of built-in 2407.
constexpr u32 kModeInsertion = 26, kModeInsertionCles = 27, kModeAffectation = 28,
              kModeCondition = 29;
// Bounds of the 16-bit range: valeur_de_cle makes a key number inside it a short integer and one
// outside it a long, so "70000" becomes a long and "42" a short.
constexpr i32 kBits16Min = -32768, kBits16Max = 32767;
// One fixed savepoint name serves every message. qel_sql_point_ouvre sends kPoint.
// qel_sql_point_ferme sends kRetour only when the work is not kept, and sends kFin whenever the
// point is open.
constexpr const char* kPoint = "SAVEPOINT qel_point";
constexpr const char* kRetour = "ROLLBACK TO SAVEPOINT qel_point";
constexpr const char* kFin = "RELEASE SAVEPOINT qel_point";

// Answers the row list at loc->ligne in the element's bank. It gives nullptr for a negative index,
// an index past the end, or an entry that is not a list, so callers must test the result.
const Value* ligne_de(const RowLocator* loc, u32 element) {
  const Value* lignes = qel_arg(loc->elements[element]);
  if (loc->ligne < 0 || static_cast<u32>(loc->ligne) >= qel_table_longueur(lignes)) return nullptr;
  const Value* l = qel_table_element(lignes, static_cast<u32>(loc->ligne));
  return l->tag == qel_tag_liste ? l : nullptr;
}

// A column's value in the row list of the element, or a free value.
const Value* valeur_de(const RowLocator* loc, u32 element, i32 colonne) {
  // A shared free value is returned for a missing row or a column past the row's length, so
  // callers always get a value to read. A negative colonne becomes a huge u32 after the cast and
  // also lands here.
  static const Value kLibre = kFreeValue;
  const Value* l = ligne_de(loc, element);
  if (!l || static_cast<u32>(colonne) >= qel_table_longueur(l)) return &kLibre;
  return qel_table_element(l, static_cast<u32>(colonne));
}

// The key value of a condition: as last read or written, else current.
const Value* valeur_cle(const RowLocator* loc, i32 colonne) {
  // The read bank wins when it holds a value. A WHERE built after a key column was changed in
  // kBanqueLignes therefore still uses the value last read or written.
  const Value* lue = valeur_de(loc, kBanqueLues, colonne);
  return est_libre(*lue) ? valeur_de(loc, kBanqueLignes, colonne) : lue;
}

// The names of one statement, checked against one read of the catalog of
// the bank's connection and written as identifiers.
class Noms {
 public:
  // The table on the connection object source (dereferenced).
  qel_res cible(qel_mot_contexte ctx, const Value* source0, const Value& table) {
    // Fails with qel_res_non_connecte unless ODBC is connected and the dereferenced source is a
    // connection. An empty table text is refused. ctx_ is set just before the catalog target is
    // filled into b_, so cible must run before table or colonne.
    const Value* source = qel_arg(const_cast<Value*>(source0));
    if (qel_odbc_etat() != kOdbcConnexionFaite || !qel_odbc_est_connexion(source))
      return qel_res_non_connecte;
    const std::string t = qel_table_texte(table);
    if (t.empty()) return refuse("a table-backed class names no table");
    ctx_ = ctx;
    return qel_sql_cible(ctx, &b_, source, t);
  }
  // The table identifier as the catalog target in b_ spells it; *out changes only on success.
  qel_res table(std::string* out) {
    return ecrit([&] { return qel_sql_ecrit_table(&b_); }, out);
  }
  // An empty SQL name is refused. The identifier is written with the context kept by cible.
  qel_res colonne(const Value& nom, std::string* out) {
    const std::string c = qel_table_texte(nom);
    if (c.empty()) return refuse("a column of a table-backed class has no SQL name");
    return ecrit([&] { return qel_sql_colonne(ctx_, &b_, c); }, out);
  }

 private:
  // Traces the reason under "SQL" and answers qel_res_mauvais_type, the code callers see for a
  // missing table or column name.
  static qel_res refuse(const char* quoi) {
    qel_trace_texte("SQL", quoi);
    return qel_res_mauvais_type;
  }
  template <typename F>
  qel_res ecrit(F f, std::string* out) {
    // The buffer is cleared first so each name stands alone in *out. On failure *out keeps its old
    // contents.
    b_.texte.clear();
    qel_res r = f();
    if (r == qel_res_ok) *out = b_.texte;
    return r;
  }
  SqlTextBuffer b_;
  qel_mot_contexte ctx_ = kCtxEngine;
};

// A single-quoted SQL string literal in which each quote is doubled: it's becomes 'it''s'.
std::string quote(const std::string& t) {
  std::string s = "'";
  for (char c : t) {
    s += c;
    if (c == '\'') s += '\'';
  }
  return s + "'";
}

// A real with "." and the shortest digits that read back the same number.
qel_res texte_reel(double d, std::string* out) {
  // NaN and infinities have no SQL literal and are refused. to_chars writes the shortest
  // round-trip digits, and ".0" is added when neither '.' nor 'e' appears: 3.0 gives "3" and then
  // "3.0", while 1e20 gives "1e+20" unchanged.
  if (!std::isfinite(d)) return qel_res_mauvais_type;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string t(buf, res.ptr);
  if (t.find_first_of(".e") == std::string::npos) t += ".0";
  *out = t;
  return qel_res_ok;
}

qel_res genre_sgbd(qel_mot_contexte ctx, const RowLocator* loc, i32* genre) {
  Value g = kFreeValue;
  qel_res r = qel_sql_genre_sgbd(ctx, loc->elements[kBanqueSelection], &g);
  // *genre is written only on success, so the kSgbdAutre that callers preset stays in place when
  // the lookup fails.
  if (r == qel_res_ok) *genre = static_cast<i32>(qel_arg(&g)->data);
  return r;
}

qel_res litteral_texte(qel_mot_contexte ctx, const RowLocator* loc, const ColumnRecord& c,
                       const Value* v, std::string* out) {
  // A free value stands for no value. It becomes the column's texte_null text when that is bound,
  // else the word NULL.
  if (est_libre(*v)) {
    const Value* nul = qel_arg(const_cast<Value*>(&c.texte_null));
    *out = est_libre(*nul) ? "NULL" : qel_table_texte(*nul);
    return qel_res_ok;
  }
  switch (v->tag) {
    // Integers are narrowed to the width of their tag, i16 for entier and i32 for long, before
    // being written in decimal.
    case qel_tag_entier:
      *out = std::to_string(static_cast<i16>(v->data));
      return qel_res_ok;
    case qel_tag_long:
      *out = std::to_string(static_cast<i32>(v->data));
      return qel_res_ok;
    case qel_tag_reel: {
      double d = 0;
      qel_res r = qel_valeur_en_reel(v, &d);
      return r == qel_res_ok ? texte_reel(d, out) : r;
    }
    case qel_tag_decimal: {
      i32 echelle = 0;
      // The decimal text comes from the ODBC layer. The scale it reports is not used here.
      return qel_odbc_texte_decimal(v, out, &echelle) ? qel_res_ok : qel_res_mauvais_type;
    }
    case qel_tag_chaine:
    case qel_tag_atome:
      break;
    default:
      return qel_res_mauvais_type;
  }
  *out = quote(qel_table_texte(*v));
  if (c.sorte_sql != kSqlDate) return qel_res_ok;
  i32 genre = kSgbdAutre;
  qel_res r = genre_sgbd(ctx, loc, &genre);
  // Under dialect 1 a date literal is wrapped as to_date('…','YYYY-MM-DD'). If the lookup fails,
  // *out keeps the plain quoted text and the lookup's code is returned.
  if (r == qel_res_ok && genre == kSgbdDialecte1) *out = "to_date(" + *out + ",'YYYY-MM-DD')";
  return r;
}

// ---- Built-in 2407 ----

struct Listes {
  // The name and value lists grow in step. premier places the comma only between emitted items,
  // because skipped sequence columns leave gaps in the index.
  std::string noms, valeurs;
  bool premier = true;
};

qel_res colonne_nommee(const TableDescriptor* d, const Value* nom, i32* index) {
  qel_res r = qel_table_cherche_colonne(d, nom, index);
  // A lookup that succeeds but finds no column (negative index) is turned into qel_res_hors_index,
  // so callers may index colonnes with k.
  if (r == qel_res_ok && *index < 0) return qel_res_hors_index;
  return r;
}

// Builds the column and value lists of an INSERT from the named columns, stopping at the first
// error.
qel_res listes_insertion(qel_mot_contexte ctx, const RowLocator* loc, Noms* n, const Value* noms,
                         bool cles, Listes* out) {
  for (u32 i = 0; i < qel_table_longueur(noms); ++i) {
    i32 k = -1;
    qel_res r = colonne_nommee(loc->d, qel_table_element(noms, i), &k);
    if (r != qel_res_ok) return r;
    const ColumnRecord& c = loc->d->colonnes[k];
    std::string lit;
    // Without the keys mode, an auto-sequence column takes its sequence's NEXTVAL under dialect 1
    // and is left out elsewhere, leaving its value to the database. In the keys mode its row value
    // is written like any other.
    if (c.sequence_auto && !cles) {
      i32 genre = kSgbdAutre;
      r = genre_sgbd(ctx, loc, &genre);
      if (r != qel_res_ok) return r;
      if (genre != kSgbdDialecte1) continue;
      lit = qel_table_texte(loc->d->sequence) + ".NEXTVAL";
    } else {
      r = litteral_texte(ctx, loc, c, valeur_de(loc, kBanqueLignes, k), &lit);
      if (r != qel_res_ok) return r;
    }
    std::string nom;
    r = n->colonne(c.nom_sql, &nom);
    if (r != qel_res_ok) return r;
    const char* sep = out->premier ? "" : ",";
    out->noms += sep + nom;
    out->valeurs += sep + lit;
    out->premier = false;
  }
  return qel_res_ok;
}

// Builds name=literal pairs joined by commas from the current row bank. The first failing lookup,
// literal or name ends the list with that code.
qel_res affectations(qel_mot_contexte ctx, const RowLocator* loc, Noms* n, const Value* noms,
                     std::string* out) {
  for (u32 i = 0; i < qel_table_longueur(noms); ++i) {
    i32 k = -1;
    qel_res r = colonne_nommee(loc->d, qel_table_element(noms, i), &k);
    std::string lit, nom;
    if (r == qel_res_ok)
      r = litteral_texte(ctx, loc, loc->d->colonnes[k], valeur_de(loc, kBanqueLignes, k), &lit);
    if (r == qel_res_ok) r = n->colonne(loc->d->colonnes[k].nom_sql, &nom);
    if (r != qel_res_ok) return r;
    *out += (i ? "," : "") + nom + "=" + lit;
  }
  return qel_res_ok;
}

// Builds the key condition k1=lit AND k2=lit… from valeur_cle. With no keys it appends nothing and
// succeeds.
qel_res condition_litterale(qel_mot_contexte ctx, const RowLocator* loc, Noms* n,
                            std::string* out) {
  for (i32 j = 0; j < loc->d->nb_cles; ++j) {
    const i32 k = loc->d->cles[j];
    std::string lit, nom;
    qel_res r = litteral_texte(ctx, loc, loc->d->colonnes[k], valeur_cle(loc, k), &lit);
    if (r == qel_res_ok) r = n->colonne(loc->d->colonnes[k].nom_sql, &nom);
    if (r != qel_res_ok) return r;
    *out += (j ? " AND " : "") + nom + "=" + lit;
  }
  return qel_res_ok;
}

// Makes a temporary string value, unifies it into out, and releases the temporary whatever the
// outcome.
qel_res unifie_texte(qel_mot_contexte ctx, const std::string& t, Value* out) {
  Value v = kFreeValue;
  qel_res r = qel_unifie_chaine(ctx, &v, t.c_str());
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &v, out);
  release_value(&v);
  return r;
}

// Matches the atom against the four mode object atoms and answers the matching atom number. It
// answers -1 for a non-atom or any other atom.
i32 mode_de(const Value* mode) {
  if (mode->tag != qel_tag_atome) return -1;
  for (u32 m : {kModeInsertion, kModeInsertionCles, kModeAffectation, kModeCondition})
    if (obj_atom(m)->tag == qel_tag_atome && obj_atom(m)->data == mode->data)
      return static_cast<i32>(m);
  return -1;
}

qel_res noms_atomes(const Value* noms) {
  // A free name list is accepted. A list is accepted only when every element is an atom; anything
  // else is mauvais_type.
  if (noms->tag != qel_tag_liste) return est_libre(*noms) ? qel_res_ok : qel_res_mauvais_type;
  for (u32 i = 0; i < qel_table_longueur(noms); ++i)
    if (qel_table_element(noms, i)->tag != qel_tag_atome) return qel_res_mauvais_type;
  return qel_res_ok;
}

// ---- Bound statements ----

qel_res lie(RowStatement* s, const Value* v0) {
  // Appends a "?" and, in the same order, a copy of the value, so the i-th placeholder binds
  // valeurs[i]. An atom is bound as its name string; a free value is copied like the scalars.
  const Value* v = qel_arg(const_cast<Value*>(v0));
  s->texte += "?";
  Value copie = kFreeValue;
  qel_res r = qel_res_ok;
  switch (v->tag) {
    case qel_tag_atome:
      r = qel_unifie_chaine(kCtxEngine, &copie, atom_name(v->data));
      break;
    case qel_tag_libre:
    case qel_tag_entier:
    case qel_tag_long:
    case qel_tag_reel:
    case qel_tag_chaine:
    case qel_tag_decimal:
      r = copy_into_free(v, &copie);
      break;
    default:
      return qel_res_mauvais_type;
  }
  if (r == qel_res_ok) s->valeurs.push_back(copie);
  return r;
}

// A class whose descriptor's table is free has no table, and the statement builders answer
// qel_res_echec for it.
bool a_table(const RowLocator* loc) { return !est_libre(*qel_arg(&loc->d->table)); }

// The names of a statement of the locator's bank, its table written into
// *table.
qel_res noms_ligne(const RowLocator* loc, Noms* n, std::string* table) {
  // Targets the catalog of the bank's selected connection and writes the table name, leaving n
  // ready for column names of the same table.
  qel_res r = n->cible(kCtxEngine, loc->elements[kBanqueSelection], loc->d->table);
  return r == qel_res_ok ? n->table(table) : r;
}

// With no keys there is no row condition: qel_res_mauvaise_sorte. Otherwise it appends " WHERE
// k1=? AND k2=?" and binds each key from valeur_cle.
qel_res condition_cle(const RowLocator* loc, Noms* n, RowStatement* out) {
  if (loc->d->nb_cles == 0) return qel_res_mauvaise_sorte;
  out->texte += " WHERE ";
  for (i32 j = 0; j < loc->d->nb_cles; ++j) {
    const i32 k = loc->d->cles[j];
    std::string nom;
    qel_res r = n->colonne(loc->d->colonnes[k].nom_sql, &nom);
    if (r != qel_res_ok) return r;
    out->texte += (j ? " AND " : "") + nom + "=";
    r = lie(out, valeur_cle(loc, k));
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

// A key text as the engine's integer (short, or long beyond 16 bits), else
// as a string.
qel_res valeur_de_cle(qel_mot_contexte ctx, const Value* v, Value* out) {
  // Non-strings pass through unchanged. A string becomes a number only when all of it is base-10
  // digits within i32. Values that strtoll clamps on overflow fail the range test, so "12a", ""
  // and "99999999999" stay strings.
  if (v->tag != qel_tag_chaine) return qel_unifie_ref(ctx, const_cast<Value*>(v), out);
  const std::string t = string_text(*v);
  char* fin = nullptr;
  const long long n = std::strtoll(t.c_str(), &fin, 10);
  if (t.empty() || *fin || n < INT32_MIN || n > INT32_MAX)
    return qel_unifie_ref(ctx, const_cast<Value*>(v), out);
  Value k = n >= kBits16Min && n <= kBits16Max ? val_entier(static_cast<i32>(n))
                                               : val_long(static_cast<i32>(n));
  return qel_unifie_ref(ctx, &k, out);
}

}  // namespace

// The statement owns its bound copies and releases each one here.
RowStatement::~RowStatement() {
  for (Value& v : valeurs) release_value(&v);
}

// The pointers point into valeurs. They stay valid only while no value is added to the statement.
std::vector<const Value*> RowStatement::parametres() const {
  std::vector<const Value*> p;
  for (const Value& v : valeurs) p.push_back(&v);
  return p;
}

// Each call reads the catalog once for one table name.
qel_res qel_sql_nom_table(qel_mot_contexte ctx, const Value* source, const Value& table,
                          std::string* out) {
  Noms n;
  qel_res r = n.cible(ctx, source, table);
  return r == qel_res_ok ? n.table(out) : r;
}

// Like qel_sql_nom_table, but writes one column's identifier checked against the same single
// catalog read.
qel_res qel_sql_nom_colonne(qel_mot_contexte ctx, const Value* source, const Value& table,
                            const Value& colonne, std::string* out) {
  Noms n;
  qel_res r = n.cible(ctx, source, table);
  return r == qel_res_ok ? n.colonne(colonne, out) : r;
}

qel_res qel_sql_litteral(qel_mot_contexte ctx, const RowLocator* loc, i32 colonne,
                         const Value* valeur, Value* out) {
  // A column index outside the descriptor is mauvaise_sorte. The value is dereferenced before it
  // is made into a literal.
  if (colonne < 0 || colonne >= loc->d->nb_colonnes) return qel_res_mauvaise_sorte;
  std::string t;
  qel_res r =
      litteral_texte(ctx, loc, loc->d->colonnes[colonne], qel_arg(const_cast<Value*>(valeur)), &t);
  return r == qel_res_ok ? unifie_texte(ctx, t, out) : r;
}

// Built-in 2407 writes clause texts with literal values into premier and second.
qel_res qel_sql_clauses(qel_mot_contexte ctx, Value* mode0, Value* instance, Value* noms0,
                        Value* premier, Value* second) {
  RowLocator loc;
  qel_res r = qel_table_localise_instance(ctx, instance, &loc);
  if (r != qel_res_ok) return r;
  // Only a row found by number or by key has values to write; any other locator state fails.
  if (loc.etat != kEtatNumero && loc.etat != kEtatCleTrouvee) return qel_res_echec;
  const i32 mode = mode_de(qel_arg(mode0));
  const Value* noms = qel_arg(noms0);
  if (mode < 0) return qel_res_mauvais_type;
  r = noms_atomes(noms);
  if (r != qel_res_ok) return r;
  // The names enter the rule's statement text as the catalog spells them.
  Noms n;
  r = n.cible(ctx, loc.elements[kBanqueSelection], loc.d->table);
  if (r != qel_res_ok) return r;
  std::string un, deux;
  // Insert modes set premier to "(names)" and second to "(values)". The keys mode also writes
  // auto-sequence columns from the row.
  if (mode == kModeInsertion || mode == kModeInsertionCles) {
    Listes l;
    r = listes_insertion(ctx, &loc, &n, noms, mode == kModeInsertionCles, &l);
    un = "(" + l.noms + ")";
    deux = "(" + l.valeurs + ")";
  } else {
    r = mode == kModeAffectation ? affectations(ctx, &loc, &n, noms, &un) : qel_res_ok;
    // In assignment mode premier receives the SET list and second the key condition. In condition
    // mode premier receives the condition.
    std::string& cond = mode == kModeAffectation ? deux : un;
    if (r == qel_res_ok) r = condition_litterale(ctx, &loc, &n, &cond);
  }
  if (r == qel_res_ok) r = unifie_texte(ctx, un, premier);
  // Condition mode produces a single clause and leaves second unbound.
  if (r == qel_res_ok && mode != kModeCondition) r = unifie_texte(ctx, deux, second);
  return r;
}

// colonnes must hold valid column indexes; they are not checked. All names are written before any
// value is bound, then one "?" is bound per column in the same order.
qel_res qel_sql_insere_colonnes(const RowLocator* loc, const std::vector<i32>& colonnes,
                                RowStatement* out) {
  if (!a_table(loc)) return qel_res_echec;
  Noms n;
  std::string table;
  qel_res r = noms_ligne(loc, &n, &table);
  if (r != qel_res_ok) return r;
  out->texte = "INSERT INTO " + table;
  // An empty column list would give the invalid "() VALUES ()".
  if (colonnes.empty()) {
    out->texte += " DEFAULT VALUES";
    return qel_res_ok;
  }
  std::string noms;
  for (size_t i = 0; i < colonnes.size(); ++i) {
    std::string nom;
    r = n.colonne(loc->d->colonnes[colonnes[i]].nom_sql, &nom);
    if (r != qel_res_ok) return r;
    noms += (i ? "," : "") + nom;
  }
  out->texte += " (" + noms + ") VALUES (";
  for (size_t i = 0; i < colonnes.size(); ++i) {
    if (i) out->texte += ",";
    r = lie(out, valeur_de(loc, kBanqueLignes, colonnes[i]));
    if (r != qel_res_ok) return r;
  }
  out->texte += ")";
  return qel_res_ok;
}

// Appends the WHERE to the caller's text without clearing it, so the statement prefix already in
// out is kept.
qel_res qel_sql_condition_cle(const RowLocator* loc, RowStatement* out) {
  if (loc->d->nb_cles == 0) return qel_res_mauvaise_sorte;
  Noms n;
  qel_res r = n.cible(kCtxEngine, loc->elements[kBanqueSelection], loc->d->table);
  return r == qel_res_ok ? condition_cle(loc, &n, out) : r;
}

// Builds "UPDATE t SET c1=?,c2=?" from the row bank, followed by the key condition. A class
// without keys is refused before the catalog is read.
qel_res qel_sql_update(const RowLocator* loc, const std::vector<i32>& colonnes, RowStatement* out) {
  if (!a_table(loc)) return qel_res_echec;
  if (loc->d->nb_cles == 0) return qel_res_mauvaise_sorte;
  Noms n;
  std::string table;
  qel_res r = noms_ligne(loc, &n, &table);
  if (r != qel_res_ok) return r;
  out->texte = "UPDATE " + table + " SET ";
  for (size_t i = 0; i < colonnes.size(); ++i) {
    std::string nom;
    r = n.colonne(loc->d->colonnes[colonnes[i]].nom_sql, &nom);
    if (r != qel_res_ok) return r;
    out->texte += (i ? "," : "") + nom + "=";
    r = lie(out, valeur_de(loc, kBanqueLignes, colonnes[i]));
    if (r != qel_res_ok) return r;
  }
  return condition_cle(loc, &n, out);
}

// Deletes by the key condition only; a class without keys is refused.
qel_res qel_sql_delete(const RowLocator* loc, RowStatement* out) {
  if (!a_table(loc)) return qel_res_echec;
  if (loc->d->nb_cles == 0) return qel_res_mauvaise_sorte;
  Noms n;
  std::string table;
  qel_res r = noms_ligne(loc, &n, &table);
  if (r != qel_res_ok) return r;
  out->texte = "DELETE FROM " + table;
  return condition_cle(loc, &n, out);
}

// Runs on the bank's selected connection and reports the changed-row count in *lignes.
qel_res qel_sql_execute_ligne(qel_mot_contexte ctx, const RowLocator* loc, const RowStatement& s,
                              int64_t* lignes) {
  return qel_sql_execute_compte(ctx, loc->elements[kBanqueSelection], s.texte, s.parametres(),
                                lignes);
}

// If the dialect lookup fails, the DBMS is treated as other. cle is a column index and is used
// only for PostgreSQL.
qel_res qel_sql_insere_avec_cle(qel_mot_contexte ctx, const RowLocator* loc, RowStatement* s,
                                i32 cle, Value* out) {
  i32 genre = kSgbdAutre;
  if (genre_sgbd(ctx, loc, &genre) != qel_res_ok) genre = kSgbdAutre;
  // PostgreSQL answers the key with the insert; SQLite's driver runs an
  // insert without a result, and the key is asked on the same connection.
  const char* requete = genre == kSgbdSqlite ? "SELECT last_insert_rowid()" : nullptr;
  // PostgreSQL adds RETURNING to the insert, which then runs below as a query with its bound
  // values. Other kinds run the insert here and require exactly one changed row. Kinds other than
  // SQLite and PostgreSQL return at that point without setting out.
  if (genre == kSgbdPostgres) {
    Noms noms;
    std::string nom;
    qel_res r = noms.cible(ctx, loc->elements[kBanqueSelection], loc->d->table);
    if (r == qel_res_ok) r = noms.colonne(loc->d->colonnes[cle].nom_sql, &nom);
    if (r != qel_res_ok) return r;
    s->texte += " RETURNING " + nom;
  } else {
    int64_t n = 0;
    qel_res r = qel_sql_execute_ligne(ctx, loc, *s, &n);
    if (r == qel_res_ok && n != 1) r = qel_res_echec;
    if (r != qel_res_ok || !requete) return r;
  }
  Value texte = kFreeValue, params = kFreeValue, lignes = kFreeValue;
  qel_res r = qel_unifie_chaine(ctx, &texte, requete ? requete : s->texte.c_str());
  // The last_insert_rowid query takes no parameters. A RETURNING insert passes copies of every
  // bound value.
  const u32 n = requete ? 0 : static_cast<u32>(s->valeurs.size());
  if (r == qel_res_ok) r = make_list(ctx, &params, n);
  for (u32 i = 0; r == qel_res_ok && i < n; ++i)
    r = copy_into_free(&s->valeurs[i], cell(list_block(params)->cells[i]));
  if (r == qel_res_ok)
    r = qel_sql_execute_requete(ctx, loc->elements[kBanqueSelection], &texte, &params, 1, &lignes);
  // Exactly one result row is required. Its first column becomes the key through valeur_de_cle, so
  // a numeric text such as "7" arrives as a short integer.
  if (r == qel_res_ok && qel_table_longueur(&lignes) != 1) r = qel_res_echec;
  if (r == qel_res_ok) {
    const Value* k = qel_table_element(qel_table_element(&lignes, 0), 0);
    r = valeur_de_cle(ctx, k, out);
  }
  // The three temporaries are released on every path past their creation.
  for (Value* v : {&texte, &params, &lignes}) release_value(v);
  return r;
}

qel_res qel_sql_point_ouvre(qel_mot_contexte ctx, const Value* source0, PointReprise* p) {
  const Value* source = qel_arg(const_cast<Value*>(source0));
  // A source that is not an atom opens no savepoint and leaves p untouched.
  if (source->tag != qel_tag_atome) return qel_res_ok;
  p->source = *source;
  int64_t n = 0;
  qel_res r = qel_sql_execute_compte(ctx, source, kPoint, {}, &n);
  // The point counts as open only when SAVEPOINT succeeded, so closing a point that failed to open
  // does nothing.
  p->ouvert = r == qel_res_ok;
  return r;
}

qel_res qel_sql_point_ferme(qel_mot_contexte ctx, PointReprise* p, bool garde) {
  // ouvert is cleared before any statement runs, so a second close does nothing.
  if (!p->ouvert) return qel_res_ok;
  p->ouvert = false;
  int64_t n = 0;
  // With garde the work is kept and only released. Otherwise it is rolled back to the savepoint
  // first. The rollback's error, if any, is returned ahead of the release's.
  qel_res r = garde ? qel_res_ok : qel_sql_execute_compte(ctx, &p->source, kRetour, {}, &n);
  const qel_res f = qel_sql_execute_compte(ctx, &p->source, kFin, {}, &n);
  // Undone to the savepoint: the message is as it was. A driver that ended
  // the whole transaction on the error (no savepoint left) lost the
  // message's work: the message is marked failed, so that it is rolled back
  // and says so.
  if (!garde && (r != qel_res_ok || f != qel_res_ok)) qel_odbc_fixe_echec(&p->source, true);
  return r == qel_res_ok ? f : r;
}
