// Formula contexts and formula translation.
#include "reasoning/formulas.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/memory/allocator.h"
#include "engine/text/convert.h"
#include "engine/text/messages.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/objects.h"
#include "reasoning/dev_support.h"
#include "reasoning/list_module.h"
#include "reasoning/term_reader.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;
// Byte size of one word of the context table: word 0 is the table's own handle, word 1 the count,
// words 2 and on the context handles.
constexpr u32 kMotEntete = 4;  // bytes of one pointer of the context table
// The atom that stands for a ',' item and tags comma pairs in applique_binaire.
constexpr i32 kMsgVirgule = 1051;
// Functor of the call term that applique_reference builds for a variable reference.
constexpr i32 kMsgAppel = 2681;
// Each variables entry is a five-element list: 0 reference, 1 name, 2 kind (checked against
// kMsgNumerique), 3 permitted values, 4 arity.
constexpr i32 kChampsVariable = 5;
// Appended after each message string in the messages list.
constexpr char kRetour[] = "\r";

// The 24 tokens: their text and the message of their atom.
struct Jeton {
  const char* texte;
  i32 message;
};
// The index of each entry is its token number in the enum below and in FormulaContext::actifs, so
// both orders must match.
constexpr Jeton kJetons[kJetonsFormule] = {
    {"=", 1100},   {"#", 2658},   {">", 1101},    {"<", 1102},    {"or", 2659},  {"and", 2660},
    {"not", 2657}, {"+", 2662},   {"-", 2663},    {"*", 2664},    {"/", 2665},   {"~", 2667},
    {"cos", 2668}, {"sin", 2669}, {"acos", 2670}, {"asin", 2671}, {"tan", 2672}, {"atan", 2673},
    {"ln", 2674},  {"log", 2675}, {"sqrt", 2676}, {"pow", 2677},  {"exp", 2678}, {"if", 2679}};
enum : u32 {
  kEgal,
  kDiese,
  kSup,
  kInf,
  kOu,
  kEt,
  kNon,
  kPlus,
  kMoins,
  kFois,
  kDivise,
  kTilde,
  kCos,
  kSin,
  kAcos,
  kAsin,
  kTan,
  kAtan,
  kLn,
  kLog,
  kSqrt,
  kPow,
  kExp,
  kSi
};
// The texts naming the functions in message 12/124 (category 12).
constexpr i32 kNomsFonctions[] = {144, 145, 146, 147, 148, 149, 154, 153, 150, 151, 152, 155};
constexpr u32 kFonctions[] = {kCos, kSin, kAcos, kAsin, kTan, kAtan,
                              kLn,  kLog, kSqrt, kPow,  kExp, kSi};

enum : i32 {
  kErrNon = 123,
  kErrArgument = 124,
  kErrLibre = 126,
  kErrAtome = 127,
  kErrGaucheNombre = 128,
  kErrGaucheListe = 129,
  kErrDroitListe = 130,
  kErrDroitNombre = 131,
  kErrReference = 132,
  kErrTermeReference = 133,
  kErrTermeValeur = 134,
  kErrValeur = 136,
  kErrInconnue = 141,
  kErrFormule = 142,
  kErrChaine = 143
};

// Looks the atom up again from its message on every call.
u32 jeton(u32 i) { return atome_message(kJetons[i].message); }
// Gives -1 for a non-atom or for an atom that is none of the 24 tokens.
i32 index_jeton(const Value& v) {
  for (u32 i = 0; i < kJetonsFormule; ++i)
    if (v.tag == qel_tag_atome && v.data == jeton(i)) return static_cast<i32>(i);
  return -1;
}

// ---- Context table ----

u32* table() { return at<u32>(liste_etat()->contextes); }
u32 nombre_contextes() { return table()[1]; }
FormulaContext* contexte(u32 i) { return at<FormulaContext>(table()[2 + i]); }

// Appends a context. Resizing may move the table, so the new handle is stored both in the module
// state and in word 0. With n = 2, the new context goes in word 4 and the count becomes 3.
qel_res ajoute_contexte(const Value& key, const std::vector<u32>& actifs) {
  ListModuleState* e = liste_etat();
  u32 b = e->contextes;
  const u32 n = nombre_contextes();
  if (block_realloc(&b, kMotEntete, static_cast<i32>(n + 1), static_cast<i32>(e->taille_entete)) !=
      qel_res_ok)
    return qel_res_trop_long;
  e->contextes = b;
  table()[0] = b;
  u32 c = 0;
  // An allocation failure is reported as qel_res_trop_long, like a failed resize.
  if (qel_alloue_octets(sizeof(FormulaContext), &c) != qel_res_ok) return qel_res_trop_long;
  FormulaContext* x = at<FormulaContext>(c);
  x->self = c;
  x->cle = kFreeValue;
  for (u32& f : x->actifs) f = 0;
  // Indices come from index_jeton, so each is below kJetonsFormule; a repeated operator just sets
  // the same flag again.
  for (u32 i : actifs) x->actifs[i] = 1;
  const qel_res r = copy_into_free(&key, &x->cle);
  // On a failed key copy the context block is freed and the count is left unchanged, so the extra
  // table word stays unused.
  if (r != qel_res_ok) {
    block_free(c);
    return r;
  }
  table()[2 + n] = c;
  table()[1] = n + 1;
  return qel_res_ok;
}

// ---- Translation ----

struct Traduction {
  std::string texte;
  size_t pos = 0;
  const FormulaContext* ctx;
  Value* variables;
  Value* messages;
  i32 profondeur = 0;
  bool trop_profond = false;  // the nesting message is given once
  // The first failure to append a message; lit_groupe checks it after each token and stops the
  // translation.
  qel_res echec = qel_res_ok;
  bool actif(u32 i) const { return ctx->actifs[i] != 0; }
};

// Formats message numero of the loader category, with the value inserted when one is given, and
// appends the text and kRetour to the messages list; a failure is kept in t.echec instead of being
// returned.
void message(Traduction& t, i32 numero, const Value* valeur) {
  char buf[kMessageBuffer];
  if (valeur)
    qel_message_text_with_value(qel_cat_chargeur, numero, valeur, buf);
  else
    qel_message_text(qel_cat_chargeur, numero, buf);
  Tenu s, r;
  qel_res res = qel_unifie_chaine(kCtx, &s.v, buf);
  if (res == qel_res_ok) res = qel_unifie_chaine(kCtx, &r.v, kRetour);
  if (res == qel_res_ok) res = qel_ajoute_en_fin(t.messages, &s.v);
  if (res == qel_res_ok) res = qel_ajoute_en_fin(t.messages, &r.v);
  if (res != qel_res_ok && t.echec == qel_res_ok) t.echec = res;
}

// The text of message texte becomes the value inserted into message numero; the result of building
// the string is not checked.
void message_texte(Traduction& t, i32 numero, i32 texte) {
  char buf[kMessageBuffer];
  qel_message_text(qel_cat_chargeur, texte, buf);
  Tenu s;
  qel_unifie_chaine(kCtx, &s.v, buf);
  message(t, numero, &s.v);
}

// A token: a value, the end of a group, or the end of the text.
struct Item {
  // FinTexte also marks items already consumed in applique_niveau, and the depth-limit case in
  // lit_jeton.
  enum Sorte { Valeur, FinGroupe, FinTexte } sorte = FinTexte;
  Tenu v;
};

// The variables entry whose field (0 reference, 1 name) equals x; nullptr
// when none; 10 in *r for an entry that is not a five-element list.
Value* entree_variable(Traduction& t, const Value& x, u32 champ, qel_res* r) {
  for (i32 i = 0, n = nombre_elements(*t.variables); i < n; ++i) {
    Value* e = element(*t.variables, static_cast<u32>(i));
    if (nombre_elements(*e) != kChampsVariable) {
      *r = qel_res_mauvais_type;
      return nullptr;
    }
    if (qel_egalite_termes(kCtx, element(*e, champ), &x) == qel_res_ok) return e;
  }
  return nullptr;
}

// Only digits and dots, with at least one digit: "3.5" is tried, while "." and "1e3" are not; the
// converter decides on inputs such as "1.2.3".
bool nombre_texte(const std::string& mot, double* d) {
  if (mot.empty() || mot.find_first_not_of("0123456789.") != std::string::npos ||
      mot.find_first_of("0123456789") == std::string::npos)
    return false;
  return qel_texte_en_reel(kCtx, mot.c_str(), d) == qel_res_ok;
}

// A word is resolved in this order: an active word token (e.g. "and", "cos"), then a variable
// named by the word as a string, then as an atom (giving the entry's reference), then a number,
// otherwise a string. An inactive word token falls through to these later cases.
qel_res fin_mot(Traduction& t, const std::string& mot, Value* out) {
  for (u32 i = 0; i < kJetonsFormule; ++i)
    if (std::strlen(kJetons[i].texte) > 1 && t.actif(i) && mot == kJetons[i].texte) {
      *out = val_atome(jeton(i));
      return qel_res_ok;
    }
  Tenu nom;
  qel_res r = qel_unifie_chaine(kCtx, &nom.v, mot.c_str());
  if (r != qel_res_ok) return r;
  Value* e = entree_variable(t, nom.v, 1, &r);
  if (r != qel_res_ok) return r;
  if (!e) {
    Tenu atome;
    qel_atome_depuis_texte(&atome.v, mot.c_str());
    e = entree_variable(t, atome.v, 1, &r);
    if (r != qel_res_ok) return r;
  }
  if (e) return copy_into_free(element(*e, 0), out);
  double d = 0;
  if (nombre_texte(mot, &d)) return qel_unifie_reel(kCtx, out, d);
  return qel_unifie_chaine(kCtx, out, mot.c_str());
}

// The single-character token of c, or -1.
i32 operateur(const Traduction& t, char c) {
  for (u32 i = 0; i < kJetonsFormule; ++i)
    if (kJetons[i].texte[0] == c && kJetons[i].texte[1] == 0 && t.actif(i))
      return static_cast<i32>(i);
  return -1;
}

qel_res lit_groupe(Traduction& t, Value* out);

// evalue_fonction_formule: one token.
qel_res lit_jeton(Traduction& t, Item* it) {
  std::string mot;
  while (t.pos < t.texte.size()) {
    const char c = t.texte[t.pos];
    const bool special = c == ' ' || c == '(' || c == ')' || c == ',' || operateur(t, c) >= 0;
    if (special && !mot.empty()) break;
    if (!special) {
      mot += c;
      ++t.pos;
      continue;
    }
    ++t.pos;
    if (c == ' ') continue;
    it->sorte = Item::Valeur;
    if (c == ')') {
      it->sorte = Item::FinGroupe;
      return qel_res_ok;
    }
    if (c == ',') {
      it->v.v = val_atome(atome_message(kMsgVirgule));
      return qel_res_ok;
    }
    if (c != '(') {
      it->v.v = val_atome(jeton(static_cast<u32>(operateur(t, c))));
      return qel_res_ok;
    }
    // Groups nested beyond the limit: the bracket is skipped.
    if (t.profondeur >= kProfondeurMax) {
      // The depth message is given at most once per translation.
      if (!t.trop_profond) message(t, kMsgFormuleProfonde, nullptr);
      t.trop_profond = true;
      it->sorte = Item::FinTexte;
      // The loop goes on at the current level, so the bracket's contents are read as flat tokens
      // and a later ')' ends the current group.
      continue;
    }
    ++t.profondeur;
    const qel_res r = lit_groupe(t, &it->v.v);
    --t.profondeur;
    return r;
  }
  if (mot.empty()) {
    it->sorte = Item::FinTexte;
    return qel_res_ok;
  }
  it->sorte = Item::Valeur;
  return fin_mot(t, mot, &it->v.v);
}

bool est(const Value& v, u32 i) { return v.tag == qel_tag_atome && v.data == jeton(i); }
// A list value is taken as a variable reference, matching field 0 of the variables entries.
bool est_ref_variable(const Value& v) { return v.tag == qel_tag_liste; }

// Builds f(args...) with a copy of each argument; copying stops at the first failure.
qel_res terme(const Value& f, std::initializer_list<const Value*> args, Value* out) {
  qel_res r = qel_unifie_terme(kCtx, out, &f, static_cast<u32>(args.size()));
  u32 i = 0;
  for (const Value* a : args)
    if (r == qel_res_ok) r = copy_into_free(a, cell(term_block(*out)->args[i++]));
  return r;
}

// The only element of a one-element list, or nullptr.
const Value* seul(const Value& v) { return nombre_elements(v) == 1 ? element(v, 0) : nullptr; }

// An unknown reference is reported with a message and leaves *out free. With arity 2, "x(a,b)"
// gives the argument [[a,b]]; unwrapping it yields [a,b], and the result is call(x, a, b).
qel_res applique_reference(Traduction& t, const Value& f, const Value& arg, Value* out) {
  qel_res r = qel_res_ok;
  Value* e = entree_variable(t, f, 0, &r);
  if (r != qel_res_ok) return r;
  if (!e) {
    message(t, kErrInconnue, nullptr);
    return qel_res_ok;
  }
  // Stays 1 when the arity field does not convert.
  i32 arite = 1;
  qel_valeur_en_entier(element(*e, 4), &arite, 0);
  const Value appel = val_atome(atome_message(kMsgAppel));
  if (arite <= 1) return terme(appel, {&f, &arg}, out);
  const Value* interne = seul(arg);
  const Value& liste = interne && interne->tag == qel_tag_liste ? *interne : arg;
  if (nombre_elements(liste) != arite) {
    message(t, kErrFormule, nullptr);
    return qel_res_ok;
  }
  r = qel_unifie_terme(kCtx, out, &appel, static_cast<u32>(arite + 1));
  if (r == qel_res_ok) r = copy_into_free(&f, cell(term_block(*out)->args[0]));
  for (i32 i = 0; i < arite && r == qel_res_ok; ++i)
    r = copy_into_free(element(liste, static_cast<u32>(i)), cell(term_block(*out)->args[i + 1]));
  return r;
}

// A group argument arrives as a one-element list, so "pow(2,3)" gives [[2,3]], which seul unwraps
// to the two arguments of pow(2,3). "if" takes 2 or 3 arguments. The other functions take a real,
// a term or a three-element argument as it is, or unwrap a single element.
qel_res applique_fonction(Traduction& t, const Value& f, const Value& arg, Value* out) {
  if (est_ref_variable(f)) return applique_reference(t, f, arg, out);
  if (f.tag != qel_tag_atome) {
    message(t, kErrInconnue, nullptr);
    return qel_res_ok;
  }
  if (est(f, kNon)) {
    if (arg.tag != qel_tag_terme) {
      message(t, kErrNon, nullptr);
      return qel_res_ok;
    }
    return terme(f, {&arg}, out);
  }
  const Value* interne = seul(arg);
  for (size_t i = 0; i < std::size(kFonctions); ++i) {
    if (!est(f, kFonctions[i])) continue;
    const i32 n = interne ? nombre_elements(*interne) : -1;
    if (kFonctions[i] == kPow && n == 2)
      return terme(f, {element(*interne, 0), element(*interne, 1)}, out);
    if (kFonctions[i] == kSi && (n == 2 || n == 3))
      return n == 2 ? terme(f, {element(*interne, 0), element(*interne, 1)}, out)
                    : terme(f, {element(*interne, 0), element(*interne, 1), element(*interne, 2)},
                            out);
    if (kFonctions[i] != kPow && kFonctions[i] != kSi) {
      if (arg.tag == qel_tag_reel || arg.tag == qel_tag_terme || nombre_elements(arg) == 3)
        return terme(f, {&arg}, out);
      if (n == 1) return terme(f, {element(*interne, 0)}, out);
    }
    // The function is known but its argument has the wrong shape: the message names the function.
    message_texte(t, kErrArgument, kNomsFonctions[i]);
    return qel_res_ok;
  }
  message(t, kErrArgument, &f);
  return qel_res_ok;
}

// The message of an operand of a kind the operator refuses, 0 when none.
i32 refus_commun(const Value& v) {
  if (est_libre(v)) return kErrLibre;
  if (v.tag == qel_tag_atome) return kErrAtome;
  return 0;
}

// The left operand must be a variable reference. A right-hand string is accepted only when that
// variable's permitted values field is free or is a list containing the string; a reference with
// no entry rejects every string.
qel_res applique_comparaison(Traduction& t, const Value& a, const Value& op, const Value& b,
                             Value* out) {
  for (const Value* x : {&a, &b})
    if (const i32 m = refus_commun(*x)) {
      message(t, m, nullptr);
      return qel_res_ok;
    }
  if (!est_ref_variable(a)) {
    if (a.tag == qel_tag_reel || a.tag == qel_tag_chaine)
      message(t, kErrReference, nullptr);
    else if (a.tag == qel_tag_terme)
      message(t, kErrTermeReference, nullptr);
    else
      return qel_res_mauvais_type;
    return qel_res_ok;
  }
  if (b.tag == qel_tag_reel || est_ref_variable(b)) return terme(op, {&a, &b}, out);
  if (b.tag == qel_tag_terme) {
    message(t, kErrTermeValeur, nullptr);
    return qel_res_ok;
  }
  if (b.tag != qel_tag_chaine) return qel_res_mauvais_type;
  qel_res r = qel_res_ok;
  const Value* e = entree_variable(t, a, 0, &r);
  if (r != qel_res_ok) return r;
  const Value* permis = e ? element(*e, 3) : nullptr;
  i32 index = 0;
  Value chaine = b;
  if (permis && (est_libre(*permis) ||
                 (permis->tag == qel_tag_liste &&
                  qel_cherche_element_liste(kCtx, permis, &index, &chaine) == qel_res_ok)))
    return terme(op, {&a, &b}, out);
  message(t, kErrValeur, &b);
  return qel_res_ok;
}

// Gives a message for a non-term operand, chosen by its kind and its side; 0 when no message
// applies.
i32 refus_logique(const Value& v, bool gauche) {
  if (const i32 m = refus_commun(v)) return m;
  if (v.tag == qel_tag_reel || v.tag == qel_tag_chaine)
    return gauche ? kErrGaucheNombre : kErrDroitNombre;
  if (v.tag == qel_tag_liste) return gauche ? kErrGaucheListe : kErrDroitListe;
  return 0;
}

// Only term AND term (or term OR term) gives a result. Otherwise the first non-term operand, left
// before right, may produce a message, and *out stays free.
qel_res applique_logique(Traduction& t, const Value& a, const Value& op, const Value& b,
                         Value* out) {
  if (a.tag == qel_tag_terme && b.tag == qel_tag_terme) return terme(op, {&a, &b}, out);
  for (const auto& [x, gauche] : {std::pair{&a, true}, std::pair{&b, false}})
    if (x->tag != qel_tag_terme) {
      if (const i32 m = refus_logique(*x, gauche)) message(t, m, nullptr);
      return qel_res_ok;
    }
  return qel_res_ok;
}

// Strings, and variable references whose kind field is not the numeric atom, are refused with
// kErrChaine; a reference with no entry is accepted. Only the first refused operand is reported.
qel_res applique_arithmetique(Traduction& t, const Value& a, const Value& op, const Value& b,
                              Value* out) {
  for (const Value* x : {&a, &b}) {
    i32 m = refus_commun(*x);
    if (x->tag == qel_tag_chaine) m = kErrChaine;
    if (!m && est_ref_variable(*x)) {
      qel_res r = qel_res_ok;
      const Value* e = entree_variable(t, *x, 0, &r);
      if (r != qel_res_ok) return r;
      if (e && !est_atome_message(*element(*e, 2), kMsgNumerique)) m = kErrChaine;
    }
    if (m) {
      message(t, m, nullptr);
      return qel_res_ok;
    }
  }
  return terme(op, {&a, &b}, out);
}

// Three items headed by "if" or "pow", as in "pow 2 3", build pow(2,3) from the two items that
// follow. A comma gives [[a,b]], the same shape that applique_fonction and applique_reference
// unwrap.
qel_res applique_binaire(Traduction& t, const Value& a, const Value& op, const Value& b,
                         Value* out) {
  if (est(a, kSi) || est(a, kPow)) return terme(a, {&op, &b}, out);
  if (a.tag == qel_tag_atome) {
    message(t, kErrArgument, &a);
    return qel_res_ok;
  }
  if (est(op, kEgal) || est(op, kDiese) || est(op, kSup) || est(op, kInf))
    return applique_comparaison(t, a, op, b, out);
  if (est(op, kEt) || est(op, kOu)) return applique_logique(t, a, op, b, out);
  if (est(op, kPlus) || est(op, kMoins) || est(op, kFois) || est(op, kDivise))
    return applique_arithmetique(t, a, op, b, out);
  if (op.tag == qel_tag_atome && op.data == atome_message(kMsgVirgule)) {
    Tenu paire;
    const qel_res r = qel_liste_2(kCtx, &paire.v, &a, &b);
    return r == qel_res_ok ? qel_liste_1(kCtx, out, &paire.v) : r;
  }
  message(t, op.tag == qel_tag_atome ? kErrArgument : kErrInconnue,
          op.tag == qel_tag_atome ? &op : nullptr);
  return qel_res_ok;
}

// One reduction level over the items still there.
qel_res applique_niveau(Traduction& t, std::initializer_list<u32> niveau,
                        std::vector<Item>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    Item& it = items[i];
    if (it.sorte != Item::Valeur) continue;
    bool dans = false;
    for (u32 j : niveau) dans = dans || est(it.v.v, j);
    if (!dans) continue;
    const bool non = est(it.v.v, kNon);
    size_t g = i, d = i + 1;
    while (g > 0 && items[g - 1].sorte != Item::Valeur) --g;
    while (d < items.size() && items[d].sorte != Item::Valeur) ++d;
    // A neighbour found here may itself be an operator not reduced yet; it is used as an operand
    // as it stands.
    const bool a_gauche = !non && g > 0, a_droite = d < items.size();
    Tenu res;
    qel_res r = qel_res_ok;
    if (non && a_droite)
      r = applique_fonction(t, it.v.v, items[d].v.v, &res.v);
    else if (a_gauche && a_droite)
      r = applique_binaire(t, items[g - 1].v.v, it.v.v, items[d].v.v, &res.v);
    if (r != qel_res_ok) return r;
    if (a_droite) items[d].sorte = Item::FinTexte;
    if (a_gauche) items[g - 1].sorte = Item::FinTexte;
    const bool complet = a_droite && (non || a_gauche);
    release_value(&it.v.v);
    it.v.v = res.v;
    res.v = kFreeValue;
    // An operator missing an operand is dropped. A complete one whose application only gave a
    // message stays, holding a free value.
    if (!complet) it.sorte = Item::FinTexte;
  }
  std::vector<Item> restent;
  for (Item& it : items)
    if (it.sorte == Item::Valeur) {
      restent.emplace_back();
      restent.back().sorte = Item::Valeur;
      std::swap(restent.back().v.v, it.v.v);
    }
  items.swap(restent);
  return qel_res_ok;
}

qel_res reduit_groupe(Traduction& t, std::vector<Item>& items, Value* out) {
  // Earlier levels bind tighter, and within a level items group from the left: "1 - 2 - 3" reduces
  // to (1-2)-3 because the second "-" finds the first result as its left neighbour.
  const std::initializer_list<u32> niveaux[] = {{kFois, kDivise},
                                                {kPlus, kMoins},
                                                {kFois, kDivise},
                                                {kEgal, kSup, kInf, kDiese},
                                                {kNon},
                                                {kEt},
                                                {kOu}};
  for (const auto& niveau : niveaux) {
    const qel_res r = applique_niveau(t, niveau, items);
    if (r != qel_res_ok) return r;
  }
  // Anything other than exactly one value left, e.g. two values with no operator between them,
  // gives the formula message and no result.
  if (items.size() != 1) {
    message(t, kErrFormule, nullptr);
    return qel_res_ok;
  }
  return copy_into_free(&items[0].v.v, out);
}

// lit_groupe_formule: the items up to ')' or the end of the text.
qel_res lit_groupe(Traduction& t, Value* out) {
  std::vector<Item> items;
  for (;;) {
    Item it;
    const qel_res r = lit_jeton(t, &it);
    if (r != qel_res_ok) return r;
    if (t.echec != qel_res_ok) return t.echec;
    if (it.sorte == Item::FinGroupe || (it.sorte == Item::FinTexte && t.pos >= t.texte.size()))
      break;
    if (it.sorte != Item::Valeur) continue;
    items.emplace_back();
    items.back().sorte = Item::Valeur;
    std::swap(items.back().v.v, it.v.v);
  }
  const Value virgule = val_atome(atome_message(kMsgVirgule));
  auto v = [&](size_t i) -> const Value& { return items[i].v.v; };
  switch (items.size()) {
    case 0:
      return qel_res_ok;
    case 1:
      return copy_into_free(&v(0), out);
    case 2:
      return applique_fonction(t, v(0), v(1), out);
    case 3:
      return applique_binaire(t, v(0), v(1), v(2), out);
    default:
      break;
  }
  if (items.size() == 5 && v(1).data == virgule.data && v(1).tag == qel_tag_atome &&
      v(3).tag == qel_tag_atome && v(3).data == virgule.data) {
    Tenu triple;
    const qel_res r = qel_liste_3(kCtx, &triple.v, &v(0), &v(2), &v(4));
    return r == qel_res_ok ? qel_liste_1(kCtx, out, &triple.v) : r;
  }
  return reduit_groupe(t, items, out);
}

}  // namespace

qel_res declare_contexte_formule(qel_mot_contexte, Value* key, Value* operators) {
  key = qel_arg(key);
  operators = qel_arg(operators);
  if (operators->tag != qel_tag_liste) return qel_res_mauvais_type;
  // An empty operator list gives a context in which no token is active.
  std::vector<u32> actifs;
  // The whole list is checked before anything is declared: a context left
  // half declared would hide a corrected declaration of the same key.
  for (i32 i = 0, n = nombre_elements(*operators); i < n; ++i) {
    Value* x = nullptr;
    if (deref_value(element(*operators, static_cast<u32>(i)), &x) != qel_res_ok)
      return qel_res_mauvais_type;
    const i32 j = index_jeton(*x);
    if (j < 0) return qel_res_mauvais_type;
    actifs.push_back(static_cast<u32>(j));
  }
  // A key declared again adds a second context; evalue_formule uses the first one that matches.
  return ajoute_contexte(*key, actifs);
}

qel_res evalue_formule(qel_mot_contexte, Value* key, Value* formula, Value* variables, Value* term,
                       Value* messages) {
  key = qel_arg(key);
  formula = qel_arg(formula);
  variables = qel_arg(variables);
  term = qel_arg(term);
  messages = qel_arg(messages);
  const FormulaContext* ctx = nullptr;
  // The first context whose key can unify with the given key is used; if none does, the result is
  // qel_res_echec.
  for (u32 i = 0; i < nombre_contextes() && !ctx; ++i) {
    u32 lie = 0;
    if (qel_compare_pour_unifier(kCtx, &contexte(i)->cle, key, &lie) == qel_res_ok)
      ctx = contexte(i);
  }
  if (!ctx) return qel_res_echec;
  const char* texte = nullptr;
  if (qel_texte_de_valeur(formula, &texte) != qel_res_ok) return qel_res_mauvais_type;
  Tenu vars, liste, resultat, vide;
  qel_res r = copy_into_free(variables, &vars.v);
  // A variables argument that is not a list is replaced by an empty list.
  if (r == qel_res_ok && vars.v.tag != qel_tag_liste) r = qel_liste_vide(kCtx, &vars.v);
  if (r == qel_res_ok) r = qel_unifie_chaine(kCtx, &vide.v, "");
  // The messages list starts with one empty string, before any message appended during
  // translation.
  if (r == qel_res_ok) r = qel_liste_1(kCtx, &liste.v, &vide.v);
  if (r != qel_res_ok) return r;
  Traduction t{texte, 0, ctx, &vars.v, &liste.v};
  r = lit_groupe(t, &resultat.v);
  // The term is unified only when translation produced a value, so a formula that only gave
  // messages leaves it unbound while the messages are still returned.
  if (r == qel_res_ok && !est_libre(resultat.v)) r = unify(kCtx, &resultat.v, term);
  if (r == qel_res_ok) r = unify(kCtx, &liste.v, messages);
  return r;
}
