// Templates: the parser of the template language and built-in 2160.
#include "builtins/templates.h"

#include <algorithm>
#include <cstring>

#include "base/channels.h"
#include "engine/files/files.h"
#include "engine/text/messages.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"

namespace {

constexpr u32 kCategorie = 10;
constexpr i32 kMsgLigne = 1313;  // "line #1: #2"
enum : i32 {
  kMsgBaliseInconnue = 1310,
  kMsgNonFermee = 1311,
  kMsgFermetureInattendue = 1312,
  kMsgAttribut = 1314,
};
constexpr i32 kMsgValide = 1577;
constexpr i32 kMsgErreurs = 1578;
constexpr size_t kNomMax = 99;  // longest loop or element name
// Loops nest inside element parts; deeper nesting is refused as a bad tag
// rather than taken down the stack.
constexpr u32 kImbricationMax = 200;
constexpr i32 kLigneCourteMax = 32767;

enum class Balise { Aucune, OuvreBoucle, OuvreElement, FermeElement, FermeBoucle };
constexpr const char* kTextes[] = {"<qel_boucle", "<qel_element", "</qel_element>",
                                   "</qel_boucle>"};
constexpr Balise kBalises[] = {Balise::OuvreBoucle, Balise::OuvreElement, Balise::FermeElement,
                               Balise::FermeBoucle};

bool caractere_nom(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

class Analyseur {
 public:
  Analyseur(const std::string& src, Gabarit* out) : src_(src), out_(out) {}
  void lance() { sequence(&out_->racine, false, std::string(), 0); }

 private:
  bool fin() const { return pos_ >= src_.size(); }

  // The tag at pos_ (a '<'): found, pos_ goes past it (and past the
  // character a name or a closing tag ends with); else pos_ is unchanged.
  Balise balise(std::string* nom) {
    const size_t debut = pos_;
    for (size_t t = 0; t < std::size(kTextes); ++t) {
      const size_t n = strlen(kTextes[t]);
      if (src_.compare(debut, n, kTextes[t]) != 0) continue;
      pos_ = debut + n;
      const Balise b = kBalises[t];
      if (b == Balise::FermeElement || b == Balise::FermeBoucle) {
        if (!fin()) ++pos_;
        return b;
      }
      if (suite_ouvrante(b, nom)) return b;
      pos_ = debut;
      return Balise::Aucune;
    }
    return Balise::Aucune;
  }

  // Adds the plain text from the position up to the next tag to *texte: the
  // tag found (its name in *nom), or Aucune at the end of the source.
  Balise jusqu_a_balise(std::string* texte, std::string* nom) {
    while (!fin()) {
      if (src_[pos_] == '<') {
        const Balise b = balise(nom);
        if (b != Balise::Aucune) return b;
      }
      *texte += src_[pos_++];
    }
    return Balise::Aucune;
  }

  // After "<qel_boucle" or "<qel_element": '>' (an unnamed element; a loop
  // needs a name) or spaces and a name whose ending character is dropped.
  bool suite_ouvrante(Balise b, std::string* nom) {
    nom->clear();
    if (fin()) return false;
    if (src_[pos_] == '>') {
      ++pos_;
      return b == Balise::OuvreElement;
    }
    if (src_[pos_] != ' ') return false;
    while (!fin() && src_[pos_] == ' ') ++pos_;
    const size_t debut = pos_;
    while (!fin() && caractere_nom(src_[pos_])) ++pos_;
    if (fin()) return false;
    *nom = src_.substr(debut, pos_ - debut);
    ++pos_;
    if (b == Balise::OuvreBoucle && nom->empty()) return false;
    if (nom->size() > kNomMax) erreur(kMsgAttribut);
    return true;
  }

  // Line of pos_: 1 plus the line ends before it (CR LF and LF CR count
  // once; a lone CR or LF counts too).
  i32 ligne() {
    for (; compte_ < pos_ && compte_ < src_.size(); ++compte_) {
      const char c = src_[compte_];
      if (c != '\r' && c != '\n') {
        dernier_ = 0;
        continue;
      }
      if (dernier_ != 0 && dernier_ != c) {
        dernier_ = 0;
        continue;
      }
      ++ligne_;
      dernier_ = c;
    }
    return ligne_;
  }

  void erreur(i32 numero) {
    char texte[kMessageBuffer];
    qel_message_text(kCategorie, numero, texte);
    const i32 l = ligne();
    Value n = kFreeValue;
    Value t = kFreeValue;
    Value liste = kFreeValue;
    Value message = kFreeValue;
    if (l <= kLigneCourteMax) {
      qel_unifie_entier(kCtxEngine, &n, l);
    } else {
      qel_unifie_long(kCtxEngine, &n, l);
    }
    qel_unifie_chaine(kCtxEngine, &t, texte);
    qel_liste_2(kCtxEngine, &liste, &n, &t);
    qel_message_value(static_cast<i32>(kCategorie), kMsgLigne, &liste, &message);
    const char* ecrit = nullptr;
    if (qel_texte_de_valeur(&message, &ecrit) == qel_res_ok) {
      out_->erreurs.emplace_back(ecrit);
      out_text(ecrit);
      out_newline();
    }
    for (Value* v : {&n, &t, &liste, &message}) release_value(v);
  }

  // A sequence (the top one, or an element part's, which ends at its
  // closing tag) starting with the text already collected.
  void sequence(GabaritSequence* s, bool element, std::string texte, u32 profondeur) {
    std::string nom;
    while (!fin()) {
      switch (jusqu_a_balise(&texte, &nom)) {
        case Balise::Aucune:  // the end of the source
          break;
        case Balise::OuvreBoucle:
          s->textes.push_back(std::move(texte));
          texte.clear();
          s->boucles.emplace_back();
          s->boucles.back().nom = nom;
          boucle(&s->boucles.back(), profondeur + 1);
          break;
        case Balise::OuvreElement:
          erreur(kMsgBaliseInconnue);
          break;
        case Balise::FermeElement:
          if (element) {
            s->textes.push_back(std::move(texte));
            return;
          }
          erreur(kMsgNonFermee);
          break;
        case Balise::FermeBoucle:
          erreur(kMsgFermetureInattendue);
          break;
      }
    }
    s->textes.push_back(std::move(texte));
    // The end of the file inside an element part leaves it open.
    if (element) erreur(kMsgNonFermee);
  }

  void boucle(GabaritBoucle* b, u32 profondeur) {
    if (profondeur > kImbricationMax) erreur(kMsgAttribut);
    std::string texte;
    std::string nom;
    while (!fin()) {
      switch (jusqu_a_balise(&texte, &nom)) {
        case Balise::Aucune:  // the end of the source
          break;
        case Balise::OuvreElement:
          if (b->elements.empty()) {
            b->prefixe = std::move(texte);
            texte.clear();
          }
          b->elements.emplace_back();
          b->elements.back().nom = nom;
          if (profondeur > kImbricationMax) return;
          sequence(&b->elements.back(), true, std::move(texte), profondeur);
          texte.clear();
          break;
        case Balise::FermeBoucle:
          if (!b->elements.empty()) {
            b->suffixe = std::move(texte);
            return;
          }
          erreur(kMsgFermetureInattendue);
          break;
        case Balise::OuvreBoucle:
          erreur(kMsgAttribut);
          break;
        case Balise::FermeElement:
          erreur(kMsgFermetureInattendue);
          break;
      }
    }
    // The end of the file inside the loop leaves it open.
    erreur(kMsgNonFermee);
  }

  const std::string& src_;
  Gabarit* out_;
  size_t pos_ = 0;
  size_t compte_ = 0;
  i32 ligne_ = 1;
  char dernier_ = 0;
};

qel_res lit_fichier(const char* chemin, std::string* out) {
  msdos_handle h = 0;
  qel_res r = msdos_OpenFile(chemin, &h, 0, kOpenRead, kShareAll, nullptr);
  if (r != qel_res_ok) return qel_res_echec;
  u32 taille = 0;
  r = msdos_FileSize(h, &taille);
  if (r == qel_res_ok) {
    out->resize(taille);
    if (taille > 0) r = msdos_ReadFile(out->data(), taille, h);
  }
  msdos_CloseFile(h);
  return r == qel_res_ok ? qel_res_ok : qel_res_echec;
}

}  // namespace

qel_res qel_template_parse(const Value* nom, Gabarit* out) {
  const char* chemin = nullptr;
  qel_res r = qel_texte_de_valeur(nom, &chemin);
  if (r != qel_res_ok) return r;
  std::string src;
  r = lit_fichier(chemin, &src);
  if (r != qel_res_ok) return r;
  *out = Gabarit{};
  Analyseur(src, out).lance();
  return qel_res_ok;
}

qel_res qel_template_check(qel_mot_contexte ctx, Value* nom, Value* statut, Value* messages) {
  Gabarit g;
  qel_res r = qel_template_parse(nom, &g);
  if (r != qel_res_ok) return r;
  Value atome = kFreeValue;
  r = intern_message_atom(&atome, g.erreurs.empty() ? kMsgValide : kMsgErreurs);
  if (r == qel_res_ok) r = unify(ctx, &atome, statut);
  if (r != qel_res_ok) return r;
  // A list holds at most kListBuildMax texts; every error was printed.
  const u32 n = static_cast<u32>(std::min<size_t>(g.erreurs.size(), kListBuildMax));
  Value liste = kFreeValue;
  r = make_list(ctx, &liste, n);
  for (u32 i = 0; i < n && r == qel_res_ok; ++i)
    r = qel_unifie_chaine(ctx, cell(list_block(liste)->cells[i]), g.erreurs[i].c_str());
  if (r == qel_res_ok) r = unify(ctx, &liste, messages);
  release_value(&liste);
  return r;
}
