// The lexical layer of the text reader: characters, blanks and comments,
// tokens, number and decimal literals, namespace prefixes, infix operators
// and arithmetic expressions.
#include "engine/scripts/reader.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/interp/clauses.h"
#include "engine/interp/object_store.h"
#include "engine/scripts/term_syntax.h"
#include "engine/text/arith.h"
#include "engine/text/convert.h"
#include "engine/text/decimal.h"
#include "engine/text/pictures.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "engine/values/unify.h"

namespace {

// Reader error numbers (messages of category 12).
enum : i32 {
  kErrNamespace = 12,
  kErrCharacter = 13,
  kErrArrowNoGreater = 20,
  kErrArrowEnd = 21,
  kErrIsNoS = 22,
  kErrIsEnd = 23,
  kErrLessEnd = 24,
  kErrGreaterEnd = 25,
  kErrLeftSide = 26,
  kErrTooDeep = 27,
  kErrCommaInParens = 28,
  kErrExpressionEnd = 29,
  kErrOpenParens = 30,
  kErrMissingOperator = 31,
  kErrBadElement = 32,
  kErrBadOperand = 33,
  kErrDecimalSign = 92,
  kErrDecimalScale = 93,
  kErrDecimalDigit = 94,
  kErrBadNumber = 95,
  kErrInteger = 96,
  kErrBangNoEqual = 97,
  kErrBangEnd = 98,
  kErrNamespaceEnd = 101,
  kErrNamespaceCheck = 102,
  kErrTildeEnd = 103,
  kErrEqualEnd = 104,
  kErrTooLong = 105,
  kErrWord = 108,
  kErrOnErrorEnd = 109
};

// Highest namespace number a prefix may give (its byte is the number + 1).
constexpr u32 kMaxNamespace = 254;
constexpr i32 kLineFeed = 10;

bool est_lettre(i32 c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}
bool est_chiffre(i32 c) { return c >= '0' && c <= '9'; }
bool continue_identifiant(i32 c) { return est_lettre(c) || est_chiffre(c) || c == '_'; }
bool est_blanc(i32 c) { return c == 10 || c == 13 || c == 9 || c == 32; }

void reporte(LecteurEtat* s, i32 n, const Value* v = nullptr) { qel_erreur_lecteur(s, n, v); }
void reporte_caractere(LecteurEtat* s, i32 n, i32 c) {
  Value v = val_entier(c);
  reporte(s, n, &v);
}

// The code that ends the reading: the state's code once it is not 1.
qel_res arret(const LecteurEtat* s) { return s->code; }

// A token text of at most kLongueurJetonMax characters; the first character
// beyond reports error 105 once.
struct Jeton {
  char texte[kLongueurJetonMax + 1] = {};
  u32 n = 0;
  bool coupe = false;
  void ajoute(LecteurEtat* s, i32 c) {
    if (n < kLongueurJetonMax) {
      texte[n++] = static_cast<char>(c);
    } else if (!coupe) {
      coupe = true;
      reporte(s, kErrTooLong);
    }
  }
};

// Interns the token as an atom in the namespace of a preceding prefix.
qel_res interne(LecteurEtat* s, const char* nom, Value* out) {
  char stocke[kAtomNameBuffer];
  stocke[0] = s->espace != 0 ? static_cast<char>(s->espace) : kNamespaceOrdinary;
  s->espace = 0;
  size_t n = strnlen(nom, kMaxAtomName);
  memcpy(stocke + 1, nom, n);
  stocke[n + 1] = 0;
  set_libre(out);
  return intern_atom(kCtxEngine, out, stocke);
}

// ---- Number literals ----

// Reads a real literal: the platform's reader takes the configured decimal
// separator, so a '.' of the text is given to it as that separator.
qel_res lit_reel(const char* texte, double* d) {
  char sep = qel_separateur_decimal();
  if (sep == '.') return qel_texte_en_reel(kCtxEngine, texte, d);
  char copie[kLongueurJetonMax + 1];
  size_t n = strnlen(texte, kLongueurJetonMax);
  for (size_t i = 0; i < n; ++i) copie[i] = texte[i] == '.' ? sep : texte[i];
  copie[n] = 0;
  return qel_texte_en_reel(kCtxEngine, copie, d);
}

// Integer digits of the smallest kind: below 5 characters a short integer,
// below 10 a long integer, else a decimal of the rounded digits at scale 0
// (read from the whole text, a decimal would keep the fraction that the
// rounding dropped, and the blanks taken out would stop it).
qel_res lit_entier(const char* texte, Value* out) {
  char entier[kChiffresMax], fraction[kChiffresMax];
  qel_res r = qel_texte_vers_chiffres(kCtxEngine, texte, entier, fraction, 1);
  if (r != qel_res_ok) return r;
  size_t n = strlen(entier);
  i32 v = 0;
  if (n < 5) {
    r = qel_texte_en_entier(kCtxEngine, entier, &v);
    return r == qel_res_ok ? qel_unifie_entier(kCtxEngine, out, v) : r;
  }
  if (n < 10) {
    r = qel_texte_en_long(kCtxEngine, entier, &v);
    return r == qel_res_ok ? qel_unifie_long(kCtxEngine, out, v) : r;
  }
  const bool signe = entier[0] == '-' || entier[0] == '+';
  const char* chiffres = entier + (signe ? 1 : 0);
  for (const char* c = chiffres; *c; ++c)
    if (!est_chiffre(*c)) return qel_res_echec;
  while (chiffres[0] == '0' && chiffres[1]) ++chiffres;
  return qel_make_decimal(kCtxEngine, out, kDecimalEchelleBase, entier[0] == '-' ? '-' : '+',
                          chiffres);
}

// ---- Tokens ----

enum class Forme { entier, fraction, exposant };

// A number token from its first character ('-', '+' or a digit, current).
qel_res lit_nombre(LecteurEtat* s, Value* out) {
  Jeton j;
  j.ajoute(s, s->courant);
  qel_lit_caractere(s);
  Forme forme = Forme::entier;
  for (;;) {
    i32 c = s->courant;
    if (est_chiffre(c)) {
      j.ajoute(s, c);
    } else if ((c == 'E' || c == 'e') && forme != Forme::exposant) {
      forme = Forme::exposant;
      j.ajoute(s, c);
    } else if (forme == Forme::exposant && (c == '.' || c == '-' || c == '+')) {
      j.ajoute(s, c);
    } else if (forme == Forme::entier && c == '.') {
      qel_lit_caractere(s);
      if (!est_chiffre(s->courant)) {
        // "12." ends a clause: the '.' is current again, what followed it
        // comes next.
        s->repousse = s->courant;
        s->courant = '.';
        if (s->repousse == kLineFeed) --s->ligne;  // counted again when read
        break;
      }
      forme = Forme::fraction;
      j.ajoute(s, '.');
      continue;
    } else {
      break;
    }
    qel_lit_caractere(s);
  }
  if (s->code != qel_res_ok) return arret(s);
  s->espace = 0;
  qel_res r = qel_lit_nombre_litteral(j.texte, forme != Forme::entier, out);
  if (r == qel_res_ok) return r;
  if (r == qel_res_memoire) return r;
  reporte(s, forme == Forme::entier ? kErrInteger : kErrBadNumber);
  set_libre(out);
  return qel_unifie_entier(kCtxEngine, out, 0);
}

// An identifier: a variable, a compound's functor or an atom.
qel_res lit_mot(LecteurEtat* s, Value* out) {
  Jeton j;
  j.ajoute(s, s->courant);
  qel_lit_caractere(s);
  while (continue_identifiant(s->courant)) {
    j.ajoute(s, s->courant);
    qel_lit_caractere(s);
  }
  if (s->code != qel_res_ok) return arret(s);
  if (j.texte[0] >= 'A' && j.texte[0] <= 'Z') {
    s->espace = 0;
    return qel_variable_clause(out, predef(kPredefVariableNommee), j.texte);
  }
  Value atome = kFreeValue;
  qel_res r = interne(s, j.texte, &atome);
  if (r != qel_res_ok || s->mode_expression) {
    *out = atome;
    return r;
  }
  qel_saute_blancs(s);
  if (s->courant == '(') return qel_lit_compose(s, &atome, out);
  *out = atome;
  return qel_res_ok;
}

// An anonymous variable from its '_'.
qel_res lit_anonyme(LecteurEtat* s, Value* out) {
  Jeton j;
  j.ajoute(s, '_');
  qel_lit_caractere(s);
  while (continue_identifiant(s->courant)) {
    j.ajoute(s, s->courant);
    qel_lit_caractere(s);
  }
  s->espace = 0;
  return qel_variable_clause(out, predef(kPredefVariableAnonyme), j.texte);
}

// A quoted atom or a string: runs to the closing quote, a doubled quote
// standing for one; without one it runs to the end of the input.
qel_res lit_cite(LecteurEtat* s, i32 quote, std::string* texte, u32 limite) {
  const u32 debut = s->ligne;
  qel_lit_caractere(s);
  bool coupe = false;
  for (;;) {
    i32 c = s->courant;
    if (c == kFinEntree) {
      // Reported where the quote opens: the end of the file says nothing
      // about which quote was left open.
      if (s->etat == kLecteurFin && quote == '"')
        qel_erreur_lecteur_ligne(s, kErrChaineOuverte, debut, nullptr);
      break;
    }
    if (c == quote) {
      qel_lit_caractere(s);
      if (s->courant != quote) break;
    }
    if (texte->size() < limite) {
      texte->push_back(static_cast<char>(s->courant));
    } else if (!coupe) {
      coupe = true;
      reporte(s, kErrTooLong);
    }
    qel_lit_caractere(s);
  }
  return arret(s);
}

qel_res lit_atome_cite(LecteurEtat* s, Value* out) {
  std::string texte;
  qel_res r = lit_cite(s, '\'', &texte, kLongueurJetonMax);
  if (r != qel_res_ok) return r;
  Value atome = kFreeValue;
  r = interne(s, texte.c_str(), &atome);
  if (r != qel_res_ok || s->mode_expression || atome.tag != qel_tag_atome) {
    *out = atome;
    return r;
  }
  qel_saute_blancs(s);
  if (s->courant == '(') return qel_lit_compose(s, &atome, out);
  *out = atome;
  return qel_res_ok;
}

qel_res lit_chaine(LecteurEtat* s, Value* out) {
  std::string texte;
  qel_res r = lit_cite(s, '"', &texte, kLongueurChaineMax);
  s->espace = 0;
  if (r != qel_res_ok) return r;
  return qel_unifie_chaine(kCtxEngine, out, texte.c_str());
}

// A decimal from its '$': sign, scale letter, digits, closing '$'.
qel_res lit_decimal(LecteurEtat* s, Value* out) {
  s->espace = 0;
  qel_lit_caractere(s);
  i32 signe = s->courant;
  if (signe != '+' && signe != '-') {
    reporte(s, kErrDecimalSign);
    return qel_unifie_entier(kCtxEngine, out, 0);
  }
  qel_lit_caractere(s);
  i32 echelle = s->courant;
  if (echelle < '@' || echelle > 'Z') {
    reporte(s, kErrDecimalScale);
    return qel_unifie_entier(kCtxEngine, out, 0);
  }
  qel_lit_caractere(s);
  std::string chiffres;
  while (s->courant != '$') {
    if (!est_chiffre(s->courant)) {
      reporte(s, kErrDecimalDigit);
      return s->code != qel_res_ok ? arret(s) : qel_unifie_entier(kCtxEngine, out, 0);
    }
    if (chiffres.size() <= kDecimalMaxChiffres) chiffres.push_back(static_cast<char>(s->courant));
    qel_lit_caractere(s);
  }
  qel_lit_caractere(s);
  qel_res r = qel_make_decimal(kCtxEngine, out, static_cast<u32>(echelle), static_cast<char>(signe),
                               chiffres.c_str());
  if (r == qel_res_ok || r == qel_res_memoire) return r;
  reporte(s, kErrBadNumber);
  set_libre(out);
  return qel_unifie_entier(kCtxEngine, out, 0);
}

// The '@' namespace prefix: decimal digits, the namespace of the next atom.
void lit_espace(LecteurEtat* s) {
  qel_lit_caractere(s);
  if (!est_chiffre(s->courant)) {
    reporte(s, kErrNamespace);
    return;
  }
  u32 n = 0;
  bool trop = false;
  while (est_chiffre(s->courant)) {
    n = n * 10 + static_cast<u32>(s->courant - '0');
    if (n > kMaxNamespace) trop = true;
    qel_lit_caractere(s);
  }
  if (s->courant == kFinEntree) {
    reporte(s, kErrNamespaceEnd);
    return;
  }
  if (trop) {
    reporte(s, kErrNamespaceCheck);
    return;
  }
  s->espace = static_cast<u8>(n + 1);
}

// One-character operator atoms of expression mode.
qel_res operateur(LecteurEtat* s, u32 cellule, Value* out) {
  qel_lit_caractere(s);
  *out = *predef(cellule);
  return qel_res_ok;
}

bool termine_expression(i32 c) {
  return c == ',' || c == '.' || c == ';' || c == ']' || c == ')' || c == '(';
}

}  // namespace

// ---- Characters ----

void qel_lecteur_fichier(LecteurEtat* s, host_file fichier) {
  *s = LecteurEtat{};
  s->fichier = fichier;
  s->repousse = kFinEntree;
  s->courant = kFinEntree;
  s->etat = kLecteurCaractere;
  s->ligne = 1;
  s->code = qel_res_ok;
}

void qel_lecteur_texte(LecteurEtat* s, const char* texte) {
  qel_lecteur_fichier(s, 0);
  s->texte = texte;
}

void qel_lit_caractere(LecteurEtat* s) {
  if (s->repousse != kFinEntree) {
    s->courant = s->repousse;
    s->repousse = kFinEntree;
    if (s->courant == kLineFeed) ++s->ligne;
    return;
  }
  s->courant = kFinEntree;
  if (s->etat != kLecteurCaractere) return;
  if (s->texte) {
    unsigned char c = static_cast<unsigned char>(s->texte[s->position]);
    if (c == 0) {
      s->etat = kLecteurFin;
      return;
    }
    ++s->position;
    s->courant = c;
  } else {
    if (s->position >= s->rempli) {
      u32 lus = 0;
      if (host_file_read(s->fichier, s->tampon, kTamponLecteur, &lus) != 0) {
        s->etat = kLecteurErreur;
        s->code = qel_res_echec_systeme;
        return;
      }
      if (lus == 0) {
        s->etat = kLecteurFin;
        return;
      }
      s->rempli = lus;
      s->position = 0;
    }
    s->courant = static_cast<unsigned char>(s->tampon[s->position++]);
  }
  if (s->courant == kLineFeed) ++s->ligne;
}

namespace {

// Makes at least n bytes after the current one available in the file
// buffer when the file has them: the unread rest moves to the front and
// more is read after it. False when fewer are left.
bool tampon_assure(LecteurEtat* s, u32 n) {
  if (s->rempli - s->position >= n) return true;
  if (s->etat != kLecteurCaractere) return false;
  const u32 reste = s->rempli - s->position;
  memmove(s->tampon, s->tampon + s->position, reste);
  s->position = 0;
  s->rempli = reste;
  u32 lus = 0;
  if (host_file_read(s->fichier, s->tampon + reste, kTamponLecteur - reste, &lus) != 0)
    return false;
  s->rempli += lus;
  return s->rempli >= n;
}

}  // namespace

bool qel_mot_diverge(LecteurEtat* s, const char* reste) {
  if (s->repousse != kFinEntree) return false;
  const u32 n = static_cast<u32>(strlen(reste));
  const char* suite = nullptr;
  u32 disponibles = 0;
  if (s->texte) {
    suite = s->texte + s->position;
    disponibles = static_cast<u32>(strnlen(suite, n + 1));
  } else {
    tampon_assure(s, n + 1);
    suite = s->tampon + s->position;
    disponibles = s->rempli - s->position;
  }
  for (u32 k = 0; k < disponibles && k <= n; ++k) {
    const i32 c = static_cast<unsigned char>(suite[k]);
    if (!continue_identifiant(c)) return false;
    if (k == n || c != static_cast<unsigned char>(reste[k])) return true;
  }
  return false;
}

void qel_saute_blancs(LecteurEtat* s) {
  for (;;) {
    if (est_blanc(s->courant)) {
      qel_lit_caractere(s);
    } else if (s->courant == '#') {
      const u32 debut = s->ligne;
      do qel_lit_caractere(s);
      while (s->courant != '#' && s->courant != kFinEntree);
      // A comment left open swallows the rest of the file: said where it
      // starts, or the clauses after it would vanish without a word.
      if (s->courant == kFinEntree && s->etat == kLecteurFin)
        qel_erreur_lecteur_ligne(s, kErrCommentaireOuvert, debut, nullptr);
      qel_lit_caractere(s);
    } else {
      return;
    }
  }
}

// ---- Tokens ----

qel_res qel_lit_jeton(LecteurEtat* s, Value* out) {
  for (;;) {
    qel_saute_blancs(s);
    i32 c = s->courant;
    if (c == kFinEntree) return arret(s);
    if (s->mode_expression) {
      if (termine_expression(c)) return qel_res_ok;
      if (c == '+') return operateur(s, kPredefPlus, out);
      if (c == '-') return operateur(s, kPredefMoins, out);
      if (c == '*') return operateur(s, kPredefFois, out);
      if (c == '/') return operateur(s, kPredefDivise, out);
    }
    if (est_chiffre(c) || c == '-' || c == '+') return lit_nombre(s, out);
    if (est_lettre(c) || c == '*' || c == '&') return lit_mot(s, out);
    switch (c) {
      case '<':
      case '=':
      case '>': {
        const char nom[2] = {static_cast<char>(c), 0};
        qel_lit_caractere(s);
        return interne(s, nom, out);
      }
      case '$':
        return lit_decimal(s, out);
      case '\'':
        return lit_atome_cite(s, out);
      case '"':
        return lit_chaine(s, out);
      case '[':
        return qel_lit_liste(s, out);
      case '_':
        return lit_anonyme(s, out);
      case '@':
        lit_espace(s);
        continue;
      default:
        break;
    }
    if (c >= '!') reporte_caractere(s, kErrCharacter, c);
    qel_lit_caractere(s);
  }
}

qel_res qel_lit_nombre_litteral(const char* texte, bool reel, Value* out) {
  if (strlen(texte) > kLongueurJetonMax) return qel_res_memoire;
  if (!reel) return lit_entier(texte, out);
  double d = 0;
  qel_res r = lit_reel(texte, &d);
  return r == qel_res_ok ? qel_unifie_reel(kCtxEngine, out, d) : r;
}

// ---- Operator suffix ----

namespace {

// Reads the rest of a word operator ("ctivate" after 'a'); true when it is
// all there, with the character after it current.
bool suite_mot(LecteurEtat* s, const char* reste) {
  for (const char* p = reste; *p; ++p) {
    qel_lit_caractere(s);
    if (s->courant != static_cast<unsigned char>(*p)) return false;
  }
  qel_lit_caractere(s);
  return true;
}

bool est_variable_ou_nombre(const Value& v) {
  if (v.tag == qel_tag_libre) return v.data != kUnbound;
  return v.tag == qel_tag_entier || v.tag == qel_tag_reel || v.tag == qel_tag_decimal ||
         v.tag == qel_tag_long;
}

// functor(*gauche, *droite) into *gauche; both are taken over.
qel_res compose_2(u32 cellule, Value* gauche, Value* droite) {
  Value t = kFreeValue;
  qel_res r = qel_unifie_terme(kCtxEngine, &t, predef(cellule), 2);
  if (r != qel_res_ok) {
    release_value(droite);
    return r;
  }
  *cell(term_block(t)->args[0]) = *gauche;
  *cell(term_block(t)->args[1]) = *droite;
  *gauche = t;
  set_libre(droite);
  return qel_res_ok;
}

// The operator at the current character: its functor cell, whether an
// expression follows, and the error for an end of input after it. False
// when no operator is there (or a malformed one was reported).
struct Operateur {
  u32 cellule;
  bool expression;
  i32 erreur_fin;
};

bool lit_operateur(LecteurEtat* s, const Value* terme, Operateur* op) {
  switch (s->courant) {
    case '!':
      qel_lit_caractere(s);
      if (s->courant != '=') {
        reporte(s, kErrBangNoEqual);
        return false;
      }
      qel_lit_caractere(s);
      *op = {kPredefOptDifferent, false, kErrBangEnd};
      return true;
    case '-':
      qel_lit_caractere(s);
      if (s->courant != '>') {
        reporte(s, s->courant == kFinEntree ? kErrArrowEnd : kErrArrowNoGreater);
        return false;
      }
      qel_lit_caractere(s);
      *op = {kPredefUnifie, false, kErrArrowEnd};
      return true;
    case '<':
    case '>': {
      bool inferieur = s->courant == '<';
      qel_lit_caractere(s);
      bool egal = s->courant == '=';
      if (egal) qel_lit_caractere(s);
      u32 c = inferieur ? (egal ? kPredefOptPlusPetitEgal : kPredefOptPlusPetit)
                        : (egal ? kPredefOptPlusGrandEgal : kPredefOptPlusGrand);
      *op = {c, true, inferieur ? kErrLessEnd : kErrGreaterEnd};
      return true;
    }
    case '=':
      qel_lit_caractere(s);
      *op = {kPredefOptEgal, false, kErrEqualEnd};
      return true;
    case '~':
      qel_lit_caractere(s);
      *op = {kPredefLie, false, kErrTildeEnd};
      return true;
    case 'a':
      // A word that is no operator (the next clause after a missing full
      // stop, say) is left to the caller, which reports what is missing;
      // only a beginning of the operator's word is a malformed operator.
      if (qel_mot_diverge(s, "ctivate")) return false;
      if (!suite_mot(s, "ctivate")) {
        reporte(s, kErrWord);
        return false;
      }
      *op = {kPredefActive, false, kErrWord};
      return true;
    case 'o':
      if (qel_mot_diverge(s, "n_error")) return false;
      if (!suite_mot(s, "n_error")) {
        reporte(s, s->courant == kFinEntree ? kErrOnErrorEnd : kErrWord, terme);
        return false;
      }
      *op = {kPredefSurErreur, false, kErrOnErrorEnd};
      return true;
    case 'i':
      if (qel_mot_diverge(s, "s")) return false;
      qel_lit_caractere(s);
      if (s->courant != 's') {
        reporte(s, kErrIsNoS);
        return false;
      }
      qel_lit_caractere(s);
      *op = {kPredefAffecte, true, kErrIsEnd};
      return true;
    default:
      return false;
  }
}

// Errors reported with the left term.
bool erreur_avec_terme(i32 n) { return n == kErrGreaterEnd || n == kErrOnErrorEnd; }

}  // namespace

qel_res qel_lit_suffixe_operateur(Value* term, LecteurEtat* s) {
  if (s->mode_expression) return qel_res_ok;
  qel_saute_blancs(s);
  Operateur op{};
  if (!lit_operateur(s, term, &op)) return arret(s);
  if (s->code != qel_res_ok) return arret(s);
  qel_saute_blancs(s);
  if (s->courant == kFinEntree) {
    reporte(s, op.erreur_fin, erreur_avec_terme(op.erreur_fin) ? term : nullptr);
    return arret(s);
  }
  Value droite = kFreeValue;
  qel_res r;
  if (op.expression) {
    if (!est_variable_ou_nombre(*term)) reporte(s, kErrLeftSide, term);
    r = qel_lit_expression(s, &droite);
  } else {
    r = qel_lit_terme(s, &droite);
  }
  if (r != qel_res_ok) {
    release_value(&droite);
    return r;
  }
  return compose_2(op.cellule, term, &droite);
}

// ---- Expressions ----

namespace {

// An element of an expression being read: a Value, or a parenthesised
// sub-list of elements.
struct Element {
  Value v = kFreeValue;
  bool sous_liste = false;
  std::vector<Element> elements;
};
using Elements = std::vector<Element>;

void libere(Elements* l) {
  for (Element& e : *l) {
    release_value(&e.v);
    libere(&e.elements);
  }
  l->clear();
}

// A list Value holding copies of the elements (sub-lists as lists), for the
// error reports.
qel_res en_valeur(const Elements& l, Value* out) {
  qel_res r = make_list(kCtxEngine, out, static_cast<u32>(l.size()));
  for (size_t i = 0; r == qel_res_ok && i < l.size(); ++i) {
    Value* c = cell(list_block(*out)->cells[i]);
    r = l[i].sous_liste ? en_valeur(l[i].elements, c) : copy_into_free(&l[i].v, c);
  }
  return r;
}

void reporte_expression(LecteurEtat* s, i32 n, const Elements& l) {
  Value v = kFreeValue;
  if (en_valeur(l, &v) == qel_res_ok)
    reporte(s, n, &v);
  else
    reporte(s, n);
  release_value(&v);
}

bool est_atome_cellule(const Value& v, u32 cellule) {
  return v.tag == qel_tag_atome && v.data == predef(cellule)->data;
}
bool est_operateur(const Value& v) {
  return est_atome_cellule(v, kPredefPlus) || est_atome_cellule(v, kPredefMoins) ||
         est_atome_cellule(v, kPredefFois) || est_atome_cellule(v, kPredefDivise);
}
bool est_fonction(const Value& v) {
  if (v.tag != qel_tag_atome || predef(kPredefModeleFonction)->tag != qel_tag_atome) return false;
  const Atom* a = atom_rec(v.data);
  return (a->flags & kFlagInstance) && a->class_word == predef(kPredefModeleFonction)->data;
}
bool est_nombre(const Value& v) {
  return v.tag == qel_tag_entier || v.tag == qel_tag_reel || v.tag == qel_tag_decimal ||
         v.tag == qel_tag_long;
}

// Error 32 for every element that cannot stand in an expression.
void verifie(LecteurEtat* s, const Elements& l, const Value* tout) {
  for (const Element& e : l) {
    if (e.sous_liste) {
      verifie(s, e.elements, tout);
      continue;
    }
    const Value& v = e.v;
    bool variable = v.tag == qel_tag_libre && v.data != kUnbound;
    if (!(est_nombre(v) || variable || est_operateur(v) || est_fonction(v)))
      reporte(s, kErrBadElement, tout);
  }
}

// The compound functor(args...) with the arguments taken over.
qel_res compose(const Value& foncteur, Value* args, u32 n, Value* out) {
  Value t = kFreeValue;
  qel_res r = qel_unifie_terme(kCtxEngine, &t, &foncteur, n);
  if (r != qel_res_ok) {
    for (u32 i = 0; i < n; ++i) release_value(&args[i]);
    return r;
  }
  for (u32 i = 0; i < n; ++i) {
    *cell(term_block(t)->args[i]) = args[i];
    set_libre(&args[i]);
  }
  *out = t;
  return qel_res_ok;
}

// The number negated in place (a short integer that leaves the short range
// becomes a long one, a long one that leaves the 32-bit range a double).
qel_res oppose(Value* v) {
  switch (v->tag) {
    case qel_tag_entier: {
      i32 n = -static_cast<i16>(v->data);
      *v = n > 32767 ? val_long(n) : val_entier(n);
      return qel_res_ok;
    }
    case qel_tag_long: {
      i32 n = static_cast<i32>(v->data);
      if (n == INT32_MIN) {
        *v = kFreeValue;
        return qel_unifie_reel(kCtxEngine, v, 2147483648.0);
      }
      *v = val_long(-n);
      return qel_res_ok;
    }
    case qel_tag_reel: {
      double d = 0;
      qel_valeur_en_reel(v, &d);
      release_value(v);
      return qel_unifie_reel(kCtxEngine, v, -d);
    }
    case qel_tag_decimal:
      return qel_oppose_decimal(v);
    default:
      return qel_res_ok;
  }
}

qel_res reduit(LecteurEtat* s, Elements* l, const Value* tout, Value* out);

// Function application: a function name and the element after it become
// function(element), from the right so that nested names apply inside out.
qel_res applique_fonctions(std::vector<Value>* v) {
  for (size_t i = v->size(); i-- > 1;) {
    if (!est_fonction((*v)[i - 1])) continue;
    Value arg = (*v)[i];
    Value t = kFreeValue;
    qel_res r = compose((*v)[i - 1], &arg, 1, &t);
    v->erase(v->begin() + static_cast<long>(i));
    if (r != qel_res_ok) return r;
    (*v)[i - 1] = t;
  }
  return qel_res_ok;
}

// Signs in operand position, and the check that operands and operators
// alternate. The result starts and ends with an operand.
qel_res resout_signes(LecteurEtat* s, std::vector<Value>* v, const Value* tout) {
  std::vector<Value> sortie;
  bool operande = true;
  bool negatif = false;
  qel_res r = qel_res_ok;
  for (Value& e : *v) {
    if (r != qel_res_ok) {
      release_value(&e);
      continue;
    }
    if (operande) {
      if (est_atome_cellule(e, kPredefPlus)) continue;
      if (est_atome_cellule(e, kPredefMoins)) {
        negatif = !negatif;
        continue;
      }
      if (est_operateur(e) || est_fonction(e)) {
        // Atoms that are no operand at all were reported by the element check
        // and stand as operands.
        reporte(s, kErrBadOperand, tout);
        continue;
      }
      if (negatif) {
        if (est_nombre(e)) {
          r = oppose(&e);
        } else {
          Value t = kFreeValue;
          r = compose(*predef(kPredefMoins), &e, 1, &t);
          e = t;
        }
        negatif = false;
      }
      sortie.push_back(e);
      operande = false;
    } else if (est_operateur(e)) {
      sortie.push_back(e);
      operande = true;
    } else {
      reporte(s, kErrMissingOperator, tout);
      release_value(&e);
    }
  }
  if (operande && (!sortie.empty() || negatif)) {
    reporte(s, kErrExpressionEnd, tout);
    if (!sortie.empty()) sortie.pop_back();
  }
  *v = sortie;
  if (r != qel_res_ok) {
    for (Value& e : *v) release_value(&e);
    v->clear();
  }
  return r;
}

// Folds x1 op1 x2 op2 ... xn from the right after rewriting its operators
// of one level: an operator equal to the last one of the level met (first
// `premier`) becomes `premier`, another becomes `second` and is remembered.
qel_res plie(std::vector<Value>* seq, u32 premier, u32 second, Value* out) {
  u32 dernier = premier;
  for (size_t i = 1; i < seq->size(); i += 2) {
    Value& op = (*seq)[i];
    u32 lu = est_atome_cellule(op, premier) ? premier : second;
    op = *predef(lu == dernier ? premier : second);
    if (lu != dernier) dernier = lu;
  }
  Value acc = seq->back();
  qel_res r = qel_res_ok;
  for (size_t i = seq->size() - 1; i >= 2; i -= 2) {
    Value args[2] = {(*seq)[i - 2], acc};
    if (r != qel_res_ok) {
      release_value(&args[0]);
      continue;
    }
    r = compose((*seq)[i - 1], args, 2, &acc);
  }
  seq->clear();
  if (r != qel_res_ok) return r;
  *out = acc;
  return qel_res_ok;
}

// Precedence: runs of '*' and '/' are folded first, then the '+' and '-'.
qel_res precedence(std::vector<Value>* v, Value* out) {
  if (v->empty()) return qel_res_ok;
  std::vector<Value> additive, produit;
  qel_res r = qel_res_ok;
  produit.push_back((*v)[0]);
  for (size_t i = 1; i < v->size(); i += 2) {
    Value op = (*v)[i], x = (*v)[i + 1];
    if (est_atome_cellule(op, kPredefFois) || est_atome_cellule(op, kPredefDivise)) {
      produit.push_back(op);
      produit.push_back(x);
      continue;
    }
    Value p = kFreeValue;
    if (r == qel_res_ok)
      r = plie(&produit, kPredefFois, kPredefDivise, &p);
    else
      for (Value& e : produit) release_value(&e);
    produit.clear();
    additive.push_back(p);
    additive.push_back(op);
    produit.push_back(x);
  }
  Value p = kFreeValue;
  if (r == qel_res_ok)
    r = plie(&produit, kPredefFois, kPredefDivise, &p);
  else
    for (Value& e : produit) release_value(&e);
  additive.push_back(p);
  if (r == qel_res_ok) return plie(&additive, kPredefPlus, kPredefMoins, out);
  for (Value& e : additive) release_value(&e);
  return r;
}

// Reduces a list of elements (its sub-lists first) to one term.
qel_res reduit(LecteurEtat* s, Elements* l, const Value* tout, Value* out) {
  std::vector<Value> v;
  qel_res r = qel_res_ok;
  for (Element& e : *l) {
    Value x = e.v;
    set_libre(&e.v);
    if (e.sous_liste && r == qel_res_ok) r = reduit(s, &e.elements, tout, &x);
    if (!est_libre(x)) v.push_back(x);
  }
  libere(l);
  if (r == qel_res_ok) r = applique_fonctions(&v);
  if (r == qel_res_ok) r = resout_signes(s, &v, tout);
  if (r == qel_res_ok) r = precedence(&v, out);
  if (r != qel_res_ok)
    for (Value& e : v) release_value(&e);
  return r;
}

}  // namespace

qel_res qel_lit_expression(LecteurEtat* s, Value* out) {
  bool mode = s->mode_expression;
  s->mode_expression = true;
  Elements racine;
  std::vector<Elements*> pile{&racine};
  bool arrete = false;
  qel_res r = qel_res_ok;
  for (;;) {
    qel_saute_blancs(s);
    i32 c = s->courant;
    if (c == kFinEntree) break;
    size_t profondeur = pile.size() - 1;
    if (profondeur == 0 && (c == ',' || c == '.' || c == ';' || c == ']' || c == ')')) break;
    if (c == '.' || c == ';' || c == ']') break;  // a clause or list end inside parentheses
    if (c == '(') {
      if (profondeur >= kProfondeurExpressionMax) {
        reporte_expression(s, kErrTooDeep, racine);
        arrete = true;
        break;
      }
      pile.back()->push_back(Element{kFreeValue, true, {}});
      pile.push_back(&pile.back()->back().elements);
      qel_lit_caractere(s);
      continue;
    }
    if (c == ')') {
      pile.pop_back();
      if (pile.back()->back().elements.empty()) pile.back()->pop_back();  // "()" is dropped
      qel_lit_caractere(s);
      continue;
    }
    if (c == ',') {
      reporte_expression(s, kErrCommaInParens, racine);
      arrete = true;
      break;
    }
    Value e = kFreeValue;
    r = qel_lit_terme(s, &e);
    if (r != qel_res_ok) {
      release_value(&e);
      break;
    }
    if (!est_libre(e)) pile.back()->push_back(Element{e, false, {}});
  }
  s->mode_expression = mode;
  if (r == qel_res_ok) {
    Value lu = kFreeValue;
    r = en_valeur(racine, &lu);
    if (r == qel_res_ok) {
      if (pile.size() > 1 && !arrete) reporte(s, kErrOpenParens, &lu);
      verifie(s, racine, &lu);
      if (racine.empty()) reporte(s, kErrExpressionEnd, &lu);
      r = reduit(s, &racine, &lu, out);
    }
    release_value(&lu);
  }
  libere(&racine);
  return r;
}
