// Templates: expansion of a parsed template with variables and loop rows
// (built-in 2159), its lines written to a file or appended to a list, and
// the module's start-up.
#include <string>

#include "builtins/templates.h"
#include "engine/files/files.h"
#include "engine/interp/builtin_rows.h"
#include "engine/text/print.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "host/lib_files.h"

namespace {

enum : i32 {
  kMsgModeFichier = 2067,
  kMsgModeListe = 2161,
  kMsgMarqueBoucleArbre = 2162,
  kMsgMarqueVariable = 2163,
  kMsgMarqueBoucle = 1449,
};
enum : u32 { kNumeroDeveloppe = 2159, kNumeroAnalyse = 2160 };
constexpr u32 kCategorie = 12;
enum : i32 {
  kMsgLigneIncorrecte = 113,
  kMsgBoucleInconnue = 114,
  kMsgPartieInconnue = 115,
  kMsgListeAttendue = 116,  // 119 in a row
  kMsgTroisElements = 117,  // 120 in a row
  kMsgSorteInconnue = 118,  // 121 in a row
  kDecalageLigne = 3,       // from an entry's message to a row entry's
  kMsgTropImbrique = 122,
};
constexpr char kBaliseVariable[] = "<qel_variable>";
constexpr size_t kLongueurBalise = sizeof kBaliseVariable - 1;
// A value holding its own tag (directly or through others) would be fed
// back without end: substitutions nest at most this deep, and values hold
// at most this many substitutions in all in one call (a value holding its
// tag twice doubles the work at each level).
constexpr u32 kSubstitutionsMax = 64;
constexpr u32 kSubstitutionsImbriqueesMax = 1u << 20;
// Longest line a list takes (the line buffer of 32000 bytes with its end).
constexpr size_t kLigneMax = 31998;

// Module atoms: the two modes, the loop node marker of template trees and
// the variable marker; and the loop entries' marker of the object atoms.
struct Atomes {
  Value fichier, liste, boucle_arbre, variable, boucle;
};
Atomes g_atomes{};

bool est(const Value& v, const Value& atome) {
  return v.tag == qel_tag_atome && atome.tag == qel_tag_atome && v.data == atome.data;
}

bool caractere_nom(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The elements of a plain list, or nothing for another tag; an element that
// refers to a variable's entry reads as the value it holds.
struct Elements {
  const Value* liste;
  u32 taille() const { return liste->tag == qel_tag_liste ? list_block(*liste)->count : 0; }
  const Value* operator[](u32 i) const {
    Value* v = cell(list_block(*liste)->cells[i]);
    Value* valeur = v;
    return deref_value(v, &valeur) == qel_res_ok ? valeur : v;
  }
};

// Where the lines go: a file written beside its name and put in place at
// the end, or a list each line is appended to. Lines end at CR or LF; CR LF
// and LF CR make one line end, and a pair never overlaps the next one.
class Lignes {
 public:
  qel_res ouvre_fichier(const char* nom) {
    nom_ = nom;
    if (host_create_beside(nom, &temporaire_, &fichier_) != 0) {
      temporaire_.clear();
      return qel_res_echec;
    }
    return qel_res_ok;
  }
  void vers_liste(Value* liste) { liste_ = liste; }
  ~Lignes() {
    if (fichier_) msdos_CloseFile(fichier_);
    if (!temporaire_.empty()) host_remove_file(temporaire_.c_str());
  }

  qel_res caractere(char c) {
    if (c == '\r' || c == '\n') {
      if (fin_ != 0 && fin_ != c) {
        fin_ = 0;
        return qel_res_ok;
      }
      fin_ = c;
      return termine_ligne(true);
    }
    fin_ = 0;
    ligne_ += c;
    return qel_res_ok;
  }
  // The text after the last line end, then the file in place.
  qel_res termine() {
    qel_res r = ligne_.empty() ? qel_res_ok : termine_ligne(false);
    if (r != qel_res_ok || !fichier_) return r;
    msdos_CloseFile(fichier_);
    fichier_ = 0;
    if (host_replace_file(temporaire_.c_str(), nom_.c_str()) != 0) return qel_res_echec;
    temporaire_.clear();
    return qel_res_ok;
  }

 private:
  qel_res termine_ligne(bool fin_de_ligne) {
    qel_res r = qel_res_ok;
    if (fichier_) {
      if (fin_de_ligne) ligne_ += "\r\n";
      r = ligne_.empty()
              ? qel_res_ok
              : msdos_WriteFile(ligne_.data(), static_cast<u32>(ligne_.size()), fichier_);
    } else {
      r = ajoute_a_la_liste();
    }
    ligne_.clear();
    return r;
  }
  qel_res ajoute_a_la_liste() {
    if (liste_->tag != qel_tag_liste) return qel_res_mauvais_type;
    if (ligne_.size() > kLigneMax) return qel_res_trop_long;
    Value s = kFreeValue;
    qel_res r =
        qel_chaine_depuis_octets(kCtxEngine, &s, static_cast<u32>(ligne_.size()), ligne_.data());
    if (r == qel_res_ok) r = qel_ajoute_en_fin(liste_, &s);
    release_value(&s);
    return r;
  }
  std::string nom_;
  std::string temporaire_;
  msdos_handle fichier_ = 0;
  Value* liste_ = nullptr;
  std::string ligne_;
  char fin_ = 0;
};

// Reports a bad entry of the variables (or of a row) with its position.
qel_res entree_incorrecte(i32 message, bool rangee, u32 position) {
  qel_signale_entier(kCategorie, rangee ? message + kDecalageLigne : message,
                     static_cast<i32>(position + 1));
  return qel_res_mauvais_type;
}

class Developpeur {
 public:
  explicit Developpeur(Lignes* out) : out_(out) {}

  // A sequence with its variables: entries from index debut of the list.
  qel_res sequence(const GabaritSequence& s, Elements vars, u32 debut, bool rangee) {
    if (s.boucles.empty()) return texte(s.textes[0], vars, debut, 0);
    qel_res r = verifie_entrees(s, vars, debut, rangee);
    for (size_t j = 0; j < s.boucles.size() && r == qel_res_ok; ++j) {
      r = texte(s.textes[j], vars, debut, 0);
      for (u32 i = debut; i < vars.taille() && r == qel_res_ok; ++i) {
        const Elements e{vars[i]};
        if (est(*e[0], g_atomes.boucle) && nom_de(*e[1]) == s.boucles[j].nom)
          r = boucle(s.boucles[j], Elements{e[2]}, vars, debut);
      }
    }
    return r == qel_res_ok ? texte(s.textes.back(), vars, debut, 0) : r;
  }

 private:
  static std::string nom_de(const Value& v) {
    const char* t = nullptr;
    return qel_texte_de_valeur(&v, &t) == qel_res_ok ? std::string(t) : std::string();
  }

  // Every entry a list of three, of a known kind; a loop entry naming no loop
  // of the sequence is reported and skipped.
  qel_res verifie_entrees(const GabaritSequence& s, Elements vars, u32 debut, bool rangee) {
    if (vars.liste->tag != qel_tag_liste) return entree_incorrecte(kMsgListeAttendue, rangee, 0);
    for (u32 i = debut; i < vars.taille(); ++i) {
      const Elements e{vars[i]};
      if (e.liste->tag != qel_tag_liste) return entree_incorrecte(kMsgListeAttendue, rangee, i);
      if (e.taille() != 3) return entree_incorrecte(kMsgTroisElements, rangee, i);
      const bool variable = est(*e[0], g_atomes.variable);
      if (!variable && !est(*e[0], g_atomes.boucle))
        return entree_incorrecte(kMsgSorteInconnue, rangee, i);
      if (variable) continue;
      bool connue = false;
      for (const GabaritBoucle& b : s.boucles) connue = connue || b.nom == nom_de(*e[1]);
      if (!connue) report_message(kCategorie, kMsgBoucleInconnue, e[1]);
    }
    return qel_res_ok;
  }

  qel_res boucle(const GabaritBoucle& b, Elements rangees, Elements vars, u32 debut) {
    if (rangees.liste->tag != qel_tag_liste) return entree_incorrecte(kMsgSorteInconnue, false, 0);
    qel_res r = texte(b.prefixe, vars, debut, 0);
    for (u32 i = 0; i < rangees.taille() && r == qel_res_ok; ++i) r = rangee(b, rangees[i]);
    return r == qel_res_ok ? texte(b.suffixe, vars, debut, 0) : r;
  }

  // A row: its leading atom chooses the element part by name (the first one
  // when none has that name); the rest are its entries.
  qel_res rangee(const GabaritBoucle& b, const Value* v) {
    const Elements row{v};
    const GabaritSequence* choisi = &b.elements[0];
    u32 debut = 0;
    if (v->tag != qel_tag_liste ||
        (row.taille() > 0 && row[0]->tag != qel_tag_liste && row[0]->tag != qel_tag_atome)) {
      report_message(kCategorie, kMsgLigneIncorrecte, v);
      return qel_res_mauvais_type;
    }
    if (row.taille() > 0 && row[0]->tag == qel_tag_atome) {
      debut = 1;
      const std::string nom = nom_de(*row[0]);
      const GabaritSequence* trouve = nullptr;
      for (const GabaritSequence& e : b.elements)
        if (!trouve && e.nom == nom) trouve = &e;
      if (!trouve) report_message(kCategorie, kMsgPartieInconnue, row[0]);
      if (trouve) choisi = trouve;
    }
    return sequence(*choisi, row, debut, true);
  }

  // Writes a text, a variable tag followed by a name replaced by the value
  // of the first entry [variable marker, name, value]; values are expanded
  // the same way, profondeur levels down.
  qel_res texte(const std::string& t, Elements vars, u32 debut, u32 profondeur) {
    qel_res r = qel_res_ok;
    for (size_t i = 0; i < t.size() && r == qel_res_ok;) {
      if (t.compare(i, kLongueurBalise, kBaliseVariable) != 0) {
        r = out_->caractere(t[i++]);
        continue;
      }
      size_t fin = i + kLongueurBalise;
      while (fin < t.size() && caractere_nom(t[fin])) ++fin;
      const std::string nom = t.substr(i + kLongueurBalise, fin - i - kLongueurBalise);
      r = variable(nom, vars, debut, profondeur);
      i = fin;
    }
    return r;
  }

  qel_res variable(const std::string& nom, Elements vars, u32 debut, u32 profondeur) {
    for (u32 i = debut; i < vars.taille(); ++i) {
      const Elements e{vars[i]};
      if (e.liste->tag != qel_tag_liste) continue;
      if (e.taille() != 3) return rapporte(kMsgTroisElements + kDecalageLigne, i, false);
      if (!est(*e[0], g_atomes.variable) || nom_de(*e[1]) != nom) continue;
      const char* valeur = nullptr;
      if (qel_texte_de_valeur(e[2], &valeur) != qel_res_ok)
        return rapporte(kMsgSorteInconnue + kDecalageLigne, i, true);
      if (profondeur > 0) ++imbriquees_;
      if (profondeur >= kSubstitutionsMax || imbriquees_ > kSubstitutionsImbriqueesMax) {
        qel_signale_texte(kCategorie, kMsgTropImbrique, nom.c_str());
        return qel_res_mauvaise_sorte;
      }
      return texte(valeur, vars, debut, profondeur + 1);
    }
    return qel_res_ok;
  }
  static qel_res rapporte(i32 message, u32 position, bool sorte) {
    qel_signale_entier(kCategorie, message, static_cast<i32>(position + 1));
    return sorte ? qel_res_mauvais_type : qel_res_mauvaise_sorte;
  }

  Lignes* out_;
  u32 imbriquees_ = 0;
};

qel_res prepare_sortie(Value* mode, Value* sortie, Lignes* lignes) {
  if (est(*mode, g_atomes.liste)) {
    lignes->vers_liste(sortie);
    return qel_res_ok;
  }
  if (!est(*mode, g_atomes.fichier)) return qel_res_mauvais_type;
  const char* nom = nullptr;
  const qel_res r = qel_texte_de_valeur(sortie, &nom);
  return r == qel_res_ok ? lignes->ouvre_fichier(nom) : r;
}

}  // namespace

namespace {

constexpr BuiltinRow kLignes[] = {qel_ligne<qel_template_expand, 4>(kNumeroDeveloppe),
                                  qel_ligne<qel_template_check, 3>(kNumeroAnalyse)};

}  // namespace

qel_res qel_template_register() {
  intern_message_atom(&g_atomes.fichier, kMsgModeFichier);
  intern_message_atom(&g_atomes.liste, kMsgModeListe);
  intern_message_atom(&g_atomes.boucle_arbre, kMsgMarqueBoucleArbre);
  intern_message_atom(&g_atomes.variable, kMsgMarqueVariable);
  qel_res r = intern_message_atom(&g_atomes.boucle, kMsgMarqueBoucle);
  return r == qel_res_ok ? qel_enregistre_lignes(kLignes) : r;
}

qel_res qel_template_expand(qel_mot_contexte, Value* mode, Value* nom, Value* sortie,
                            Value* variables) {
  const bool mode_connu = est(*mode, g_atomes.liste) || est(*mode, g_atomes.fichier);
  if (!mode_connu || variables->tag != qel_tag_liste) return qel_res_mauvais_type;
  Gabarit g;
  qel_res r = qel_template_parse(nom, &g);
  if (r != qel_res_ok) return r;
  // A template with structure errors writes nothing: the call fails.
  if (!g.erreurs.empty()) return qel_res_echec;
  Lignes lignes;
  r = prepare_sortie(mode, sortie, &lignes);
  if (r == qel_res_ok) r = Developpeur(&lignes).sequence(g.racine, Elements{variables}, 0, false);
  return r == qel_res_ok ? lignes.termine() : r;
}
