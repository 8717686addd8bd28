// The ODBC layer: loading, connections and their checked handles,
// statements, binding and conversion, diagnostics, transactions, catalog.
#include "database/odbc.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <unordered_set>

#include "base/lost_output.h"
#include "base/trace.h"
#include "database/odbc_classes.h"
#include "database/odbc_statement.h"
#include "engine/memory/handles.h"
#include "engine/text/decimal.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "host/odbc_loader.h"
#include "kbase/models.h"
#include "kbase/objects.h"

namespace {

// Bytes of the driver's name of its database system.
constexpr SQLSMALLINT kNomSgbd = 256;
// The seconds a login may take before the driver gives up.
constexpr SQLULEN kLoginTimeout = 10;
// A diagnostic message is read into this many bytes (longer ones are cut).
constexpr SQLSMALLINT kMessageDiagnostic = 1024;
constexpr u32 kEtatSql = 6;
// Output buffer of a driver connection (its content is not used).
constexpr SQLSMALLINT kSortieConnexion = 1024;
// Bytes of an integer or real column.
constexpr u32 kOctetsNombre = 8;
// A chunk of a long text read with SQLGetData.
constexpr SQLLEN kMorceau = 4096;
// Catalog result columns (ODBC numbering).
constexpr SQLUSMALLINT kCatNomTable = 3, kCatTypeTable = 4, kCatRemarquesTable = 5;
constexpr SQLUSMALLINT kCatNomColonne = 4, kCatTypeDonnee = 5, kCatTaille = 7, kCatLongueur = 8,
                       kCatRemarquesColonne = 12;
// The column of the PostgreSQL driver's catalog rows that holds a column's
// declared length (-1 when it has none, as text and varchar).
constexpr SQLUSMALLINT kCatTypmod = 25;

// A connection the layer holds for one connection object.
struct Lien {
  u32 objet = 0;   // the connection object's atom
  u32 numero = 0;  // its checked handle number, kept in the handle slots
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  OdbcInstruction instruction{};
  // Writes of the message with bound values: one prepared handle per text,
  // so a text run again is not prepared again when others ran between.
  std::vector<OdbcInstruction> preparees;
  bool echec = false;  // the message's work is lost: it is rolled back
  bool perdu = false;  // the connection was lost in this message
  // Instances written (or created) through the connection in this message,
  // undone in memory when the message is rolled back.
  std::vector<std::pair<u32, bool>> ecrits;
  std::unordered_set<u32> ecrits_atomes;  // the atoms of ecrits, for the look-up
};

// A table of a connection as the catalog spells it, with its columns.
struct TableCatalogue {
  std::string nom;
  std::vector<std::string> colonnes;
};

struct ColumnBuffer {
  SQLLEN indicateur = 0;  // written by the driver at fetch
  u32 capacite = kOdbcTailleDefaut;
  u32 type = 0;       // the engine type cell it is bound as
  SQLLEN offert = 0;  // bytes offered to the driver
  std::vector<char> donnees = std::vector<char>(kOdbcTailleDefaut);
};

u32 g_etat = kOdbcNonCharge;
std::vector<std::unique_ptr<Lien>> g_liens;  // record k is g_liens[k - 1]; null when free
// A deque: the driver keeps the addresses of bound buffers and indicators,
// which must not move when the array grows.
std::deque<ColumnBuffer> g_colonnes;
std::map<u32, std::string> g_mots_de_passe;
// Tables met per connection object, by the name asked for.
std::map<u32, std::map<std::string, TableCatalogue>> g_catalogues;
// The primary-key columns of each table, per connection object and catalog
// spelling of the table.
std::map<u32, std::map<std::string, std::vector<std::string>>> g_uniques;

const HostOdbc* api() { return host_odbc(); }

// Overwrites the text before it goes (passwords).
void efface(std::string* s) {
  volatile char* p = s->data();
  for (size_t i = 0; i < s->size(); ++i) p[i] = 0;
  s->clear();
}

Lien* lien(u32 numero) {
  return numero && numero <= g_liens.size() ? g_liens[numero - 1].get() : nullptr;
}
Lien* lien_de_objet(u32 atome) {
  for (auto& l : g_liens)
    if (l && l->objet == atome) return l.get();
  return nullptr;
}

// ---- Diagnostics ----

bool perte_connexion(const char* etat) {
  return std::strncmp(etat, "08", 2) == 0 || std::strcmp(etat, "57P01") == 0;
}

// The database refused to store anything more: its disk is full or its
// file or folder is read-only. SQLite's driver gives its own result code as
// the native error (13 full, 8 read-only, 14 cannot open) behind "[SQLite]";
// PostgreSQL says 53100 for a full disk.
bool stockage_refuse(const char* etat, SQLINTEGER natif, const char* message) {
  if (std::strcmp(etat, "53100") == 0) return true;
  return std::strncmp(message, "[SQLite]", 8) == 0 && (natif == 13 || natif == 8 || natif == 14);
}

void oublie_handles(Lien* l);

// Traces every diagnostic record of the handle ("STATE: message"), or
// "HY000: function" for a failure that left none. 1 for success (with or
// without information), else 0; a failure marks the message as failed and a
// lost connection frees its handles.
qel_res rapporte(SQLRETURN rc, SQLSMALLINT sorte, SQLHANDLE h, const char* fonction, Lien* l) {
  if (rc == SQL_SUCCESS) return qel_res_ok;
  bool trace = false, perdue = false, refus = false;
  for (SQLSMALLINT i = 1; h && rc != SQL_NO_DATA; ++i) {
    SQLCHAR etat[kEtatSql] = {};
    SQLINTEGER natif = 0;
    SQLCHAR message[kMessageDiagnostic] = {};
    SQLSMALLINT longueur = 0;
    SQLRETURN d =
        api()->get_diag_rec(sorte, h, i, etat, &natif, message, kMessageDiagnostic, &longueur);
    if (d != SQL_SUCCESS && d != SQL_SUCCESS_WITH_INFO) break;
    qel_trace_texte(reinterpret_cast<char*>(etat),
                    qel_odbc_depuis_utf8(reinterpret_cast<char*>(message)).c_str());
    trace = true;
    perdue = perdue || perte_connexion(reinterpret_cast<char*>(etat));
    // What the rules meant to store did not reach the database: the run
    // counts as one that lost output, so a batch does not exit 0 over it.
    if (!refus &&
        stockage_refuse(reinterpret_cast<char*>(etat), natif, reinterpret_cast<char*>(message))) {
      refus = true;
      out_signale_perte_texte("ODBC", "the database could not store what was written to it");
    }
  }
  const bool reussi = rc == SQL_SUCCESS_WITH_INFO;
  if (!reussi && !trace && rc != SQL_NO_DATA) qel_trace_texte("HY000", fonction);
  // A failed statement is undone alone (both drivers roll a statement back
  // by itself, without ending the transaction): the message's other writes,
  // already answered as done, stay and are committed with it. Only a lost
  // connection takes the message with it.
  if (perdue && l) oublie_handles(l);
  return reussi ? qel_res_ok : qel_res_echec;
}

// ---- Handles and slots ----

Value atome(u32 k) { return *qel_odbc_atome(k); }

void retire_slots(u32 objet) {
  Value o = val_atome(objet);
  for (u32 k : {kOdbcInstruction, kOdbcConnexion, kOdbcEnv}) {
    Value cle = atome(k);
    qel_supprime_slot(&o, &cle, 0);
  }
}

void libere_preparees(Lien* l) {
  for (OdbcInstruction& p : l->preparees) api()->free_handle(SQL_HANDLE_STMT, p.h);
  l->preparees.clear();
}

void libere_instruction(Lien* l) {
  libere_preparees(l);
  if (!l->instruction.h) return;
  api()->free_handle(SQL_HANDLE_STMT, l->instruction.h);
  l->instruction.h = nullptr;
  l->instruction.prepare.clear();
  l->instruction.parametres.clear();
  Value o = val_atome(l->objet), cle = atome(kOdbcInstruction);
  qel_supprime_slot(&o, &cle, 0);
}

// The connection is gone: its handles are freed without a transaction end;
// the record stays, marked, until the end of the message.
void oublie_handles(Lien* l) {
  if (l->perdu) return;
  libere_preparees(l);
  if (l->instruction.h) api()->free_handle(SQL_HANDLE_STMT, l->instruction.h);
  l->instruction.h = nullptr;
  l->instruction.prepare.clear();
  l->instruction.parametres.clear();
  if (l->dbc) {
    api()->disconnect(l->dbc);
    api()->free_handle(SQL_HANDLE_DBC, l->dbc);
  }
  if (l->env) api()->free_handle(SQL_HANDLE_ENV, l->env);
  l->dbc = nullptr;
  l->env = nullptr;
  l->perdu = true;
  qel_trace_texte("ODBC", "connection lost; the message is rolled back");
}

void oublie_ecrits(Lien* l) {
  l->ecrits.clear();
  l->ecrits_atomes.clear();
}

// The rows of the message are gone: its instances are read again from
// their rows on next use, those it created are no instances any more.
void annule_ecrits(Lien* l) {
  for (auto [atome, creation] : l->ecrits) {
    Value o = val_atome(atome);
    if (!(atom_rec(atome)->flags & kFlagInstance)) continue;
    if (creation)
      qel_detruit_objet(&o, 0, 0);
    else
      qel_positionne_drapeau(&o, kFlagNonLu);
  }
  oublie_ecrits(l);
}

// Ends the transaction: rolled back when asked or when a statement failed,
// else committed; a failed commit is traced and rolled back.
void fin_transaction(Lien* l, bool annule) {
  if (!l->dbc || l->perdu) {
    annule_ecrits(l);
    return;
  }
  bool arriere = annule || l->echec;
  if (arriere) {
    if (l->echec) qel_trace_texte("ODBC", "the message's work was lost; it is rolled back");
    api()->end_tran(SQL_HANDLE_DBC, l->dbc, SQL_ROLLBACK);
  } else if (rapporte(api()->end_tran(SQL_HANDLE_DBC, l->dbc, SQL_COMMIT), SQL_HANDLE_DBC, l->dbc,
                      "SQLEndTran", nullptr) != qel_res_ok) {
    api()->end_tran(SQL_HANDLE_DBC, l->dbc, SQL_ROLLBACK);
    arriere = true;
    // Writes the rules were told were done did not reach the database (a
    // full disk, a read-only file): the run counts as one that lost output,
    // so a batch does not exit 0 over them.
    out_signale_perte_texte("ODBC",
                            "the message's writes could not be committed; they are rolled back");
  }
  if (arriere)
    annule_ecrits(l);
  else
    oublie_ecrits(l);
  l->echec = false;
}

// Ends, disconnects and frees a record and its handle number and slots.
void ferme(Lien* l, bool annule) {
  // The next connection of the object may reach another database.
  g_uniques.erase(l->objet);
  libere_instruction(l);
  fin_transaction(l, annule);
  if (!l->perdu && l->dbc) {
    api()->disconnect(l->dbc);
    api()->free_handle(SQL_HANDLE_DBC, l->dbc);
  }
  if (!l->perdu && l->env) api()->free_handle(SQL_HANDLE_ENV, l->env);
  retire_slots(l->objet);
  qel_handle_libere(l->numero, kHandleConnexionOdbc);
  for (auto& p : g_liens)
    if (p.get() == l) p.reset();
}

// The text of a parameter slot: absent or free gives "", a string its text;
// false for another Value.
bool texte_slot(const Value* objet, u32 k, std::string* out) {
  Value cle = atome(k);
  Value* v = nullptr;
  out->clear();
  if (qel_get_slot(kCtxEngine, objet, &cle, &v) != qel_res_ok) return true;
  v = qel_arg(v);
  if (est_libre(*v)) return true;
  if (v->tag != qel_tag_chaine) return false;
  *out = string_text(*v);
  return true;
}

// User and password enter a connection string braced ("}" doubled) when
// they hold a separator, a brace, "=" or outer blanks, so that they cannot add
// attributes of their own; plain ones go as they are (some drivers keep the
// braces of a user name).
std::string valeur_attribut(const std::string& s) {
  const bool simple =
      s.find_first_of(";{}=") == std::string::npos && s.front() != ' ' && s.back() != ' ';
  if (simple) return s;
  std::string out = "{";
  for (char c : s) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

// PostgreSQL's driver undoes a failing statement alone by a savepoint it
// renews before each statement. With the statement prepared on the server,
// the renewal is a round trip of its own; with the driver writing the bound
// values into the text itself (it quotes them), the renewal travels with the
// statement: one round trip a statement instead of two. The option is added
// when the connection string does not choose it, by connecting again (once
// per connection); should that fail, the connection is made as asked.
bool preparation_serveur_choisie(const std::string& s) {
  std::string bas(s);
  for (char& c : bas) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return bas.find("useserversideprepare") != std::string::npos;
}

bool sgbd_postgresql(SQLHDBC dbc) {
  char nom[kNomSgbd] = {};
  SQLSMALLINT n = 0;
  return SQL_SUCCEEDED(api()->get_info(dbc, SQL_DBMS_NAME, nom, sizeof nom, &n)) &&
         std::strcmp(nom, "PostgreSQL") == 0;
}

SQLRETURN connecte_texte(SQLHDBC dbc, std::string* s) {
  SQLCHAR sortie[kSortieConnexion];
  SQLSMALLINT n = 0;
  const SQLRETURN rc =
      api()->driver_connect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(s->data()), SQL_NTS, sortie,
                            kSortieConnexion, &n, SQL_DRIVER_NOPROMPT);
  std::memset(sortie, 0, sizeof sortie);
  return rc;
}

SQLRETURN connecte_pilote(SQLHDBC dbc, const std::string& source, const std::string& user,
                          const std::string& password) {
  std::string u = qel_odbc_vers_utf8(user.c_str()), p = qel_odbc_vers_utf8(password.c_str());
  std::string s = qel_odbc_vers_utf8(source.c_str());
  SQLRETURN rc;
  if (source.find('=') != std::string::npos) {
    if (!user.empty()) s += ";UID=" + valeur_attribut(u);
    if (!password.empty()) s += ";PWD=" + valeur_attribut(p);
    rc = connecte_texte(dbc, &s);
    if (SQL_SUCCEEDED(rc) && !preparation_serveur_choisie(s) && sgbd_postgresql(dbc)) {
      api()->disconnect(dbc);
      std::string sans = s + ";UseServerSidePrepare=0";
      rc = connecte_texte(dbc, &sans);
      efface(&sans);
      if (!SQL_SUCCEEDED(rc)) rc = connecte_texte(dbc, &s);
    }
  } else {
    rc = api()->connect(dbc, reinterpret_cast<SQLCHAR*>(s.data()), SQL_NTS,
                        reinterpret_cast<SQLCHAR*>(u.data()), SQL_NTS,
                        reinterpret_cast<SQLCHAR*>(p.data()), SQL_NTS);
  }
  efface(&s);
  efface(&p);
  return rc;
}

qel_res issue(qel_mot_contexte ctx, bool connecte, Value* outcome) {
  Value a = val_atome(obj_atom(connecte ? kObjOui : kObjNon)->data);
  return unify(ctx, &a, outcome);
}

// Stores the record's handle number in the environment and connection slots.
qel_res ecrit_handles(Lien* l) {
  Value o = val_atome(l->objet), n = val_long(static_cast<i32>(l->numero));
  Value e = atome(kOdbcEnv), c = atome(kOdbcConnexion);
  qel_res r = qel_ecrit_slot(&o, &e, &n);
  return r == qel_res_ok ? qel_ecrit_slot(&o, &c, &n) : r;
}

// Allocates and connects the handles of a new record; the handles stay null
// when the connection is refused.
qel_res ouvre(Lien* l, const std::string& source, const std::string& user) {
  const std::string& password = g_mots_de_passe[l->objet];
  SQLRETURN rc = api()->alloc_handle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &l->env);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    l->env = nullptr;
    qel_trace_texte("HY000", "SQLAllocHandle");
    return qel_res_echec;
  }
  api()->set_env_attr(l->env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  rc = api()->alloc_handle(SQL_HANDLE_DBC, l->env, &l->dbc);
  qel_res r = rapporte(rc, SQL_HANDLE_ENV, l->env, "SQLAllocHandle", nullptr);
  if (r == qel_res_ok) {
    api()->set_connect_attr(l->dbc, SQL_ATTR_LOGIN_TIMEOUT,
                            reinterpret_cast<SQLPOINTER>(kLoginTimeout), 0);
    rc = connecte_pilote(l->dbc, source, user, password);
    r = rapporte(rc, SQL_HANDLE_DBC, l->dbc, "SQLConnect", nullptr);
    if (r != qel_res_ok) api()->free_handle(SQL_HANDLE_DBC, l->dbc);
  }
  if (r != qel_res_ok) {
    api()->free_handle(SQL_HANDLE_ENV, l->env);
    l->env = l->dbc = nullptr;
    return r;
  }
  // Every message is one transaction: the driver must not commit each
  // statement on its own.
  api()->set_connect_attr(l->dbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  return qel_res_ok;
}

// Connects from the object's slots. A free or empty data source would open
// the driver's dialog, which a program without a display cannot show: it
// takes the dialog's cancel path (not connected, 1).
qel_res connecte(qel_mot_contexte ctx, const Value* objet, Lien** out, Value* outcome) {
  *out = nullptr;
  std::string source, user;
  if (!texte_slot(objet, kOdbcSource, &source) || !texte_slot(objet, kOdbcUtilisateur, &user))
    return qel_res_echec;
  if (source.empty()) return issue(ctx, false, outcome);
  auto l = std::make_unique<Lien>();
  l->objet = objet->data;
  qel_res r = ouvre(l.get(), source, user);
  if (r != qel_res_ok) {
    issue(ctx, false, outcome);
    return r;
  }
  auto place = std::find(g_liens.begin(), g_liens.end(), nullptr);
  if (place == g_liens.end()) place = g_liens.insert(place, nullptr);
  const u32 index = static_cast<u32>(place - g_liens.begin()) + 1;
  *place = std::move(l);
  Lien* p = place->get();
  r = qel_handle_cree(kHandleConnexionOdbc, index, &p->numero);
  if (r == qel_res_ok) r = ecrit_handles(p);
  if (r != qel_res_ok) {
    ferme(p, true);
    issue(ctx, false, outcome);
    return r;
  }
  *out = p;
  return issue(ctx, true, outcome);
}

// The record behind the object's handle slots: 1 and *out; 10 (traced) when
// the slots hold anything but this object's live handle.
qel_res lien_verifie(const Value* objet, Lien** out) {
  Value* e = nullptr;
  Value* c = nullptr;
  Value ke = atome(kOdbcEnv), kc = atome(kOdbcConnexion);
  u32 cible = 0;
  bool bon = qel_get_slot(kCtxEngine, objet, &ke, &e) == qel_res_ok &&
             qel_get_slot(kCtxEngine, objet, &kc, &c) == qel_res_ok && e->tag == qel_tag_long &&
             c->tag == qel_tag_long && e->data == c->data &&
             qel_handle_cible(e->data, kHandleConnexionOdbc, &cible) == qel_res_ok;
  Lien* l = bon ? lien(cible) : nullptr;
  if (!l || l->objet != objet->data) {
    qel_trace_texte("ODBC", "connection handle refused");
    return qel_res_mauvais_type;
  }
  *out = l;
  return qel_res_ok;
}

}  // namespace

bool qel_odbc_texte_decimal(const Value* v, std::string* out, i32* echelle) {
  DecimalAcces d{};
  if (qel_acces_decimal(v, &d) != qel_res_ok || d.scale_byte < kDecimalEchelleBase) return false;
  std::string chiffres = d.digits;
  const size_t e = d.scale_byte - kDecimalEchelleBase;
  if (chiffres.size() <= e) chiffres.insert(0, e + 1 - chiffres.size(), '0');
  if (e > 0) chiffres.insert(chiffres.size() - e, ".");
  *out = (d.sign == '-' ? "-" : "") + chiffres;
  *echelle = static_cast<i32>(e);
  return true;
}

namespace {

// Writes the Value into the parameter's buffers and binds them to marker n,
// unless the driver holds them bound so already (the same types, sizes and
// buffers: it reads them again at the next execution). 1; 10 for a Value no
// column takes; 0 when the driver refuses the binding.
qel_res lie_parametre(SQLHSTMT h, SQLUSMALLINT n, const Value* v, OdbcParametre* p) {
  v = qel_arg(const_cast<Value*>(v));
  OdbcLiaison l{SQL_C_CHAR, SQL_VARCHAR, 0, 1, nullptr, 0};
  p->indicateur = 0;
  if (est_libre(*v)) {
    p->indicateur = SQL_NULL_DATA;
  } else if (v->tag == qel_tag_chaine) {
    p->texte.assign(qel_odbc_vers_utf8(string_text(*v)));
    p->indicateur = static_cast<SQLLEN>(p->texte.size());
    l.donnee = p->texte.data();
    l.taille = std::max<SQLULEN>(1, p->texte.size());
  } else if (v->tag == qel_tag_tampon_fichier) {
    // A byte buffer goes as it stands, without conversion.
    ByteBufferView vue{};
    qel_acces_tampon_fichier(v, &vue);
    p->texte.assign(reinterpret_cast<const char*>(vue.data), vue.size);
    p->indicateur = static_cast<SQLLEN>(vue.size);
    l.type_c = SQL_C_BINARY;
    l.type_sql = SQL_VARBINARY;
    l.donnee = p->texte.data();
    l.taille = std::max<SQLULEN>(1, vue.size);
  } else if (v->tag == qel_tag_entier || v->tag == qel_tag_long) {
    p->entier = v->tag == qel_tag_entier ? static_cast<i16>(v->data) : static_cast<i32>(v->data);
    l.type_c = SQL_C_SBIGINT;
    l.type_sql = SQL_BIGINT;
    l.donnee = &p->entier;
  } else if (v->tag == qel_tag_decimal) {
    // Integers of ten digits or more are decimals in the engine: a whole one
    // within 64 bits goes as an integer, any other as its exact numeric text,
    // never through a double.
    i32 e = 0;
    std::string texte;
    if (!qel_odbc_texte_decimal(v, &texte, &e)) return qel_res_mauvais_type;
    char* fin = nullptr;
    errno = 0;
    const long long entier = std::strtoll(texte.c_str(), &fin, 10);
    if (e == 0 && errno == 0 && *fin == 0) {
      p->entier = entier;
      l.type_c = SQL_C_SBIGINT;
      l.type_sql = SQL_BIGINT;
      l.donnee = &p->entier;
    } else {
      p->texte.assign(texte);
      p->indicateur = static_cast<SQLLEN>(p->texte.size());
      l.type_sql = SQL_NUMERIC;
      l.donnee = p->texte.data();
      l.taille = p->texte.size();
      l.echelle = static_cast<SQLSMALLINT>(e);
      l.longueur = static_cast<SQLLEN>(p->texte.size());
    }
  } else if (v->tag == qel_tag_reel) {
    double* d = nullptr;
    qel_acces_reel(v, &d);
    p->reel = *d;
    l.type_c = SQL_C_DOUBLE;
    l.type_sql = SQL_DOUBLE;
    l.donnee = &p->reel;
  } else {
    return qel_res_mauvais_type;
  }
  if (p->lie && p->liaison == l) return qel_res_ok;
  p->lie = false;
  if (api()->bind_parameter(h, n, SQL_PARAM_INPUT, l.type_c, l.type_sql, l.taille, l.echelle,
                            l.donnee, l.longueur, &p->indicateur) == SQL_ERROR)
    return qel_res_echec;
  p->liaison = l;
  p->lie = true;
  return qel_res_ok;
}

Lien* lien_de(const OdbcInstruction* s) { return lien(s->lien); }

// An execution answering SQL_NO_DATA ran: a searched UPDATE or DELETE that
// touched no row. Whether that is a failure is the caller's to say, from the
// row count (0 then).
SQLRETURN execution(SQLRETURN rc) { return rc == SQL_NO_DATA ? SQL_SUCCESS : rc; }

// Drops the parameters bound on the handle (the driver's and the record's).
void delie(OdbcInstruction* s) {
  const bool lies = std::any_of(s->parametres.begin(), s->parametres.end(),
                                [](const OdbcParametre& p) { return p.lie; });
  Lien* l = lien_de(s);
  if (lies && s->h && l && !l->perdu) api()->free_stmt(s->h, SQL_RESET_PARAMS);
  for (OdbcParametre& p : s->parametres) p.lie = false;
}

// The handle is to run something other than its prepared text: the text and
// its bindings are forgotten.
void oublie_preparation(OdbcInstruction* s) {
  s->prepare.clear();
  delie(s);
}

qel_res execute(OdbcInstruction* s, const char* sql, const std::vector<const Value*>& params) {
  Lien* l = lien_de(s);
  std::string texte = qel_odbc_vers_utf8(sql);
  SQLCHAR* t = reinterpret_cast<SQLCHAR*>(texte.data());
  if (params.empty()) {
    oublie_preparation(s);
    return rapporte(execution(api()->exec_direct(s->h, t, SQL_NTS)), SQL_HANDLE_STMT, s->h,
                    "SQLExecDirect", l);
  }
  // The bindings held belong to the prepared text and its markers; the
  // buffers move only once none is bound.
  if (s->prepare != texte || s->parametres.size() != params.size()) {
    delie(s);
    s->parametres.resize(params.size());
  }
  for (size_t i = 0; i < params.size(); ++i) {
    qel_res r = lie_parametre(s->h, static_cast<SQLUSMALLINT>(i + 1), params[i], &s->parametres[i]);
    if (r != qel_res_ok) {
      delie(s);
      return r == qel_res_echec ? rapporte(SQL_ERROR, SQL_HANDLE_STMT, s->h, "SQLBindParameter", l)
                                : r;
    }
  }
  // A text run again in the message is not prepared again, nor are its
  // values bound again when they are bound as before.
  qel_res r = qel_res_ok;
  if (s->prepare != texte) {
    s->prepare.clear();
    r = rapporte(api()->prepare(s->h, t, SQL_NTS), SQL_HANDLE_STMT, s->h, "SQLPrepare", l);
    if (r == qel_res_ok) s->prepare = texte;
  }
  if (r == qel_res_ok && !l->perdu)
    r = rapporte(execution(api()->execute(s->h)), SQL_HANDLE_STMT, s->h, "SQLExecute", l);
  // A lost connection freed the handle and its record with it.
  if (l->perdu) return r;
  if (r != qel_res_ok) oublie_preparation(s);
  return r;
}

// ---- Columns ----

ColumnBuffer& colonne(u32 index) {
  if (g_colonnes.size() <= index) g_colonnes.resize(index + 1);
  return g_colonnes[index];
}

u32 cellule_type(const Value* type) {
  if (type->tag != qel_tag_atome) return 0;
  for (u32 k : {kPredefTypeAtome, kPredefTypeEntier, kPredefTypeReel, kPredefTypeChaine})
    if (predef(k)->data == type->data) return k;
  return 0;
}

// The size of a string bind: free for the default, else an integer from 1
// to the string limit.
bool taille_colonne(const Value* size, u32* out) {
  if (est_libre(*size)) {
    *out = kOdbcTailleDefaut;
    return true;
  }
  if (size->tag != qel_tag_entier && size->tag != qel_tag_long) return false;
  const i32 n =
      size->tag == qel_tag_entier ? static_cast<i16>(size->data) : static_cast<i32>(size->data);
  if (n < 1 || static_cast<u32>(n) > kOdbcTailleMax) return false;
  *out = static_cast<u32>(n);
  return true;
}

// Reads a whole text column with SQLGetData, from where the driver stands
// (some start again, some go on after the bound part: prefix is what was
// read already, total the length the driver announced).
qel_res lit_reste(OdbcInstruction* s, u32 index, const std::string& prefix, SQLLEN total,
                  std::string* out) {
  std::string lu;
  std::vector<char> morceau(kMorceau + 1);
  bool premier = true, depuis_debut = true;
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN rc = api()->get_data(s->h, static_cast<SQLUSMALLINT>(index + 1), SQL_C_CHAR,
                                   morceau.data(), kMorceau + 1, &ind);
    if (rc == SQL_NO_DATA) break;
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
      return rapporte(rc, SQL_HANDLE_STMT, s->h, "SQLGetData", lien_de(s));
    if (premier && total != SQL_NO_TOTAL && ind != SQL_NO_TOTAL && ind < total)
      depuis_debut = false;
    premier = false;
    const SQLLEN n = (ind == SQL_NO_TOTAL || ind > kMorceau) ? kMorceau : std::max<SQLLEN>(ind, 0);
    lu.append(morceau.data(), static_cast<size_t>(n));
    if (rc == SQL_SUCCESS) break;
  }
  *out = depuis_debut ? lu : prefix + lu;
  return qel_res_ok;
}

// The fetched text of a column bound as a string: *null for NULL.
qel_res texte_colonne(OdbcInstruction* s, u32 index, std::string* out, bool* null) {
  ColumnBuffer& b = g_colonnes[index];
  *null = b.indicateur == SQL_NULL_DATA;
  if (*null) return qel_res_ok;
  if (b.indicateur < 0 && b.indicateur != SQL_NO_TOTAL) return qel_res_mauvaise_sorte;
  if (b.indicateur != SQL_NO_TOTAL && b.indicateur < b.offert) {
    out->assign(b.donnees.data(), static_cast<size_t>(b.indicateur));
    return qel_res_ok;
  }
  // The driver cut the text to the buffer (01004): the rest is read, never
  // dropped.
  const std::string prefix(b.donnees.data(), static_cast<size_t>(b.offert - 1));
  return lit_reste(s, index, prefix, b.indicateur, out);
}

void coupe_blancs(std::string* s) {
  const size_t fin = s->find_last_not_of(' ');
  s->erase(fin == std::string::npos ? 0 : fin + 1);
}

// The engine's text of UTF-8 text; 7 (traced) beyond the string limit.
qel_res texte_moteur(const std::string& utf8, std::string* out) {
  *out = qel_odbc_depuis_utf8(utf8);
  if (out->size() <= kMaxString) return qel_res_ok;
  // 7, an ordinary error code: 9 would end the whole run.
  qel_trace_texte("01004", "text longer than the engine's string limit");
  return qel_res_hors_limite;
}

// An engine string of UTF-8 text; 7 (traced) beyond the string limit.
qel_res chaine(qel_mot_contexte ctx, const std::string& utf8, Value* out) {
  std::string t;
  qel_res r = texte_moteur(utf8, &t);
  return r == qel_res_ok ? qel_unifie_chaine(ctx, out, t.c_str()) : r;
}

// An integer as a short, a long or (beyond 32 bits) a decimal number.
qel_res entier(qel_mot_contexte ctx, int64_t n, Value* out) {
  if (n >= INT16_MIN && n <= INT16_MAX) return qel_unifie_entier(ctx, out, static_cast<i32>(n));
  if (n >= INT32_MIN && n <= INT32_MAX) return qel_unifie_long(ctx, out, static_cast<i32>(n));
  Value texte = kFreeValue;
  qel_res r = qel_unifie_chaine(ctx, &texte, std::to_string(n).c_str());
  if (r == qel_res_ok) r = qel_decimal_depuis_texte(ctx, &texte, out);
  release_value(&texte);
  return r;
}

qel_format_fn g_format = nullptr;

// The column as a Value of its bind type into the free tmp; 0 for a NULL
// that no empty value stands for.
qel_res valeur_brute(qel_mot_contexte ctx, OdbcInstruction* s, u32 index, u32 voulu, Value* tmp) {
  ColumnBuffer& b = g_colonnes[index];
  if (b.type == kPredefTypeChaine || b.type == kPredefTypeAtome) {
    std::string t;
    bool null = false;
    qel_res r = texte_colonne(s, index, &t, &null);
    if (r != qel_res_ok) return r;
    if (null) return voulu == kPredefTypeChaine ? qel_unifie_chaine(ctx, tmp, "") : qel_res_echec;
    coupe_blancs(&t);
    r = chaine(ctx, t, tmp);
    if (r != qel_res_ok || b.type != kPredefTypeAtome) return r;
    Value nom = *tmp;
    *tmp = kFreeValue;
    r = qel_atome_texte(ctx, tmp, const_cast<char*>(string_text(nom)));
    release_value(&nom);
    return r;
  }
  if (b.indicateur == SQL_NULL_DATA) return qel_res_echec;
  if (b.type == kPredefTypeEntier) {
    int64_t n = 0;
    std::memcpy(&n, b.donnees.data(), sizeof n);
    return entier(ctx, n, tmp);
  }
  double d = 0;
  std::memcpy(&d, b.donnees.data(), sizeof d);
  return qel_unifie_reel(ctx, tmp, d);
}

}  // namespace

// ---- Public operations ----

qel_res qel_odbc_init() {
  g_etat = kOdbcNonCharge;
  g_colonnes.clear();
  return qel_res_ok;
}

qel_res qel_odbc_load_entries() {
  if (g_etat == kOdbcNonCharge && api()) g_etat = kOdbcCharge;
  return g_etat == kOdbcNonCharge ? qel_res_odbc_absent : qel_res_ok;
}

u32 qel_odbc_etat() { return g_etat; }
void qel_odbc_marque_connexion() { g_etat = kOdbcConnexionFaite; }

qel_res qel_odbc_couche_prete() {
  qel_odbc_load_entries();
  return g_etat == kOdbcConnexionFaite ? qel_res_ok : qel_res_echec;
}

void qel_odbc_fixe_mot_de_passe(u32 object, const char* password) {
  std::string& p = g_mots_de_passe[object];
  efface(&p);
  p = password;
}

void qel_odbc_oublie_mot_de_passe(u32 object) {
  auto it = g_mots_de_passe.find(object);
  if (it == g_mots_de_passe.end()) return;
  efface(&it->second);
  g_mots_de_passe.erase(it);
}

void qel_odbc_installe_format(qel_format_fn fn) { g_format = fn; }

qel_res qel_odbc_statement(qel_mot_contexte ctx, const Value* object, OdbcInstruction** out,
                           Value* outcome) {
  *out = nullptr;
  if (object->tag != qel_tag_atome || g_etat == kOdbcNonCharge) return qel_res_echec;
  Value ke = atome(kOdbcEnv);
  Value* e = nullptr;
  Lien* l = nullptr;
  qel_res r;
  if (qel_get_slot(ctx, object, &ke, &e) != qel_res_ok) {
    r = connecte(ctx, object, &l, outcome);
    if (r != qel_res_ok || !l) return r;
  } else {
    r = lien_verifie(object, &l);
    if (r != qel_res_ok) return r;
    // A connection lost in this message is not opened again before the next.
    if (l->perdu) return qel_res_echec;
    r = issue(ctx, true, outcome);
    if (r != qel_res_ok) return r;
  }
  if (!l->instruction.h) {
    r = rapporte(api()->alloc_handle(SQL_HANDLE_STMT, l->dbc, &l->instruction.h), SQL_HANDLE_DBC,
                 l->dbc, "SQLAllocHandle", l);
    if (r != qel_res_ok) {
      l->instruction.h = nullptr;
      return r;
    }
    l->instruction.lien = static_cast<u32>(
        std::find_if(g_liens.begin(), g_liens.end(), [l](auto& p) { return p.get() == l; }) -
        g_liens.begin() + 1);
    Value o = val_atome(l->objet), ks = atome(kOdbcInstruction);
    Value n = val_long(static_cast<i32>(l->numero));
    r = qel_ecrit_slot(&o, &ks, &n);
    if (r != qel_res_ok) return r;
  }
  *out = &l->instruction;
  return qel_res_ok;
}

qel_res qel_odbc_nom_sgbd(qel_mot_contexte ctx, const Value* object, std::string* nom) {
  OdbcInstruction* s = nullptr;
  Value outcome = kFreeValue;
  const qel_res r = qel_odbc_statement(ctx, object, &s, &outcome);
  release_value(&outcome);
  if (r != qel_res_ok) return r;
  if (!s || s->lien == 0 || s->lien > g_liens.size()) return qel_res_echec;
  char texte[kNomSgbd] = {};
  SQLSMALLINT n = 0;
  const Lien* l = g_liens[s->lien - 1].get();
  if (!SQL_SUCCEEDED(api()->get_info(l->dbc, SQL_DBMS_NAME, texte, sizeof texte, &n)))
    return qel_res_echec;
  *nom = texte;
  return qel_res_ok;
}

void qel_odbc_disconnect(const Value* object) {
  if (object->tag != qel_tag_atome) return;
  if (Lien* l = lien_de_objet(object->data)) ferme(l, false);
}

qel_res qel_odbc_execute(OdbcInstruction* s, const char* sql,
                         const std::vector<const Value*>& params) {
  Lien* l = lien_de(s);
  if (!l || l->perdu) return qel_res_echec;
  return execute(s, sql, params);
}

namespace {

constexpr size_t kPrepareesMax = 16;

// The handle a write with bound values runs on: the one its text was
// prepared on in this message, else a new one while there are fewer than
// kPrepareesMax, else the connection's own statement.
OdbcInstruction* pour_ecriture(OdbcInstruction* s, const char* sql,
                               const std::vector<const Value*>& params) {
  Lien* l = lien_de(s);
  if (params.empty() || !l || l->perdu) return s;
  const std::string texte = qel_odbc_vers_utf8(sql);
  if (s->prepare == texte) return s;
  for (OdbcInstruction& p : l->preparees)
    if (p.prepare == texte) return &p;
  if (l->preparees.size() >= kPrepareesMax) return s;
  OdbcInstruction n;
  n.lien = s->lien;
  if (!SQL_SUCCEEDED(api()->alloc_handle(SQL_HANDLE_STMT, l->dbc, &n.h))) return s;
  l->preparees.push_back(std::move(n));
  return &l->preparees.back();
}

}  // namespace

qel_res qel_odbc_exec_no_result(qel_mot_contexte ctx, const Value* object, const char* sql,
                                const std::vector<const Value*>& params) {
  OdbcInstruction* s = nullptr;
  Value outcome = kFreeValue;
  qel_res r = qel_odbc_statement(ctx, object, &s, &outcome);
  if (r != qel_res_ok) return r;
  if (!s) return qel_res_echec;
  s = pour_ecriture(s, sql, params);
  r = qel_odbc_execute(s, sql, params);
  if (!lien_de(s)->perdu) api()->free_stmt(s->h, SQL_CLOSE);
  return r;
}

qel_res qel_odbc_exec_compte(qel_mot_contexte ctx, const Value* object, const char* sql,
                             const std::vector<const Value*>& params, int64_t* rows) {
  *rows = 0;
  OdbcInstruction* s = nullptr;
  Value outcome = kFreeValue;
  qel_res r = qel_odbc_statement(ctx, object, &s, &outcome);
  if (r != qel_res_ok) return r;
  if (!s) return qel_res_echec;
  s = pour_ecriture(s, sql, params);
  Lien* l = lien_de(s);
  r = !l || l->perdu ? qel_res_echec : execute(s, sql, params);
  if (r == qel_res_ok) {
    SQLLEN n = 0;
    r = rapporte(api()->row_count(s->h, &n), SQL_HANDLE_STMT, s->h, "SQLRowCount", l);
    *rows = n;
  }
  if (l && !l->perdu) api()->free_stmt(s->h, SQL_CLOSE);
  return r;
}

void qel_odbc_fixe_echec(const Value* object, bool echec) {
  if (object->tag != qel_tag_atome) return;
  if (Lien* l = lien_de_objet(object->data)) l->echec = echec;
}

void qel_odbc_note_instance(const Value* object, u32 atom, bool creation) {
  if (object->tag != qel_tag_atome) return;
  Lien* l = lien_de_objet(object->data);
  if (!l) return;
  if (l->ecrits_atomes.insert(atom).second) l->ecrits.emplace_back(atom, creation);
}

bool qel_odbc_colonne_nulle(u32 index) {
  return index < g_colonnes.size() && g_colonnes[index].indicateur == SQL_NULL_DATA;
}

void qel_odbc_close_cursor(OdbcInstruction* s) {
  Lien* l = lien_de(s);
  if (l && !l->perdu) {
    api()->free_stmt(s->h, SQL_CLOSE);
    api()->free_stmt(s->h, SQL_UNBIND);
  }
}

qel_res qel_odbc_bind_column(OdbcInstruction* s, u32 index, const Value* type, const Value* size) {
  const u32 t = cellule_type(qel_arg(const_cast<Value*>(type)));
  if (!t) return qel_res_mauvais_type;
  ColumnBuffer& b = colonne(index);
  SQLSMALLINT c = SQL_C_CHAR;
  SQLLEN besoin = kOctetsNombre;
  if (t == kPredefTypeChaine || t == kPredefTypeAtome) {
    u32 n = 0;
    if (!taille_colonne(qel_arg(const_cast<Value*>(size)), &n)) return qel_res_mauvais_type;
    besoin = n + 1;
  } else {
    c = t == kPredefTypeEntier ? SQL_C_SBIGINT : SQL_C_DOUBLE;
  }
  if (b.capacite <= besoin) {
    b.capacite = static_cast<u32>(besoin) + 1;
    b.donnees.resize(b.capacite);
  }
  b.type = t;
  b.offert = besoin;
  b.indicateur = 0;
  return rapporte(api()->bind_col(s->h, static_cast<SQLUSMALLINT>(index + 1), c, b.donnees.data(),
                                  besoin, &b.indicateur),
                  SQL_HANDLE_STMT, s->h, "SQLBindCol", lien_de(s));
}

qel_res qel_odbc_fetch(OdbcInstruction* s, u32* end) {
  SQLRETURN rc = api()->fetch(s->h);
  *end = rc == SQL_NO_DATA ? 1 : 0;
  if (rc == SQL_NO_DATA) return qel_res_ok;
  // A cut text (01004) is read whole by the conversion: not traced here.
  if (rc == SQL_SUCCESS_WITH_INFO) return qel_res_ok;
  return rapporte(rc, SQL_HANDLE_STMT, s->h, "SQLFetch", lien_de(s));
}

qel_res qel_odbc_cell_value(qel_mot_contexte ctx, OdbcInstruction* s, u32 index, Value* out,
                            const Value* wanted) {
  if (index >= g_colonnes.size() || !g_colonnes[index].type) return qel_res_mauvais_type;
  const Value* w = qel_arg(const_cast<Value*>(wanted));
  const u32 voulu = cellule_type(w);
  Value tmp = kFreeValue;
  qel_res r = valeur_brute(ctx, s, index, voulu, &tmp);
  if (r == qel_res_ok) {
    if (voulu == g_colonnes[index].type)
      r = unify(ctx, &tmp, out);
    else
      r = g_format ? g_format(ctx, &tmp, const_cast<Value*>(w), out) : qel_res_non_disponible;
  }
  release_value(&tmp);
  return r;
}

qel_res qel_odbc_texte_cellule(OdbcInstruction* s, u32 index, std::string* out, bool* null) {
  if (index >= g_colonnes.size() ||
      (g_colonnes[index].type != kPredefTypeChaine && g_colonnes[index].type != kPredefTypeAtome))
    return qel_res_mauvais_type;
  std::string t;
  qel_res r = texte_colonne(s, index, &t, null);
  if (r != qel_res_ok || *null) return r;
  coupe_blancs(&t);
  return texte_moteur(t, out);
}

qel_res qel_odbc_end_all() {
  for (auto& p : g_liens) {
    Lien* l = p.get();
    if (!l) continue;
    if (l->perdu) {
      ferme(l, true);
      continue;
    }
    if (!l->instruction.h) continue;
    libere_instruction(l);
    fin_transaction(l, false);
  }
  return qel_res_ok;
}

void qel_odbc_termine(bool rollback) {
  for (auto& p : g_liens)
    if (p) ferme(p.get(), rollback);
}

void qel_odbc_exit() { qel_odbc_termine(false); }

u32 qel_odbc_capacite_colonne(u32 index) {
  return index < g_colonnes.size() ? g_colonnes[index].capacite : 0;
}

void qel_odbc_reset() {
  // The engine's memory may be gone: the handles are freed, the slots and
  // handle numbers are not touched.
  for (auto& p : g_liens) {
    if (!p || p->perdu) continue;
    libere_preparees(p.get());
    if (p->instruction.h) api()->free_handle(SQL_HANDLE_STMT, p->instruction.h);
    api()->end_tran(SQL_HANDLE_DBC, p->dbc, SQL_ROLLBACK);
    api()->disconnect(p->dbc);
    api()->free_handle(SQL_HANDLE_DBC, p->dbc);
    api()->free_handle(SQL_HANDLE_ENV, p->env);
  }
  g_liens.clear();
  g_colonnes.clear();
  g_catalogues.clear();
  g_uniques.clear();
  for (auto& [objet, p] : g_mots_de_passe) efface(&p);
  g_mots_de_passe.clear();
  g_etat = kOdbcNonCharge;
  g_format = nullptr;
}

// ---- Catalog ----

namespace {

// A catalog text column of the current row ("" for NULL).
qel_res lit_texte(OdbcInstruction* s, SQLUSMALLINT n, std::string* out) {
  out->clear();
  std::vector<char> morceau(kMorceau + 1);
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN rc = api()->get_data(s->h, n, SQL_C_CHAR, morceau.data(), kMorceau + 1, &ind);
    if (rc == SQL_NO_DATA || ind == SQL_NULL_DATA) return qel_res_ok;
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
      return rapporte(rc, SQL_HANDLE_STMT, s->h, "SQLGetData", lien_de(s));
    const SQLLEN k = (ind == SQL_NO_TOTAL || ind > kMorceau) ? kMorceau : std::max<SQLLEN>(ind, 0);
    out->append(morceau.data(), static_cast<size_t>(k));
    if (rc == SQL_SUCCESS) return qel_res_ok;
  }
}

qel_res lit_nombre(OdbcInstruction* s, SQLUSMALLINT n, int64_t* out) {
  SQLLEN ind = 0;
  *out = 0;
  SQLRETURN rc = api()->get_data(s->h, n, SQL_C_SBIGINT, out, sizeof *out, &ind);
  if (ind == SQL_NULL_DATA) *out = 0;
  return rapporte(rc, SQL_HANDLE_STMT, s->h, "SQLGetData", lien_de(s));
}

// Fetches the next catalog row: 1 with *end; 30 when the fetch fails.
qel_res ligne(OdbcInstruction* s, u32* end) {
  return qel_odbc_fetch(s, end) == qel_res_ok ? qel_res_ok : qel_res_pas_de_ligne;
}

// The engine type of an ODBC data type; 0 for one the engine cannot hold.
// Long and national texts (-1, -8, -9, -10) are strings too.
u32 type_engine(int64_t odbc) {
  switch (odbc) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      return kPredefTypeReel;
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_INTEGER:
    case SQL_SMALLINT:
      return kPredefTypeEntier;
    case SQL_LONGVARCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      return kPredefTypeChaine;
    default:
      return 0;
  }
}

// Moves the Values into a new list in out (taking them over).
qel_res liste_de(qel_mot_contexte ctx, std::vector<Value>* items, Value* out) {
  qel_res r = make_list(ctx, out, static_cast<u32>(items->size()));
  for (size_t i = 0; i < items->size(); ++i) {
    if (r == qel_res_ok)
      *cell(list_block(*out)->cells[i]) = (*items)[i];
    else
      release_value(&(*items)[i]);
  }
  items->clear();
  return r;
}

// A catalog name is a search pattern ("_" and "%" match anything): only the
// rows of exactly that name are kept.
qel_res colonnes_catalogue(OdbcInstruction* s, const std::string& table, const std::string* col) {
  oublie_preparation(s);
  std::string t = qel_odbc_vers_utf8(table.c_str());
  std::string c = col ? qel_odbc_vers_utf8(col->c_str()) : std::string();
  return rapporte(
      api()->columns(s->h, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(t.data()), SQL_NTS,
                     col && !col->empty() ? reinterpret_cast<SQLCHAR*>(c.data()) : nullptr,
                     col && !col->empty() ? SQL_NTS : 0),
      SQL_HANDLE_STMT, s->h, "SQLColumns", lien_de(s));
}

// One column row as [name, type atom, length, remarks]; *skip for a type the
// engine cannot hold.
qel_res ligne_colonne(qel_mot_contexte ctx, OdbcInstruction* s, Value* out, bool* skip) {
  std::string nom, remarques;
  int64_t type = 0, longueur = 0;
  qel_res r = lit_texte(s, kCatNomColonne, &nom);
  if (r == qel_res_ok) r = lit_nombre(s, kCatTypeDonnee, &type);
  if (r == qel_res_ok) r = lit_nombre(s, kCatLongueur, &longueur);
  if (r == qel_res_ok) r = lit_texte(s, kCatRemarquesColonne, &remarques);
  if (r != qel_res_ok) return qel_res_pas_de_ligne;
  const u32 t = type_engine(type);
  *skip = t == 0;
  if (*skip) return qel_res_ok;
  std::vector<Value> e(4, kFreeValue);
  r = chaine(ctx, nom, &e[0]);
  e[1] = *predef(t);
  if (r == qel_res_ok) r = entier(ctx, longueur, &e[2]);
  if (r == qel_res_ok) r = chaine(ctx, remarques, &e[3]);
  if (r != qel_res_ok) {
    for (Value& v : e) release_value(&v);
    return r;
  }
  return liste_de(ctx, &e, out);
}

bool meme_table(OdbcInstruction* s, const std::string& table) {
  std::string t;
  return lit_texte(s, kCatNomTable, &t) == qel_res_ok && qel_odbc_depuis_utf8(t) == table;
}

// The columns of a table: [name, type atom, length, remarks] each.
qel_res description_table(qel_mot_contexte ctx, OdbcInstruction* s, const std::string& table,
                          Value* out) {
  qel_res r = colonnes_catalogue(s, table, nullptr);
  std::vector<Value> lignes;
  for (u32 fin = 0; r == qel_res_ok;) {
    r = ligne(s, &fin);
    if (r != qel_res_ok || fin) break;
    if (!meme_table(s, table)) continue;
    Value v = kFreeValue;
    bool skip = false;
    r = ligne_colonne(ctx, s, &v, &skip);
    if (r == qel_res_ok && !skip) lignes.push_back(v);
  }
  qel_odbc_close_cursor(s);
  if (r == qel_res_ok) return liste_de(ctx, &lignes, out);
  for (Value& v : lignes) release_value(&v);
  return r;
}

// The tables of type "TABLE": [name, remarks] pairs in catalog order.
qel_res noms_tables(OdbcInstruction* s, std::vector<std::pair<std::string, std::string>>* out) {
  oublie_preparation(s);
  qel_res r = rapporte(api()->tables(s->h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
                       SQL_HANDLE_STMT, s->h, "SQLTables", lien_de(s));
  for (u32 fin = 0; r == qel_res_ok;) {
    r = ligne(s, &fin);
    if (r != qel_res_ok || fin) break;
    std::string nom, type, remarques;
    r = lit_texte(s, kCatNomTable, &nom);
    if (r == qel_res_ok) r = lit_texte(s, kCatTypeTable, &type);
    if (r == qel_res_ok) r = lit_texte(s, kCatRemarquesTable, &remarques);
    if (r != qel_res_ok) r = qel_res_pas_de_ligne;
    if (r == qel_res_ok && type == "TABLE") out->emplace_back(qel_odbc_depuis_utf8(nom), remarques);
  }
  qel_odbc_close_cursor(s);
  return r;
}

qel_res toutes_tables(qel_mot_contexte ctx, OdbcInstruction* s, Value* out) {
  std::vector<std::pair<std::string, std::string>> noms;
  qel_res r = noms_tables(s, &noms);
  std::vector<Value> tables;
  for (size_t i = 0; r == qel_res_ok && i < noms.size(); ++i) {
    std::vector<Value> e(3, kFreeValue);
    r = qel_unifie_chaine(ctx, &e[0], noms[i].first.c_str());
    if (r == qel_res_ok) r = chaine(ctx, noms[i].second, &e[1]);
    if (r == qel_res_ok) r = description_table(ctx, s, noms[i].first, &e[2]);
    Value v = kFreeValue;
    if (r == qel_res_ok) {
      r = liste_de(ctx, &e, &v);
    } else {
      for (Value& x : e) release_value(&x);
    }
    if (r == qel_res_ok) tables.push_back(v);
  }
  if (r == qel_res_ok) return liste_de(ctx, &tables, out);
  for (Value& v : tables) release_value(&v);
  return r;
}

// The text of a name argument: a string, or an atom's name.
bool texte_nom(const Value* v, std::string* out) {
  if (v->tag == qel_tag_chaine) {
    *out = string_text(*v);
    return true;
  }
  if (v->tag == qel_tag_atome) {
    *out = atom_name(v->data);
    return true;
  }
  return false;
}

}  // namespace

namespace {

// The number of characters a text column holds, from its catalog row; 0
// when it has no limit of its own. The length the drivers report for long
// texts (PostgreSQL's text: 8190, SQLite's TEXT: 65536) and for a varchar
// without length (PostgreSQL: 255) is their default report, not the
// column's: such a column takes any length.
// taille is the row's COLUMN_SIZE (characters), read before.
int64_t limite_texte(OdbcInstruction* s, int64_t odbc, int64_t taille) {
  if (odbc == SQL_LONGVARCHAR || odbc == SQL_WLONGVARCHAR || taille <= 0) return 0;
  SQLSMALLINT n = 0;
  SQLCHAR nom[16] = {};
  SQLSMALLINT l = 0;
  if (SQL_SUCCEEDED(api()->num_result_cols(s->h, &n)) && n >= kCatTypmod &&
      SQL_SUCCEEDED(api()->describe_col(s->h, kCatTypmod, nom, sizeof nom, &l, nullptr, nullptr,
                                        nullptr, nullptr)) &&
      std::strcmp(reinterpret_cast<char*>(nom), "TYPMOD") == 0) {
    int64_t typmod = 0;
    if (lit_nombre(s, kCatTypmod, &typmod) == qel_res_ok && typmod < 0) return 0;
  }
  return taille;
}

}  // namespace

qel_res qel_odbc_table_columns(qel_mot_contexte ctx, const Value* object, const Value* table,
                               const Value* column, Value* type, Value* length) {
  OdbcInstruction* s = nullptr;
  Value outcome = kFreeValue;
  qel_res r = qel_odbc_statement(ctx, object, &s, &outcome);
  if (r != qel_res_ok || !s) return r == qel_res_ok ? qel_res_echec : r;
  std::string t, c;
  if (!texte_nom(qel_arg(const_cast<Value*>(table)), &t) ||
      !texte_nom(qel_arg(const_cast<Value*>(column)), &c))
    return qel_res_mauvais_type;
  r = colonnes_catalogue(s, t, &c);
  int64_t odbc = 0, n = 0;
  bool trouve = false;
  for (u32 fin = 0; r == qel_res_ok && !trouve;) {
    r = ligne(s, &fin);
    if (r != qel_res_ok || fin) break;
    std::string nom;
    if (!meme_table(s, t) || lit_texte(s, kCatNomColonne, &nom) != qel_res_ok ||
        qel_odbc_depuis_utf8(nom) != c)
      continue;
    int64_t taille = 0;
    trouve = lit_nombre(s, kCatTypeDonnee, &odbc) == qel_res_ok &&
             lit_nombre(s, kCatTaille, &taille) == qel_res_ok &&
             lit_nombre(s, kCatLongueur, &n) == qel_res_ok;
    if (!trouve) r = qel_res_pas_de_ligne;
    if (trouve && type_engine(odbc) == kPredefTypeChaine) n = limite_texte(s, odbc, taille);
  }
  qel_odbc_close_cursor(s);
  if (r != qel_res_ok) return r;
  if (!trouve) return qel_res_pas_de_ligne;
  const u32 k = type_engine(odbc);
  if (!k) return qel_res_mauvaise_sorte;
  r = unify(ctx, predef(k), type);
  return r == qel_res_ok ? entier(ctx, n, length) : r;
}

qel_res qel_odbc_list_tables(qel_mot_contexte ctx, Value* object, Value* table, Value* result,
                             Value* outcome) {
  OdbcInstruction* s = nullptr;
  qel_res r = qel_odbc_statement(ctx, qel_arg(object), &s, outcome);
  if (r != qel_res_ok || !s) return r == qel_res_ok ? qel_res_echec : r;
  Value* t = qel_arg(table);
  Value liste = kFreeValue;
  if (est_libre(*t))
    r = toutes_tables(ctx, s, &liste);
  else if (t->tag == qel_tag_chaine)
    r = description_table(ctx, s, string_text(*t), &liste);
  else
    r = qel_res_mauvais_type;
  if (r == qel_res_ok) r = unify(ctx, &liste, result);
  release_value(&liste);
  return r;
}

namespace {

bool lettres_chiffres(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

bool meme_nom(const std::string& catalogue, const std::string& demande) {
  if (catalogue == demande) return true;
  if (!lettres_chiffres(demande) || catalogue.size() != demande.size()) return false;
  for (size_t i = 0; i < demande.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(catalogue[i])) !=
        std::toupper(static_cast<unsigned char>(demande[i])))
      return false;
  return true;
}

// The catalog's spelling of a table (its tables and views), exact first,
// else a letters-and-digits name regardless of case; "" when none.
qel_res nom_catalogue(OdbcInstruction* s, const std::string& table, std::string* out) {
  out->clear();
  oublie_preparation(s);
  qel_res r = rapporte(api()->tables(s->h, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
                       SQL_HANDLE_STMT, s->h, "SQLTables", lien_de(s));
  std::string proche;
  for (u32 fin = 0; r == qel_res_ok;) {
    r = ligne(s, &fin);
    if (r != qel_res_ok || fin) break;
    std::string nom, type;
    if (lit_texte(s, kCatNomTable, &nom) != qel_res_ok ||
        lit_texte(s, kCatTypeTable, &type) != qel_res_ok) {
      r = qel_res_pas_de_ligne;
      break;
    }
    nom = qel_odbc_depuis_utf8(nom);
    if (type != "TABLE" && type != "VIEW") continue;
    if (nom == table) *out = nom;
    if (proche.empty() && meme_nom(nom, table)) proche = nom;
  }
  qel_odbc_close_cursor(s);
  if (out->empty()) *out = proche;
  return r;
}

qel_res colonnes_de(OdbcInstruction* s, const std::string& table, std::vector<std::string>* out) {
  qel_res r = colonnes_catalogue(s, table, nullptr);
  for (u32 fin = 0; r == qel_res_ok;) {
    r = ligne(s, &fin);
    if (r != qel_res_ok || fin) break;
    std::string nom;
    if (!meme_table(s, table)) continue;
    if (lit_texte(s, kCatNomColonne, &nom) != qel_res_ok) r = qel_res_pas_de_ligne;
    out->push_back(qel_odbc_depuis_utf8(nom));
  }
  qel_odbc_close_cursor(s);
  return r;
}

}  // namespace

qel_res qel_odbc_catalogue(qel_mot_contexte ctx, const Value* object, const std::string& table,
                           bool relire, std::string* nom, std::vector<std::string>* colonnes) {
  if (object->tag != qel_tag_atome) return qel_res_mauvais_type;
  auto& connues = g_catalogues[object->data];
  auto it = connues.find(table);
  if (it == connues.end() || relire) {
    OdbcInstruction* s = nullptr;
    Value outcome = kFreeValue;
    qel_res r = qel_odbc_statement(ctx, object, &s, &outcome);
    if (r != qel_res_ok || !s) return r == qel_res_ok ? qel_res_echec : r;
    TableCatalogue t;
    r = nom_catalogue(s, table, &t.nom);
    if (r == qel_res_ok && !t.nom.empty()) r = colonnes_de(s, t.nom, &t.colonnes);
    if (r != qel_res_ok) return r;
    if (t.nom.empty()) {
      connues.erase(table);
      return qel_res_pas_de_ligne;
    }
    it = connues.insert_or_assign(table, std::move(t)).first;
  }
  *nom = it->second.nom;
  *colonnes = it->second.colonnes;
  return qel_res_ok;
}

namespace {

// The result column of SQLPrimaryKeys naming a key column.
constexpr SQLUSMALLINT kCatClePrimaireColonne = 4;

// The columns of the table's primary key (none when it has none). Unique
// indexes are not taken: a partial one (CREATE UNIQUE INDEX ... WHERE) holds
// its columns unique only among some rows, and the drivers' SQLStatistics do
// not say which are partial.
qel_res lit_cle_primaire(OdbcInstruction* s, const std::string& table,
                         std::vector<std::string>* out) {
  oublie_preparation(s);
  std::string t = qel_odbc_vers_utf8(table.c_str());
  // The catalog call only spares work: a driver without it is not traced,
  // the writes then keep their savepoints.
  qel_res r = SQL_SUCCEEDED(api()->primary_keys(s->h, nullptr, 0, nullptr, 0,
                                                reinterpret_cast<SQLCHAR*>(t.data()), SQL_NTS))
                  ? qel_res_ok
                  : qel_res_echec;
  for (u32 fin = 0; r == qel_res_ok;) {
    r = ligne(s, &fin);
    if (r != qel_res_ok || fin) break;
    std::string c;
    r = lit_texte(s, kCatClePrimaireColonne, &c);
    out->push_back(qel_odbc_depuis_utf8(c));
  }
  qel_odbc_close_cursor(s);
  return r;
}

}  // namespace

bool qel_odbc_colonnes_uniques(qel_mot_contexte ctx, const Value* object, const std::string& table,
                               const std::vector<std::string>& colonnes) {
  if (object->tag != qel_tag_atome) return false;
  auto& connues = g_uniques[object->data];
  auto it = connues.find(table);
  if (it == connues.end()) {
    OdbcInstruction* s = nullptr;
    Value outcome = kFreeValue;
    std::vector<std::string> cle;
    if (qel_odbc_statement(ctx, object, &s, &outcome) != qel_res_ok || !s) return false;
    // A catalog that cannot tell vouches for nothing, and is not asked again.
    if (lit_cle_primaire(s, table, &cle) != qel_res_ok) cle.clear();
    it = connues.emplace(table, std::move(cle)).first;
  }
  const std::vector<std::string>& cle = it->second;
  return !cle.empty() && std::all_of(cle.begin(), cle.end(), [&](const std::string& c) {
    return std::any_of(colonnes.begin(), colonnes.end(),
                       [&](const std::string& k) { return meme_nom(c, k); });
  });
}

void qel_odbc_oublie_uniques(const Value* object) {
  if (object->tag == qel_tag_atome) g_uniques.erase(object->data);
}

bool qel_odbc_meme_nom(const std::string& catalogue, const std::string& nom) {
  return meme_nom(catalogue, nom);
}
