// Comma-separated import and tab-separated export.
#include "builtins/csv_files.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/channels.h"
#include "builtins/text_values.h"
#include "builtins/value_format.h"
#include "engine/files/files.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "host/files.h"
#include "kbase/objects.h"

namespace {

constexpr char kLf = '\n';
constexpr char kCr = '\r';
constexpr char kQuote = '"';
constexpr char kComment = '#';
constexpr char kTab = '\t';
// Predefined cell whose atom selects the PC mode in qel_ecrit_fichier_pc_mac; cell 145 below
// selects the Mac mode.
constexpr u32 kPredefPc = 144;
constexpr u32 kPredefMac = 145;
constexpr char kFormatDefaut[] = "F";
// Decimals are written by the N picture: a minus sign, the fraction digits as
// they stand, '.' as the point, no grouping and no unit. It must not pass
// through the F writer, which would take "N--.- 0-" for a number picture.
constexpr char kFormatDecimal[] = "N--.- 0-";
// Bytes below this value are written as spaces. In Mac mode, bytes above kDernierAscii go through
// the letter table.
constexpr unsigned char kPremierControle = 32;
constexpr unsigned char kDernierAscii = 127;
// Number of temporary names tried before giving up. For a path p they run from p.~qel0 to
// p.~qel99.
constexpr u32 kEssaisTemporaire = 100;

// ---- Reading ----

struct Lecteur {
  // The whole file text. i is the cursor, and it only moves forward.
  std::string s;
  size_t i = 0;
  bool fin() const { return i >= s.size(); }
  char c() const { return s[i]; }
  // Also true at the end of the text, so the loops over a line stop there without a separate
  // check.
  bool fin_ligne() const { return fin() || c() == kLf || c() == kCr; }
};

// The whole file with its CR LF pairs read as LF. 0 when it cannot be read.
qel_res lit_fichier(const char* chemin, std::string* out) {
  msdos_handle h = 0;
  if (msdos_OpenFile(chemin, &h, 0, kOpenRead, kShareAll, nullptr) != qel_res_ok)
    return qel_res_echec;
  u32 taille = 0;
  qel_res r = msdos_FileSize(h, &taille);
  // When FileSize fails, taille is 0 and r already carries the error, so nothing is read and the
  // call answers 0.
  std::string brut(taille, '\0');
  if (r == qel_res_ok && taille) r = msdos_ReadFile(brut.data(), taille, h);
  msdos_CloseFile(h);
  if (r != qel_res_ok) return qel_res_echec;
  out->clear();
  out->reserve(taille);
  // A CR is dropped only when an LF follows it. A lone CR is kept, and fin_ligne still treats it
  // as a line end.
  for (size_t k = 0; k < brut.size(); ++k)
    if (!(brut[k] == kCr && k + 1 < brut.size() && brut[k + 1] == kLf)) out->push_back(brut[k]);
  return qel_res_ok;
}

// Spaces, tabs and '#' comments; line ends too when lignes is set.
void saute_blancs(Lecteur* l, bool lignes) {
  while (!l->fin()) {
    const char c = l->c();
    if (c == ' ' || c == kTab || (lignes && (c == kLf || c == kCr))) {
      ++l->i;
    } else if (c == kComment) {
      // A comment runs to the next '#' anywhere in the text, not to the line end, so it can span
      // lines even when lignes is false. An unclosed '#' consumes the rest of the file.
      const size_t fin = l->s.find(kComment, l->i + 1);
      l->i = fin == std::string::npos ? l->s.size() : fin + 1;
    } else {
      return;
    }
  }
}

// Steps past one line-end byte only. That is enough because CR LF pairs were already collapsed
// when the file was read.
void saute_ligne(Lecteur* l) {
  while (!l->fin_ligne()) ++l->i;
  if (!l->fin()) ++l->i;
}

// A whole number with base detection; false when the text is not one.
bool entier_entier(const std::string& t, long long* n) {
  char* fin = nullptr;
  errno = 0;
  *n = strtoll(t.c_str(), &fin, 0);
  // fin != start rejects an empty text, and *fin == '\0' rejects trailing characters, as in
  // "12ab".
  return errno == 0 && *fin == '\0' && fin != t.c_str();
}

bool reel_entier(const std::string& t, double* d) {
  char* fin = nullptr;
  *d = strtod(t.c_str(), &fin);
  // isfinite rejects an overflowing value such as "1.5e999", which then stays a string.
  return *fin == '\0' && fin != t.c_str() && std::isfinite(*d);
}

qel_res chaine(const std::string& t, Value* out) {
  if (t.size() > kMaxString) return qel_res_trop_long;
  return qel_chaine_depuis_octets(kCtxEngine, out, static_cast<u32>(t.size()), t.data());
}

// The value of an unquoted field (not empty): numbers as the text reads;
// whatever is no number stays the text.
qel_res valeur_non_citee(const std::string& t, Value* out) {
  // Only the last '.' or '/' decides the branch. "1.5" is tried as a real; "3/4.5" is also tried
  // but strtod stops at '/', so it becomes a string; "1.5/2" goes straight to a string; "12" has
  // neither character and is tried as a whole number.
  const size_t p = t.find_last_of("./");
  if (p != std::string::npos && t[p] == '.') {
    double d = 0;
    if (reel_entier(t, &d)) return qel_unifie_reel(kCtxEngine, out, d);
  } else if (p == std::string::npos) {
    long long n = 0;
    // "300" fits 16 bits and becomes a short integer, and "40000" falls to the long test below.
    // "5000000000" passes neither test and stays a string.
    if (entier_entier(t, &n) && n >= INT16_MIN && n <= INT16_MAX) {
      *out = val_entier(static_cast<i32>(n));
      return qel_res_ok;
    }
    if (entier_entier(t, &n) && n >= INT32_MIN && n <= INT32_MAX) {
      *out = val_long(static_cast<i32>(n));
      return qel_res_ok;
    }
  }
  return chaine(t, out);
}

// Called with the cursor on the opening quote. An unclosed quote takes every byte to the end of
// the file, line ends included.
qel_res champ_cite(Lecteur* l, Value* out) {
  std::string t;
  ++l->i;
  while (!l->fin()) {
    const char c = l->s[l->i++];
    if (c != kQuote) {
      t.push_back(c);
    } else if (!l->fin() && l->c() == kQuote) {
      t.push_back(kQuote);
      ++l->i;
    } else {
      break;
    }
  }
  // After the closing quote, only blanks or comments may come before a comma or a line end.
  // Anything else fails the field, and with it the line.
  saute_blancs(l, false);
  if (!l->fin_ligne() && l->c() != ',') return qel_res_echec;
  return chaine(t, out);
}

qel_res lit_champ(Lecteur* l, Value* out) {
  saute_blancs(l, false);
  // An empty field leaves *out as the caller set it, which is free.
  if (l->fin_ligne() || l->c() == ',') return qel_res_ok;
  if (l->c() == kQuote) return champ_cite(l, out);
  const size_t debut = l->i;
  while (!l->fin_ligne() && l->c() != ',') ++l->i;
  size_t fin = l->i;
  while (fin > debut && (l->s[fin - 1] == ' ' || l->s[fin - 1] == kTab)) --fin;
  return valeur_non_citee(l->s.substr(debut, fin - debut), out);
}

// One line's fields into *v: as many as the line holds when max is 0, else
// at most max (the others free; later fields dropped). On a failing field
// the line is skipped and its values released.
qel_res lit_ligne(Lecteur* l, size_t max, std::vector<Value>* v) {
  // With max 3, the line "1,2" gives [1, 2, free]. The line "1,2,3,4" stores three values and
  // releases the fourth.
  v->assign(max, kFreeValue);
  qel_res r = qel_res_ok;
  for (size_t k = 0; r == qel_res_ok; ++k) {
    Value x = kFreeValue;
    r = lit_champ(l, &x);
    if (max == 0)
      v->push_back(x);
    else if (k < max)
      (*v)[k] = x;
    else
      release_value(&x);
    // A field's value is stored before its result is checked, so the release loop below also
    // covers the values stored earlier on a failing line.
    if (r != qel_res_ok || l->fin_ligne()) break;
    // Here the cursor is on a comma. Line ends and the end of text are handled by fin_ligne above.
    ++l->i;  // the comma
  }
  if (r == qel_res_ok) {
    // Steps over the line-end byte that ended the record.
    if (!l->fin()) ++l->i;
    return r;
  }
  // Skips from wherever the failing field stopped to the next line, so reading goes on with the
  // next record.
  saute_ligne(l);
  for (Value& x : *v) release_value(&x);
  return r;
}

// ---- Writing ----

struct LettreMac {
  unsigned char pc, mac;
};
constexpr LettreMac kLettresMac[] = {
    {224, 136}, {226, 137}, {228, 138}, {230, 190}, {231, 141}, {232, 143}, {233, 142}, {234, 144},
    {235, 145}, {238, 148}, {239, 149}, {244, 153}, {246, 154}, {249, 157}, {251, 158}, {252, 159}};

// Linear search of the sixteen pairs. An unlisted byte is traced on the output channel and
// returned unchanged.
unsigned char lettre_mac(unsigned char c) {
  for (const LettreMac& l : kLettresMac)
    if (l.pc == c) return l.mac;
  out_text("Traduction PC-Mac. Lettre non reconnue");
  out_text(": ");
  out_text(std::to_string(c).c_str());
  out_newline();
  return c;
}

qel_res texte_valeur(const Value* v, std::string* out) {
  switch (v->tag) {
    case qel_tag_libre:
      // An unbound variable writes as an empty field. A free tag that est_libre rejects fails the
      // record.
      return est_libre(*v) ? qel_res_ok : qel_res_echec;
    case qel_tag_entier:
    case qel_tag_long:
    case qel_tag_reel:
      return qel_ecrit_par_format(v, kFormatDefaut, out);
    case qel_tag_decimal:
      return qel_ecrit_par_format(v, kFormatDecimal, out);
    case qel_tag_chaine:
      *out = string_text(*v);
      return qel_res_ok;
    case qel_tag_atome:
      *out = atom_name(v->data);
      return qel_res_ok;
    case qel_tag_liste: {
      TextHolder h;
      // The holder is released whether or not the text was obtained.
      qel_res r = qel_texte_ou_message(v, &h);
      if (r == qel_res_ok) *out = h.text;
      qel_libere_texte_ou_message(&h);
      return r;
    }
    default:
      return qel_res_echec;
  }
}

qel_res ecrit_enregistrement(const Value* e, bool mac, std::string* out) {
  if (e->tag != qel_tag_liste) return qel_res_mauvais_type;
  const ListBlock* b = list_block(*e);
  for (u32 k = 0; k < b->count; ++k) {
    std::string t;
    qel_res r = texte_valeur(qel_arg(cell(b->cells[k])), &t);
    if (r != qel_res_ok) return r;
    for (char c : t) {
      const unsigned char u = static_cast<unsigned char>(c);
      // Tabs and line ends fall below 32 and become spaces, so a field can never break the
      // tab-separated layout.
      if (u < kPremierControle)
        c = ' ';
      else if (mac && u > kDernierAscii)
        c = static_cast<char>(lettre_mac(u));
      out->push_back(c);
    }
    // A tab goes between fields only, never after the last one.
    if (k + 1 < b->count) out->push_back(kTab);
  }
  if (!mac) out->push_back(kCr);
  out->push_back(mac ? kCr : kLf);
  return qel_res_ok;
}

// Writes bytes into a new file beside path, then renames it over path.
qel_res remplace_fichier(const char* chemin, const std::string& octets) {
  std::string temporaire;
  int code = kHostErrFileExists;
  // The loop stops at the first name that is created, or at any error other than an existing file.
  for (u32 n = 0; code == kHostErrFileExists && n < kEssaisTemporaire; ++n) {
    temporaire = std::string(chemin) + ".~qel" + std::to_string(n);
    code = host_create_exclusive(temporaire.c_str());
  }
  // When all hundred names exist, code still reports an existing file and the call fails.
  if (code != 0) return qel_res_echec;
  msdos_handle h = 0;
  qel_res r = msdos_OpenFile(temporaire.c_str(), &h, 1, kOpenWrite, kShareRead, nullptr);
  if (r == qel_res_ok) {
    if (!octets.empty()) r = msdos_WriteFile(octets.data(), static_cast<u32>(octets.size()), h);
    // The close result only replaces r when the write succeeded, so the first error is the one
    // answered.
    const qel_res c = msdos_CloseFile(h);
    if (r == qel_res_ok) r = c;
  }
  if (r == qel_res_ok && host_replace(temporaire.c_str(), chemin) != 0) r = qel_res_echec;
  // On any failure the temporary file is removed and the target keeps its old content.
  if (r != qel_res_ok) host_remove_file(temporaire.c_str());
  return r;
}

}  // namespace

// The header read with no limit fixes the record width, and lit_ligne with that width gives every
// record the same number of values.
qel_res qel_lit_fichier_delimite(qel_mot_contexte ctx, Value* file, Value* header, Value* records) {
  const Value* f = qel_arg(file);
  if (f->tag != qel_tag_chaine) return qel_res_echec;
  Lecteur l;
  if (lit_fichier(string_text(*f), &l.s) != qel_res_ok) return qel_res_echec;
  std::vector<Value> entete;
  saute_blancs(&l, true);
  // An empty or all-comment file gives an empty header and no records.
  qel_res r = l.fin() ? qel_res_ok : lit_ligne(&l, 0, &entete);
  if (r != qel_res_ok) return r;
  std::vector<Value> lignes;
  qel_res dernier = qel_res_ok;
  // The loop needs a header. One read line always yields at least one value, so only a file with
  // no lines skips it.
  for (saute_blancs(&l, true); !entete.empty() && !l.fin(); saute_blancs(&l, true)) {
    std::vector<Value> v;
    dernier = lit_ligne(&l, entete.size(), &v);
    // dernier holds the result of the last line read, so a later good line overwrites an earlier
    // failure.
    if (dernier != qel_res_ok) continue;
    lignes.emplace_back(kFreeValue);
    r = qel_liste_de_valeurs(&v, &lignes.back());
    if (r != qel_res_ok) break;
  }
  Value e = kFreeValue, enr = kFreeValue;
  qel_res m = qel_liste_de_valeurs(&entete, &e);
  qel_res n = qel_liste_de_valeurs(&lignes, &enr);
  // The first failing step decides the result: the reading loop, then the two list builds, then
  // the two unifications.
  if (r == qel_res_ok) r = m;
  if (r == qel_res_ok) r = n;
  if (r == qel_res_ok) r = qel_livre_valeur(ctx, &e, qel_arg(header));
  if (r == qel_res_ok) r = qel_livre_valeur(ctx, &enr, qel_arg(records));
  release_value(&e);
  release_value(&enr);
  // When everything succeeds, the call answers the last line's reading code.
  return r == qel_res_ok ? dernier : r;
}

qel_res qel_ecrit_fichier_pc_mac(qel_mot_contexte, Value* file, Value* mode, Value* records) {
  const Value* f = qel_arg(file);
  const Value* m = qel_arg(mode);
  const Value* e = qel_arg(records);
  if (e->tag != qel_tag_liste || f->tag != qel_tag_chaine || m->tag != qel_tag_atome)
    return qel_res_echec;
  // Any atom other than the two predefined mode atoms is refused before anything is written.
  const bool mac = m->data == predef(kPredefMac)->data;
  if (!mac && m->data != predef(kPredefPc)->data) return qel_res_echec;
  std::string octets;
  const ListBlock* b = list_block(*e);
  // The whole text is built in memory first. A bad record returns before the file is touched.
  for (u32 k = 0; k < b->count; ++k) {
    qel_res r = ecrit_enregistrement(qel_arg(cell(b->cells[k])), mac, &octets);
    if (r != qel_res_ok) return r;
  }
  return remplace_fichier(string_text(*f), octets);
}
