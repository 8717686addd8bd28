// Rows of ODBC-mapped classes: readers, loads, writes and query built-ins.
#include "database/odbc_instances.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/trace.h"
#include "database/odbc.h"
#include "database/odbc_classes.h"
#include "database/sql_text.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/models.h"
#include "kbase/objects.h"

namespace {

// Keys selected by one statement of a load: fewer statements spare a round
// trip each, and 900 keeps under the 999 markers older SQLite builds allow.
constexpr size_t kClesParRequete = 900;
// Elements of a slot mapping entry and of a link mapping entry.
constexpr u32 kEntreeColonnes = 2, kEntreeSorte = 3, kEntreeVoulu = 4, kEntreeLecture = 5,
              kEntreeTaille = 6, kEntreeElements = 7;
// Indices into a link mapping entry, which has the same seven elements as a slot entry: its kind
// at 0, the linked class at 2, the column(s) at 4 and the connection at 5.
constexpr u32 kLienSorte = 0, kLienAutre = 2, kLienColonnes = 4, kLienConnexion = 5;
// An association link's column element is a list of three names: the association table, the column
// naming this side's instance, and the column naming the linked one.
constexpr u32 kAssociationColonnes = 3;

// Any non-list Value counts as 0 elements, so a count check such as nombre(e) != kEntreeElements
// also rejects atoms, strings and free Values.
u32 nombre(const Value* v) { return v->tag == qel_tag_liste ? list_block(*v)->count : 0; }
// No bounds check: callers compare nombre() with i first. The cell is dereferenced through
// qel_arg, so a bound variable yields its value.
Value* elt(const Value* v, u32 i) { return qel_arg(cell(list_block(*v)->cells[i])); }
// qel_arg takes a non-const pointer; the cast lets the const readers of this file dereference too.
Value* deref(const Value* v) { return qel_arg(const_cast<Value*>(v)); }
bool est_atome(const Value* v, u32 atome) { return v->tag == qel_tag_atome && v->data == atome; }
// Matches the interned atom of cell k of the ODBC atom table, e.g. est_cellule(v,
// kOdbcAssociation).
bool est_cellule(const Value* v, u32 k) { return est_atome(v, qel_odbc_atome(k)->data); }

// Returns r unchanged, so a failure can be logged and returned in one statement: return
// trace("...", code).
qel_res trace(const char* texte, qel_res r) {
  qel_trace_texte("SQL", texte);
  return r;
}

// Each Value is released once and the vector emptied, so a second call on the same vector releases
// nothing.
void libere(std::vector<Value>* v) {
  for (Value& x : *v) release_value(&x);
  v->clear();
}

// ---- Mapping records ----

// The column(s) of a slot's mapping entry with their wanted types, bind types
// and sizes, one each per column.
struct Colonnes {
  // Pointers into the mapping entry's cells, one per column, in the same order as noms.
  std::vector<std::string> noms;
  std::vector<const Value*> voulus, lectures, tailles;
  // True when the entry's column element is a list; the slot's value is then a list with one
  // element per column.
  bool liste = false;
};

// Returns qel_res_mauvaise_sorte for an entry that is not a 7-element list, and
// qel_res_mauvais_type for a column name that is not a string or for an empty column list.
qel_res colonnes_entree(const Value* entree, Colonnes* out) {
  if (nombre(entree) != kEntreeElements) return qel_res_mauvaise_sorte;
  *out = Colonnes{};
  const Value* c = elt(entree, kEntreeColonnes);
  out->liste = c->tag == qel_tag_liste;
  const u32 n = out->liste ? nombre(c) : 1;
  // With a single column, the entry's element itself is the part. With n columns, the element must
  // be a list of n, or every column gets the free Value. For example, columns ["A","B"] with a
  // free bind-type element give two free bind types.
  auto partie = [&](u32 k, u32 i) -> const Value* {
    const Value* v = elt(entree, k);
    if (!out->liste) return v;
    return nombre(v) == n ? elt(v, i) : &kFreeValue;
  };
  for (u32 i = 0; i < n; ++i) {
    const Value* nom = out->liste ? elt(c, i) : c;
    if (nom->tag != qel_tag_chaine) return qel_res_mauvais_type;
    out->noms.push_back(string_text(*nom));
    out->voulus.push_back(partie(kEntreeVoulu, i));
    out->lectures.push_back(partie(kEntreeLecture, i));
    out->tailles.push_back(partie(kEntreeTaille, i));
  }
  // n is 0 only for an empty column list, which maps the slot to no column at all.
  return n ? qel_res_ok : qel_res_mauvais_type;
}

// The type a column is read as: the bind type, else the wanted type, when a
// type atom; else a string.
const Value* type_lecture(const Value* voulu, const Value* lecture) {
  // qel_sql_type is nonzero only for a type atom. A bind type of integer wins over a wanted type
  // of string; with neither a type, the column is read as a string.
  if (qel_sql_type(lecture)) return lecture;
  if (qel_sql_type(voulu)) return voulu;
  return predef(kPredefTypeChaine);
}

// The literal type a value is written as, and the length limit of a text.
u32 type_ecriture(const Value* voulu, const Value* lecture) {
  // This checks in the opposite order from type_lecture: the wanted type first. A result of 0
  // means neither is a type atom, and the value is then bound by its own kind, as in
  // commande_liee.
  const u32 t = qel_sql_type(voulu);
  return t ? t : qel_sql_type(lecture);
}
// A length of 0 or less is a column without limit of its own (a long text).
i32 limite(const Value* taille) {
  // Only integer and long sizes count; a string or a free Value gives -1.
  const i32 n = taille->tag == qel_tag_entier || taille->tag == qel_tag_long
                    ? static_cast<i32>(taille->data)
                    : -1;
  // For example, 40 gives 40, while 0 or -5 gives -1.
  return n > 0 ? n : -1;
}

// The size a text column is bound with: the declared length within the
// buffer limits, else the default.
Value taille_lecture(const Value* taille) {
  // For example, a size of 255 within kOdbcTailleMax binds a long of 255. A size of 0, or one
  // above the maximum, binds a free Value, so qel_odbc_bind_column falls back on its default.
  const i32 n = limite(taille);
  return n >= 1 && static_cast<u32>(n) <= kOdbcTailleMax ? val_long(n) : kFreeValue;
}

// nullptr when the slot is absent or the lookup fails; otherwise the slot's own value cell, read
// with the engine context.
Value* slot_de(const Value* objet, u32 k) {
  Value* v = nullptr;
  return qel_get_slot(kCtxEngine, objet, qel_odbc_atome(k), &v) == qel_res_ok ? v : nullptr;
}

// The list of atoms paired with the class in an index of pairs [class, atoms].
std::vector<Value> paire_de(const Value* index, u32 modele) {
  std::vector<Value> out;
  // A null index gives an empty result. Elements that are not two-element pairs are passed over.
  for (u32 i = 0; index && i < nombre(index); ++i) {
    const Value* p = elt(index, i);
    if (nombre(p) != 2 || !est_atome(elt(p, 0), modele)) continue;
    for (u32 j = 0; j < nombre(elt(p, 1)); ++j) out.push_back(*elt(elt(p, 1), j));
    // Only the first pair naming the class is used; later pairs for the same class are ignored.
    break;
  }
  return out;
}

// A mapped class: its key, table, connection, mapped slots and links.
struct Classe {
  // The class atom itself, stored already dereferenced, so the rest of the code can compare with
  // modele.data.
  Value modele = kFreeValue;
  CleClasse cle;
  // The connection object from the class's kOdbcClasse slot. Callers that run on a given
  // connection overwrite it after lit_classe.
  const Value* connexion = nullptr;
  std::string table;
  bool listee = false;  // the connection lists the class's slots
  // slots[i] is described by colonnes[i]; the load binds and reads them in this order.
  std::vector<Value> slots;
  std::vector<Colonnes> colonnes;
  std::vector<Value> liens;  // links whose foreign key is in the row
  // cles_etrangeres[i] and autres[i] belong to liens[i]: the column holding its key and the class
  // it points to.
  std::vector<std::string> cles_etrangeres;
  std::vector<Value> autres;    // the linked class of each
  std::vector<Value> marquees;  // links read apart: the marker on load
};

// Fills only the key, connection and table, which is enough for writes and selections;
// lit_classe_complete adds the slots and links a load needs.
qel_res lit_classe(qel_mot_contexte ctx, const Value* modele, Classe* c) {
  c->modele = *deref(modele);
  if (c->modele.tag != qel_tag_atome) return qel_res_mauvais_type;
  qel_res r = qel_sql_cle_classe(ctx, &c->modele, &c->cle);
  if (r != qel_res_ok) return r;
  c->connexion = slot_de(&c->modele, kOdbcClasse);
  const Value* t = slot_de(&c->modele, kOdbcTable);
  // A class without a connection or table slot is not mapped: qel_res_echec, not a type error.
  if (!c->connexion || !t) return qel_res_echec;
  if (t->tag != qel_tag_chaine) return qel_res_mauvais_type;
  c->table = string_text(*t);
  return qel_res_ok;
}

qel_res lit_liens(qel_mot_contexte ctx, Classe* c) {
  // Links whose lookup fails or finds no entry are passed over. A link whose entry exists but is
  // malformed stops the whole read with qel_res_mauvais_type.
  for (const Value& l : paire_de(slot_de(c->connexion, kOdbcLienCle), c->modele.data)) {
    Value* e = nullptr;
    if (qel_odbc_cherche_mapping_bis(ctx, &c->modele, &l, &e) != qel_res_ok) continue;
    if (nombre(e) != kEntreeElements || elt(e, kLienColonnes)->tag != qel_tag_chaine ||
        elt(e, kLienAutre)->tag != qel_tag_atome)
      return qel_res_mauvais_type;
    c->liens.push_back(l);
    c->cles_etrangeres.push_back(string_text(*elt(e, kLienColonnes)));
    c->autres.push_back(*elt(e, kLienAutre));
  }
  // Reference and association links hold no column in this class's row. They are only marked on
  // load and read later through qel_odbc_lit_lien.
  for (u32 k : {kOdbcLienReference, kOdbcAssociation})
    for (const Value& l : paire_de(slot_de(c->connexion, k), c->modele.data))
      c->marquees.push_back(l);
  return qel_res_ok;
}

// The class with what a load reads: its mapped slots and links.
qel_res lit_classe_complete(qel_mot_contexte ctx, const Value* modele, Classe* c) {
  qel_res r = lit_classe(ctx, modele, c);
  if (r != qel_res_ok) return r;
  const Value* index = slot_de(c->connexion, kOdbcClassesMappees);
  for (u32 i = 0; index && i < nombre(index); ++i) {
    const Value* p = elt(index, i);
    // The class counts as listed as soon as one pair names it, even with an empty slot list;
    // charge refuses a class that is not listed.
    c->listee = c->listee || (nombre(p) == 2 && est_atome(elt(p, 0), c->modele.data));
  }
  for (const Value& s : paire_de(index, c->modele.data)) {
    Value* e = nullptr;
    Colonnes cols;
    // Any listed slot without a usable column mapping makes the whole class read fail. The echec
    // of a slot without an entry is passed on as it is.
    r = qel_odbc_cherche_mapping(ctx, &c->modele, &s, &e);
    if (r == qel_res_ok) r = colonnes_entree(e, &cols);
    if (r != qel_res_ok) return r;
    c->slots.push_back(s);
    c->colonnes.push_back(std::move(cols));
  }
  return lit_liens(ctx, c);
}

// ---- Lists ----

// Unifies out with a list of the Values (taken over), a large list beyond
// the plain lists' limit.
qel_res liste_de(qel_mot_contexte ctx, std::vector<Value>* items, Value* out) {
  // The Values are moved into the list's cells, so on success items is emptied without releasing
  // them. On a failure to build the list, they are released instead.
  const u32 n = static_cast<u32>(items->size());
  Value l = kFreeValue;
  const bool grande = n > kListGrowMax;
  // Lists longer than kListGrowMax are built as large lists, whose cells are reached through
  // large_slot rather than list_block.
  qel_res r = grande ? qel_unifie_grande_liste(ctx, &l, n) : make_list(ctx, &l, n);
  if (r != qel_res_ok) {
    libere(items);
    return r;
  }
  for (u32 i = 0; i < n; ++i)
    *cell(grande ? *large_slot(l, i) : list_block(l)->cells[i]) = (*items)[i];
  items->clear();
  r = unify(ctx, &l, out);
  // The local list is released after unification, whether or not unify succeeded.
  release_value(&l);
  return r;
}

// ---- Reading result sets ----

struct Lecture {
  OdbcInstruction* s = nullptr;
  // Each bind takes the next index, so binds must follow the order of the SELECT's columns,
  // starting at 0.
  u32 colonne = 0;  // the next column index to bind
};

// Runs the statement's text on its connection, its result set left open.
qel_res execute(qel_mot_contexte ctx, const SqlTextBuffer& b, Lecture* l) {
  Value issue = kFreeValue;
  qel_res r = qel_odbc_statement(ctx, b.connexion, &l->s, &issue);
  if (r != qel_res_ok) return r;
  // A successful call that still yields no statement counts as a failure.
  if (!l->s) return qel_res_echec;
  return qel_odbc_execute(l->s, b.texte.c_str(), b.parametres());
}

// The bind size comes from the mapping's length: for example, a declared length of 30 binds a
// 30-character buffer.
qel_res lie(Lecture* l, const Value* type, const Value* taille) {
  Value t = taille_lecture(taille);
  return qel_odbc_bind_column(l->s, l->colonne++, type, &t);
}

// Key columns are always bound and read as strings at the default size, one per key column. The
// instance name is built from their texts whatever their SQL types.
qel_res lie_cles(Lecture* l, const CleClasse& c) {
  qel_res r = qel_res_ok;
  for (size_t i = 0; r == qel_res_ok && i < c.colonnes.size(); ++i)
    r = lie(l, predef(kPredefTypeChaine), &kFreeValue);
  return r;
}

// The text of a fetched column; *nul for NULL or an empty text.
qel_res texte_colonne(Lecture* l, u32 index, std::string* out, bool* nul) {
  out->clear();
  qel_res r = qel_odbc_texte_cellule(l->s, index, out, nul);
  *nul = r == qel_res_ok && (*nul || out->empty());
  return r;
}

// The atoms a load asks for, by name.
using AtomesVoulus = std::unordered_map<std::string, u32>;

// The instance atom of the row's key columns from index *col (free when a
// key column is NULL). With voulus, only an atom asked for (free for any
// other row, and no atom made).
qel_res atome_ligne(qel_mot_contexte ctx, Lecture* l, const CleClasse& c, i32 banque, u32* col,
                    Value* out, const AtomesVoulus* voulus = nullptr) {
  // All key columns are read, even after a NULL one, so *col always moves past every key column
  // and the slot columns that follow keep their indices.
  std::vector<std::string> parts(c.colonnes.size());
  bool vide = false;
  for (std::string& p : parts) {
    bool nul = false;
    qel_res r = texte_colonne(l, (*col)++, &p, &nul);
    if (r != qel_res_ok) return r;
    vide = vide || nul;
  }
  *out = kFreeValue;
  if (vide) return qel_res_ok;
  // Without voulus, the instance atom is found or made from the key texts.
  if (!voulus) return qel_sql_atome_instance(ctx, c, banque, parts, out);
  std::string nom;
  // When the name cannot be built, the row is treated as not asked for.
  const auto it = qel_sql_nom_instance(c, banque, parts, &nom) ? voulus->find(nom) : voulus->end();
  if (it != voulus->end()) *out = val_atome(it->second);
  return qel_res_ok;
}

// One fetched column as a Value of its wanted type into out (free for NULL).
qel_res valeur_colonne(qel_mot_contexte ctx, Lecture* l, u32 index, const Value* voulu,
                       Value* out) {
  *out = kFreeValue;
  // A NULL column leaves out free without calling the cell reader.
  if (qel_odbc_colonne_nulle(index)) return qel_res_ok;
  return qel_odbc_cell_value(ctx, l->s, index, out, voulu);
}

// Reads every row: lire(row) is called for each, the cursor closed and the
// columns unbound afterwards.
template <typename F>
qel_res parcourt(Lecture* l, F lire) {
  qel_res r = qel_res_ok;
  // The loop stops at the end of the rows, at a failed fetch, or at the first row lire fails on;
  // that row's code is returned.
  for (u32 fin = 0; r == qel_res_ok;) {
    r = qel_odbc_fetch(l->s, &fin);
    if (r != qel_res_ok || fin) break;
    r = lire();
  }
  // The cursor is closed on every path after the first fetch, including a failing one.
  qel_odbc_close_cursor(l->s);
  return r;
}

// The instance atoms of the rows' key columns, in row order.
qel_res lit_instances(qel_mot_contexte ctx, const SqlTextBuffer& b, const CleClasse& c, i32 banque,
                      std::vector<Value>* out) {
  Lecture l;
  qel_res r = execute(ctx, b, &l);
  if (r == qel_res_ok) r = lie_cles(&l, c);
  // A failed execute or bind closes any statement it opened, since parcourt, which closes it
  // otherwise, is never reached.
  if (r != qel_res_ok) {
    if (l.s) qel_odbc_close_cursor(l.s);
    return r;
  }
  return parcourt(&l, [&]() -> qel_res {
    u32 col = 0;
    Value a = kFreeValue;
    // Rows with a NULL key column push a free Value, so out keeps one entry per row in row order;
    // callers drop the free ones.
    qel_res res = atome_ligne(ctx, &l, c, banque, &col, &a);
    if (res == qel_res_ok) out->push_back(a);
    return res;
  });
}

// ---- Linked instances ----

// A linked atom becomes an unread instance of the other class (its slots
// are read from its row on first use); an instance already stays as it is.
qel_res attache(const Value* atome, const Value* autre) {
  // Non-atoms, such as the free Value of a NULL key, and atoms already flagged as instances are
  // left alone.
  if (atome->tag != qel_tag_atome || (atom_rec(atome->data)->flags & kFlagInstance))
    return qel_res_ok;
  // The trailing 0 is passed as it stands; the atom is attached to the other class without reading
  // its row.
  return qel_rattache_instance(atome, autre, 0);
}

// The atom of another class's instance with a single key text.
qel_res atome_autre(qel_mot_contexte ctx, const Value* autre, i32 banque, const std::string& cle,
                    Value* out) {
  // Only one key text is given, so this suits classes whose key has a single column.
  CleClasse c;
  qel_res r = qel_sql_cle_classe(ctx, autre, &c);
  if (r == qel_res_ok) r = qel_sql_atome_instance(ctx, c, banque, {cle}, out);
  if (r == qel_res_ok) r = attache(out, autre);
  return r;
}

// ---- Loading rows into instances ----

// A row of a load: the instance atom, the slot values (free for NULL) and
// the foreign-key texts of the links held in the row.
struct Ligne {
  Value atome = kFreeValue;
  // valeurs[i] belongs to Classe::slots[i]; a list-mapped slot has a list with one element per
  // column.
  std::vector<Value> valeurs;
  // cles[i] belongs to Classe::liens[i]; an empty text stands for NULL.
  std::vector<std::string> cles;
};

void libere(std::vector<Ligne>* lignes) {
  for (Ligne& l : *lignes) libere(&l.valeurs);
  lignes->clear();
}

// SELECT of the key, slot and link columns for the instances of a chunk;
// of every row when the chunk is empty.
qel_res texte_chargement(qel_mot_contexte ctx, const Classe& c,
                         const std::vector<const Value*>& instances, SqlTextBuffer* b) {
  // The text is set after qel_sql_cible, so the statement starts at SELECT whatever that call
  // leaves in b->texte.
  qel_res r = qel_sql_cible(ctx, b, c.connexion, c.table);
  b->texte = "SELECT ";
  // The column order is key columns, each slot's columns, then the foreign keys. lit_lignes binds
  // and lit_ligne reads in exactly this order.
  if (r == qel_res_ok) r = qel_sql_colonnes_cle(ctx, b, c.cle);
  for (size_t i = 0; r == qel_res_ok && i < c.colonnes.size(); ++i)
    for (const std::string& n : c.colonnes[i].noms) {
      b->texte += ", ";
      r = r == qel_res_ok ? qel_sql_colonne(ctx, b, n) : r;
    }
  for (size_t i = 0; r == qel_res_ok && i < c.cles_etrangeres.size(); ++i) {
    b->texte += ", ";
    r = qel_sql_colonne(ctx, b, c.cles_etrangeres[i]);
  }
  b->texte += " FROM ";
  if (r == qel_res_ok) r = qel_sql_ecrit_table(b);
  // An empty chunk, as in a whole-table load, gets no WHERE clause.
  if (instances.empty()) return r;
  b->texte += " WHERE ";
  // With a single key column and three instances, this writes "WHERE ID IN (?, ?, ?)". A composite
  // key writes each instance's key condition in parentheses, joined by OR.
  const bool simple = c.cle.colonnes.size() == 1;
  if (simple && r == qel_res_ok) {
    r = qel_sql_colonne(ctx, b, c.cle.colonnes[0]);
    b->texte += " IN (";
  }
  for (size_t i = 0; r == qel_res_ok && i < instances.size(); ++i) {
    if (i) b->texte += simple ? ", " : " OR ";
    if (simple) {
      std::vector<std::string> parts;
      r = qel_sql_parties_cle(c.cle, instances[i], &parts);
      // A simple key has exactly one part, so parts[0] is the whole key text.
      if (r == qel_res_ok) r = qel_sql_lie_cle(b, c.cle.types[0], parts[0]);
      continue;
    }
    b->texte += '(';
    r = qel_sql_where_cle(ctx, b, c.cle, instances[i]);
    b->texte += ')';
  }
  if (simple) b->texte += ')';
  return r;
}

// A row of the load; with voulus, a row of another instance is passed over
// (its atom left free, its values not read).
qel_res lit_ligne(qel_mot_contexte ctx, Lecture* l, const Classe& c, i32 banque,
                  const AtomesVoulus* voulus, Ligne* out) {
  u32 col = 0;
  qel_res r = atome_ligne(ctx, l, c.cle, banque, &col, &out->atome, voulus);
  // An instance not asked for stops here, before any slot or link column is read.
  if (r == qel_res_ok && voulus && est_libre(out->atome)) return r;
  for (size_t i = 0; r == qel_res_ok && i < c.colonnes.size(); ++i) {
    const Colonnes& cols = c.colonnes[i];
    Value v = kFreeValue;
    if (cols.liste) {
      // A list-mapped slot becomes a fresh list with one element per column, each element filled
      // from its own column.
      r = make_list(ctx, &v, static_cast<u32>(cols.noms.size()));
      for (u32 k = 0; r == qel_res_ok && k < cols.noms.size(); ++k)
        r = valeur_colonne(ctx, l, col++, cols.voulus[k], elt(&v, k));
    } else {
      r = valeur_colonne(ctx, l, col++, cols.voulus[0], &v);
    }
    // The value is kept even when reading failed, so that libere releases whatever was built.
    out->valeurs.push_back(v);
  }
  for (size_t i = 0; r == qel_res_ok && i < c.liens.size(); ++i) {
    std::string t;
    bool nul = false;
    r = texte_colonne(l, col++, &t, &nul);
    // An empty foreign-key text is later treated as no linked instance.
    out->cles.push_back(nul ? std::string() : t);
  }
  return r;
}

qel_res lit_lignes(qel_mot_contexte ctx, const SqlTextBuffer& b, const Classe& c, i32 banque,
                   const AtomesVoulus* voulus, std::vector<Ligne>* out) {
  Lecture l;
  qel_res r = execute(ctx, b, &l);
  if (r == qel_res_ok) r = lie_cles(&l, c.cle);
  // The bind types are worked out per column: the bind type, else the wanted type, else string.
  // Sizes come from the entry.
  for (size_t i = 0; r == qel_res_ok && i < c.colonnes.size(); ++i)
    for (size_t k = 0; r == qel_res_ok && k < c.colonnes[i].noms.size(); ++k)
      r = lie(&l, type_lecture(c.colonnes[i].voulus[k], c.colonnes[i].lectures[k]),
              c.colonnes[i].tailles[k]);
  // Foreign-key columns are read as text, since the key of the linked instance is built from its
  // text.
  for (size_t i = 0; r == qel_res_ok && i < c.liens.size(); ++i)
    r = lie(&l, predef(kPredefTypeChaine), &kFreeValue);
  if (r != qel_res_ok) {
    if (l.s) qel_odbc_close_cursor(l.s);
    return r;
  }
  return parcourt(&l, [&]() -> qel_res {
    out->emplace_back();
    const qel_res res = lit_ligne(ctx, &l, c, banque, voulus, &out->back());
    // A row passed over has a free atom and no values, so popping it releases nothing.
    if (res == qel_res_ok && voulus && est_libre(out->back().atome)) out->pop_back();
    return res;
  });
}

// A slot of a row: a value is written, NULL leaves the slot absent.
qel_res ecrit_valeur(const Value* o, const Value* slot, const Value* v) {
  // A non-free value is written over the slot. NULL removes a slot that is present and does
  // nothing when it is absent.
  if (!est_libre(*v)) return qel_ecrit_slot_simple(o, slot, v);
  Value* c = nullptr;
  if (qel_get_slot(kCtxEngine, o, slot, &c) != qel_res_ok) return qel_res_ok;
  return qel_supprime_slot(o, slot, 0);
}

// A link read apart: the marker, unless the slot holds its links already.
qel_res marque(const Value* o, const Value* slot) {
  Value* c = nullptr;
  u32 cree = 0;
  // qel_set_slot gives the slot's cell, making it if need be. A cell already holding something,
  // such as links read earlier, is left as it is.
  qel_res r = qel_set_slot(o, slot, &c, 0, &cree);
  if (r != qel_res_ok || !est_libre(*c)) return r;
  *c = *predef(kPredefAutreObjet);
  return qel_res_ok;
}

qel_res applique(qel_mot_contexte ctx, const Classe& c, i32 banque, Ligne* l) {
  const Value* o = &l->atome;
  qel_res r = qel_res_ok;
  // valeurs is indexed like c.slots, because lit_ligne filled it in the same order.
  for (size_t i = 0; r == qel_res_ok && i < c.slots.size(); ++i)
    r = ecrit_valeur(o, &c.slots[i], &l->valeurs[i]);
  for (size_t i = 0; r == qel_res_ok && i < c.liens.size(); ++i) {
    if (l->cles[i].empty()) {
      r = ecrit_valeur(o, &c.liens[i], &kFreeValue);
      continue;
    }
    Value lie = kFreeValue, liste = kFreeValue;
    // The linked atom is made from the foreign-key text and attached to the other class, then
    // stored as a one-element list in the link slot.
    r = atome_autre(ctx, &c.autres[i], banque, l->cles[i], &lie);
    if (r == qel_res_ok) r = qel_liste_1(ctx, &liste, &lie);
    if (r == qel_res_ok) r = qel_ecrit_slot_simple(o, &c.liens[i], &liste);
    release_value(&liste);
  }
  for (size_t i = 0; r == qel_res_ok && i < c.marquees.size(); ++i) r = marque(o, &c.marquees[i]);
  // The unread flag is cleared only when every write succeeded; otherwise the instance stays
  // unread.
  if (r == qel_res_ok) qel_efface_drapeau(o->data, kFlagNonLu);
  return r;
}

// True when the asked instances are most of the table's rows: one SELECT of
// every row (those not asked for are passed over) then costs less than a
// statement per chunk of keys, each binding and matching its keys. A table
// of more than twice as many rows is read by chunks; so is any when the
// count cannot be read.
bool lit_toute_table(qel_mot_contexte ctx, const Classe& c, size_t demandes) {
  // A request of up to 900 keys fits in one chunk statement anyway, so the rows are not counted.
  if (demandes <= kClesParRequete) return false;
  SqlTextBuffer b;
  qel_res r = qel_sql_cible(ctx, &b, c.connexion, c.table);
  b.texte = "SELECT COUNT(*) FROM ";
  if (r == qel_res_ok) r = qel_sql_ecrit_table(&b);
  Lecture l;
  if (r == qel_res_ok) r = execute(ctx, b, &l);
  if (r == qel_res_ok) r = lie(&l, predef(kPredefTypeEntier), &kFreeValue);
  // Any failure of the count, including a failure to open the statement, falls back on reading by
  // chunks.
  if (r != qel_res_ok) {
    if (l.s) qel_odbc_close_cursor(l.s);
    return false;
  }
  Value n = kFreeValue;
  r = parcourt(
      &l, [&]() -> qel_res { return valeur_colonne(ctx, &l, 0, predef(kPredefTypeEntier), &n); });
  // For example, 1000 asked instances with a table of 1800 rows read the whole table, while a
  // table of 2500 rows is read by chunks. A NULL or non-integer count also means chunks.
  const bool petit = r == qel_res_ok && (n.tag == qel_tag_entier || n.tag == qel_tag_long) &&
                     static_cast<i32>(n.data) <= static_cast<i32>(2 * demandes);
  release_value(&n);
  return petit;
}

// Loads the unread instances (of one class and bank) chunk by chunk.
qel_res charge(qel_mot_contexte ctx, const Value* modele, i32 banque,
               const std::vector<u32>& atomes) {
  Classe c;
  qel_res r = lit_classe_complete(ctx, modele, &c);
  if (r != qel_res_ok) return r;
  // A class the connection does not list is refused before any SQL runs.
  if (!c.listee) return trace("the connection lists no mapping of the class", qel_res_echec);
  std::vector<Value> v;
  for (u32 a : atomes) v.push_back(val_atome(a));
  // Rows are matched to the asked instances by a set: a search of the list
  // per row made a load of n instances cost n * n.
  const std::unordered_set<u32> demandes(atomes.begin(), atomes.end());
  const bool tout = lit_toute_table(ctx, c, v.size());
  AtomesVoulus voulus;
  // Names are only needed when reading the whole table, where they decide which rows to keep; in
  // chunk mode, voulus stays empty.
  for (u32 a : tout ? atomes : std::vector<u32>{}) voulus.emplace(atom_stored_name(a), a);
  // In chunk mode, 2000 atoms run statements for 900, 900 and 200 keys. In whole-table mode the
  // chunk stays empty and debut jumps to the end, so one statement runs.
  for (size_t debut = 0; r == qel_res_ok && debut < v.size(); debut += kClesParRequete) {
    std::vector<const Value*> morceau;
    for (size_t i = debut; !tout && i < std::min(v.size(), debut + kClesParRequete); ++i)
      morceau.push_back(&v[i]);
    if (tout) debut = v.size();
    SqlTextBuffer b;
    std::vector<Ligne> lignes;
    r = texte_chargement(ctx, c, morceau, &b);
    if (r == qel_res_ok) r = lit_lignes(ctx, b, c, banque, tout ? &voulus : nullptr, &lignes);
    for (size_t i = 0; r == qel_res_ok && i < lignes.size(); ++i) {
      const Value& a = lignes[i].atome;
      // A row is applied only to an asked atom still unread. A second row for the same key
      // therefore finds the flag already cleared and is ignored.
      if (a.tag == qel_tag_atome && (atom_rec(a.data)->flags & kFlagNonLu) &&
          demandes.contains(a.data))
        r = applique(ctx, c, banque, &lignes[i]);
    }
    libere(&lignes);
  }
  if (r != qel_res_ok) return r;
  // Every asked instance left unread after all chunks is traced, not only the first, and the call
  // then fails with qel_res_mauvais_type.
  for (u32 a : atomes)
    if (atom_rec(a)->flags & kFlagNonLu) {
      qel_trace_texte("SQL", (std::string("no row for the instance ") + atom_name(a)).c_str());
      r = qel_res_mauvais_type;
    }
  return r;
}

// ---- Writing rows ----

// Runs a statement that must change exactly one row: 0 (traced) otherwise,
// the statement then undone alone. An INSERT of one VALUES list makes one
// row or none, and so does an UPDATE or DELETE whose key columns hold the
// table's primary key; a failing one changed nothing (the drivers undo a
// failed statement alone). Any other UPDATE or DELETE runs inside a
// savepoint, so that one that changed several rows is taken back without
// touching the message's other writes.
qel_res une_ligne(qel_mot_contexte ctx, const SqlTextBuffer& b, const CleClasse& cle) {
  // rfind with position 0 tests for an "INSERT" prefix. Other statements count as one-row
  // statements only when the key columns are known to be unique in the table.
  const bool seule = b.texte.rfind("INSERT", 0) == 0 ||
                     qel_odbc_colonnes_uniques(ctx, b.connexion, b.table, cle.colonnes);
  int64_t n = 0, ignore = 0;
  qel_res r = seule ? qel_res_ok
                    : qel_odbc_exec_compte(ctx, b.connexion, "SAVEPOINT qel_ligne", {}, &ignore);
  if (r == qel_res_ok)
    r = qel_odbc_exec_compte(ctx, b.connexion, b.texte.c_str(), b.parametres(), &n);
  // More than one changed row is taken back to the savepoint. Zero rows changed nothing, so there
  // is nothing to take back.
  if (!seule && r == qel_res_ok && n > 1)
    qel_odbc_exec_compte(ctx, b.connexion, "ROLLBACK TO SAVEPOINT qel_ligne", {}, &ignore);
  if (!seule) qel_odbc_exec_compte(ctx, b.connexion, "RELEASE SAVEPOINT qel_ligne", {}, &ignore);
  // For example, an UPDATE that matched 3 rows is rolled back, traced with "3 rows changed where
  // one was meant" and returns qel_res_echec. One that matched none is traced with 0.
  if (r != qel_res_ok || n == 1) return r;
  qel_trace_texte("SQL",
                  (std::to_string(n) + " rows changed where one was meant: " + b.texte).c_str());
  return qel_res_echec;
}

// The value of a slot of an instance for a write: free when absent.
const Value* valeur_slot(const Value* o, const Value* slot) {
  // A failing lookup is treated like an absent slot, so an INSERT writes NULL and an UPDATE sets
  // NULL.
  Value* c = nullptr;
  return qel_get_slot(kCtxEngine, o, slot, &c) == qel_res_ok ? c : &kFreeValue;
}

// Binds a slot's value (one per column), typed by its mapping.
qel_res lie_valeurs(SqlTextBuffer* b, const Colonnes& cols, const Value* v, size_t k) {
  const Value* x = v;
  // For a list-mapped slot of two columns, a value of [1, 2] binds 2 when k is 1. A free value
  // binds the free Value in every column; a list of the wrong length is refused.
  if (cols.liste) {
    v = deref(v);
    if (est_libre(*v)) {
      x = v;
    } else {
      if (nombre(v) != cols.noms.size()) return trace("one value per column", qel_res_mauvais_type);
      x = elt(v, static_cast<u32>(k));
    }
  }
  // The text limit is the mapping's length, or -1 for none.
  return qel_sql_lie_type(b, type_ecriture(cols.voulus[k], cols.lectures[k]),
                          limite(cols.tailles[k]), x);
}

qel_res colonnes_slot(qel_mot_contexte ctx, const Value* modele, const Value* slot, Colonnes* out) {
  Value* e = nullptr;
  qel_res r = qel_odbc_cherche_mapping(ctx, modele, slot, &e);
  // A slot with no mapping entry becomes a traced type error, so a write never leaves an unmapped
  // slot out silently.
  if (r == qel_res_echec) return trace("slot without a column mapping", qel_res_mauvais_type);
  return r == qel_res_ok ? colonnes_entree(e, out) : r;
}

// "C1 = ?, C2 = ?" for a slot, with a value or NULL.
qel_res ecrit_affectation(qel_mot_contexte ctx, SqlTextBuffer* b, const Colonnes& cols,
                          const Value* v) {
  qel_res r = qel_res_ok;
  for (size_t k = 0; r == qel_res_ok && k < cols.noms.size(); ++k) {
    if (k) b->texte += ", ";
    r = qel_sql_colonne(ctx, b, cols.noms[k]);
    b->texte += " = ";
    // A null v sets every column of the slot to NULL; this is the path of
    // qel_odbc_update_slot_null.
    if (r == qel_res_ok) r = v ? lie_valeurs(b, cols, v, k) : qel_sql_lie_null(b);
  }
  return r;
}

// The model of an instance as a Value.
qel_res modele_de(const Value* o, Value* out) {
  u32 m = 0;
  // Fails for a Value that is not an instance, which callers report as not mapped.
  qel_res r = qel_modele_objet(deref(o), &m);
  if (r == qel_res_ok) *out = val_atome(m);
  return r;
}

qel_res insertion(qel_mot_contexte ctx, const Classe& c, const Value* o, const Value* slots,
                  SqlTextBuffer* b) {
  std::vector<std::string> parts;
  // The key parts are taken first, so an instance without a usable key fails before the table is
  // even named.
  qel_res r = qel_sql_parties_cle(c.cle, o, &parts);
  if (r == qel_res_ok) r = qel_sql_cible(ctx, b, c.connexion, c.table);
  b->texte = "INSERT INTO ";
  if (r == qel_res_ok) r = qel_sql_ecrit_table(b);
  b->texte += " (";
  if (r == qel_res_ok) r = qel_sql_colonnes_cle(ctx, b, c.cle);
  // Each listed slot's columns follow the key columns. An empty slot list inserts the key alone,
  // which is what qel_odbc_insert_instance does.
  std::vector<Colonnes> cols(nombre(slots));
  for (u32 i = 0; r == qel_res_ok && i < cols.size(); ++i) {
    r = colonnes_slot(ctx, &c.modele, elt(slots, i), &cols[i]);
    for (size_t k = 0; r == qel_res_ok && k < cols[i].noms.size(); ++k) {
      b->texte += ", ";
      r = qel_sql_colonne(ctx, b, cols[i].noms[k]);
    }
  }
  b->texte += ") VALUES (";
  // The values are bound in the same order as the columns written above, e.g. INSERT INTO T (ID,
  // NOM) VALUES (?, ?).
  for (size_t i = 0; r == qel_res_ok && i < parts.size(); ++i) {
    if (i) b->texte += ", ";
    r = qel_sql_lie_cle(b, c.cle.types[i], parts[i]);
  }
  for (u32 i = 0; r == qel_res_ok && i < cols.size(); ++i)
    for (size_t k = 0; r == qel_res_ok && k < cols[i].noms.size(); ++k) {
      b->texte += ", ";
      r = lie_valeurs(b, cols[i], valeur_slot(o, elt(slots, i)), k);
    }
  b->texte += ")";
  return r;
}

qel_res modification(qel_mot_contexte ctx, const Classe& c, const Value* o, const Value* slots,
                     SqlTextBuffer* b) {
  qel_res r = qel_sql_cible(ctx, b, c.connexion, c.table);
  b->texte = "UPDATE ";
  if (r == qel_res_ok) r = qel_sql_ecrit_table(b);
  b->texte += " SET ";
  // The refusal comes after the text has begun; b is only used on success.
  if (nombre(slots) == 0) return trace("an update of no slot", qel_res_mauvais_type);
  // Each slot adds "C = ?" for each of its columns, separated by commas, with the instance's
  // current value or NULL when the slot is absent.
  for (u32 i = 0; r == qel_res_ok && i < nombre(slots); ++i) {
    Colonnes cols;
    if (i) b->texte += ", ";
    r = colonnes_slot(ctx, &c.modele, elt(slots, i), &cols);
    if (r == qel_res_ok) r = ecrit_affectation(ctx, b, cols, valeur_slot(o, elt(slots, i)));
  }
  b->texte += " WHERE ";
  return r == qel_res_ok ? qel_sql_where_cle(ctx, b, c.cle, o) : r;
}

qel_res suppression(qel_mot_contexte ctx, const Classe& c, const Value* o, SqlTextBuffer* b) {
  qel_res r = qel_sql_cible(ctx, b, c.connexion, c.table);
  b->texte = "DELETE FROM ";
  if (r == qel_res_ok) r = qel_sql_ecrit_table(b);
  b->texte += " WHERE ";
  return r == qel_res_ok ? qel_sql_where_cle(ctx, b, c.cle, o) : r;
}

// The connection entries are loaded before the state is read, so an entry defined since the last
// call is taken into account.
qel_res pret() {
  qel_odbc_load_entries();
  return qel_odbc_etat() == kOdbcConnexionFaite ? qel_res_ok : qel_res_non_connecte;
}

// The class of an instance, with the statement run on the given connection.
qel_res classe_instance(qel_mot_contexte ctx, const Value* o, const Value* connexion, Classe* c) {
  Value m = kFreeValue;
  qel_res r = modele_de(o, &m);
  if (r != qel_res_ok) return trace("not an instance of a mapped class", qel_res_mauvais_type);
  r = lit_classe(ctx, &m, c);
  // A given connection overrides the class's own connection slot for the statement.
  if (r == qel_res_ok && connexion) c->connexion = deref(connexion);
  return r;
}

// ---- Built-in 383 ----

// [text, V1, ...]: the text run with the values bound by their own kinds.
qel_res commande_liee(qel_mot_contexte ctx, const Value* connexion, const Value* l) {
  const Value* t = elt(l, 0);
  if (t->tag != qel_tag_chaine) return qel_res_mauvais_type;
  SqlTextBuffer b;
  b.texte = string_text(*t);
  qel_res r = qel_res_ok;
  // Element 0 is the text; elements 1 onward are bound in order, one per marker already in the
  // text.
  for (u32 i = 1; r == qel_res_ok && i < nombre(l); ++i) {
    r = qel_sql_lie_type(&b, 0, -1, elt(l, i));
    b.texte.pop_back();  // the marker is the application's own
  }
  return r == qel_res_ok ? qel_odbc_exec_no_result(ctx, connexion, b.texte.c_str(), b.parametres())
                         : r;
}

qel_res commande_instance(qel_mot_contexte ctx, const Value* connexion, u32 k, const Value* arg) {
  // Insert and update take [instance, slot list]; delete takes the instance alone.
  const bool paire = nombre(arg) == 2 && elt(arg, 1)->tag == qel_tag_liste;
  if (k != kOdbcCommandeSupprime && !paire)
    return trace("an instance and its slots are needed", qel_res_mauvais_type);
  const Value* o = k == kOdbcCommandeSupprime ? arg : elt(arg, 0);
  if (k == kOdbcCommandeSupprime && o->tag != qel_tag_atome)
    return trace("an instance is needed", qel_res_mauvais_type);
  Classe c;
  std::vector<std::string> parts;
  qel_res r = classe_instance(ctx, o, connexion, &c);
  if (r == qel_res_ok) r = qel_sql_parties_cle(c.cle, o, &parts);
  // Values not read yet would be written as NULL: the row is read first (an
  // instance without a row goes on to the update, which then changes none).
  if (r == qel_res_ok && k == kOdbcCommandeModifie && (atom_rec(o->data)->flags & kFlagNonLu) &&
      qel_odbc_charge_instance(const_cast<Value*>(o)) == qel_res_ok)
    qel_efface_drapeau(o->data, kFlagNonLu);
  SqlTextBuffer b;
  if (r == qel_res_ok)
    r = k == kOdbcCommandeInsere    ? insertion(ctx, c, o, elt(arg, 1), &b)
        : k == kOdbcCommandeModifie ? modification(ctx, c, o, elt(arg, 1), &b)
                                    : suppression(ctx, c, o, &b);
  if (r == qel_res_ok) r = une_ligne(ctx, b, c.cle);
  // The connection is told which instance was written; false here and true in
  // qel_odbc_insert_instance.
  if (r == qel_res_ok) qel_odbc_note_instance(c.connexion, o->data, false);
  return r;
}

// ---- Built-in 384 ----

// Operator texts of 384 and 1758.
struct Operateur {
  u32 cellule;
  const char* texte384;
  const char* texte1758;
};
// The first entry doubles as the operator of a condition whose operator is free. Built-in 1758
// writes "!=" where 384 writes "<>".
constexpr Operateur kOperateurs[] = {{kPredefOptEgal, " = ", " = "},
                                     {kPredefOptJoker, " LIKE ", " LIKE "},
                                     {kPredefOptDifferent, " <> ", " != "},
                                     {kPredefOptPlusGrand, " > ", " > "},
                                     {kPredefOptPlusGrandEgal, " >= ", " >= "},
                                     {kPredefOptPlusPetit, " < ", " < "},
                                     {kPredefOptPlusPetitEgal, " <= ", " <= "}};

const Operateur* operateur(const Value* op) {
  // A free operator means equality, but only for 384: texte_exemple refuses a free operator.
  if (est_libre(*op)) return &kOperateurs[0];
  for (const Operateur& o : kOperateurs)
    if (op->tag == qel_tag_atome && predef(o.cellule)->data == op->data) return &o;
  return nullptr;
}

// [slot, operator, value]: the slot's column, the operator and the value
// bound as the slot's mapping types it (a LIKE pattern escaped).
qel_res condition(qel_mot_contexte ctx, SqlTextBuffer* b, const Classe& c, const Value* cond) {
  if (nombre(cond) != 3)
    return trace("a condition is [slot, operator, value]", qel_res_mauvais_type);
  const Operateur* op = operateur(elt(cond, 1));
  if (!op) return trace("unknown operator", qel_res_mauvais_type);
  Colonnes cols;
  qel_res r = colonnes_slot(ctx, &c.modele, elt(cond, 0), &cols);
  // Only single-column slots can be compared; a list-mapped slot gives a traced type error.
  if (r == qel_res_ok && cols.noms.size() != 1)
    r = trace("a condition on a slot of several columns", qel_res_mauvais_type);
  if (r == qel_res_ok) r = qel_sql_colonne(ctx, b, cols.noms[0]);
  b->texte += op->texte384;
  if (r != qel_res_ok) return r;
  // A LIKE pattern is bound through qel_sql_lie_motif, and the ESCAPE clause names backslash as
  // its escape character.
  if (op->cellule == kPredefOptJoker) {
    r = qel_sql_lie_motif(b, elt(cond, 2));
    b->texte += " ESCAPE '\\'";
    return r;
  }
  // Comparisons bind the value with the slot's write type and no length limit.
  return qel_sql_lie_type(b, type_ecriture(cols.voulus[0], cols.lectures[0]), -1, elt(cond, 2));
}

qel_res conditions(qel_mot_contexte ctx, SqlTextBuffer* b, const Classe& c, const Value* groupes) {
  // A free condition or an empty list selects every row; any other non-list is a type error.
  if (est_libre(*groupes)) return qel_res_ok;
  if (groupes->tag != qel_tag_liste) return qel_res_mauvais_type;
  if (nombre(groupes) == 0) return qel_res_ok;
  b->texte += " WHERE ";
  qel_res r = qel_res_ok;
  // Groups are joined by OR and conditions within a group by AND. [[c1, c2], [c3]] gives " WHERE
  // ((c1) AND (c2)) OR (c3)"; a single group of a single condition adds no parentheses.
  const bool plusieurs = nombre(groupes) > 1;
  for (u32 g = 0; r == qel_res_ok && g < nombre(groupes); ++g) {
    const Value* groupe = elt(groupes, g);
    // An empty or non-list group returns at once, leaving the text unfinished; it is only used on
    // success.
    if (groupe->tag != qel_tag_liste || nombre(groupe) == 0) return qel_res_mauvais_type;
    if (g) b->texte += " OR ";
    if (plusieurs) b->texte += '(';
    for (u32 i = 0; r == qel_res_ok && i < nombre(groupe); ++i) {
      if (i) b->texte += " AND ";
      if (nombre(groupe) > 1) b->texte += '(';
      r = condition(ctx, b, c, elt(groupe, i));
      if (nombre(groupe) > 1) b->texte += ')';
    }
    if (plusieurs) b->texte += ')';
  }
  return r;
}

// The SELECT of 384: key columns, order columns, table, condition, and the
// order by column positions, ties broken on every key column.
qel_res texte_selection(qel_mot_contexte ctx, const Classe& c, const Value* condition0,
                        const Value* ordre0, SqlTextBuffer* b) {
  // The order is a list of slots, a single slot atom or free; any other Value is refused before
  // any text is written.
  const Value* ordre = deref(ordre0);
  std::vector<const Value*> tri;
  if (ordre->tag == qel_tag_liste)
    for (u32 i = 0; i < nombre(ordre); ++i) tri.push_back(elt(ordre, i));
  else if (ordre->tag == qel_tag_atome)
    tri.push_back(ordre);
  else if (!est_libre(*ordre))
    return qel_res_mauvais_type;
  qel_res r = qel_sql_cible(ctx, b, c.connexion, c.table);
  b->texte = "SELECT ";
  if (r == qel_res_ok) r = qel_sql_colonnes_cle(ctx, b, c.cle);
  size_t colonnes_tri = 0;
  for (size_t i = 0; r == qel_res_ok && i < tri.size(); ++i) {
    Colonnes cols;
    r = colonnes_slot(ctx, &c.modele, tri[i], &cols);
    // colonnes_tri counts the columns, not the slots, since a list-mapped slot adds several.
    for (size_t k = 0; r == qel_res_ok && k < cols.noms.size(); ++k, ++colonnes_tri) {
      b->texte += ", ";
      r = qel_sql_colonne(ctx, b, cols.noms[k]);
    }
  }
  b->texte += " FROM ";
  if (r == qel_res_ok) r = qel_sql_ecrit_table(b);
  if (r == qel_res_ok) r = conditions(ctx, b, c, deref(condition0));
  // Without order columns there is no ORDER BY, and the rows come back in the database's own
  // order.
  if (r != qel_res_ok || colonnes_tri == 0) return r;
  const size_t k = c.cle.colonnes.size();
  b->texte += " ORDER BY ";
  // With one key column and one order slot of two columns, this gives "ORDER BY 2, 3, 1".
  // lit_instances binds and reads only the key columns, so the order columns serve the ORDER BY
  // alone.
  for (size_t i = 0; i < colonnes_tri; ++i) b->texte += std::to_string(k + i + 1) + ", ";
  for (size_t i = 0; i < k; ++i) b->texte += std::to_string(i + 1) + (i + 1 < k ? ", " : "");
  return r;
}

qel_res selection(qel_mot_contexte ctx, const Value* connexion, const Value* modele,
                  const Value* condition0, const Value* ordre, i32 banque,
                  std::vector<Value>* out) {
  // The connection is checked before anything else is read.
  qel_res r = pret();
  Classe c;
  if (r == qel_res_ok) r = lit_classe(ctx, modele, &c);
  if (r != qel_res_ok) return r;
  // The given connection replaces the class's own connection slot.
  c.connexion = deref(connexion);
  SqlTextBuffer b;
  r = texte_selection(ctx, c, condition0, ordre, &b);
  return r == qel_res_ok ? lit_instances(ctx, b, c.cle, banque, out) : r;
}

qel_res banque_de(const Value* v0, i32* banque) {
  const Value* v = deref(v0);
  *banque = 0;
  // A free bank means bank 0.
  if (est_libre(*v)) return qel_res_ok;
  if (v->tag != qel_tag_entier) return qel_res_mauvais_type;
  *banque = static_cast<i16>(v->data);
  // Banks run from 0 to kMaxAtomName; anything else is qel_res_hors_index.
  return *banque < 0 || *banque > static_cast<i32>(kMaxAtomName) ? qel_res_hors_index : qel_res_ok;
}

// ---- Built-in 1758 ----

qel_res nom_de(const Value* v, std::string* out) {
  // Column and table names may be given as strings or as atoms, whose names are used.
  if (v->tag == qel_tag_chaine)
    *out = string_text(*v);
  else if (v->tag == qel_tag_atome)
    *out = atom_name(v->data);
  else
    return qel_res_mauvais_type;
  return qel_res_ok;
}

struct ColonneExemple {
  std::string nom;
  const Value* type;
  const Value* taille;
};

qel_res colonnes_exemple(const Value* l, std::vector<ColonneExemple>* out) {
  if (l->tag != qel_tag_liste || nombre(l) == 0) return qel_res_mauvais_type;
  for (u32 i = 0; i < nombre(l); ++i) {
    const Value* d = elt(l, i);
    // A column is a bare name, or a list [name, type, size]. Type defaults to string and size to
    // free; for example, ["B", t] takes type t at the default size.
    ColonneExemple c{"", predef(kPredefTypeChaine), &kFreeValue};
    const Value* nom = d->tag == qel_tag_liste && nombre(d) ? elt(d, 0) : d;
    if (nom_de(nom, &c.nom) != qel_res_ok) return qel_res_mauvais_type;
    if (nombre(d) > 1) c.type = elt(d, 1);
    if (nombre(d) > 2) c.taille = elt(d, 2);
    // The type, given or default, must be a type atom.
    if (!qel_sql_type(c.type)) return trace("unknown column type", qel_res_mauvais_type);
    out->push_back(c);
  }
  return qel_res_ok;
}

qel_res texte_exemple(qel_mot_contexte ctx, const std::vector<ColonneExemple>& cols,
                      const Value* conds, SqlTextBuffer* b) {
  qel_res r = qel_res_ok;
  // Overwrites any text qel_sql_cible left, as in the other builders; the caller names the table
  // before this.
  b->texte = "SELECT ";
  for (size_t i = 0; r == qel_res_ok && i < cols.size(); ++i) {
    if (i) b->texte += ", ";
    r = qel_sql_colonne(ctx, b, cols[i].nom);
  }
  b->texte += " FROM ";
  if (r == qel_res_ok) r = qel_sql_ecrit_table(b);
  if (r != qel_res_ok) return r;
  if (conds->tag != qel_tag_liste) return qel_res_mauvais_type;
  for (u32 i = 0; r == qel_res_ok && i < nombre(conds); ++i) {
    const Value* c = elt(conds, i);
    // Every condition is ANDed; there are no groups here as in 384.
    b->texte += i ? " AND " : " WHERE ";
    std::string nom;
    if (nombre(c) != 3 || nom_de(elt(c, 0), &nom) != qel_res_ok)
      return trace("a condition is [column, operator, value]", qel_res_mauvais_type);
    const Operateur* op = operateur(elt(c, 1));
    // Unlike 384, an operator is required.
    if (!op || est_libre(*elt(c, 1))) return trace("unknown operator", qel_res_mauvais_type);
    r = qel_sql_colonne(ctx, b, nom);
    b->texte += op->texte1758;
    // The value is bound by its own kind, since there is no mapping to type it.
    if (r == qel_res_ok) r = qel_sql_lie_type(b, 0, -1, elt(c, 2));
  }
  return r;
}

qel_res lit_exemple(qel_mot_contexte ctx, const SqlTextBuffer& b,
                    const std::vector<ColonneExemple>& cols, std::vector<Value>* lignes,
                    u32* compte) {
  Lecture l;
  qel_res r = execute(ctx, b, &l);
  for (size_t i = 0; r == qel_res_ok && i < cols.size(); ++i)
    r = lie(&l, cols[i].type, cols[i].taille);
  if (r != qel_res_ok) {
    if (l.s) qel_odbc_close_cursor(l.s);
    return r;
  }
  return parcourt(&l, [&]() -> qel_res {
    // Every row is fetched and counted, but only the first kListGrowMax are kept; count reports
    // the total.
    if (++*compte > kListGrowMax) return qel_res_ok;
    Value ligne = kFreeValue;
    qel_res res = make_list(ctx, &ligne, static_cast<u32>(cols.size()));
    for (u32 i = 0; res == qel_res_ok && i < cols.size(); ++i)
      res = valeur_colonne(ctx, &l, i, cols[i].type, elt(&ligne, i));
    // The row is kept even when a value failed, so the caller's libere releases it.
    lignes->push_back(ligne);
    return res;
  });
}

}  // namespace

// ---- Loading ----

qel_res qel_odbc_select_instance(Value*, i32, Value*, Value* list) {
  const Value* l = deref(list);
  u32 n = 0;
  // A Value that is not a proper list is refused before anything is grouped.
  if (qel_nombre_elements_liste(l, &n) != qel_res_ok) return qel_res_mauvais_type;
  std::map<std::pair<u32, i32>, std::vector<u32>> groupes;
  // An atom met twice is grouped once (the list may repeat it).
  std::unordered_set<u32> vus;
  ListIterator it{};
  qel_res r = open_list_iterator(l, &it);
  for (bool encore = r == qel_res_ok && it.current; encore;
       encore = qel_iterateur_suivant(&it) == qel_res_ok) {
    const Value* e = deref(cell(it.current));
    u32 m = 0;
    i32 banque = 0;
    // Only atoms flagged both unread and ODBC are loaded; instances already read are left as they
    // are.
    if (e->tag != qel_tag_atome ||
        (atom_rec(e->data)->flags & (kFlagNonLu | kFlagOdbc)) != (kFlagNonLu | kFlagOdbc))
      continue;
    if (qel_modele_objet(e, &m) != qel_res_ok || qel_banque_objet(e, &banque) != qel_res_ok)
      continue;
    // Atoms are grouped by (class, bank); std::map runs the groups in order of class atom, then
    // bank.
    if (vus.insert(e->data).second) groupes[{m, banque}].push_back(e->data);
  }
  for (auto& [cle, atomes] : groupes) {
    Value m = val_atome(cle.first);
    // Every group is loaded even after one fails; the first failing code, including an iterator
    // failure, is the one returned.
    const qel_res rg = charge(kCtxEngine, &m, cle.second, atomes);
    if (r == qel_res_ok) r = rg;
  }
  return r;
}

qel_res qel_odbc_charge_instance(Value* instance) {
  const Value* o = deref(instance);
  u32 m = 0;
  i32 banque = 0;
  qel_res r = qel_modele_objet(o, &m);
  if (r == qel_res_ok) r = qel_banque_objet(o, &banque);
  if (r != qel_res_ok) return r;
  Value modele = val_atome(m);
  // This is the same load as a batch of one, so an instance without a row fails with
  // qel_res_mauvais_type.
  return charge(kCtxEngine, &modele, banque, {o->data});
}

qel_res qel_odbc_lit_lien(qel_mot_contexte ctx, Value* instance, Value* slot, Value* cellule) {
  const Value* o = deref(instance);
  Value m = kFreeValue;
  Value* e = nullptr;
  qel_res r = modele_de(o, &m);
  if (r == qel_res_ok) r = qel_odbc_cherche_mapping_bis(ctx, &m, slot, &e);
  // A malformed entry keeps its qel_res_mauvaise_sorte; any other failure, such as no entry at
  // all, becomes qel_res_echec.
  if (r != qel_res_ok) return r == qel_res_mauvaise_sorte ? r : qel_res_echec;
  if (pret() != qel_res_ok) return qel_res_non_connecte;
  if (nombre(e) != kEntreeElements) return qel_res_mauvaise_sorte;
  const Value* sorte = elt(e, kLienSorte);
  const bool association = est_cellule(sorte, kOdbcAssociation);
  // Only links read apart are handled here; the key-holding kind is already filled in by the load.
  if (!association && !est_cellule(sorte, kOdbcLienReference)) return qel_res_mauvais_type;
  Classe moi, autre;
  i32 banque = 0;
  r = lit_classe(ctx, &m, &moi);
  if (r == qel_res_ok) r = lit_classe(ctx, elt(e, kLienAutre), &autre);
  if (r == qel_res_ok) r = qel_banque_objet(o, &banque);
  std::vector<std::string> parts;
  if (r == qel_res_ok) r = qel_sql_parties_cle(moi.cle, o, &parts);
  if (r != qel_res_ok) return r;
  const Value* cols = elt(e, kLienColonnes);
  SqlTextBuffer b;
  const Value* connexion = elt(e, kLienConnexion);
  // For an association, this selects the linked column from the association table where this
  // side's column matches. For a reference, it selects the other class's key columns from its
  // table where the foreign key matches.
  if (association) {
    if (nombre(cols) != kAssociationColonnes) return qel_res_mauvais_type;
    std::string table, propre, lie;
    r = nom_de(elt(cols, 0), &table);
    if (r == qel_res_ok) r = nom_de(elt(cols, 1), &propre);
    if (r == qel_res_ok) r = nom_de(elt(cols, 2), &lie);
    if (r == qel_res_ok) r = qel_sql_cible(ctx, &b, connexion, table);
    b.texte = "SELECT ";
    if (r == qel_res_ok) r = qel_sql_colonne(ctx, &b, lie);
    b.texte += " FROM ";
    if (r == qel_res_ok) r = qel_sql_ecrit_table(&b);
    b.texte += " WHERE ";
    if (r == qel_res_ok) r = qel_sql_colonne(ctx, &b, propre);
  } else {
    std::string fk;
    r = nom_de(cols, &fk);
    if (r == qel_res_ok) r = qel_sql_cible(ctx, &b, connexion, autre.table);
    b.texte = "SELECT ";
    if (r == qel_res_ok) r = qel_sql_colonnes_cle(ctx, &b, autre.cle);
    b.texte += " FROM ";
    if (r == qel_res_ok) r = qel_sql_ecrit_table(&b);
    b.texte += " WHERE ";
    if (r == qel_res_ok) r = qel_sql_colonne(ctx, &b, fk);
  }
  b.texte += " = ";
  // Only this instance's first key part is compared, typed by the first key column.
  if (r == qel_res_ok) r = qel_sql_lie_cle(&b, moi.cle.types[0], parts[0]);
  std::vector<Value> lies;
  CleClasse lecture = autre.cle;
  // An association row yields one column, so only one key column is bound and read.
  if (association) lecture.colonnes.resize(1);
  if (r == qel_res_ok) r = lit_instances(ctx, b, lecture, banque, &lies);
  for (size_t i = 0; r == qel_res_ok && i < lies.size(); ++i) r = attache(&lies[i], &autre.modele);
  // Rows with a NULL key give free Values, which are dropped before the list is built.
  std::erase_if(lies, [](const Value& v) { return est_libre(v); });
  return r == qel_res_ok ? liste_de(ctx, &lies, cellule) : r;
}

// ---- Writing ----

qel_res qel_odbc_insert_instance(const Value* instance, const Value* model,
                                 const Value* connection) {
  Classe c;
  qel_res r = lit_classe(kCtxEngine, model, &c);
  if (r != qel_res_ok) return r;
  c.connexion = deref(connection);
  SqlTextBuffer b;
  Value aucun = kFreeValue;
  // An empty slot list makes insertion write the key columns alone.
  r = qel_liste_vide(kCtxEngine, &aucun);
  if (r == qel_res_ok) r = insertion(kCtxEngine, c, deref(instance), &aucun, &b);
  release_value(&aucun);
  if (r == qel_res_ok) r = une_ligne(kCtxEngine, b, c.cle);
  if (r == qel_res_ok) qel_odbc_note_instance(c.connexion, deref(instance)->data, true);
  return r;
}

qel_res qel_odbc_delete_instance(const Value* instance, const Value* model,
                                 const Value* connection) {
  Classe c;
  qel_res r = lit_classe(kCtxEngine, model, &c);
  if (r != qel_res_ok) return r;
  c.connexion = deref(connection);
  SqlTextBuffer b;
  r = suppression(kCtxEngine, c, deref(instance), &b);
  return r == qel_res_ok ? une_ligne(kCtxEngine, b, c.cle) : r;
}

namespace {

qel_res mise_a_jour(qel_mot_contexte ctx, const Value* instance, const Value* value,
                    const Value* model, const Value* entry) {
  Classe c;
  Colonnes cols;
  qel_res r = lit_classe(ctx, model, &c);
  if (r == qel_res_ok) r = colonnes_entree(deref(entry), &cols);
  SqlTextBuffer b;
  if (r == qel_res_ok) r = qel_sql_cible(ctx, &b, c.connexion, c.table);
  b.texte = "UPDATE ";
  if (r == qel_res_ok) r = qel_sql_ecrit_table(&b);
  b.texte += " SET ";
  if (r == qel_res_ok) r = ecrit_affectation(ctx, &b, cols, value);
  b.texte += " WHERE ";
  if (r == qel_res_ok) r = qel_sql_where_cle(ctx, &b, c.cle, instance);
  if (r == qel_res_ok) r = une_ligne(ctx, b, c.cle);
  // Written with the class's own connection, unlike the built-in commands, which may be given one.
  if (r == qel_res_ok) qel_odbc_note_instance(c.connexion, deref(instance)->data, false);
  return r;
}

qel_res mise_a_jour_lien(const Value* instance, const Value* linked, const Value* entry0) {
  if (pret() != qel_res_ok) return qel_res_non_connecte;
  const Value* e = deref(entry0);
  if (nombre(e) != kEntreeElements || elt(e, kLienColonnes)->tag != qel_tag_chaine)
    return qel_res_mauvaise_sorte;
  Classe moi, autre;
  // Element 1 of the entry names the class whose row holds the foreign key, and so the table to
  // update.
  qel_res r = lit_classe(kCtxEngine, elt(e, 1), &moi);
  if (r == qel_res_ok && linked) r = lit_classe(kCtxEngine, elt(e, kLienAutre), &autre);
  std::vector<std::string> parts;
  if (r == qel_res_ok && linked) r = qel_sql_parties_cle(autre.cle, linked, &parts);
  SqlTextBuffer b;
  if (r == qel_res_ok) r = qel_sql_cible(kCtxEngine, &b, moi.connexion, moi.table);
  b.texte = "UPDATE ";
  if (r == qel_res_ok) r = qel_sql_ecrit_table(&b);
  b.texte += " SET ";
  if (r == qel_res_ok) r = qel_sql_colonne(kCtxEngine, &b, string_text(*elt(e, kLienColonnes)));
  b.texte += " = ";
  // The foreign key takes the first key part of the linked instance, or NULL when unlinking.
  if (r == qel_res_ok)
    r = linked ? qel_sql_lie_cle(&b, autre.cle.types[0], parts[0]) : qel_sql_lie_null(&b);
  b.texte += " WHERE ";
  if (r == qel_res_ok) r = qel_sql_where_cle(kCtxEngine, &b, moi.cle, instance);
  if (r == qel_res_ok) r = une_ligne(kCtxEngine, b, moi.cle);
  if (r == qel_res_ok) qel_odbc_note_instance(moi.connexion, deref(instance)->data, false);
  return r;
}

}  // namespace

qel_res qel_odbc_update_slot(qel_mot_contexte ctx, const Value* instance, const Value*,
                             const Value* value, const Value* model, const Value* entry) {
  return mise_a_jour(ctx, instance, value, model, entry);
}

qel_res qel_odbc_update_slot_null(qel_mot_contexte ctx, const Value* instance, const Value*,
                                  const Value* model, const Value* entry) {
  return mise_a_jour(ctx, instance, nullptr, model, entry);
}

qel_res qel_odbc_update_lien(const Value* instance, const Value*, const Value* linked,
                             const Value* entry) {
  return mise_a_jour_lien(instance, deref(linked), entry);
}

qel_res qel_odbc_update_lien_null(const Value* instance, const Value*, const Value* entry) {
  return mise_a_jour_lien(instance, nullptr, entry);
}

qel_res qel_odbc_lien_base(const Value* object, const Value* slot, const Value* linked,
                           const Value* inverse, u32 remove) {
  // Both ends are processed: the object's slot pointing at the linked one, and the linked one's
  // inverse slot pointing back.
  const Value* cotes[2][3] = {{object, slot, linked}, {linked, inverse, object}};
  qel_res r = qel_res_ok;
  for (auto& [o, s, autre] : cotes) {
    Value m = kFreeValue;
    Value* e = nullptr;
    // An end that is not an ODBC instance, has no class, or has no link mapping for the slot is
    // passed over. After a failure, every remaining end is passed over too.
    if (r != qel_res_ok || modele_de(o, &m) != qel_res_ok ||
        !(atom_rec(deref(o)->data)->flags & kFlagOdbc) ||
        qel_odbc_cherche_mapping_bis(kCtxEngine, &m, s, &e) != qel_res_ok)
      continue;
    const Value* sorte = nombre(e) ? elt(e, kLienSorte) : &kFreeValue;
    // Only the end holding the foreign key writes SQL; a reference end needs nothing. Any other
    // kind, including association, is refused.
    if (est_cellule(sorte, kOdbcLienCle))
      r = remove ? qel_odbc_update_lien_null(o, s, e) : qel_odbc_update_lien(o, s, autre, e);
    else if (!est_cellule(sorte, kOdbcLienReference))
      r = trace("a link the rows cannot hold", qel_res_mauvaise_sorte);
  }
  return r;
}

qel_res qel_odbc_valeur_base(qel_mot_contexte ctx, const Value* object, const Value* slot,
                             const Value* value, u32 remove) {
  Value m = kFreeValue;
  Value* e = nullptr;
  qel_res r = modele_de(object, &m);
  if (r == qel_res_ok) r = qel_odbc_cherche_mapping(ctx, &m, slot, &e);
  // A slot without a mapping entry is not stored in the database, so nothing is written and the
  // call succeeds.
  if (r == qel_res_echec) return qel_res_ok;
  if (r != qel_res_ok) return r;
  // The no-column kind is also left out of SQL.
  if (nombre(e) > kEntreeSorte && est_cellule(elt(e, kEntreeSorte), kOdbcSansColonne))
    return qel_res_ok;
  return remove ? qel_odbc_update_slot_null(ctx, object, slot, &m, e)
                : qel_odbc_update_slot(ctx, object, slot, value, &m, e);
}

// ---- Built-ins ----

qel_res qel_odbc_commande(qel_mot_contexte ctx, Value* connection, Value* command,
                          Value* argument) {
  if (pret() != qel_res_ok) return qel_res_non_connecte;
  const Value* c = deref(connection);
  const Value* cmd = deref(command);
  // A string, or a non-empty list starting with a text, is the application's own statement. An
  // empty list is neither a text nor an atom, so it is refused.
  const bool texte = cmd->tag == qel_tag_chaine || (cmd->tag == qel_tag_liste && nombre(cmd) > 0);
  // The application's own statement may change a table's primary key.
  if (texte) qel_odbc_oublie_uniques(c);
  if (cmd->tag == qel_tag_chaine) return qel_odbc_exec_no_result(ctx, c, string_text(*cmd), {});
  if (texte) return commande_liee(ctx, c, cmd);
  if (cmd->tag != qel_tag_atome) return qel_res_mauvais_type;
  // The atom commands are matched to the cells; an unknown atom is a type error.
  if (est_cellule(cmd, kOdbcAucuneCommande)) return qel_res_ok;
  for (u32 k : {kOdbcCommandeInsere, kOdbcCommandeModifie, kOdbcCommandeSupprime})
    if (est_cellule(cmd, k)) return commande_instance(ctx, c, k, deref(argument));
  return qel_res_mauvais_type;
}

qel_res qel_odbc_select_instances(qel_mot_contexte ctx, Value* connection, Value* model,
                                  Value* condition, Value* order, Value* bank, Value* result) {
  i32 banque = 0;
  qel_res r = pret();
  if (r == qel_res_ok) r = banque_de(bank, &banque);
  std::vector<Value> atomes;
  if (r == qel_res_ok) r = selection(ctx, connection, model, condition, order, banque, &atomes);
  // NULL-key rows stay in the list as free Values.
  return r == qel_res_ok ? liste_de(ctx, &atomes, result) : r;
}

qel_res qel_odbc_select_instances_modele(qel_mot_contexte ctx, const Value* connection,
                                         const Value* model, const Value* order,
                                         const Value* condition, i32 bank, Value* out) {
  std::vector<Value> atomes;
  // Unlike 384, this does not check the connection first and drops the free Values of NULL-key
  // rows.
  qel_res r = selection(ctx, connection, model, condition, order, bank, &atomes);
  std::erase_if(atomes, [](const Value& v) { return est_libre(v); });
  return r == qel_res_ok ? liste_de(ctx, &atomes, out) : r;
}

qel_res qel_odbc_charge_instances(qel_mot_contexte ctx, Value* connection, Value* model,
                                  Value* bank) {
  i32 banque = 0;
  qel_res r = pret();
  if (r == qel_res_ok) r = banque_de(bank, &banque);
  std::vector<Value> atomes;
  // No condition and no order: every row of the table, in the database's order.
  if (r == qel_res_ok)
    r = selection(ctx, connection, model, &kFreeValue, &kFreeValue, banque, &atomes);
  const Value* m = deref(model);
  for (size_t i = 0; r == qel_res_ok && i < atomes.size(); ++i) {
    const Value& a = atomes[i];
    if (est_libre(a)) continue;
    u32 classe = 0;
    // An instance of the class already read stays as it is.
    if (qel_modele_objet(&a, &classe) == qel_res_ok && classe == m->data) continue;
    r = qel_rattache_instance(&a, m, 0);
    // A full bank stops the loop, since r is no longer ok; i rows were attached before it.
    if (r == qel_res_hors_index)
      qel_trace_texte("SQL", ("the class " + std::string(atom_name(m->data)) + " holds at most " +
                              std::to_string(kListGrowMax) + " instances in a bank: " +
                              std::to_string(i) + " of " + std::to_string(atomes.size()) +
                              " rows loaded, the load stops at " + atom_name(a.data))
                                 .c_str());
  }
  return r;
}

qel_res qel_sql_requete_exemple(qel_mot_contexte ctx, Value* connection, Value* table,
                                Value* columns, Value* conditions, Value* rows, Value* count) {
  qel_res r = pret();
  if (r != qel_res_ok) return r;
  std::string nom;
  std::vector<ColonneExemple> cols;
  r = nom_de(deref(table), &nom);
  if (r == qel_res_ok) r = colonnes_exemple(deref(columns), &cols);
  SqlTextBuffer b;
  // The table is named by the caller, since texte_exemple writes only the text.
  if (r == qel_res_ok) r = qel_sql_cible(ctx, &b, deref(connection), nom);
  if (r == qel_res_ok) r = texte_exemple(ctx, cols, deref(conditions), &b);
  std::vector<Value> lignes;
  u32 compte = 0;
  if (r == qel_res_ok) r = lit_exemple(ctx, b, cols, &lignes, &compte);
  if (r != qel_res_ok) {
    libere(&lignes);
    return r;
  }
  r = liste_de(ctx, &lignes, rows);
  // count is every row fetched, even when rows holds only the first kListGrowMax.
  Value n = val_long(static_cast<i32>(compte));
  return r == qel_res_ok ? unify(ctx, &n, count) : r;
}

qel_res qel_odbc_texte_insertion(qel_mot_contexte ctx, const Value* instance, const Value* slots,
                                 SqlTextBuffer* b) {
  Classe c;
  // No connection is given, so the class's own connection slot is kept.
  qel_res r = classe_instance(ctx, deref(instance), nullptr, &c);
  return r == qel_res_ok ? insertion(ctx, c, deref(instance), deref(slots), b) : r;
}

qel_res qel_odbc_texte_selection(qel_mot_contexte ctx, const Value* connection, const Value* model,
                                 const Value* condition, const Value* order, SqlTextBuffer* b) {
  Classe c;
  qel_res r = lit_classe(ctx, model, &c);
  // The given connection replaces the class's own; the text is built only when the class was read.
  c.connexion = deref(connection);
  return r == qel_res_ok ? texte_selection(ctx, c, condition, order, b) : r;
}
