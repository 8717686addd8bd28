// The text term reader (lit_terme_texte) in its three modes.
#include "reasoning/term_reader.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/text/text_compare.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/objects.h"
#include "reasoning/dev_support.h"
#include "reasoning/list_module.h"
#include "reasoning/services.h"

namespace {

constexpr qel_mot_contexte kCtx = kCtxInterp;
constexpr size_t kJetonMax = 254;
constexpr size_t kElementMax = kMaxAtomName;  // an element becomes an atom
constexpr i32 kMsgFormatEntier = 1063;
constexpr i32 kMsgFormatReel = 1064;
constexpr i32 kMsgPlus = 1042;
constexpr i32 kMsgMoins = 1045;
constexpr i32 kMsgClasseNom = 1328;
constexpr i32 kMsgModele527 = 527;
constexpr i32 kMsgModele526 = 526;
// Texts compare as equal regardless of case and accents.
constexpr u32 kEgaliteTextes = kRelationEgal | kTexteSansCasse | kTexteSansAccent;
// The largest short integer; negation and bracket elements go past it into a long or into an
// out-of-range note.
constexpr i32 kCourtMax = 32767;
// In mode 0 each of these characters is read as a one-character atom that never takes arguments.
constexpr char kOperateurs[] = "+-*/&=<>~|";
constexpr u32 kTexteChaineListe = 3;  // joined texts as a string

// The seven operator levels (A, F), tightest first; only the levels of
// inverse pairs exchange repeated operators.
struct Niveau {
  // a and f are message numbers of the level's operator atoms, equal when the level has one
  // operator. With echange, groupe_liste rewrites repeated operators so that right-to-left
  // grouping keeps the left-to-right meaning.
  i32 a;
  i32 f;
  bool echange;
};
constexpr Niveau kNiveaux[] = {{2264, 2264, false}, {2265, 2265, false}, {1043, 1044, true},
                               {1042, 1045, true},  {1009, 1036, false}, {1034, 1100, false},
                               {1036, 1037, false}};

bool lettre(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool chiffre(int c) { return c >= '0' && c <= '9'; }
bool blanc(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool operateur(int c) { return c && std::strchr(kOperateurs, c); }

// A piece of the term being read.
struct Noeud {
  // Feuille holds one value, Liste an ungrouped run of nodes, and Terme a functor in v with its
  // arguments in enfants.
  enum Sorte { Feuille, Liste, Terme } sorte = Feuille;
  Value v = kFreeValue;  // a leaf (its storage owned by the reader), a term's functor
  std::vector<Noeud> enfants;
  bool est_atome(u32 a) const { return sorte == Feuille && v.tag == qel_tag_atome && v.data == a; }
};

// The state of one read. profondeur counts parentheses, compound terms and brackets together and
// is bounded by kProfondeurMax. echec keeps only the first value-layer failure, and each reading
// loop stops once it is set.
struct Lecteur {
  std::string s;
  size_t pos = 0;
  i32 profondeur = 0;
  i32 mode = 0;
  std::vector<Value> tenus;    // storage of the leaves (strings, reals)
  qel_res echec = qel_res_ok;  // the first failure of the value layer

  // Leaves only copy Values into the built term, so their strings and reals must live until
  // construit has run; they are released here.
  ~Lecteur() {
    for (Value& v : tenus) release_value(&v);
  }
  bool reste() const { return pos < s.size(); }
  // Returns 0 past the end, and each tokenizer treats 0 as the end of the text.
  int cur() const { return reste() ? static_cast<unsigned char>(s[pos]) : 0; }
  int suivant() const { return pos + 1 < s.size() ? static_cast<unsigned char>(s[pos + 1]) : 0; }
  // After handing a value here, callers reset their Tenu to kFreeValue, leaving ~Lecteur as its
  // one releaser.
  Value garde(const Value& v) {
    tenus.push_back(v);
    return v;
  }
  void note(qel_res r) {
    if (echec == qel_res_ok && r != qel_res_ok) echec = r;
  }
};

// ---- Errors ----

Value& travail() { return liste_etat()->travail; }

// Appends [numero, detail] to the working error list, with a free detail when none is given. A
// number equal to the last entry's first element is not appended again, so one error repeated on
// consecutive characters gives one entry.
void enregistre_erreur(Lecteur& l, i32 numero, const Value* detail) {
  Value* liste = &travail();
  const i32 n = nombre_elements(*liste);
  if (n > 0) {
    const Value& dernier = *element(*liste, static_cast<u32>(n - 1));
    if (nombre_elements(dernier) > 0 && element(dernier, 0)->data == static_cast<u32>(numero))
      return;
  }
  Tenu entree;
  const Value num = val_entier(numero);
  const Value libre = kFreeValue;
  qel_res r = qel_liste_2(kCtx, &entree.v, &num, detail ? detail : &libre);
  if (r == qel_res_ok) r = qel_ajoute_en_fin(liste, &entree.v);
  l.note(r);
}

void erreur(Lecteur& l, i32 numero) { enregistre_erreur(l, numero, nullptr); }

// The detail is a one-element list holding the text as a string.
void erreur_texte(Lecteur& l, i32 numero, const std::string& texte) {
  Tenu s, d;
  qel_res r = qel_unifie_chaine(kCtx, &s.v, texte.c_str());
  if (r == qel_res_ok) r = qel_liste_1(kCtx, &d.v, &s.v);
  if (r == qel_res_ok) enregistre_erreur(l, numero, &d.v);
  l.note(r);
}

void erreur_valeur(Lecteur& l, i32 numero, const Value& v) {
  Tenu d;
  const qel_res r = qel_liste_1(kCtx, &d.v, &v);
  if (r == qel_res_ok) enregistre_erreur(l, numero, &d.v);
  l.note(r);
}

// ---- Characters ----

// Skips blanks and comments; false when the text ended inside them.
bool saute_blancs(Lecteur& l) {
  while (l.reste()) {
    if (blanc(l.cur())) {
      ++l.pos;
    } else if (l.cur() == '#') {
      const size_t fin = l.s.find('#', l.pos + 1);
      l.pos = fin == std::string::npos ? l.s.size() : fin + 1;
    } else {
      return true;
    }
  }
  return false;
}

// ---- Building Values ----

qel_res construit(const Noeud& n, Value* out);

qel_res construit_enfants(const std::vector<Noeud>& e, Value* out) {
  qel_res r = make_list(kCtx, out, static_cast<u32>(e.size()));
  for (size_t i = 0; i < e.size() && r == qel_res_ok; ++i)
    r = construit(e[i], element(*out, static_cast<u32>(i)));
  return r;
}

// A free leaf leaves its cell free, as do an empty token and a word starting with a capital
// letter. A list is built element by element, and a term is built from its functor and argument
// count before its argument cells are filled.
qel_res construit(const Noeud& n, Value* out) {
  if (n.sorte == Noeud::Feuille) return est_libre(n.v) ? qel_res_ok : copy_into_free(&n.v, out);
  if (n.sorte == Noeud::Liste) return construit_enfants(n.enfants, out);
  qel_res r = qel_unifie_terme(kCtx, out, &n.v, static_cast<u32>(n.enfants.size()));
  for (size_t i = 0; i < n.enfants.size() && r == qel_res_ok; ++i)
    r = construit(n.enfants[i], cell(term_block(*out)->args[i]));
  return r;
}

Noeud feuille(const Value& v) {
  Noeud n;
  n.v = v;
  return n;
}

// A failure is noted in echec, and the leaf stays free.
Noeud atome_texte(Lecteur& l, const std::string& texte) {
  Value v = kFreeValue;
  l.note(qel_atome_depuis_texte(&v, texte.c_str()));
  return feuille(v);
}

// ---- Mode 0 tokens ----

qel_res lit_expression(Lecteur& l, Noeud* out);

// A token's characters, cut at 254 (402 recorded).
void borne(Lecteur& l, std::string* t) {
  // From 254 characters on, the token is cut to 254 and kErrTropLong is recorded.
  if (t->size() < kJetonMax) return;
  t->resize(kJetonMax);
  erreur(l, kErrTropLong);
}

// Characters up to the closing quote q, a doubled quote standing for one.
std::string cite(Lecteur& l, int q) {
  std::string t;
  ++l.pos;
  while (l.reste()) {
    if (l.cur() == q) {
      if (l.suivant() != q) {
        ++l.pos;
        break;
      }
      ++l.pos;
    }
    t += static_cast<char>(l.cur());
    ++l.pos;
  }
  borne(l, &t);
  return t;
}

std::string mot(Lecteur& l, bool souligne) {
  std::string t;
  while (lettre(l.cur()) || chiffre(l.cur()) || (souligne && l.cur() == '_'))
    t += static_cast<char>(l.s[l.pos++]);
  borne(l, &t);
  return t;
}

// A number: digits, an exponent part, or a decimal part whose last '.' is
// followed by a digit.
Noeud nombre(Lecteur& l) {
  std::string t;
  bool exposant = false, decimal = false;
  for (;; ++l.pos) {
    const int c = l.cur();
    const bool suite_exposant =
        exposant && (c == '.' || c == '-' || c == '+' || c == 'E' || c == 'e');
    if (!exposant && (c == 'E' || c == 'e')) {
      exposant = true;
    } else if (!exposant && c == '.' && chiffre(l.suivant())) {
      decimal = true;
    } else if (!chiffre(c) && !suite_exposant) {
      break;
    }
    t += static_cast<char>(c);
  }
  borne(l, &t);
  Tenu texte, v;
  const bool entier = !exposant && !decimal;
  Value format = val_atome(atome_message(entier ? kMsgFormatEntier : kMsgFormatReel));
  qel_res r = qel_unifie_chaine(kCtx, &texte.v, t.c_str());
  if (r == qel_res_ok)
    r = qel_services_raisonnement()->lit_valeur_format(kCtx, &texte.v, &format, &v.v);
  // An unreadable integer is recorded with its text and read as 0 so reading goes on; a real's
  // failure goes into echec and stops the read.
  if (r != qel_res_ok && entier) {
    erreur_texte(l, kErrEntier, t);
    return feuille(val_entier(0));
  }
  l.note(r);
  Noeud n = feuille(l.garde(v.v));
  v.v = kFreeValue;
  return n;
}

// The arguments of a compound term after its '(' (already stepped past).
void arguments(Lecteur& l, Noeud* terme) {
  for (;;) {
    Noeud arg;
    if (lit_expression(l, &arg) != qel_res_ok) return;
    terme->enfants.push_back(std::move(arg));
    if (!saute_blancs(l)) {
      erreur(l, kErrFinArguments);
      return;
    }
    if (l.cur() == ')') {
      ++l.pos;
      return;
    }
    if (l.cur() == ',') {
      ++l.pos;
      if (saute_blancs(l) && l.cur() == ')') {
        erreur(l, kErrVirguleFermante);
        ++l.pos;
        return;
      }
      continue;
    }
    erreur_texte(l, kErrApresArgument, std::string(1, static_cast<char>(l.cur())));
  }
}

// An atom followed by '(' becomes a compound term.
Noeud peut_etre_terme(Lecteur& l, Noeud atome, bool op) {
  const size_t avant = l.pos;
  if (op || !saute_blancs(l) || l.cur() != '(') {
    l.pos = avant;
    return atome;
  }
  ++l.pos;
  // At the depth limit the '(' is already consumed and the atom is returned alone.
  if (l.profondeur >= kProfondeurMax) {
    erreur(l, kErrProfondeur);
    return atome;
  }
  ++l.profondeur;
  Noeud t;
  t.sorte = Noeud::Terme;
  t.v = atome.v;
  arguments(l, &t);
  --l.profondeur;
  return t;
}

// One token of mode 0 (lexeme_suivant).
Noeud lexeme(Lecteur& l) {
  while (l.reste()) {
    const int c = l.cur();
    if (lettre(c) || chiffre(c) || operateur(c) || c == '"' || c == '\'') break;
    if (c > ' ') erreur_texte(l, kErrCaractere, std::string(1, static_cast<char>(c)));
    ++l.pos;
  }
  const int c = l.cur();
  if (!c) return Noeud{};
  if (c == '"') {
    Tenu s;
    l.note(qel_unifie_chaine(kCtx, &s.v, cite(l, '"').c_str()));
    Noeud n = feuille(l.garde(s.v));
    s.v = kFreeValue;
    return n;
  }
  if (c == '\'') return peut_etre_terme(l, atome_texte(l, cite(l, '\'')), false);
  if (operateur(c)) {
    ++l.pos;
    return atome_texte(l, std::string(1, static_cast<char>(c)));
  }
  if (chiffre(c)) return nombre(l);
  // A word starting with a capital letter is consumed and returned as an empty leaf, so it becomes
  // a free cell.
  if (c >= 'A' && c <= 'Z') {
    mot(l, true);
    return Noeud{};
  }
  return peut_etre_terme(l, atome_texte(l, mot(l, true)), false);
}

// One token of mode 1 (lexeme_suivant_mots).
Noeud lexeme_mots(Lecteur& l) {
  while (l.reste()) {
    const int c = l.cur();
    if (lettre(c) || chiffre(c) || c == '"' || c == '\'') break;
    if (c > ' ') erreur_texte(l, kErrCaractere, std::string(1, static_cast<char>(c)));
    ++l.pos;
  }
  const int c = l.cur();
  if (!c) return Noeud{};
  if (c == '"') {
    Tenu s;
    l.note(qel_unifie_chaine(kCtx, &s.v, cite(l, '"').c_str()));
    Noeud n = feuille(l.garde(s.v));
    s.v = kFreeValue;
    return n;
  }
  const std::string t = c == '\'' ? cite(l, '\'') : mot(l, false);
  // The arguments of a compound term are read by lit_expression as mode 0 expressions whatever the
  // mode of the outer read.
  const i32 mode = l.mode;
  l.mode = 0;
  Noeud n = peut_etre_terme(l, atome_texte(l, t), false);
  l.mode = mode;
  return n;
}

// ---- Sign folding and operator grouping ----

void replie_signes(Lecteur& l, std::vector<Noeud>& e);

// Nested groups are folded first. A group left with one element is replaced by that element, so
// (x) reads as x.
void replie_enfants(Lecteur& l, std::vector<Noeud>& e) {
  for (Noeud& n : e)
    if (n.sorte == Noeud::Liste) {
      replie_signes(l, n.enfants);
      if (n.enfants.size() == 1) n = Noeud(std::move(n.enfants[0]));
    }
}

// Negates a numeric leaf in place and answers false for any other node. Example: the short -32768
// negates to 32768, which is above kCourtMax and so becomes a long. A negated real is new storage
// held by the reader.
bool negatif(Lecteur& l, Noeud& n) {
  Value& v = n.v;
  if (n.sorte != Noeud::Feuille) return false;
  if (v.tag == qel_tag_entier) {
    const i32 x = -static_cast<i32>(static_cast<int16_t>(v.data));
    v = x > kCourtMax ? val_long(x) : val_entier(x);
  } else if (v.tag == qel_tag_long) {
    v = val_long(-static_cast<i32>(v.data));
  } else if (v.tag == qel_tag_reel) {
    Tenu r;
    l.note(qel_unifie_reel(kCtx, &r.v, -*at<double>(v.data)));
    v = l.garde(r.v);
    r.v = kFreeValue;
  } else {
    return false;
  }
  return true;
}

// Only the signs at the head of a list fold. A leading '+' is dropped, "- +" becomes "-", and "-
// -" vanishes. "- 3" gives the leaf -3, and "- x" or "- f(a)" gives the term -(x). Example: [-, -,
// -, 3] loses the first pair, then folds to [-3]. A string after '-' is left as it is.
void replie_signes(Lecteur& l, std::vector<Noeud>& e) {
  replie_enfants(l, e);
  const u32 plus = atome_message(kMsgPlus), moins = atome_message(kMsgMoins);
  for (;;) {
    if (e.empty()) return;
    if (e[0].est_atome(plus)) {
      e.erase(e.begin());
      continue;
    }
    if (!e[0].est_atome(moins) || e.size() < 2) return;
    Noeud& x = e[1];
    if (x.est_atome(plus)) {
      e.erase(e.begin() + 1);
    } else if (x.est_atome(moins)) {
      e.erase(e.begin(), e.begin() + 2);
    } else if (negatif(l, x)) {
      e.erase(e.begin());
      return;
    } else if (x.sorte != Noeud::Feuille || x.v.tag == qel_tag_atome) {
      Noeud t;
      t.sorte = Noeud::Terme;
      t.v = val_atome(moins);
      t.enfants.push_back(std::move(x));
      e.erase(e.begin());
      e[0] = std::move(t);
      return;
    } else {
      return;
    }
  }
}

void groupe(Noeud& n, const Niveau& niv);

// Children are grouped first. The loop then walks from the second-to-last position down to 1. An
// operator at i takes e[i-1] and e[i+1] as operands, and --i skips the folded left operand.
// Grouping is therefore right to left, and operators at either end are never grouped.
void groupe_liste(std::vector<Noeud>& e, const Niveau& niv) {
  for (Noeud& x : e) groupe(x, niv);
  if (e.size() <= 1) return;
  const u32 a = atome_message(niv.a), f = atome_message(niv.f);
  // Trace for the level of kMsgPlus (a) and kMsgMoins (f): in x - y - z the first '-' differs from
  // a and stays f; the second matches dernier and becomes a. That gives x - (y + z), which equals
  // x - y - z. Likewise x - y + z becomes x - (y - z).
  if (niv.echange) {
    u32 dernier = a;
    for (Noeud& x : e) {
      if (!x.est_atome(a) && !x.est_atome(f)) continue;
      if (x.v.data != dernier) {
        dernier = x.v.data;
        x.v = val_atome(f);
      } else {
        x.v = val_atome(a);
      }
    }
  }
  for (size_t i = e.size() - 1; i-- > 1;) {
    if (!e[i].est_atome(a) && !e[i].est_atome(f)) continue;
    Noeud t;
    t.sorte = Noeud::Terme;
    t.v = e[i].v;
    t.enfants.push_back(std::move(e[i - 1]));
    t.enfants.push_back(std::move(e[i + 1]));
    e.erase(e.begin() + static_cast<long>(i), e.begin() + static_cast<long>(i) + 2);
    e[i - 1] = std::move(t);
    --i;
  }
}

// Arguments of a compound term are grouped within each argument. A group reduced to one node is
// replaced by it.
void groupe(Noeud& n, const Niveau& niv) {
  if (n.sorte == Noeud::Feuille) return;
  if (n.sorte == Noeud::Terme) {
    for (Noeud& x : n.enfants) groupe(x, niv);
    return;
  }
  groupe_liste(n.enfants, niv);
  if (n.enfants.size() == 1) n = Noeud(std::move(n.enfants[0]));
}

// ---- Lists of tokens (modes 0 and 1) ----

// Reads tokens into a nested list until ')' or ',' with no list open.
qel_res lit_liste(Lecteur& l, Noeud* out, Noeud (*lexeme_fn)(Lecteur&)) {
  out->sorte = Noeud::Liste;
  std::vector<Noeud*> pile{out};
  i32 ouvertes = 0;
  while (l.reste() && l.echec == qel_res_ok) {
    if (!saute_blancs(l)) {
      erreur(l, kErrFinBlancs);
      break;
    }
    const int c = l.cur();
    if (c == '(') {
      ++l.pos;
      if (l.profondeur >= kProfondeurMax) {
        erreur(l, kErrProfondeur);
        continue;
      }
      ++l.profondeur;
      ++ouvertes;
      pile.back()->enfants.push_back(Noeud{Noeud::Liste, kFreeValue, {}});
      pile.push_back(&pile.back()->enfants.back());
    } else if (c == ')') {
      if (ouvertes == 0) break;
      ++l.pos;
      --l.profondeur;
      --ouvertes;
      pile.pop_back();
      // An empty pair () adds nothing.
      if (pile.back()->enfants.back().enfants.empty()) pile.back()->enfants.pop_back();
    } else if (c == ',') {
      if (ouvertes > 0) erreur(l, kErrVirgule);
      break;
    } else {
      Noeud n = lexeme_fn(l);
      pile.back()->enfants.push_back(std::move(n));
    }
  }
  // Unclosed groups are recorded, and their depth is given back so profondeur matches the
  // caller's.
  if (ouvertes > 0) erreur(l, kErrParentheses);
  l.profondeur -= ouvertes;
  return l.echec;
}

qel_res lit_expression(Lecteur& l, Noeud* out) {
  Noeud liste;
  const qel_res r = lit_liste(l, &liste, lexeme);
  if (r != qel_res_ok) return r;
  replie_signes(l, liste.enfants);
  // Each level runs over the whole tree before the next, tightest first, so tighter operators
  // become operands of looser ones.
  for (const Niveau& niv : kNiveaux) groupe_liste(liste.enfants, niv);
  *out = liste.enfants.size() == 1 ? std::move(liste.enfants[0]) : std::move(liste);
  return qel_res_ok;
}

// ---- Names (mode 0) ----

// The first instance of the model in the bank whose name (asked with the
// selector) equals the text and whose parameters suit the mode. 1 found, 0
// none, or a code; *fin when a matching object without parameters ends the
// search.
qel_res cherche_dans(i32 modele, i32 banque, ListAtom selecteur, const char* nom, bool foncteur,
                     u32* trouve, bool* fin) {
  Value m = val_atome(atome_message(modele));
  Value* membres = nullptr;
  qel_res r = qel_liste_instances_banque(kCtx, &m, banque, &membres);
  // A model without an instance list in the bank counts as no match.
  if (r != qel_res_ok) return qel_res_echec;
  Tenu copie;
  if ((r = copy_into_free(membres, &copie.v)) != qel_res_ok) return r;
  for (i32 i = 0, n = nombre_elements(copie.v); i < n; ++i) {
    Value* inst = element(copie.v, static_cast<u32>(i));
    Value sel = liste_atome(selecteur);
    Value cls = val_atome(atome_message(kMsgClasseNom));
    Tenu reponse, resultat, params;
    const char* texte = nullptr;
    if (send_message(kCtx, inst, &sel, &cls, &reponse.v, &resultat.v) != qel_res_ok ||
        qel_texte_de_valeur(&reponse.v, &texte) != qel_res_ok)
      continue;
    Tenu egal;
    if (qel_compare_textes_options(kCtx, texte, nom, kEgaliteTextes, 0, &egal.v) != qel_res_ok)
      continue;
    // resout reads *fin only after the first search for a functor, and then drops the fallback
    // models.
    if (lit_slot_copie(inst, liste_atome(kLaParametres), &params.v) != qel_res_ok) {
      *fin = true;
      return qel_res_echec;
    }
    // A functor needs an instance with at least one parameter, and a plain atom needs one with
    // none.
    if ((nombre_elements(params.v) > 0) == foncteur) {
      *trouve = inst->data;
      return qel_res_ok;
    }
  }
  return qel_res_echec;
}

// Tries each keyword resolver in list order and skips entries without a function. qel_res_echec
// passes to the next resolver. Success puts the resolver's value, held by the reader, in the leaf.
// Any other code is returned as it is.
qel_res mot_cle(Lecteur& l, Noeud& n) {
  const Value& liste = liste_etat()->mots_cles;
  for (i32 i = 0, c = nombre_elements(liste); i < c; ++i) {
    const liste_mot_cle_fn fn = liste_mot_cle(*element(liste, static_cast<u32>(i)));
    if (!fn) continue;
    Tenu v;
    const qel_res r = fn(kCtx, atom_name(n.v.data), &v.v);
    if (r == qel_res_echec) continue;
    if (r == qel_res_ok) {
      n.v = l.garde(v.v);
      v.v = kFreeValue;
    }
    return r;
  }
  return qel_res_echec;
}

// Arguments are resolved before their functor. A functor is searched in the bank's developable
// model, then in models 527 and 526 of bank 0 with the function-name selector. An atom is searched
// in the developable model, then among the keywords. A name not found is recorded with
// kErrFoncteur or kErrNom, keeps its atom, and does not stop the read.
qel_res resout(Lecteur& l, Noeud& n, i32 banque) {
  if (n.sorte == Noeud::Terme) {
    for (Noeud& x : n.enfants) {
      const qel_res r = resout(l, x, banque);
      if (r != qel_res_ok) return r;
    }
    u32 trouve = 0;
    bool fin = false;
    const char* nom = atom_name(n.v.data);
    qel_res r = cherche_dans(liste_message_atome(kLaModeleDeveloppable), banque, kLaSelecteurNom,
                             nom, true, &trouve, &fin);
    if (fin) return qel_res_echec;
    for (i32 m : {kMsgModele527, kMsgModele526})
      if (r == qel_res_echec)
        r = cherche_dans(m, 0, kLaSelecteurNomFonction, nom, true, &trouve, &fin);
    if (r == qel_res_ok) n.v = val_atome(trouve);
    if (r == qel_res_echec) erreur_valeur(l, kErrFoncteur, n.v);
    return r == qel_res_echec ? qel_res_ok : r;
  }
  if (n.sorte == Noeud::Feuille && n.v.tag == qel_tag_atome) {
    u32 trouve = 0;
    bool fin = false;
    qel_res r = cherche_dans(liste_message_atome(kLaModeleDeveloppable), banque, kLaSelecteurNom,
                             atom_name(n.v.data), false, &trouve, &fin);
    if (r == qel_res_ok) {
      n.v = val_atome(trouve);
      return r;
    }
    if (r != qel_res_echec) return r;
    if ((r = mot_cle(l, n)) == qel_res_echec) erreur_valeur(l, kErrNom, n.v);
    return r == qel_res_echec ? qel_res_ok : r;
  }
  // Numbers and strings are accepted as they are. Free leaves and groups that did not reduce to
  // one node, such as "a b", are built and recorded with kErrForme, a group as its joined text.
  if (n.sorte == Noeud::Feuille && !est_libre(n.v) && n.v.tag != qel_tag_liste) return qel_res_ok;
  Tenu t;
  qel_res r = construit(n, &t.v);
  if (r == qel_res_ok && t.v.tag == qel_tag_liste) {
    Tenu s;
    r = qel_services_raisonnement()->liste_vers_texte(&t.v, &s.v, kTexteChaineListe);
    if (r == qel_res_ok) erreur_valeur(l, kErrForme, s.v);
  } else if (r == qel_res_ok) {
    erreur_valeur(l, kErrForme, t.v);
  }
  return r;
}

// ---- Mode 2 ----

qel_res lit_crochets(Lecteur& l, Noeud* out, qel_res* verdict);

// Reads up to ']' or ',', dropping blanks and comments, so "a b" gives ab; characters past
// kElementMax are dropped silently. An all-digit element becomes a short integer. Example: "40000"
// and "1234567" both note qel_res_hors_limite and give 0, because the length test keeps stol from
// seeing more than six digits.
Noeud element_crochets(Lecteur& l) {
  std::string t;
  while (l.reste() && l.cur() != ']' && l.cur() != ',') {
    if (blanc(l.cur()) || l.cur() == '#') {
      saute_blancs(l);
      continue;
    }
    if (t.size() < kElementMax) t += static_cast<char>(l.cur());
    ++l.pos;
  }
  bool chiffres = !t.empty();
  for (char c : t) chiffres = chiffres && chiffre(c);
  if (!chiffres) return atome_texte(l, t);
  const long n = t.size() > 6 ? kCourtMax + 1L : std::stol(t);
  if (n > kCourtMax) l.note(qel_res_hors_limite);
  return feuille(val_entier(static_cast<i32>(n > kCourtMax ? 0 : n)));
}

// Without '[' the text is one element. At the depth limit the '[' is already consumed and the rest
// up to ']' or ',' is read as one element.
qel_res lit_crochets(Lecteur& l, Noeud* out, qel_res* verdict) {
  if (l.cur() != '[') {
    *out = element_crochets(l);
    return l.echec;
  }
  ++l.pos;
  out->sorte = Noeud::Liste;
  if (l.profondeur >= kProfondeurMax) {
    erreur(l, kErrProfondeur);
    *out = element_crochets(l);
    return l.echec;
  }
  // verdict turns to qel_res_echec when the text ends inside an open list or an element is
  // followed by something other than ',' or ']'. Reading goes on in both cases, and the term read
  // so far is still returned.
  ++l.profondeur;
  // An empty pair of brackets is the empty list.
  if (saute_blancs(l) && l.cur() == ']') {
    ++l.pos;
  } else {
    for (;;) {
      // The end of the text closes the lists still open.
      if (!l.reste()) {
        *verdict = qel_res_echec;
        break;
      }
      Noeud x;
      if (lit_crochets(l, &x, verdict) != qel_res_ok) break;
      out->enfants.push_back(std::move(x));
      if (l.cur() == ']') {
        ++l.pos;
        break;
      }
      if (l.cur() == ',') {
        ++l.pos;
        saute_blancs(l);
      } else if (l.reste()) {
        *verdict = qel_res_echec;
      }
    }
  }
  --l.profondeur;
  return l.echec;
}

// ---- The reader ----

// The text of the argument, trailing spaces removed: 1 or 10.
qel_res texte_lu(Value* text, Lecteur* l) {
  const char* t = nullptr;
  if ((text->tag != qel_tag_chaine && text->tag != qel_tag_atome) ||
      qel_texte_de_valeur(text, &t) != qel_res_ok)
    return qel_res_mauvais_type;
  l->s = t;
  while (!l->s.empty() && l->s.back() == ' ') l->s.pop_back();
  return qel_res_ok;
}

// The first argument must be free or a short integer. The working error list is emptied, so errors
// from an earlier read are not carried over.
qel_res debut(Value* arg1, Value* text, Lecteur* l) {
  if (!est_libre(*arg1) && arg1->tag != qel_tag_entier) return qel_res_mauvais_type;
  const qel_res r = texte_lu(text, l);
  if (r != qel_res_ok) return r;
  release_value(&travail());
  return qel_liste_vide(kCtx, &travail());
}

// Builds the tree into a held Value, then unifies it with the caller's term; a failed unification
// is the answer.
qel_res rend(const Noeud& n, Value* term) {
  Tenu v;
  const qel_res r = construit(n, &v.v);
  return r == qel_res_ok ? unify(kCtx, &v.v, term) : r;
}

}  // namespace

qel_res lit_terme_expression(qel_mot_contexte, Value* bank, Value* text, Value* term,
                             Value* errors) {
  bank = qel_arg(bank);
  text = qel_arg(text);
  term = qel_arg(term);
  errors = qel_arg(errors);
  Lecteur l;
  qel_res r = debut(bank, text, &l);
  if (r != qel_res_ok) return r;
  // A free bank reads as bank 0; otherwise the low 16 bits are read as a signed number.
  const i32 banque = est_libre(*bank) ? 0 : static_cast<i32>(static_cast<int16_t>(bank->data));
  Noeud n;
  // The skip only tests for a text of blanks and comments, so pos returns to 0. Such a text leaves
  // term unbound and still returns the empty error list.
  const bool vide = !saute_blancs(l);
  l.pos = 0;
  if (!vide) {
    r = lit_expression(l, &n);
    if (r == qel_res_ok) r = resout(l, n, banque);
    if (r == qel_res_ok) r = rend(n, term);
  }
  // Errors are returned only when the read succeeded. The working list is then emptied so it holds
  // no storage between reads.
  if (r == qel_res_ok) r = unify(kCtx, &travail(), errors);
  release_value(&travail());
  qel_liste_vide(kCtx, &travail());
  return r;
}

// Mode 1 gives the nested token list as read, with no sign folding, grouping or name resolution.
// Recorded errors are not returned to the caller.
qel_res lit_terme_mots(qel_mot_contexte, Value* unused, Value* text, Value* term, Value*) {
  unused = qel_arg(unused);
  text = qel_arg(text);
  term = qel_arg(term);
  Lecteur l;
  l.mode = 1;
  qel_res r = debut(unused, text, &l);
  if (r != qel_res_ok) return r;
  Noeud n;
  r = lit_liste(l, &n, lexeme_mots);
  return r == qel_res_ok ? rend(n, term) : r;
}

qel_res lit_terme_crochets(qel_mot_contexte, Value* unused, Value* text, Value* term, Value*) {
  unused = qel_arg(unused);
  text = qel_arg(text);
  term = qel_arg(term);
  Lecteur l;
  l.mode = 2;
  qel_res r = debut(unused, text, &l);
  // A text of only blanks or comments answers success with term unbound.
  if (r != qel_res_ok || !saute_blancs(l)) return r;
  Noeud n;
  qel_res verdict = qel_res_ok;
  r = lit_crochets(l, &n, &verdict);
  if (r == qel_res_ok) r = rend(n, term);
  // After a successful unification the answer is verdict, which is qel_res_echec for malformed
  // brackets even though term was bound.
  return r == qel_res_ok ? verdict : r;
}
