// The execution backend of table-backed classes on the ODBC layer: bound
// parameters, whole-value reads of result sets, the key of an insert and the
// DBMS kind.
#include "database/table_backend.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/trace.h"
#include "database/odbc.h"
#include "database/odbc_classes.h"
#include "database/odbc_statement.h"
#include "database/table_records.h"
#include "engine/memory/allocator.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "host/odbc_loader.h"
#include "kbase/objects.h"

namespace {

constexpr i32 kMessagesAtomes[kSqlAtomes] = {2338, 2339, 2350, 2351, 2384, 2385, 2386, 2387};
// A chunk of a value read with SQLGetData (and its terminating NUL). The
// first chunk of a cell is small: some drivers fill the whole buffer they
// are offered (padding with NULs), a cost per cell that short values, the
// common case, should not pay.
constexpr SQLLEN kMorceau = 8192;
constexpr SQLLEN kPremierMorceau = 256;
constexpr i32 kBits16Min = -32768, kBits16Max = 32767;

u32 g_atomes = 0;
qel_nom_sgbd_fn g_nom_sgbd = nullptr;

// The connection's statement: 1 with *s; 29 when the source is no connection
// object or is not connected; the layer's code for a refused handle.
qel_res instruction(qel_mot_contexte ctx, const Value* source0, OdbcInstruction** s) {
  const Value* source = qel_arg(const_cast<Value*>(source0));
  if (qel_odbc_etat() != kOdbcConnexionFaite || !qel_odbc_est_connexion(source))
    return qel_res_non_connecte;
  Value issue = kFreeValue;
  qel_res r = qel_odbc_statement(ctx, source, s, &issue);
  release_value(&issue);
  if (r == qel_res_echec || (r == qel_res_ok && !*s)) return qel_res_non_connecte;
  if (r == qel_res_ok) qel_odbc_close_cursor(*s);
  return r;
}

qel_res texte_de(const Value* v, std::string* out) {
  const Value* t = qel_arg(const_cast<Value*>(v));
  if (t->tag != qel_tag_chaine) return qel_res_mauvais_type;
  *out = string_text(*t);
  return qel_res_ok;
}

qel_res parametres_de(const Value* liste0, u32 nombre, std::vector<const Value*>* out) {
  const Value* liste = qel_arg(const_cast<Value*>(liste0));
  if (est_libre(*liste)) return nombre == 0 ? qel_res_ok : qel_res_mauvais_type;
  if (liste->tag != qel_tag_liste || qel_table_longueur(liste) < nombre)
    return qel_res_mauvais_type;
  for (u32 i = 0; i < nombre; ++i) out->push_back(qel_table_element(liste, i));
  return qel_res_ok;
}

qel_res execute(qel_mot_contexte ctx, const Value* source, const Value* texte,
                const std::vector<const Value*>& params, OdbcInstruction** s) {
  std::string sql;
  qel_res r = texte_de(texte, &sql);
  if (r == qel_res_ok) r = instruction(ctx, source, s);
  return r == qel_res_ok ? qel_odbc_execute(*s, sql.c_str(), params) : r;
}

// ---- Reading result sets ----

// The whole of column n (from 1) of the current row into out, read in pieces
// as type (text or bytes; a text piece also takes its terminator); *null for
// NULL.
qel_res lit_morceaux(SQLHSTMT h, SQLUSMALLINT n, SQLSMALLINT type, std::string* out, bool* null) {
  static char morceau[kMorceau + 1];
  const SQLLEN terminal = type == SQL_C_CHAR ? 1 : 0;
  out->clear();
  *null = false;
  for (SQLLEN taille = kPremierMorceau;; taille = kMorceau) {
    SQLLEN ind = 0;
    SQLRETURN rc = host_odbc()->get_data(h, n, type, morceau, taille + terminal, &ind);
    if (rc == SQL_NO_DATA) return qel_res_ok;
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
      qel_trace_texte("HY000", "SQLGetData");
      return qel_res_echec;
    }
    if (ind == SQL_NULL_DATA) {
      *null = true;
      return qel_res_ok;
    }
    const SQLLEN lu = (ind == SQL_NO_TOTAL || ind > taille) ? taille : ind;
    out->append(morceau, static_cast<size_t>(lu));
    if (rc == SQL_SUCCESS) return qel_res_ok;
  }
}

// The whole text of column n of the current row into out (its buffer reused
// from cell to cell); *null for NULL.
qel_res lit_cellule(SQLHSTMT h, SQLUSMALLINT n, std::string* out, bool* null) {
  return lit_morceaux(h, n, SQL_C_CHAR, out, null);
}

// A fetched text as an engine string: a NUL byte gives 11, a text over the
// string limit 9 (both traced): the value is never cut.
qel_res valeur_texte(qel_mot_contexte ctx, const std::string& utf8, Value* out) {
  if (std::memchr(utf8.data(), 0, utf8.size())) {
    qel_trace_texte("ODBC", "a fetched text holds a NUL byte");
    return qel_res_mauvaise_sorte;
  }
  const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Plain ASCII is the engine's text as it stands: only other texts are
  // converted (into a copy).
  std::string converti;
  if (!ascii) converti = qel_odbc_depuis_utf8(utf8);
  const std::string& t = ascii ? utf8 : converti;
  if (t.size() > kMaxString) {
    // 7, an ordinary error code: 9 would end the whole run.
    qel_trace_texte("01004", "text longer than the engine's string limit");
    return qel_res_hors_limite;
  }
  return qel_chaine_depuis_octets(ctx, out, static_cast<u32>(t.size()), t.data());
}

qel_res lit_ligne(qel_mot_contexte ctx, SQLHSTMT h, i32 colonnes, Value* ligne) {
  qel_res r = make_list(ctx, ligne, static_cast<u32>(colonnes));
  std::string texte;
  for (i32 k = 0; r == qel_res_ok && k < colonnes; ++k) {
    bool null = false;
    r = lit_cellule(h, static_cast<SQLUSMALLINT>(k + 1), &texte, &null);
    if (r == qel_res_ok && !null) r = valeur_texte(ctx, texte, cell(list_block(*ligne)->cells[k]));
  }
  return r;
}

qel_res lit_lignes(qel_mot_contexte ctx, OdbcInstruction* s, i32 colonnes, Value* out) {
  SQLSMALLINT n = 0;
  if (host_odbc()->num_result_cols(s->h, &n) != SQL_SUCCESS || n < colonnes) {
    qel_trace_texte("ODBC", "the result has fewer columns than the statement's");
    return qel_res_mauvaise_sorte;
  }
  std::vector<Value> lignes;
  qel_res r = qel_res_ok;
  for (;;) {
    u32 fin = 0;
    r = qel_odbc_fetch(s, &fin);
    if (r != qel_res_ok || fin) break;
    if (lignes.size() >= kListGrowMax) {
      qel_trace_texte("ODBC", "more rows than a bank holds");
      r = qel_res_memoire;
      break;
    }
    lignes.push_back(kFreeValue);
    r = lit_ligne(ctx, s->h, colonnes, &lignes.back());
    if (r != qel_res_ok) break;
  }
  Value liste = kFreeValue;
  if (r == qel_res_ok) r = make_list(ctx, &liste, static_cast<u32>(lignes.size()));
  for (size_t i = 0; r == qel_res_ok && i < lignes.size(); ++i) {
    *cell(list_block(liste)->cells[i]) = lignes[i];
    lignes[i] = kFreeValue;
  }
  for (Value& v : lignes) release_value(&v);
  // An unbound slot takes the list as it is (as list building does): a
  // unification would copy every row and then free the original.
  if (r == qel_res_ok && est_libre(*out)) {
    *out = liste;
    return qel_res_ok;
  }
  if (r == qel_res_ok) r = qel_unifie_ref(ctx, &liste, out);
  release_value(&liste);
  return r;
}

// The whole bytes of column n of the current row into out; *null for NULL.
qel_res lit_octets(SQLHSTMT h, SQLUSMALLINT n, std::string* out, bool* null) {
  return lit_morceaux(h, n, SQL_C_BINARY, out, null);
}

qel_res valeur_octets(const std::string& octets, Value* out) {
  if (octets.size() >= kByteBufferLimit) {
    qel_trace_texte("01004", "value longer than a byte buffer holds");
    return qel_res_hors_limite;
  }
  Value v = kFreeValue;
  qel_res r = qel_cree_tampon_fichier(&v, static_cast<u32>(octets.size()));
  ByteBufferView vue{};
  if (r == qel_res_ok) r = qel_acces_tampon_fichier(&v, &vue);
  if (r != qel_res_ok) return r;
  std::memcpy(vue.data, octets.data(), octets.size());
  *out = v;
  return qel_res_ok;
}

// The one row of an executed SELECT: its first column whole, by tag.
qel_res lit_seule_ligne(qel_mot_contexte ctx, OdbcInstruction* s, u32 tag, Value* out) {
  u32 fin = 0;
  qel_res r = qel_odbc_fetch(s, &fin);
  if (r != qel_res_ok) return r;
  if (fin) {
    qel_trace_texte("table", "the row to read is not in its table");
    return qel_res_echec;
  }
  std::string valeur;
  bool null = false;
  r = tag == qel_tag_tampon_fichier ? lit_octets(s->h, 1, &valeur, &null)
                                    : lit_cellule(s->h, 1, &valeur, &null);
  if (r == qel_res_ok) r = qel_odbc_fetch(s, &fin);
  if (r == qel_res_ok && !fin) {
    qel_trace_texte("table", "more than one row answers a one-row read");
    return qel_res_echec;
  }
  if (r != qel_res_ok || null) return r;
  Value v = kFreeValue;
  r = tag == qel_tag_tampon_fichier ? valeur_octets(valeur, &v) : valeur_texte(ctx, valeur, &v);
  if (r == qel_res_ok) *out = v;
  return r;
}

// ---- Keys of inserts ----

// The statement that answers the key the last insert on the connection made.
const char* requete_cle(i32 genre) {
  if (genre == kSgbdSqlite) return "SELECT last_insert_rowid()";
  if (genre == kSgbdPostgres) return "SELECT lastval()";
  return nullptr;
}

qel_res genre_de(qel_mot_contexte ctx, const Value* source, i32* genre) {
  std::string nom;
  if (!g_nom_sgbd || g_nom_sgbd(ctx, qel_arg(const_cast<Value*>(source)), &nom) != qel_res_ok)
    return qel_res_echec;
  *genre = qel_sql_genre_de_nom(nom);
  return qel_res_ok;
}

qel_res valeur_cle(qel_mot_contexte ctx, const std::string& texte, Value* cle) {
  char* fin = nullptr;
  const long long n = std::strtoll(texte.c_str(), &fin, 10);
  if (texte.empty() || *fin) return qel_res_mauvaise_sorte;
  if (n < INT32_MIN || n > INT32_MAX) return qel_res_hors_limite;
  Value v = n >= kBits16Min && n <= kBits16Max ? val_entier(static_cast<i32>(n))
                                               : val_long(static_cast<i32>(n));
  return qel_unifie_ref(ctx, &v, cle);
}

qel_res lit_cle(qel_mot_contexte ctx, const Value* source, OdbcInstruction* s, Value* cle) {
  i32 genre = kSgbdAutre;
  const char* sql = genre_de(ctx, source, &genre) == qel_res_ok ? requete_cle(genre) : nullptr;
  if (!sql) return qel_res_ok;
  qel_odbc_close_cursor(s);
  qel_res r = qel_odbc_execute(s, sql, {});
  u32 fin = 0;
  if (r == qel_res_ok) r = qel_odbc_fetch(s, &fin);
  std::string texte;
  bool null = false;
  if (r == qel_res_ok && !fin) r = lit_cellule(s->h, 1, &texte, &null);
  qel_odbc_close_cursor(s);
  if (r != qel_res_ok || fin || null) return r;
  return valeur_cle(ctx, texte, cle);
}

bool est_insertion(const std::string& sql) {
  constexpr std::string_view kInsert = "insert";
  const size_t i = sql.find_first_not_of(" \t\r\n(");
  if (i == std::string::npos || sql.size() - i < kInsert.size()) return false;
  for (size_t k = 0; k < kInsert.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(sql[i + k])) != kInsert[k]) return false;
  return true;
}

}  // namespace

qel_res qel_sql_init_atomes() {
  u32 table = 0;
  qel_res r = qel_alloue_octets(static_cast<i32>(kSqlAtomes * sizeof(Value)), &table);
  g_atomes = r == qel_res_ok ? table : 0;
  if (r != qel_res_ok) return r;
  Value* a = at<Value>(table);
  for (u32 k = 0; k < kSqlAtomes; ++k) a[k] = kFreeValue;
  for (u32 k = 0; r == qel_res_ok && k < kSqlAtomes; ++k)
    r = intern_message_atom(&a[k], kMessagesAtomes[k]);
  return r;
}

qel_res qel_sql_execute(qel_mot_contexte ctx, const Value* source, const Value* texte) {
  OdbcInstruction* s = nullptr;
  qel_res r = execute(ctx, source, texte, {}, &s);
  if (s) qel_odbc_close_cursor(s);
  return r;
}

qel_res qel_sql_execute_parametres(qel_mot_contexte ctx, const Value* source, const Value* texte,
                                   i32 nombre, const Value* parametres, Value* cle) {
  std::vector<const Value*> params;
  qel_res r = nombre < 0 ? qel_res_mauvais_type
                         : parametres_de(parametres, static_cast<u32>(nombre), &params);
  OdbcInstruction* s = nullptr;
  if (r == qel_res_ok) r = execute(ctx, source, texte, params, &s);
  std::string sql;
  if (r == qel_res_ok && texte_de(texte, &sql) == qel_res_ok && est_insertion(sql))
    r = lit_cle(ctx, source, s, cle);
  if (s) qel_odbc_close_cursor(s);
  return r;
}

qel_res qel_sql_execute_requete(qel_mot_contexte ctx, const Value* source, const Value* texte,
                                const Value* parametres, i32 colonnes, Value* lignes) {
  std::vector<const Value*> params;
  const Value* p = qel_arg(const_cast<Value*>(parametres));
  qel_res r =
      colonnes < 0 ? qel_res_mauvais_type : parametres_de(p, qel_table_longueur(p), &params);
  OdbcInstruction* s = nullptr;
  if (r == qel_res_ok) r = execute(ctx, source, texte, params, &s);
  if (r == qel_res_ok) r = lit_lignes(ctx, s, colonnes, lignes);
  if (s) qel_odbc_close_cursor(s);
  return r;
}

qel_res qel_sql_execute_compte(qel_mot_contexte ctx, const Value* source0, const std::string& texte,
                               const std::vector<const Value*>& parametres, int64_t* lignes) {
  *lignes = 0;
  const Value* source = qel_arg(const_cast<Value*>(source0));
  if (qel_odbc_etat() != kOdbcConnexionFaite || !qel_odbc_est_connexion(source))
    return qel_res_non_connecte;
  return qel_odbc_exec_compte(ctx, source, texte.c_str(), parametres, lignes);
}

qel_res qel_sql_lit_valeur(qel_mot_contexte ctx, const Value* source, const std::string& texte,
                           const std::vector<const Value*>& parametres, u32 tag, Value* out) {
  if (tag != qel_tag_tampon_fichier && tag != qel_tag_chaine) return qel_res_mauvais_type;
  OdbcInstruction* s = nullptr;
  qel_res r = instruction(ctx, source, &s);
  if (r == qel_res_ok) r = qel_odbc_execute(s, texte.c_str(), parametres);
  if (r == qel_res_ok) r = lit_seule_ligne(ctx, s, tag, out);
  if (s) qel_odbc_close_cursor(s);
  return r;
}

qel_res qel_sql_genre_sgbd(qel_mot_contexte ctx, const Value* source, Value* genre) {
  OdbcInstruction* s = nullptr;
  qel_res r = instruction(ctx, source, &s);
  if (r != qel_res_ok) return r;
  i32 g = kSgbdAutre;
  if (genre_de(ctx, source, &g) != qel_res_ok) return qel_res_echec;
  Value v = val_entier(g);
  return qel_unifie_ref(ctx, &v, genre);
}

void qel_sql_installe_nom_sgbd(qel_nom_sgbd_fn fn) { g_nom_sgbd = fn; }

i32 qel_sql_genre_de_nom(const std::string& nom) {
  if (nom.find("Oracle") != std::string::npos) return kSgbdDialecte1;
  if (nom.find("PostgreSQL") != std::string::npos) return kSgbdPostgres;
  if (nom.find("SQLite") != std::string::npos) return kSgbdSqlite;
  return kSgbdAutre;
}
