// Printing of Values by tag and print mode, clause listing, value
// descriptions, the text-and-value built-in and message reporting.
#include "engine/text/print.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "base/channels.h"
#include "base/trace.h"
#include "engine/text/convert.h"
#include "engine/text/messages.h"
#include "engine/text/pictures.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/native.h"
#include "engine/values/unify.h"

namespace {

// These values must match the print modes listed in print.h, since they are stored in and compared
// against the shared qel_mode_affichage.
constexpr u32 kModeDefaut = 0;
constexpr u32 kModeTete = 1;
constexpr u32 kModeTrace = 2;
constexpr u32 kModeMessage = 3;
constexpr u32 kModeCorps = 4;

// Message numbers in category qel_cat_sortes that ecrit_message_sorte turns into a kind name; a
// variable gives 28 when est_libre holds and 29 otherwise, and byte blocks without a describer
// text give 34.
constexpr i32 kSorteLibre = 28;
constexpr i32 kSorteReference = 29;
constexpr i32 kSorteEntier = 30;
constexpr i32 kSortePointeur = 31;
constexpr i32 kSorteChaine = 32;
constexpr i32 kSorteReel = 33;
constexpr i32 kSorteOctetsInconnue = 34;
constexpr i32 kSorteAtome = 35;
constexpr i32 kSorteListe = 36;
constexpr i32 kSorteTerme = 37;
constexpr i32 kSorteDecimal = 42;
constexpr i32 kSorteLong = 43;
constexpr i32 kSorteGrandeListe = 48;
constexpr i32 kSorteTampon = 56;

// Kinds of a LocalEntryView, read only in trace mode: undefined, a reference to another Value
// through target, or a Value held inline in inner.
constexpr u32 kEntreeNonDefinie = 0;
constexpr u32 kEntreeRenvoi = 1;
constexpr u32 kEntreeInterne = 2;
constexpr i32 kLettres = 26;
constexpr i32 kCodeMax = 32767;
// qel_affiche_valeur prints nothing for a Value reached at this depth, so very deep lists, terms
// or variable chains are cut short silently instead of exhausting the stack.
constexpr u32 kProfondeurMax = 1000;  // nesting printed before giving up
constexpr const char* kRetraitCorps = "         ";
constexpr const char* kPictureDefaut = "F";

using DescriberFn = std::remove_pointer_t<qel_describer_fn>;

// Count of qel_affiche_valeur calls in progress, shared by every recursion path (cells, term
// arguments, trace-mode variable targets); it is raised and lowered around each call.
u32 g_profondeur = 0;

// Restores the print mode when it leaves scope.
struct ModeSauve {
  u32 ancien;
  // Saves the current mode and sets the new one; the destructor puts the saved mode back on every
  // return path, including the early return in qel_affiche_clause.
  explicit ModeSauve(u32 mode) : ancien(qel_mode_affichage) { qel_mode_affichage = mode; }
  ~ModeSauve() { qel_mode_affichage = ancien; }
};

void ecrit_nombre(u32 n) {
  char buf[kTexteEntierMax];
  qel_ulong_en_texte(n, buf);
  out_text(buf);
}

// Letter code of a variable number: A..Z, then AA, AB, ... (bijective base 26,
// so that 26 is AA, 27 AB and 52 BA). Nothing for numbers outside 0..32767.
void ecrit_code_lettres(u32 word) {
  const i32 n = static_cast<i32>(word);
  // The range check also bounds the letter count: 32767 needs four letters, so the 8-byte buffer
  // always holds the letters and the NUL.
  if (n < 0 || n > kCodeMax) return;
  char buf[8];
  int i = sizeof buf - 1;
  buf[i] = 0;
  i32 k = n;
  buf[--i] = static_cast<char>('A' + k % kLettres);
  k = k / kLettres;
  while (k > 0) {
    // Taking one off before each further digit is what makes the code bijective: without it 26
    // would give 1 and 0, that is "BA", instead of "AA".
    --k;
    buf[--i] = static_cast<char>('A' + k % kLettres);
    k /= kLettres;
  }
  out_text(buf + i);
}

// A free variable with nothing bound always prints "_"; otherwise data is read differently per
// mode: a split number, a letter code, a local entry's word1, or an entry whose value is printed.
void ecrit_variable(const Value* v, u32 flag) {
  if (est_libre(*v)) {
    out_text("_");
    return;
  }
  const u32 d = v->data;
  switch (qel_mode_affichage) {
    case kModeDefaut:
      out_text("_");
      // The high bits and low byte of data print as two numbers, so data 0x0105 prints as "_1_5".
      ecrit_nombre(d >> 8);
      out_text("_");
      ecrit_nombre(d & 0xFF);
      return;
    case kModeTete:
      ecrit_code_lettres(d);
      return;
    case kModeCorps:
      ecrit_code_lettres(at<LocalEntryView>(d)->word1);
      return;
    case kModeTrace: {
      LocalEntryView* e = at<LocalEntryView>(d);
      // A reference entry without its target (a head count past the
      // head's variables) has no value either.
      if (e->kind == kEntreeNonDefinie || (e->kind == kEntreeRenvoi && e->target == 0))
        out_text("_non_definie_");
      else if (e->kind == kEntreeRenvoi)
        qel_affiche_valeur(at<Value>(e->target), flag);
      else if (e->kind == kEntreeInterne)
        qel_affiche_valeur(&e->inner, flag);
      return;
    }
    default:
      out_text("_");
      return;
  }
}

// Bytes of 128 and above are never simple, so any name holding them is quoted.
bool caractere_simple(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The stored name's first byte is the namespace plus one and the NUL-terminated name follows it.
// For example, byte 3 with "Foo" gives "@2:'Foo'", and "it's" gives 'it''s'.
std::string nom_affichable(u32 atome) {
  const unsigned char* nom = reinterpret_cast<const unsigned char*>(atom_stored_name(atome));
  std::string s;
  const i32 espace = static_cast<i32>(nom[0]) - 1;
  if (espace != 0) {
    s.push_back('@');
    s += std::to_string(espace);
    s.push_back(':');
  }
  const unsigned char* t = nom + 1;
  bool guillemets = t[0] == 0 || (t[0] >= 'A' && t[0] <= 'Z');
  // The scan stops at the first byte that forces quotes; the capital-letter and empty-name tests
  // above already settle those cases.
  for (const unsigned char* p = t; *p && !guillemets; ++p) guillemets = !caractere_simple(*p);
  if (!guillemets) return s + reinterpret_cast<const char*>(t);
  s += '\'';
  for (const unsigned char* p = t; *p; ++p) {
    if (*p == '\'') s += '\'';
    s += static_cast<char>(*p);
  }
  s += '\'';
  return s;
}

void ecrit_atome(u32 atome) {
  // Message mode writes the bare name from atom_name, without the quoting and namespace prefix
  // that nom_affichable adds.
  if (qel_mode_affichage == kModeMessage)
    out_text(atom_name(atome));
  else
    out_text(nom_affichable(atome).c_str());
}

// Each entry of cells is a cell index resolved by cell(), and the elements are separated by commas
// with no blank.
void ecrit_cellules(const u32* cells, u32 n, u32 flag) {
  for (u32 i = 0; i < n; ++i) {
    if (i) out_text(",");
    qel_affiche_valeur(cell(cells[i]), flag);
  }
}

void ecrit_grande_liste(const Value* v, u32 flag) {
  out_text("[");
  const LargeListHeader* h = large_header(*v);
  // Only layout 0 has its slots printed; a large list with any other layout prints as "[]".
  if (h->layout == 0) {
    for (u32 i = 0; i < h->count; ++i) {
      if (i) out_text(",");
      qel_affiche_valeur(cell(*large_slot(*v, i)), flag);
    }
  }
  out_text("]");
}

// The functor goes through ecrit_atome, so it is quoted like any atom; a term of arity 0 prints as
// "f()".
void ecrit_terme(const Value* v, u32 flag) {
  const TermBlock* t = term_block(*v);
  ecrit_atome(t->functor);
  out_text("(");
  ecrit_cellules(t->args, t->arity, flag);
  out_text(")");
}

// The describer of a typed byte-block kind, or nullptr.
DescriberFn* describer_de(u32 kind) {
  // The registry entry is used only when it is a pointer Value; anything else means the kind has
  // no describer.
  const Value* d = qel_describer_sorte(kind);
  if (!d || d->tag != qel_tag_pointeur) return nullptr;
  return qel_native_fn<DescriberFn>(d->data, kNativeDescriber);
}

// Calls the kind's describer; true with its text in buf when it gave 1.
bool decrit_octets(const Value* v, u32 selector, char* buf) {
  const ByteBlock* b = at<ByteBlock>(v->data);
  DescriberFn* fn = describer_de(b->kind);
  buf[0] = 0;
  if (!fn || fn(selector, buf, b) != qel_res_ok) return false;
  buf[kDescriberText - 1] = 0;
  return true;
}

void ecrit_octets(const Value* v) {
  const ByteBlock* b = at<ByteBlock>(v->data);
  char buf[kDescriberText];
  // Prints as "{kind->text}", for example "{7->abc}", or "{7->}" when the describer gives no text.
  snprintf(buf, sizeof buf, "{%i->", static_cast<i32>(b->kind));
  out_text(buf);
  if (decrit_octets(v, kSelecteurTexte, buf)) out_text(buf);
  out_text("}");
}

void ecrit_decimal(const Value* v, u32 flag) {
  if (qel_mode_affichage == kModeMessage) {
    DecimalView dv;
    qel_vue_decimal(v, &dv);
    const std::string chiffres(dv.digits, dv.count);
    char out[kImageMax];
    // The point position is the digit count less the scale: digits "12345" with scale 2 give p = 3
    // and print as 123.45. flag picks the separator, with 0 meaning the configured one.
    qel_format_number_picture(flag, chiffres.c_str(), 0.0, static_cast<i32>(dv.count) - dv.scale,
                              kPictureDefaut, dv.sign, out);
    out_text(out);
    return;
  }
  // Outside message mode a decimal prints its own text between '$' signs.
  char buf[kTexteDecimalMax];
  qel_texte_decimal(v, buf);
  out_text("$");
  out_text(buf);
  out_text("$");
}

void ecrit_reel(const Value* v, u32 flag) {
  double* d = nullptr;
  // A real whose double cannot be reached prints nothing.
  if (qel_acces_reel(v, &d) != qel_res_ok) return;
  char buf[kReelImageMax];
  qel_formate_reel_image(*d, buf, flag);
  out_text(buf);
}

void ecrit_chaine(const Value* v) {
  if (qel_mode_affichage == kModeMessage) {
    out_text(string_text(*v));
    return;
  }
  out_text("\"");
  out_text(string_text(*v));
  out_text("\"");
}

void affiche_selon_tag(const Value* v, u32 flag) {
  char buf[kTexteEntierMax];
  // Tags not listed print nothing. A file buffer prints only its size.
  switch (v->tag) {
    case qel_tag_libre:
      ecrit_variable(v, flag);
      break;
    case qel_tag_entier:
      qel_entier_en_texte(static_cast<i32>(v->data), buf);
      out_text(buf);
      break;
    case qel_tag_reel:
      ecrit_reel(v, flag);
      break;
    case qel_tag_chaine:
      ecrit_chaine(v);
      break;
    case qel_tag_liste:
      out_text("[");
      ecrit_cellules(list_block(*v)->cells, list_block(*v)->count, flag);
      out_text("]");
      break;
    case qel_tag_atome:
      ecrit_atome(v->data);
      break;
    case qel_tag_terme:
      ecrit_terme(v, flag);
      break;
    case qel_tag_pointeur:
      out_text("<***>");
      break;
    case qel_tag_octets:
      ecrit_octets(v);
      break;
    case qel_tag_decimal:
      ecrit_decimal(v, flag);
      break;
    case qel_tag_long:
      qel_long_en_texte(static_cast<i32>(v->data), buf);
      out_text(buf);
      break;
    case qel_tag_grande_liste:
      ecrit_grande_liste(v, flag);
      break;
    case qel_tag_tampon_fichier: {
      ByteBufferView bv;
      if (qel_acces_tampon_fichier(v, &bv) == qel_res_ok) ecrit_nombre(bv.size);
      break;
    }
    default:
      break;
  }
}

void ecrit_message_sorte(i32 number) {
  char buf[kMessageBuffer];
  qel_message_text(static_cast<i32>(qel_cat_sortes), number, buf);
  out_text(buf);
}

// Byte blocks and unknown tags give -1, so ecrit_sorte writes no kind for them here; it handles
// byte blocks before calling.
i32 numero_sorte(const Value* v) {
  switch (v->tag) {
    case qel_tag_libre:
      return est_libre(*v) ? kSorteLibre : kSorteReference;
    case qel_tag_entier:
      return kSorteEntier;
    case qel_tag_reel:
      return kSorteReel;
    case qel_tag_chaine:
      return kSorteChaine;
    case qel_tag_liste:
      return kSorteListe;
    case qel_tag_atome:
      return kSorteAtome;
    case qel_tag_terme:
      return kSorteTerme;
    case qel_tag_pointeur:
      return kSortePointeur;
    case qel_tag_decimal:
      return kSorteDecimal;
    case qel_tag_long:
      return kSorteLong;
    case qel_tag_grande_liste:
      return kSorteGrandeListe;
    case qel_tag_tampon_fichier:
      return kSorteTampon;
    default:
      return -1;
  }
}

void ecrit_sorte(const Value* v) {
  if (v->tag == qel_tag_octets) {
    char buf[kDescriberText];
    // The describer, asked with kSelecteurSorte, names the kind, shown as " <name> : "; without it
    // the generic message 34 is written.
    if (decrit_octets(v, kSelecteurSorte, buf)) {
      out_text(" <");
      out_text(buf);
      out_text("> : ");
    } else {
      ecrit_message_sorte(kSorteOctetsInconnue);
    }
    return;
  }
  const i32 n = numero_sorte(v);
  if (n >= 0) ecrit_message_sorte(n);
}

// Goals of a clause body, one per line after nine blanks.
void ecrit_corps(const Value* body) {
  // A body that is not a list is written as a single goal; an empty list writes no line at all.
  // Goals always print with flag 0.
  if (body->tag != qel_tag_liste) {
    out_text(kRetraitCorps);
    qel_affiche_valeur(body, 0);
    out_text(".");
    out_newline();
    return;
  }
  const ListBlock* lb = list_block(*body);
  for (u32 i = 0; i < lb->count; ++i) {
    out_text(kRetraitCorps);
    qel_affiche_valeur(cell(lb->cells[i]), 0);
    out_text(i + 1 < lb->count ? "," : ".");
    out_newline();
  }
}

// ---- Reporting ----

// Fills a new list of n cells in *list from the Values (copies); 1 or a code.
qel_res liste_de_copies(Value* list, const Value* const* vals, u32 n) {
  // Each Value is dereferenced first, falling back to itself when that fails. A free source leaves
  // its cell free, so the message sees an unbound element. On a failing copy the partly filled
  // list is still in *list, and the caller releases it.
  qel_res r = make_list(kCtxEngine, list, n);
  if (r != qel_res_ok) return r;
  const ListBlock* lb = list_block(*list);
  for (u32 i = 0; i < n; ++i) {
    Value* src = nullptr;
    if (deref_value(const_cast<Value*>(vals[i]), &src) != qel_res_ok || !src)
      src = const_cast<Value*>(vals[i]);
    if (est_libre(*src)) continue;
    r = copy_into_free(src, cell(lb->cells[i]));
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

void signale_valeurs(u32 category, i32 number, const Value* const* vals, u32 n) {
  Value list = kFreeValue;
  // The list is released whether or not it could be built or reported, because the copies belong
  // to it.
  if (liste_de_copies(&list, vals, n) == qel_res_ok) qel_signale_liste(category, number, &list);
  release_value(&list);
}

void signale_textes(u32 category, i32 number, const char* const* texts, u32 n) {
  Value list = kFreeValue;
  // A null text becomes an empty string. The first failing unification stops the loop, and then no
  // message is written.
  bool ok = make_list(kCtxEngine, &list, n) == qel_res_ok;
  for (u32 i = 0; ok && i < n; ++i)
    ok = qel_unifie_chaine(kCtxEngine, cell(list_block(list)->cells[i]),
                           texts[i] ? texts[i] : "") == qel_res_ok;
  if (ok) qel_signale_liste(category, number, &list);
  release_value(&list);
}

// The Values are taken by value so their addresses stay valid for the call; n = 1 uses only a, and
// b is then the kFreeValue the callers pass.
void signale_immediats(u32 category, i32 number, Value a, Value b, u32 n) {
  const Value* vals[2] = {&a, &b};
  signale_valeurs(category, number, vals, n);
}

}  // namespace

void qel_affiche_valeur(const Value* v, u32 flag) {
  // A null Value, or one past the depth limit, prints nothing; the counter comes down after each
  // Value, so sibling elements print at the same depth.
  if (!v || g_profondeur >= kProfondeurMax) return;
  ++g_profondeur;
  affiche_selon_tag(v, flag);
  --g_profondeur;
}

// Mode 4 is set directly, without a second saver, and the ModeSauve restores the mode from before
// the call, not mode 1.
void qel_affiche_clause(const Value* head, const Value* body) {
  ModeSauve mode(kModeTete);
  qel_affiche_valeur(head, 0);
  out_text(" :-");
  out_newline();
  if (!body || est_libre(*body)) return;
  qel_mode_affichage = kModeCorps;
  ecrit_corps(body);
}

void qel_affiche_clauses(const Value* heads, const Value* bodies) {
  // No saver here: every clause call puts mode 1 back, and the listing always ends in mode 0
  // whatever the mode was before. Heads of any other tag give only the two newlines.
  qel_mode_affichage = kModeTete;
  out_newline();
  if (!heads) heads = &kFreeValue;
  if (!bodies) bodies = &kFreeValue;
  if (heads->tag == qel_tag_liste) {
    const ListBlock* lh = list_block(*heads);
    const ListBlock* lb = bodies->tag == qel_tag_liste ? list_block(*bodies) : nullptr;
    for (u32 i = 0; i < lh->count; ++i) {
      // Heads with no matching body, because bodies is shorter or not a list, print as a head
      // alone.
      const Value* body = (lb && i < lb->count) ? cell(lb->cells[i]) : &kFreeValue;
      qel_affiche_clause(cell(lh->cells[i]), body);
    }
  } else if (heads->tag == qel_tag_atome || heads->tag == qel_tag_terme) {
    qel_affiche_clause(heads, bodies);
  }
  out_newline();
  qel_mode_affichage = kModeDefaut;
}

void qel_decrit_valeur(const char* label, const Value* v) {
  out_text(label ? label : "");
  ecrit_sorte(v);
  // flag 1 makes doubles in descriptions use '.'.
  qel_affiche_valeur(v, 1);
  out_newline();
}

qel_res qel_affiche_texte_valeur(qel_mot_contexte, Value* text, Value* value) {
  // Trace mode makes variables print the values their local entries hold. The holder is released
  // on every path, and the code from qel_texte_ou_message is returned as is.
  ModeSauve mode(kModeTrace);
  TextHolder h;
  qel_res r = qel_texte_ou_message(text, &h);
  if (r == qel_res_ok && h.text) {
    out_text(h.text);
    out_text(": ");
    qel_affiche_valeur(value, 0);
    out_newline();
  }
  qel_libere_texte_ou_message(&h);
  return r;
}

qel_res qel_nom_atome_affichable(const Value* atom, char* buffer, u32 size) {
  // The buffer holds "" on every failure when size is not 0. The size test counts the NUL, so "ab"
  // needs a size of 3.
  if (size) buffer[0] = 0;
  if (atom->tag != qel_tag_atome) return qel_res_mauvais_type;
  const std::string s = nom_affichable(atom->data);
  if (s.size() + 1 > size) return qel_res_trop_long;
  memcpy(buffer, s.c_str(), s.size() + 1);
  return qel_res_ok;
}

qel_res qel_formate_reel_image(double d, char* out, u32 flag) {
  // NaN and infinities are caught first, because qel_chiffres_15 would turn them into zeros.
  if (std::isnan(d)) {
    strcpy(out, "nan");
    return qel_res_ok;
  }
  if (std::isinf(d)) {
    strcpy(out, d < 0 ? "-inf" : "inf");
    return qel_res_ok;
  }
  char digits[16];
  i32 point = 0;
  char sign = '+';
  qel_chiffres_15(d, digits, &point, &sign);
  char image[kImageMax];
  qel_format_number_picture(flag, digits, d, point, kPictureDefaut, sign, image);
  // The picture text may run to kImageMax bytes, but out holds only kReelImageMax, so the image is
  // cut to 79 characters.
  const size_t n = strnlen(image, kReelImageMax - 1);
  memcpy(out, image, n);
  out[n] = 0;
  return qel_res_ok;
}

// ---- Reporting ----

void qel_signale(u32 category, i32 number) {
  // The message text is written as it is, with no Values substituted.
  char buf[kMessageBuffer];
  qel_message_text(static_cast<i32>(category), number, buf);
  out_text(buf);
  out_newline();
}

void report_message(u32 category, i32 number, const Value* a) {
  const Value* vals[] = {a};
  signale_valeurs(category, number, vals, 1);
}

void qel_signale_2_valeurs(u32 category, i32 number, const Value* a, const Value* b) {
  const Value* vals[] = {a, b};
  signale_valeurs(category, number, vals, 2);
}

void qel_signale_3_valeurs(u32 category, i32 number, const Value* a, const Value* b,
                           const Value* c) {
  const Value* vals[] = {a, b, c};
  signale_valeurs(category, number, vals, 3);
}

void qel_signale_4_valeurs(u32 category, i32 number, const Value* a, const Value* b, const Value* c,
                           const Value* d) {
  const Value* vals[] = {a, b, c, d};
  signale_valeurs(category, number, vals, 4);
}

void qel_signale_5_valeurs(u32 category, i32 number, const Value* a, const Value* b, const Value* c,
                           const Value* d, const Value* e) {
  const Value* vals[] = {a, b, c, d, e};
  signale_valeurs(category, number, vals, 5);
}

void qel_signale_texte(u32 category, i32 number, const char* a) {
  const char* texts[] = {a};
  signale_textes(category, number, texts, 1);
}

void qel_signale_2_textes(u32 category, i32 number, const char* a, const char* b) {
  const char* texts[] = {a, b};
  signale_textes(category, number, texts, 2);
}

void qel_signale_3_textes(u32 category, i32 number, const char* a, const char* b, const char* c) {
  const char* texts[] = {a, b, c};
  signale_textes(category, number, texts, 3);
}

void qel_signale_entier(u32 category, i32 number, i32 a) {
  signale_immediats(category, number, val_entier(a), kFreeValue, 1);
}

void qel_signale_2_entiers(u32 category, i32 number, i32 a, i32 b) {
  signale_immediats(category, number, val_entier(a), val_entier(b), 2);
}

void qel_signale_long(u32 category, i32 number, i32 a) {
  signale_immediats(category, number, val_long(a), kFreeValue, 1);
}

void qel_signale_2_longs(u32 category, i32 number, i32 a, i32 b) {
  signale_immediats(category, number, val_long(a), val_long(b), 2);
}

void qel_signale_liste(u32 category, i32 number, const Value* list) {
  if (!list) return;
  // Any Value that is neither a list nor free goes through report_message, which wraps it in a
  // one-element list and comes back here. A free Value is passed on unchanged.
  if (list->tag != qel_tag_liste && !est_libre(*list)) {
    report_message(category, number, list);
    return;
  }
  Value text = kFreeValue;
  // The text is written only when the message module gives a string; the result Value is released
  // either way.
  if (qel_message_value(static_cast<i32>(category), number, list, &text) == qel_res_ok &&
      text.tag == qel_tag_chaine) {
    out_text(string_text(text));
    out_newline();
  }
  release_value(&text);
}

void qel_trace_reel(const char* label, double d) {
  char buf[kReelImageMax];
  // flag 1 writes the double with '.', whatever separator is configured.
  qel_formate_reel_image(d, buf, 1);
  qel_trace_texte(label, buf);
}
