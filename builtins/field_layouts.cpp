// Lines and field layouts: line reads and writes of file objects, the
// layout grammar, and field extraction, reading and placing.
#include "builtins/field_layouts.h"

#include <cstring>
#include <vector>

#include "builtins/calendar.h"
#include "builtins/text_files.h"
#include "builtins/text_values.h"
#include "builtins/value_format.h"
#include "engine/text/convert.h"
#include "engine/text/numbers.h"
#include "engine/text/pictures.h"
#include "engine/text/print.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"
#include "platform/calendar.h"

namespace {

// Predefined cells of the format atoms that value_format.h does not name.
enum : u32 {
  kFmtReelPoint = 81,
  kFmtTexte = 84,
  kFmtTexteOem = 85,
  kFmtHeureMinute = 141,
  kFmtTexteBrut = 171,
  kFmtTexteCompacte = 172,
  kFmtTexteMinuscules = 173,
  kFmtTexteMajuscules = 174,
  kFmtOctet = 180,
  kFmtMot = 181,
  kFmtMotLong = 182,
  kFmtDouble = 183,
  // Split atom that turns on filling: missing or unreadable fields take their format's zero, and
  // no status is delivered to the split argument.
  kPredefRemplir = 179,
  // Line-end options read by fin_de_ligne, giving "\r\n", "\r" and "\n".
  kPredefCrLf = 144,
  kPredefCr = 145,
  kPredefLf = 146,
};
// Object-atom cells of the statuses and of the "no line end" atom.
enum : u32 { kObjDonnee = 163, kObjFin = 164, kObjSansFin = 68 };

// Marks an unset repetition count, column or width; as -1 it also acts as "natural width" when
// passed on as a width.
constexpr i32 kAbsent = -1;
constexpr char kEtoile = '*';
constexpr char kEsperluette = '&';
constexpr char kArobase = '@';
constexpr char kApostrophe = '\'';
constexpr char kCrLf[] = "\r\n";
// Both word formats read and write these 4 bytes.
constexpr u32 kOctetsMot = 4;
constexpr u32 kOctetsDouble = 8;
// lit_element passes one less than this as the limit, so a read element is [F, P, W], or [N, F, P,
// W] with a leading count.
constexpr u32 kElementsLectureMax = 4;
constexpr u32 kElementsEcritureMax = 3;
// Mask keeping the low 8 bits of a value written in the byte format, so 300 is written as 44.
constexpr u32 kOctetMax = 255;

// The buffer field reads take: the read buffer of the file module.
const char* tampon() { return qel_tampon_lecture(); }

// Only an atom can match; any other tag is false even when its data equals the cell's.
bool est_predef(const Value* v, u32 cellule) {
  return v->tag == qel_tag_atome && v->data == predef(cellule)->data;
}

// ---- Layout elements ----

struct Forme {
  // Set for a free element or an over-long list; callers then return success without touching the
  // line or the value.
  bool rien = false;  // writes and reads nothing, successfully
  // An atom, a list of alternatives, or for writes a picture string.
  const Value* format = nullptr;
  i32 n = kAbsent;  // repetition count
  // With p alone, p is a width counted from the current position; with w too, p is the start
  // column and w the end column.
  i32 p = kAbsent, w = kAbsent;
};

// A short-integer part of an element: true and *out, false for another
// kind or a negative value.
bool partie(const Value* v0, i32* out) {
  const Value* v = qel_arg(const_cast<Value*>(v0));
  if (v->tag != qel_tag_entier) return false;
  *out = static_cast<i16>(v->data);
  return *out >= 0;
}

// No bound check: callers keep i below the list's count.
const Value* element(const Value* liste, u32 i) {
  return qel_arg(cell(list_block(*liste)->cells[i]));
}

// Reads the shape of a layout element. The widths and columns are checked
// against the line buffer: a negative one, an end column at or before the
// start, or one past the buffer is refused with 0.
qel_res lit_forme(const Value* e, u32 max, Forme* f) {
  // A free element stands for nothing to read or write.
  if (est_libre(*e)) {
    f->rien = true;
    return qel_res_ok;
  }
  // A non-list element is the format itself, with no columns or count.
  if (e->tag != qel_tag_liste) {
    f->format = e;
    return qel_res_ok;
  }
  const u32 c = list_block(*e)->count;
  if (c == 0) return qel_res_echec;
  // A leading short integer makes the element a repetition [N, F, ...].
  const bool repete = element(e, 0)->tag == qel_tag_entier;
  // Too many parts is not an error: the element is skipped as "nothing". For a read with max 3, a
  // five-element list is skipped, and so is a four-element list without a count.
  if (c > max + (repete ? 1 : 0) || (!repete && c > kElementsEcritureMax)) {
    f->rien = true;
    return qel_res_ok;
  }
  u32 k = 0;
  if (repete) {
    // A repetition needs a format after the count, and the count must be a non-negative short.
    if (c < 2 || !partie(element(e, 0), &f->n)) return qel_res_echec;
    k = 1;
  }
  f->format = element(e, k);
  if (k + 1 < c && !partie(element(e, k + 1), &f->p)) return qel_res_echec;
  if (k + 2 < c && !partie(element(e, k + 2), &f->w)) return qel_res_echec;
  // The end column must lie after the start: [F, 5, 5] fails.
  if (f->w != kAbsent && f->w <= f->p) return qel_res_echec;
  // With neither column given, bout is -1 and passes the check.
  const i32 bout = f->w != kAbsent ? f->w : f->p;
  return bout >= static_cast<i32>(kTamponLigne) ? qel_res_echec : qel_res_ok;
}

// ---- Extraction ----

bool separateur(char c) {
  // The byte is compared as unsigned, 0 to 255, with the file module's field separator, so bytes
  // above 127 match as well.
  return static_cast<i32>(static_cast<unsigned char>(c)) == qel_separateur_champs();
}

}  // namespace

qel_res qel_extrait_champ(Extraction mode, const char* buf, u32 start, i32 limit, u32* end,
                          bool* found, std::string* out) {
  // Nothing is found when start is at or past the text's end; out is then empty and *end equals
  // start.
  const u32 longueur = static_cast<u32>(strlen(buf));
  out->clear();
  *found = false;
  *end = start;
  if (start >= longueur) return qel_res_ok;
  // The field ends at start plus limit when limit is non-negative, capped by the text: buf "ab
  // cd", start 0, limit 3 gives fin 3.
  const u32 fin = limit >= 0 ? std::min(longueur, start + static_cast<u32>(limit)) : longueur;
  u32 i = start;
  // Every mode but Brut skips leading separators; *found tells whether any byte remains before
  // fin.
  if (mode != Extraction::Brut)
    while (i < fin && separateur(buf[i])) ++i;
  *found = i < fin;
  // Mot, and MotCite without an opening apostrophe, take bytes up to the next separator, which is
  // left unconsumed.
  if (mode == Extraction::Mot ||
      (mode == Extraction::MotCite && (i >= fin || buf[i] != kApostrophe))) {
    while (i < fin && !separateur(buf[i])) out->push_back(buf[i++]);
  } else if (mode == Extraction::MotCite) {
    // The opening apostrophe is skipped; a doubled one yields one apostrophe, so 'it''s' gives
    // it's. A single one closes the field and is consumed, and without it the field runs to fin.
    for (++i; i < fin; ++i) {
      if (buf[i] != kApostrophe) {
        out->push_back(buf[i]);
      } else if (i + 1 < fin && buf[i + 1] == kApostrophe) {
        out->push_back(buf[i++]);
      } else {
        ++i;
        break;
      }
    }
  } else {
    // Brut, Reste and Compacte take every byte up to fin; all but Brut then drop trailing
    // separators.
    out->assign(buf + i, fin - i);
    i = fin;
    if (mode != Extraction::Brut)
      while (!out->empty() && separateur(out->back())) out->pop_back();
  }
  *end = i;
  if (mode != Extraction::Compacte || !*found) return qel_res_ok;
  // A found compact field must begin with '&' or '@'. For example, "&ab&cd" keeps "ab" and "@ab"
  // keeps "ab".
  if ((*out)[0] != kEsperluette && (*out)[0] != kArobase) return qel_res_echec;
  // The text after the mark up to its last '&'; without a closing '&' the
  // rest of the field, so that nothing is lost.
  const size_t dernier = out->rfind(kEsperluette);
  *out =
      dernier == 0 || dernier == std::string::npos ? out->substr(1) : out->substr(1, dernier - 1);
  return qel_res_ok;
}

namespace {

// ---- Reading fields ----

Extraction mode_de(const Value* f) {
  // Numeric formats read one word, the atom format a possibly quoted word, and the two named text
  // formats raw or compact fields. Every other format takes the rest of the field.
  if (est_predef(f, kFmtCourt) || est_predef(f, kFmtLong) || est_predef(f, kFmtEntier) ||
      est_predef(f, kFmtReel) || est_predef(f, kFmtReelPoint))
    return Extraction::Mot;
  if (est_predef(f, kFmtTexteBrut)) return Extraction::Brut;
  if (est_predef(f, kFmtTexteCompacte)) return Extraction::Compacte;
  if (est_predef(f, kFmtAtome)) return Extraction::MotCite;
  return Extraction::Reste;
}

// The byte count of a binary format, or 0 for a text format.
u32 octets_binaires(const Value* f) {
  if (est_predef(f, kFmtOctet)) return 1;
  if (est_predef(f, kFmtMot) || est_predef(f, kFmtMotLong)) return kOctetsMot;
  return est_predef(f, kFmtDouble) ? kOctetsDouble : 0;
}

// The upper-case text format is not in this list, so it can be written but not read.
bool format_lisible(const Value* f) {
  static constexpr u32 kLisibles[] = {
      kFmtCourt, kFmtLong,     kFmtEntier,      kFmtReel,          kFmtReelPoint,
      kFmtTexte, kFmtTexteOem, kFmtTexteBrut,   kFmtTexteCompacte, kFmtTexteMinuscules,
      kFmtDate,  kFmtHeure,    kFmtHeureMinute, kFmtAtome};
  for (u32 c : kLisibles)
    if (est_predef(f, c)) return true;
  return octets_binaires(f) != 0;
}

// The string is built from the byte count, so embedded NULs are kept.
qel_res chaine(const std::string& t, Value* out) {
  return qel_chaine_depuis_octets(kCtxEngine, out, static_cast<u32>(t.size()), t.data());
}

// The output buffer is one byte longer than the text for the NUL, and is then cut at the first
// NUL.
std::string oem_vers_ansi(const std::string& t) {
  std::string out(t.size() + 1, '\0');
  os_OemToChar(t.c_str(), out.data());
  out.resize(strlen(out.c_str()));
  return out;
}

// The value of a found text in format f into tmp; *found false when the
// text does not read in that format.
qel_res valeur_texte(const Value* f, const std::string& t, Value* tmp, bool* found) {
  // *found is reset only by the formats that report a failed read. Integer, atom and text formats
  // leave it as the caller set it and report failure through the result code.
  i32 n = 0;
  double d = 0;
  qel_res r = qel_res_ok;
  if (est_predef(f, kFmtCourt)) {
    *found = qel_texte_en_entier(kCtxEngine, t.c_str(), &n) == qel_res_ok;
    *tmp = val_entier(n);
  } else if (est_predef(f, kFmtLong)) {
    *found = qel_texte_en_long(kCtxEngine, t.c_str(), &n) == qel_res_ok;
    *tmp = val_long(n);
  } else if (est_predef(f, kFmtEntier)) {
    // A short result is kept when it fits in 16 bits; 40000 becomes a long.
    r = qel_texte_en_long(kCtxEngine, t.c_str(), &n);
    *tmp = n >= INT16_MIN && n <= INT16_MAX ? val_entier(n) : val_long(n);
  } else if (est_predef(f, kFmtReel) || est_predef(f, kFmtReelPoint)) {
    *found = qel_texte_en_reel(kCtxEngine, t.c_str(), &d) == qel_res_ok;
    if (*found) r = qel_unifie_reel(kCtxEngine, tmp, d);
  } else if (est_predef(f, kFmtDate)) {
    *found = qel_lit_date_texte(kCtxEngine, t.c_str(), tmp) == qel_res_ok;
  } else if (est_predef(f, kFmtHeure)) {
    *found = qel_lit_heure_texte(kCtxEngine, t.c_str(), tmp) == qel_res_ok;
  } else if (est_predef(f, kFmtHeureMinute)) {
    // The hour and minute become a seconds value with 0 seconds.
    i32 h = 0, m = 0;
    *found = qel_lit_heure_minute(t.c_str(), &h, &m) == qel_res_ok &&
             qel_secondes_valeur(kCtxEngine, h, m, 0, tmp) == qel_res_ok;
  } else if (est_predef(f, kFmtAtome)) {
    r = qel_atome_depuis_texte(tmp, t.c_str());
  } else if (est_predef(f, kFmtTexteOem) || est_predef(f, kFmtTexteCompacte)) {
    // OEM and compact texts are converted to the ANSI code page before becoming strings.
    r = chaine(oem_vers_ansi(t), tmp);
  } else if (est_predef(f, kFmtTexteMinuscules)) {
    // Only ASCII A to Z are lowered.
    std::string l = t;
    for (char& c : l)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    r = chaine(l, tmp);
  } else {
    r = chaine(t, tmp);
  }
  // A text that did not read leaves tmp released, so the caller can still fill it with a zero.
  if (!*found) release_value(tmp);
  return r;
}

// The zero a missing field takes with the fill flag.
qel_res valeur_zero(const Value* f, Value* tmp) {
  // Short and integer formats give short 0, long gives long 0, reals 0.0, and the atom format the
  // atom of the empty text. Dates, times, texts and binary formats all give the empty string.
  if (est_predef(f, kFmtCourt) || est_predef(f, kFmtEntier)) {
    *tmp = val_entier(0);
    return qel_res_ok;
  }
  if (est_predef(f, kFmtLong)) {
    *tmp = val_long(0);
    return qel_res_ok;
  }
  if (est_predef(f, kFmtReel) || est_predef(f, kFmtReelPoint))
    return qel_unifie_reel(kCtxEngine, tmp, 0.0);
  if (est_predef(f, kFmtAtome)) return qel_atome_depuis_texte(tmp, "");
  return chaine("", tmp);
}

// The raw bytes at p are read in host byte order. A byte is unsigned, 0 to 255; words take 4
// bytes, tagged short for kFmtMot and long for kFmtMotLong.
qel_res valeur_binaire(const Value* f, const char* p, Value* tmp) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  if (est_predef(f, kFmtOctet)) {
    *tmp = val_entier(u[0]);
    return qel_res_ok;
  }
  if (est_predef(f, kFmtDouble)) {
    double d = 0;
    memcpy(&d, p, sizeof d);
    return qel_unifie_reel(kCtxEngine, tmp, d);
  }
  u32 mot = 0;
  memcpy(&mot, p, sizeof mot);
  *tmp = Value{est_predef(f, kFmtMot) ? static_cast<u32>(qel_tag_entier) : qel_tag_long, mot};
  return qel_res_ok;
}

// Where a field starts and its limit, by the width or columns.
void place_lecture(i32 p, i32 w, u32 pos, u32* debut, i32* limite) {
  *debut = w != kAbsent ? static_cast<u32>(p) : pos;
  *limite = w != kAbsent ? w - p : p;
}

qel_res lit_atome(const Value* f, Value* out, i32 p, i32 w, u32* pos, bool* found, bool fill) {
  // A format atom that cannot be read, such as upper-case text, is a type error rather than a
  // failed read.
  if (!format_lisible(f)) return qel_res_mauvais_type;
  u32 debut = 0;
  i32 limite = 0;
  place_lecture(p, w, *pos, &debut, &limite);
  Value tmp = kFreeValue;
  qel_res r = qel_res_ok;
  // Binary fields ignore separators and take exactly their byte count from the start.
  if (const u32 b = octets_binaires(f)) {
    // A binary field must lie inside the line buffer.
    if (debut + b > kTamponLigne) return qel_res_echec;
    *found = true;
    *pos = w != kAbsent ? static_cast<u32>(w) : debut + (p != kAbsent ? static_cast<u32>(p) : b);
    r = valeur_binaire(f, tampon() + debut, &tmp);
  } else {
    std::string t;
    u32 fin = 0;
    // Text fields are cut within the limit, so a width or a column pair bounds the extraction.
    r = qel_extrait_champ(mode_de(f), tampon(), debut, limite, &fin, found, &t);
    if (r != qel_res_ok) return r;
    *pos = w != kAbsent ? static_cast<u32>(w) : (p != kAbsent ? debut + static_cast<u32>(p) : fin);
    if (*found) r = valeur_texte(f, t, &tmp, found);
  }
  // With fill, a missing or unreadable field becomes its format's zero and counts as found.
  if (r == qel_res_ok && !*found && fill) {
    *found = true;
    r = valeur_zero(f, &tmp);
  }
  // On failure, or when nothing is found, out is left as it was.
  if (r != qel_res_ok || !*found) {
    release_value(&tmp);
    return r;
  }
  return qel_livre_valeur(kCtxEngine, &tmp, out);
}

// A non-format alternative is a constant: a copy is delivered as found, and no text is consumed.
qel_res constante(const Value* c, Value* out, bool* found) {
  Value tmp = kFreeValue;
  qel_res r = copy_into_free(c, &tmp);
  *found = true;
  return r == qel_res_ok ? qel_livre_valeur(kCtxEngine, &tmp, out) : r;
}

// One alternative tried on a copy of the position, the fill flag off.
qel_res essaie(const Value* f, Value* out, i32 p, i32 w, u32* pos, bool* found) {
  // The alternative reads from a copy of the position; only a found value moves the caller's
  // position, so a failed one leaves it for the next.
  u32 copie = *pos;
  qel_res r = qel_res_ok;
  // A free out is read into directly and reset to free when nothing is found, so the next
  // alternative starts from a free out. A bound out receives the value through tmp.
  if (est_libre(*out)) {
    r = qel_lit_champ(f, out, p, w, &copie, found, false);
    if (!*found) {
      release_value(out);
      *out = kFreeValue;
    }
  } else {
    Value tmp = kFreeValue;
    r = qel_lit_champ(f, &tmp, p, w, &copie, found, false);
    if (r == qel_res_ok && *found) r = qel_livre_valeur(kCtxEngine, &tmp, out);
    release_value(&tmp);
  }
  if (r == qel_res_ok && *found) *pos = copie;
  return r;
}

// Alternatives before the last are tried without fill, and the first one found wins. The last is
// read directly with the caller's fill flag.
qel_res lit_alternatives(const Value* f, Value* out, i32 p, i32 w, u32* pos, bool* found,
                         bool fill) {
  const u32 c = list_block(*f)->count;
  // An empty list of alternatives is a type error.
  if (c == 0) return qel_res_mauvais_type;
  for (u32 k = 0; k + 1 < c; ++k) {
    const Value* a = element(f, k);
    // A constant ends the search even with alternatives after it: [court, 0, long] yields 0 when
    // no short is found.
    if (a->tag != qel_tag_atome && a->tag != qel_tag_liste) return constante(a, out, found);
    qel_res r = essaie(a, out, p, w, pos, found);
    if (r != qel_res_ok || *found) return r;
  }
  const Value* dernier = element(f, c - 1);
  if (dernier->tag != qel_tag_atome && dernier->tag != qel_tag_liste)
    return constante(dernier, out, found);
  return qel_lit_champ(dernier, out, p, w, pos, found, fill);
}

// One layout element read into out.
qel_res lit_element(const Value* e, Value* out, u32* pos, bool fill, bool* found) {
  *found = true;
  // A bare string or number cannot be a read element.
  if (e->tag == qel_tag_chaine || e->tag == qel_tag_entier || e->tag == qel_tag_long ||
      e->tag == qel_tag_reel)
    return qel_res_echec;
  Forme f;
  qel_res r = lit_forme(e, kElementsLectureMax - 1, &f);
  if (r != qel_res_ok || f.rien) return r;
  if (f.n == kAbsent) return qel_lit_champ(f.format, out, f.p, f.w, pos, found, fill);
  // A repetition reads a list of n cells in turn from the moving position, stopping at the first
  // field not found or the first error.
  r = make_list(kCtxEngine, out, static_cast<u32>(f.n));
  for (i32 k = 0; r == qel_res_ok && *found && k < f.n; ++k)
    r = qel_lit_champ(f.format, cell(list_block(*out)->cells[k]), f.p, f.w, pos, found, fill);
  return r;
}

// ---- Statuses ----

qel_res livre_atome(const Value* atome, Value* out) {
  // The atom is copied so the delivery works on a local Value.
  Value tmp = *atome;
  return qel_livre_valeur(kCtxEngine, &tmp, out);
}

// Splits the read buffer by the layout into values.
qel_res decoupe(Value* layout, Value* values, Value* split) {
  Value* s = qel_arg(split);
  // The split argument must be free or an atom; any other kind fails.
  if (!est_libre(*s) && s->tag != qel_tag_atome) return qel_res_echec;
  const bool fill = est_predef(s, kPredefRemplir);
  const Value* l = qel_arg(layout);
  Value* v = qel_arg(values);
  u32 pos = 0;
  bool found = true;
  qel_res r = qel_res_ok;
  // A list layout gives a values list of the same length, read in order from column 0. A missing
  // field stops the reading and leaves the remaining cells as make_list made them.
  if (l->tag == qel_tag_liste) {
    const u32 n = list_block(*l)->count;
    r = make_list(kCtxEngine, v, n);
    for (u32 i = 0; r == qel_res_ok && found && i < n; ++i)
      r = lit_element(element(l, i), cell(list_block(*v)->cells[i]), &pos, fill, &found);
  } else if (!est_libre(*l)) {
    r = lit_element(l, v, &pos, fill, &found);
  }
  if (r != qel_res_ok || fill) return r;
  // The status is data when every element was found, and end otherwise.
  return livre_atome(obj_atom(found ? kObjDonnee : kObjFin), s);
}

// ---- Reading lines ----

// A record of n bytes; *fin at the end of the file (fewer bytes left).
qel_res lit_enregistrement(msdos_handle h, i32 n, bool* fin) {
  if (n < 0) return qel_res_echec;
  // A record at or over the line buffer's size cannot be held, and is reported as memory rather
  // than as a failure.
  if (n >= static_cast<i32>(kTamponLigne)) return qel_res_memoire;
  u32 ici = 0, taille = 0;
  qel_res r = msdos_TellFile(h, &ici);
  if (r == qel_res_ok) r = msdos_FileSize(h, &taille);
  if (r != qel_res_ok) return r;
  // The bytes left are the size minus the current position, or 0 when the position is at or past
  // the size.
  const u32 reste = taille > ici ? taille - ici : 0;
  // A record of 0 bytes at the end of the file is the end too, so that a
  // read loop stops.
  *fin = reste < static_cast<u32>(n) || reste == 0;
  char* buf = qel_tampon_lecture();
  buf[0] = '\0';
  // At the end the buffer is empty, and when some bytes remain the file is moved to its end so the
  // next read sees it.
  if (*fin) return reste ? msdos_SeekEndFile(h) : qel_res_ok;
  r = n ? msdos_ReadFile(buf, static_cast<u32>(n), h) : qel_res_ok;
  // n bytes are read and then NUL-terminated; with n 0 the buffer holds the empty text.
  buf[n] = '\0';
  return r;
}

qel_res lit_ligne(const Value* objet, Value* layout, Value* values, Value* status, Value* split,
                  const Value* format) {
  msdos_handle h = 0;
  u32 mode = 0;
  qel_res r = qel_fichier_ouvert(objet, &h, &mode);
  if (r != qel_res_ok) return r;
  // A file open only for writing cannot be read.
  if (mode == predef(kPredefEcriture)->data) return qel_res_echec;
  char* buf = qel_tampon_lecture();
  Value* st = qel_arg(status);
  bool fin = false;
  // An integer format reads a fixed record of that many bytes, the count taken as a 16-bit signed
  // value.
  if (format->tag == qel_tag_entier) {
    r = lit_enregistrement(h, static_cast<i16>(format->data), &fin);
  } else if (est_libre(*format) || format->tag == qel_tag_chaine || format->tag == qel_tag_atome) {
    u32 etat = 0, pris = 0;
    r = msdos_ReadLine(buf, kTamponLigne, h, format, &etat, &pris);
    // A failed line read is taken as the end of the file, not as an error.
    fin = r == qel_res_echec;
    if (fin) r = qel_res_ok;
    // For an over-long line the buffer is emptied and the status is unified with the byte count
    // taken, as a long. The layout is not applied.
    if (r == qel_res_ok && etat == kLineOverlongEnd) {
      buf[0] = '\0';
      return qel_unifie_long(kCtxEngine, st, static_cast<i32>(pris));
    }
  } else {
    // Any other format kind does nothing and succeeds, leaving status and values untouched.
    return qel_res_ok;
  }
  if (r != qel_res_ok) return r;
  if (fin) {
    buf[0] = '\0';
    return livre_atome(obj_atom(kObjFin), st);
  }
  // The data status is delivered before splitting, and decoupe may then also deliver a status to
  // the split argument.
  r = livre_atome(obj_atom(kObjDonnee), st);
  return r == qel_res_ok ? decoupe(layout, values, split) : r;
}

// ---- Writing fields ----

qel_res texte_de(const Value* v, std::string* out) {
  const char* t = nullptr;
  qel_res r = qel_texte_de_valeur(v, &t);
  if (r == qel_res_ok) *out = t;
  return r;
}

// The raw bytes of x in host order: 4 for an i32 and 8 for a double.
template <class T>
std::string octets(T x) {
  return std::string(reinterpret_cast<const char*>(&x), sizeof x);
}

// With a width, the number is written to that width into a buffer of at least width plus one
// bytes. Otherwise the real image is used, with a point flag of 1 for kFmtReelPoint.
qel_res texte_reel(const Value* v, i32 largeur, u32 point, std::string* out) {
  char buf[kReelImageMax];
  if (largeur != kAbsent) {
    std::vector<char> b(std::max<size_t>(largeur + 1, kReelImageMax));
    qel_res r = qel_texte_nombre_largeur(v, largeur, b.data(), point);
    if (r == qel_res_ok) *out = b.data();
    return r;
  }
  double d = 0;
  qel_res r = qel_valeur_en_reel(v, &d);
  if (r == qel_res_ok) r = qel_formate_reel_image(d, buf, point);
  if (r == qel_res_ok) *out = buf;
  return r;
}

// The bytes of a value written by a format atom.
qel_res texte_ecrit(const Value* f, const Value* v, i32 largeur, std::string* out) {
  i32 n = 0;
  double d = 0;
  qel_res r = qel_res_ok;
  if (est_predef(f, kFmtCourt)) {
    // Numbers written in integer formats are rounded to the nearest value first.
    r = qel_valeur_en_entier(v, &n, qel_arrondi_proche);
    *out = std::to_string(n);
  } else if (est_predef(f, kFmtLong) || est_predef(f, kFmtEntier)) {
    r = qel_valeur_en_long(v, &n, qel_arrondi_proche);
    *out = std::to_string(n);
  } else if (est_predef(f, kFmtReel) || est_predef(f, kFmtReelPoint)) {
    r = texte_reel(v, largeur, est_predef(f, kFmtReelPoint) ? 1 : 0, out);
  } else if (est_predef(f, kFmtTexte) || est_predef(f, kFmtTexteOem) ||
             est_predef(f, kFmtTexteCompacte)) {
    r = texte_de(v, out);
  } else if (est_predef(f, kFmtTexteMajuscules)) {
    r = texte_de(v, out);
    for (char& c : *out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  } else if (est_predef(f, kFmtOctet)) {
    r = qel_valeur_en_entier(v, &n, qel_arrondi_proche);
    *out = std::string(1, static_cast<char>(n & kOctetMax));
  } else if (est_predef(f, kFmtMot)) {
    r = qel_valeur_en_entier(v, &n, qel_arrondi_proche);
    *out = octets(n);
  } else if (est_predef(f, kFmtMotLong)) {
    r = qel_valeur_en_long(v, &n, qel_arrondi_proche);
    *out = octets(n);
  } else if (est_predef(f, kFmtDouble)) {
    r = qel_valeur_en_reel(v, &d);
    *out = octets(d);
  } else if (est_predef(f, kFmtAtome)) {
    char nom[kTamponLigne];
    // An atom is written by its printable name followed by one space.
    r = qel_nom_atome_affichable(v, nom, sizeof nom);
    *out = std::string(nom) + " ";
  } else {
    // Any other format atom, such as the date formats, is a type error when written.
    r = qel_res_mauvais_type;
  }
  return r;
}

qel_res ecrit_picture(const Value* f, const Value* v, std::string* out) {
  Value source = kFreeValue, format = kFreeValue, tmp = kFreeValue;
  // Value and picture are copied into free cells for formatting, and all three temporaries are
  // released whatever the outcome.
  qel_res r = copy_into_free(v, &source);
  if (r == qel_res_ok) r = copy_into_free(f, &format);
  if (r == qel_res_ok) r = qel_format_value(kCtxEngine, &source, &format, &tmp);
  if (r == qel_res_ok) r = texte_de(&tmp, out);
  release_value(&source);
  release_value(&format);
  release_value(&tmp);
  return r;
}

// Writes one layout element with its value.
qel_res ecrit_element(const Value* e, const Value* v, std::string* line) {
  // A bare number cannot be a write element, while a bare string is a picture with no columns.
  if (e->tag == qel_tag_entier || e->tag == qel_tag_long || e->tag == qel_tag_reel)
    return qel_res_echec;
  if (e->tag == qel_tag_chaine) return qel_ecrit_champ(e, v, kAbsent, kAbsent, line);
  Forme f;
  qel_res r = lit_forme(e, kElementsEcritureMax, &f);
  if (r != qel_res_ok || f.rien) return r;
  if (f.n == kAbsent) return qel_ecrit_champ(f.format, v, f.p, f.w, line);
  if (f.w != kAbsent) return qel_res_ok;  // [N, F, P, W] is not a writing form
  // A repetition needs a values list of exactly n items. Each one is written with p as its width,
  // one after another.
  if (v->tag != qel_tag_liste || list_block(*v)->count != static_cast<u32>(f.n))
    return qel_res_echec;
  for (i32 k = 0; r == qel_res_ok && k < f.n; ++k)
    r = qel_ecrit_champ(f.format, element(v, static_cast<u32>(k)), f.p, kAbsent, line);
  return r;
}

// The line-end text of the option; false for an option of another kind.
bool fin_de_ligne(const Value* o, std::string* out) {
  // A free option gives the "\r\n" line end as well.
  if (est_libre(*o) || est_predef(o, kPredefCrLf))
    *out = kCrLf;
  else if (est_predef(o, kPredefLf))
    out->assign(1, '\n');
  else if (est_predef(o, kPredefCr))
    out->assign(1, '\r');
  else if (o->tag == qel_tag_atome && o->data == obj_atom(kObjSansFin)->data)
    out->clear();
  else if (o->tag == qel_tag_chaine)
    *out = string_text(*o);
  else
    return false;
  // A line end longer than kFinLigneMax is refused like an option of the wrong kind.
  return out->size() <= kFinLigneMax;
}

qel_res ecrit_ligne(const Value* objet, Value* layout, Value* values, Value* end) {
  msdos_handle h = 0;
  u32 mode = 0;
  qel_res r = qel_fichier_ouvert(objet, &h, &mode);
  if (r != qel_res_ok) return r;
  std::string fin;
  // Both a file not open for writing and a bad line-end option fail before anything is built.
  if (!qel_mode_ecriture(mode) || !fin_de_ligne(qel_arg(end), &fin)) return qel_res_echec;
  const Value* l = qel_arg(layout);
  const Value* v = qel_arg(values);
  std::string line;
  // A list layout needs a values list of the same length. Any other layout writes only the line
  // end.
  if (l->tag == qel_tag_liste) {
    const u32 n = list_block(*l)->count;
    if (v->tag != qel_tag_liste || list_block(*v)->count != n) return qel_res_echec;
    for (u32 i = 0; r == qel_res_ok && i < n; ++i)
      r = ecrit_element(element(l, i), element(v, i), &line);
  }
  if (r != qel_res_ok) return r;
  // The line, its end and a NUL fit the line buffer, or nothing is written.
  if (line.size() + fin.size() + 1 > kTamponLigne) return qel_res_echec;
  line += fin;
  // The whole line and its end go out in one write.
  return msdos_WriteFile(line.data(), static_cast<u32>(line.size()), h);
}

}  // namespace

qel_res qel_lit_champ(const Value* format, Value* out, i32 p, i32 w, u32* pos, bool* found,
                      bool fill) {
  // *found starts false, so a type error also reports nothing found.
  const Value* f = qel_arg(const_cast<Value*>(format));
  *found = false;
  if (f->tag == qel_tag_atome) return lit_atome(f, out, p, w, pos, found, fill);
  if (f->tag == qel_tag_liste) return lit_alternatives(f, out, p, w, pos, found, fill);
  return qel_res_mauvais_type;
}

qel_res qel_place_champ(const std::string& bytes, i32 p, i32 w, std::string* line) {
  // The field starts at column p when w is given, else at the line's end. Its width is w minus p,
  // else p, else the text's length.
  const size_t debut = w != kAbsent ? static_cast<size_t>(p) : line->size();
  const size_t largeur = w != kAbsent ? static_cast<size_t>(w - p)
                                      : (p != kAbsent ? static_cast<size_t>(p) : bytes.size());
  // The field's end plus a NUL must fit the line buffer.
  if (debut + largeur + 1 > kTamponLigne) return qel_res_echec;
  // A text wider than its field is replaced by stars, and a shorter one is padded with spaces.
  // Writing "12345" with p 3 and no w appends "***".
  std::string champ = bytes.size() > largeur ? std::string(largeur, kEtoile) : bytes;
  champ.resize(largeur, ' ');
  // A start column past the line's end pads the gap with spaces.
  if (line->size() < debut + largeur) line->resize(debut + largeur, ' ');
  line->replace(debut, largeur, champ);
  return qel_res_ok;
}

qel_res qel_ecrit_champ(const Value* format, const Value* value, i32 p, i32 w, std::string* line) {
  const Value* f = qel_arg(const_cast<Value*>(format));
  const Value* v = qel_arg(const_cast<Value*>(value));
  std::string t;
  qel_res r = qel_res_mauvais_type;
  if (f->tag == qel_tag_liste) {
    const u32 c = list_block(*f)->count;
    // Each alternative writes onto a copy of the line, and the first success replaces it. When
    // none succeeds, the last code is returned, and an empty list is a type error.
    for (u32 k = 0; k < c; ++k) {
      std::string essai = *line;
      r = qel_ecrit_champ(element(f, k), v, p, w, &essai);
      if (r == qel_res_ok) {
        *line = essai;
        break;
      }
    }
    return r;
  }
  if (f->tag == qel_tag_chaine) {
    r = ecrit_picture(f, v, &t);
  } else if (f->tag == qel_tag_atome) {
    // An empty string writes nothing for a format atom, not even padding.
    if (v->tag == qel_tag_chaine && string_text(*v)[0] == '\0') return qel_res_ok;
    // The width given to the real format is w minus p, else p; with p absent this is -1, the
    // natural width.
    const i32 largeur = w != kAbsent ? w - p : p;
    r = texte_ecrit(f, v, largeur, &t);
  }
  return r == qel_res_ok ? qel_place_champ(t, p, w, line) : r;
}

qel_res qel_lit_ligne_defaut(qel_mot_contexte, Value* layout, Value* values, Value* status,
                             Value* split) {
  // The default input file, with a free format, so lines are read with msdos_ReadLine.
  return lit_ligne(qel_atome_fichiers(kFichEntreeDefaut), layout, values, status, split,
                   &kFreeValue);
}

qel_res qel_lit_ligne_defaut_format(qel_mot_contexte, Value* layout, Value* values, Value* status,
                                    Value* split, Value* format) {
  return lit_ligne(qel_atome_fichiers(kFichEntreeDefaut), layout, values, status, split,
                   qel_arg(format));
}

qel_res qel_lit_ligne_objet(qel_mot_contexte, Value* object, Value* layout, Value* values,
                            Value* status, Value* split) {
  return lit_ligne(qel_arg(object), layout, values, status, split, &kFreeValue);
}

qel_res qel_fichier_lit_ligne(qel_mot_contexte, Value* object, Value* layout, Value* values,
                              Value* status, Value* split, Value* format) {
  return lit_ligne(qel_arg(object), layout, values, status, split, qel_arg(format));
}

qel_res qel_decoupe_ligne(qel_mot_contexte, Value* layout, Value* values, Value* split) {
  // Splits what the read buffer holds from the last line read.
  return decoupe(layout, values, split);
}

qel_res qel_decoupe_chaine_separateur(qel_mot_contexte, Value* text, Value* layout, Value* values) {
  const Value* t = qel_arg(text);
  if (t->tag != qel_tag_chaine) return qel_res_echec;
  const char* s = string_text(*t);
  size_t n = strlen(s);
  // A text that would not fit the read buffer fails and leaves it alone.
  if (n >= kTamponLigne) return qel_res_echec;
  while (n > 0 && (s[n - 1] == '\r' || s[n - 1] == '\n')) --n;
  char* buf = qel_tampon_lecture();
  memcpy(buf, s, n);
  buf[n] = '\0';
  // A fresh free split value means no filling, and the delivered status is released unseen.
  Value propre = kFreeValue;
  qel_res r = decoupe(layout, values, &propre);
  release_value(&propre);
  return r;
}

qel_res qel_ecrit_ligne_defaut(qel_mot_contexte, Value* layout, Value* values, Value* end) {
  // The default output file, with the line end taken from end.
  return ecrit_ligne(qel_atome_fichiers(kFichSortieDefaut), layout, values, end);
}

qel_res qel_fichier_ecrit_ligne(qel_mot_contexte, Value* object, Value* layout, Value* values,
                                Value* end) {
  return ecrit_ligne(qel_arg(object), layout, values, end);
}
