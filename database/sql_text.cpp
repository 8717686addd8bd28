// SQL text with "?" markers and bound values, checked identifiers and keys.
#include "database/sql_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/trace.h"
#include "database/odbc.h"
#include "database/odbc_classes.h"
#include "engine/text/decimal.h"
#include "engine/values/atoms.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/objects.h"

namespace {

// Key parts of a compound key are joined with this separator in an instance name; the escape
// character makes a following separator or escape literal, so decoupe and qel_sql_nom_instance
// undo each other.
constexpr char kSeparateurCle = '_';
constexpr char kEchappement = '\\';
constexpr u32 kPremierCaractere = 0x20, kSuppression = 0x7F;
// The first byte of an instance name is bank + 1, so banks 0..254 give bytes 1..255 and the name
// never starts with a zero byte.
constexpr i32 kBanqueMax = 254;
// Elements of a class description.
constexpr u32 kDescPrefixe = 1, kDescColonnes = 2, kDescTypes = 4, kDescLectures = 5,
              kDescTailles = 6, kDescElements = 7;

// A non-list counts as 0 elements, so a count comparison against a bare value fails instead of
// reading cells.
u32 nombre(const Value* v) { return v->tag == qel_tag_liste ? list_block(*v)->count : 0; }
// No bounds check: callers keep i below nombre(v).
Value* elt(const Value* v, u32 i) { return qel_arg(cell(list_block(*v)->cells[i])); }

// Every refusal returns the same type error (10) whatever its cause; only the trace tells causes
// apart.
qel_res refuse(const char* quoi, const std::string& nom) {
  qel_trace_texte("SQL", (std::string(quoi) + ": " + nom).c_str());
  return qel_res_mauvais_type;
}

// Appends the marker and pushes the value in the same step, so the nth "?" of texte always matches
// valeurs[n]; the buffer releases the value in vide.
qel_res lie_prise(SqlTextBuffer* b, Value v) {
  b->texte += '?';
  b->valeurs.push_back(v);
  return qel_res_ok;
}

// On a failed conversion nothing is appended, keeping text and values aligned.
qel_res lie_texte(SqlTextBuffer* b, const char* t) {
  Value v = kFreeValue;
  qel_res r = qel_unifie_chaine(kCtxEngine, &v, t);
  return r == qel_res_ok ? lie_prise(b, v) : r;
}

qel_res lie_reel(SqlTextBuffer* b, double d) {
  Value v = kFreeValue;
  qel_res r = qel_unifie_reel(kCtxEngine, &v, d);
  return r == qel_res_ok ? lie_prise(b, v) : r;
}

// A whole number within 32 bits.
bool entier_exact(double d, i32* out) {
  if (!std::isfinite(d) || d != std::floor(d) || d < INT32_MIN || d > INT32_MAX) return false;
  *out = static_cast<i32>(d);
  return true;
}

qel_res lie_entier(SqlTextBuffer* b, const Value* v) {
  if (v->tag == qel_tag_entier || v->tag == qel_tag_long) return lie_prise(b, *v);
  double d = 0;
  i32 n = 0;
  // A decimal such as 4.0 is bound as the long 4; 4.5 is refused.
  if (v->tag == qel_tag_decimal && qel_decimal_en_reel(v, &d) == qel_res_ok && entier_exact(d, &n))
    return lie_prise(b, val_long(n));
  return refuse("not an integer for an integer column", "");
}

qel_res lie_nombre(SqlTextBuffer* b, const Value* v) {
  double d = 0;
  // Integers are bound as they are, not turned into reals; decimals go through a double.
  if (v->tag == qel_tag_entier || v->tag == qel_tag_long) return lie_prise(b, *v);
  if (v->tag == qel_tag_reel) return qel_sql_lie(b, v);
  if (v->tag == qel_tag_decimal && qel_decimal_en_reel(v, &d) == qel_res_ok) return lie_reel(b, d);
  return refuse("not a number for a real column", "");
}

qel_res lie_chaine(SqlTextBuffer* b, i32 limit, const Value* v) {
  const char* t = nullptr;
  if (v->tag == qel_tag_chaine)
    t = string_text(*v);
  else if (v->tag == qel_tag_atome)
    t = atom_name(v->data);
  else
    return refuse("not a text for a text column", "");
  // The limit counts bytes of the engine's 8-bit text; a limit of -1 skips the check.
  if (limit >= 0 && std::strlen(t) > static_cast<size_t>(limit)) {
    // An ordinary error code: 9 would end the whole run, even inside the
    // constructs that catch failures.
    qel_trace_texte("SQL", "text longer than its column");
    return qel_res_hors_limite;
  }
  return lie_texte(b, t);
}

// Splits a key part: "\" takes the next character as it is, "_" separates
// (only for a compound key).
std::vector<std::string> decoupe(const std::string& texte, bool composee) {
  // Starts with one empty part, so an empty text gives one empty part. Example for a compound key:
  // "a\_b_c" gives ["a_b", "c"]; for a single key "a_b" stays whole. A trailing backslash is kept
  // as is.
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < texte.size(); ++i) {
    const char c = texte[i];
    if (composee && c == kEchappement && i + 1 < texte.size())
      parts.back() += texte[++i];
    else if (composee && c == kSeparateurCle)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

bool texte_entier(const std::string& t, i32* out) {
  // More than 11 characters (a sign and ten digits) cannot fit in 32 bits. Leading whitespace,
  // which strtoll would skip, and trailing characters are refused.
  if (t.empty() || t.size() > 11) return false;
  char* fin = nullptr;
  errno = 0;
  const long long n = std::strtoll(t.c_str(), &fin, 10);
  if (errno || *fin || n < INT32_MIN || n > INT32_MAX ||
      std::isspace(static_cast<unsigned char>(t[0])))
    return false;
  *out = static_cast<i32>(n);
  return true;
}

// One element or every element of a list, as Values.
std::vector<const Value*> elements(const Value* v) {
  // A bare value yields itself, so a one-column description may hold its column and type without a
  // list.
  if (v->tag != qel_tag_liste) return {v};
  std::vector<const Value*> out;
  for (u32 i = 0; i < nombre(v); ++i) out.push_back(elt(v, i));
  return out;
}

}  // namespace

SqlTextBuffer::~SqlTextBuffer() { vide(); }

void SqlTextBuffer::vide() {
  texte.clear();
  for (Value& v : valeurs) release_value(&v);
  valeurs.clear();
}

// The pointers point into valeurs and become invalid once a value is bound or vide runs.
std::vector<const Value*> SqlTextBuffer::parametres() const {
  std::vector<const Value*> out;
  for (const Value& v : valeurs) out.push_back(&v);
  return out;
}

qel_res qel_sql_identifiant(SqlTextBuffer* b, const std::string& name) {
  // Control characters are refused before the empty check; both paths give the same traced
  // refusal.
  bool simple = !name.empty();
  for (char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < kPremierCaractere || c == kSuppression) return refuse("refused identifier", "");
    // Bytes from 0x7F up and punctuation, underscore included, force quoting. Examples: Nom stays
    // Nom; ma table becomes "ma table"; a"b becomes "a""b".
    simple = simple && std::isalnum(c) && c < kSuppression;
  }
  if (name.empty()) return refuse("refused identifier", "");
  if (simple) {
    b->texte += name;
    return qel_res_ok;
  }
  b->texte += '"';
  for (char c : name) {
    b->texte += c;
    if (c == '"') b->texte += '"';
  }
  b->texte += '"';
  return qel_res_ok;
}

qel_res qel_sql_cible(qel_mot_contexte ctx, SqlTextBuffer* b, const Value* connexion,
                      const std::string& table) {
  // The connection is recorded before the lookup so qel_sql_colonne can read the catalog again;
  // codes other than no-row pass through.
  b->connexion = connexion;
  qel_res r = qel_odbc_catalogue(ctx, connexion, table, false, &b->table, &b->colonnes);
  if (r == qel_res_pas_de_ligne) return refuse("unknown table", table);
  return r;
}

qel_res qel_sql_ecrit_table(SqlTextBuffer* b) { return qel_sql_identifiant(b, b->table); }

qel_res qel_sql_colonne(qel_mot_contexte ctx, SqlTextBuffer* b, const std::string& name) {
  // An exact match anywhere in the list wins; otherwise the first column qel_odbc_meme_nom accepts
  // is used.
  for (int essai = 0; essai < 2; ++essai) {
    const std::string* proche = nullptr;
    for (const std::string& c : b->colonnes) {
      if (c == name) return qel_sql_identifiant(b, c);
      if (!proche && qel_odbc_meme_nom(c, name)) proche = &c;
    }
    if (proche) return qel_sql_identifiant(b, *proche);
    // A column added since the catalog was read: read it again once.
    std::string nom;
    // The re-read stores the table name in a discarded string so b->table stays; a failed re-read
    // or a missing connection ends in the unknown-column refusal.
    if (essai == 0 && b->connexion &&
        qel_odbc_catalogue(ctx, b->connexion, b->table, true, &nom, &b->colonnes) != qel_res_ok)
      break;
  }
  return refuse("unknown column", name);
}

qel_res qel_sql_lie(SqlTextBuffer* b, const Value* v) {
  Value copie = kFreeValue;
  qel_res r = copy_into_free(qel_arg(const_cast<Value*>(v)), &copie);
  return r == qel_res_ok ? lie_prise(b, copie) : r;
}

// A free Value in valeurs stands for NULL, as qel_sql_lie_type also binds for a free input.
qel_res qel_sql_lie_null(SqlTextBuffer* b) { return lie_prise(b, kFreeValue); }

u32 qel_sql_type(const Value* v) {
  // Returns the predefined cell of one of the four type atoms; any other value gives 0, which
  // qel_sql_lie_type treats as binding by the value's own kind.
  if (v->tag != qel_tag_atome) return 0;
  for (u32 k : {kPredefTypeAtome, kPredefTypeEntier, kPredefTypeReel, kPredefTypeChaine})
    if (predef(k)->data == v->data) return k;
  return 0;
}

qel_res qel_sql_lie_type(SqlTextBuffer* b, u32 type, i32 limit, const Value* v0) {
  const Value* v = qel_arg(const_cast<Value*>(v0));
  if (est_libre(*v)) return qel_sql_lie_null(b);
  // A typed column never falls back to the value's kind: a string "12" for an integer column is
  // refused.
  switch (type) {
    case kPredefTypeEntier:
      return lie_entier(b, v);
    case kPredefTypeReel:
      return lie_nombre(b, v);
    case kPredefTypeChaine:
    case kPredefTypeAtome:
      return lie_chaine(b, limit, v);
    default:
      break;
  }
  if (v->tag == qel_tag_chaine || v->tag == qel_tag_atome) return lie_chaine(b, limit, v);
  if (v->tag == qel_tag_entier || v->tag == qel_tag_long) return lie_prise(b, *v);
  if (v->tag == qel_tag_reel || v->tag == qel_tag_decimal) return lie_nombre(b, v);
  return refuse("a value SQL cannot hold", "");
}

qel_res qel_sql_lie_motif(SqlTextBuffer* b, const Value* v0) {
  const Value* v = qel_arg(const_cast<Value*>(v0));
  const char* t = v->tag == qel_tag_chaine  ? string_text(*v)
                  : v->tag == qel_tag_atome ? atom_name(v->data)
                                            : nullptr;
  if (!t) return refuse("not a text for LIKE", "");
  std::string motif;
  // Escaping looks at the input character, so "*" and "?" are never escaped. Example: a*_b?
  // becomes a%\_b_.
  for (const char* p = t; *p; ++p) {
    if (*p == '%' || *p == '_' || *p == kEchappement) motif += kEchappement;
    motif += *p == '*' ? '%' : *p == '?' ? '_' : *p;
  }
  // The length is checked after escaping, since escapes can lengthen the text.
  if (motif.size() > kMaxString) return qel_res_hors_limite;
  return lie_texte(b, motif.c_str());
}

qel_res qel_sql_cle_classe(qel_mot_contexte ctx, const Value* model, CleClasse* out) {
  Value* d = nullptr;
  // A missing description slot is failure (0), not a type error.
  if (qel_get_slot(ctx, model, qel_odbc_atome(kOdbcDescription), &d) != qel_res_ok)
    return qel_res_echec;
  // Element 0 is the connection, 1 the prefix, 2 the columns, 4 the types, 5 the bind reads, 6 the
  // sizes.
  if (d->tag != qel_tag_liste || nombre(d) != kDescElements) return qel_res_mauvais_type;
  *out = CleClasse{};
  out->connexion = elt(d, 0);
  const Value* p = elt(d, kDescPrefixe);
  if (p->tag != qel_tag_chaine) return qel_res_mauvais_type;
  out->prefixe = string_text(*p);
  const auto cols = elements(elt(d, kDescColonnes));
  const auto types = elements(elt(d, kDescTypes));
  const Value* lectures = elt(d, kDescLectures);
  const Value* tailles = elt(d, kDescTailles);
  if (cols.empty() || types.size() != cols.size()) return qel_res_mauvais_type;
  for (size_t i = 0; i < cols.size(); ++i) {
    if (cols[i]->tag != qel_tag_chaine) return qel_res_mauvais_type;
    out->colonnes.push_back(string_text(*cols[i]));
    out->types.push_back(qel_sql_type(types[i]));
    const bool liste = cols.size() > 1;
    // With one column the read and size values are taken whole; with several, per column only when
    // their list has one per column, else free.
    out->lectures.push_back(liste && nombre(lectures) == cols.size()
                                ? elt(lectures, static_cast<u32>(i))
                                : (liste ? &kFreeValue : lectures));
    out->tailles.push_back(liste && nombre(tailles) == cols.size()
                               ? elt(tailles, static_cast<u32>(i))
                               : (liste ? &kFreeValue : tailles));
  }
  return qel_res_ok;
}

qel_res qel_sql_parties_cle(const CleClasse& c, const Value* instance0,
                            std::vector<std::string>* parts) {
  const Value* instance = qel_arg(const_cast<Value*>(instance0));
  if (instance->tag != qel_tag_atome) return refuse("not an instance atom", "");
  const std::string nom = atom_name(instance->data);
  // The name must be longer than the prefix, so the key text is never empty.
  if (nom.size() <= c.prefixe.size() || nom.compare(0, c.prefixe.size(), c.prefixe) != 0)
    return refuse("instance name without the class's prefix and a key", nom);
  *parts = decoupe(nom.substr(c.prefixe.size()), c.colonnes.size() > 1);
  // The part count must equal the column count, so later loops can index colonnes and types by
  // part.
  if (parts->size() != c.colonnes.size()) return refuse("key parts do not match the key", nom);
  return qel_res_ok;
}

bool qel_sql_nom_instance(const CleClasse& c, i32 bank, const std::vector<std::string>& parts,
                          std::string* out) {
  std::string& nom = *out;
  // The bank byte comes first; parts are joined with the separator and escaped only for a compound
  // key, so ["a_b", "c"] gives a\_b_c.
  nom.assign(1, static_cast<char>(bank + 1));
  nom += c.prefixe;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) nom += kSeparateurCle;
    for (char ch : parts[i]) {
      if (parts.size() > 1 && (ch == kSeparateurCle || ch == kEchappement)) nom += kEchappement;
      nom += ch;
    }
  }
  // False when the name past the bank byte exceeds kMaxAtomName, or a part holds a zero byte that
  // would cut the atom name short.
  return nom.size() - 1 <= kMaxAtomName && nom.find('\0', 1) == std::string::npos;
}

qel_res qel_sql_atome_instance(qel_mot_contexte ctx, const CleClasse& c, i32 bank,
                               const std::vector<std::string>& parts, Value* out) {
  // The bank is checked before the name is built, giving 23 for any bank outside 0..254.
  if (bank < 0 || bank > kBanqueMax) return qel_res_hors_index;
  std::string nom;
  if (!qel_sql_nom_instance(c, bank, parts, &nom)) {
    qel_trace_texte("SQL", "instance name longer than an atom");
    return qel_res_hors_limite;
  }
  return intern_atom(ctx, out, nom.data());
}

qel_res qel_sql_lie_cle(SqlTextBuffer* b, u32 type, const std::string& part) {
  i32 n = 0;
  // An integer part is bound as a long; real parts must be wholly numeric; every other type, 0
  // included, binds the text unchanged.
  if (type == kPredefTypeEntier) {
    if (!texte_entier(part, &n)) return refuse("key part is no integer", part);
    return lie_prise(b, val_long(n));
  }
  if (type == kPredefTypeReel) {
    char* fin = nullptr;
    const double d = std::strtod(part.c_str(), &fin);
    if (part.empty() || *fin) return refuse("key part is no number", part);
    return lie_reel(b, d);
  }
  return lie_texte(b, part.c_str());
}

qel_res qel_sql_colonnes_cle(qel_mot_contexte ctx, SqlTextBuffer* b, const CleClasse& c) {
  qel_res r = qel_res_ok;
  // Stops at the first unknown column; the text may then hold part of the list.
  for (size_t i = 0; r == qel_res_ok && i < c.colonnes.size(); ++i) {
    if (i) b->texte += ", ";
    r = qel_sql_colonne(ctx, b, c.colonnes[i]);
  }
  return r;
}

qel_res qel_sql_where_cle(qel_mot_contexte ctx, SqlTextBuffer* b, const CleClasse& c,
                          const Value* instance) {
  std::vector<std::string> parts;
  qel_res r = qel_sql_parties_cle(c, instance, &parts);
  const bool plusieurs = c.colonnes.size() > 1;
  // Example with two columns: "(ID = ?) AND (NUM = ?)". The loop stops at the first failing column
  // or key text.
  for (size_t i = 0; r == qel_res_ok && i < parts.size(); ++i) {
    if (i) b->texte += " AND ";
    if (plusieurs) b->texte += '(';
    r = qel_sql_colonne(ctx, b, c.colonnes[i]);
    b->texte += " = ";
    if (r == qel_res_ok) r = qel_sql_lie_cle(b, c.types[i], parts[i]);
    if (plusieurs) b->texte += ')';
  }
  return r;
}
