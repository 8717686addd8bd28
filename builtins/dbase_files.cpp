// dBASE III tables (.DBF): header facts, field descriptions and records.
#include "builtins/dbase_files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "builtins/calendar.h"
#include "builtins/text_values.h"
#include "engine/files/files.h"
#include "engine/text/convert.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "host/qel_assert.h"
#include "kbase/objects.h"

namespace {

constexpr u32 kEnteteOctets = 32;
constexpr u32 kDescripteurOctets = 32;
constexpr unsigned char kFinDescripteurs = 0x0D;
constexpr u32 kNomOctets = 10;
constexpr u32 kChampMax = 256;
constexpr u32 kEnregistrementsAplat = 8000;
constexpr i32 kSiecle = 1900;
constexpr i32 kPremiereAnnee = 1970;
constexpr i32 kAnneesSiecle = 100;
constexpr u32 kChiffresDate = 8;
constexpr i32 kMoisParAn = 12;
constexpr i32 kJoursMoisMax = 31;

// Messages naming the atoms of the module.
enum : i32 {
  kMsgTypeNombre = 547,
  kMsgTypeTexte = 548,
  kMsgTypeDecimal = 1720,
  kMsgTypeDate = 1721,
  kMsgTypeLogique = 2366,
  kMsgFaux = 2367,
  kMsgVrai = 2368,
  kMsgOptionDecimales = 2369,
};

struct Champ {
  std::string nom;
  char type;
  u32 offset;  // in the record, after the deletion mark
  u32 longueur;
  u32 decimales;
};

struct Table {
  i32 version = 0;
  i32 annee = 0, mois = 0, jour = 0;
  u32 nombre = 0;  // records present in the file
  u32 longueur_entete = 0;
  u32 longueur_enregistrement = 0;
  std::vector<Champ> champs;
};

u32 mot16(const unsigned char* p) { return p[0] | (p[1] << 8); }
u32 mot32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24);
}

Value atome(i32 message) {
  Value v = kFreeValue;
  intern_message_atom(&v, message);
  return v;
}

bool type_connu(char t) { return t == 'C' || t == 'D' || t == 'L' || t == 'N'; }

// The descriptors of the header bytes. 10 for an unknown type; 33 when no
// terminator lies inside the header.
qel_res lit_descripteurs(const std::vector<unsigned char>& h, Table* t) {
  u32 offset = 0;
  for (u32 p = kEnteteOctets;; p += kDescripteurOctets) {
    if (p >= h.size()) return qel_res_format;
    if (h[p] == kFinDescripteurs) return qel_res_ok;
    if (p + kDescripteurOctets > h.size()) return qel_res_format;
    const char* nom = reinterpret_cast<const char*>(&h[p]);
    Champ c{std::string(nom, strnlen(nom, kNomOctets)), static_cast<char>(h[p + 11]), offset,
            h[p + 16], h[p + 17]};
    if (!type_connu(c.type)) return qel_res_mauvais_type;
    offset += c.longueur;
    t->champs.push_back(c);
  }
}

// Opens and decodes the table; the handle is open on success only.
qel_res ouvre_table(const Value* fichier, msdos_handle* h, Table* t) {
  const char* chemin = nullptr;
  qel_res r = qel_texte_de_valeur(fichier, &chemin);
  if (r != qel_res_ok) return r;
  r = msdos_OpenFile(chemin, h, 0, kOpenRead, kShareNone, nullptr);
  if (r != qel_res_ok) return qel_res_echec;
  unsigned char e[kEnteteOctets];
  u32 taille = 0;
  r = msdos_ReadFile(e, kEnteteOctets, *h);
  if (r == qel_res_ok) r = msdos_FileSize(*h, &taille);
  std::vector<unsigned char> entete;
  if (r == qel_res_ok) {
    t->version = e[0];
    t->annee = kSiecle + e[1];
    if (t->annee < kPremiereAnnee) t->annee += kAnneesSiecle;
    t->mois = e[2];
    t->jour = e[3];
    t->longueur_entete = mot16(e + 8);
    t->longueur_enregistrement = mot16(e + 10);
    entete.assign(std::max(t->longueur_entete, kEnteteOctets), 0);
    memcpy(entete.data(), e, kEnteteOctets);
    if (t->longueur_entete > kEnteteOctets)
      r = msdos_ReadFile(entete.data() + kEnteteOctets, t->longueur_entete - kEnteteOctets, *h);
  }
  if (r == qel_res_ok) r = lit_descripteurs(entete, t);
  // The header's lengths are checked against one another and the record
  // count against the file, so that no read falls outside a record or
  // beyond the bytes present.
  if (r == qel_res_ok) {
    const u32 n = static_cast<u32>(t->champs.size());
    const u32 somme = t->champs.empty() ? 0 : t->champs.back().offset + t->champs.back().longueur;
    if (somme + 1 > t->longueur_enregistrement ||
        t->longueur_entete < kDescripteurOctets * n + kEnteteOctets + 1)
      r = qel_res_format;
  }
  if (r == qel_res_ok) {
    const u32 presents = taille > t->longueur_entete
                             ? (taille - t->longueur_entete) / t->longueur_enregistrement
                             : 0;
    t->nombre = std::min(mot32(e + 4), presents);
  } else {
    msdos_CloseFile(*h);
  }
  return r;
}

// The option of 2105: true in *decimales when it asks for decimals.
qel_res lit_option(const Value* o, const Value& atome_option, bool* decimales) {
  *decimales = false;
  if (est_libre(*o)) return qel_res_ok;
  auto est_option = [&](const Value* v) {
    return v->tag == qel_tag_atome && v->data == atome_option.data;
  };
  if (est_option(o)) {
    *decimales = true;
    return qel_res_ok;
  }
  if (o->tag != qel_tag_liste) return qel_res_mauvais_type;
  const ListBlock* b = list_block(*o);
  for (u32 i = 0; i < b->count; ++i) {
    if (!est_option(qel_arg(cell(b->cells[i])))) return qel_res_mauvais_type;
    *decimales = true;
  }
  return qel_res_ok;
}

qel_res liste_entete(const Table& t, Value* out) {
  std::vector<Value> v(3, kFreeValue);
  v[0] = val_entier(t.version);
  // A date the calendar refuses (a zero month or day) leaves its place free.
  if (qel_jour_valeur(kCtxEngine, t.annee, t.mois, t.jour, &v[1]) != qel_res_ok) v[1] = kFreeValue;
  v[2] = val_long(static_cast<i32>(t.nombre));
  return qel_liste_de_valeurs(&v, out);
}

Value atome_type(const Champ& c, bool decimales) {
  switch (c.type) {
    case 'C':
      return atome(kMsgTypeTexte);
    case 'D':
      return atome(kMsgTypeDate);
    case 'L':
      return atome(kMsgTypeLogique);
    default:
      return atome(decimales ? kMsgTypeDecimal : kMsgTypeNombre);
  }
}

qel_res description(const Champ& c, bool decimales, Value* out) {
  std::vector<Value> v(3, kFreeValue);
  qel_res r =
      qel_chaine_depuis_octets(kCtxEngine, &v[0], static_cast<u32>(c.nom.size()), c.nom.data());
  v[1] = atome_type(c, decimales);
  if (c.type == 'N' && decimales) {
    std::vector<Value> taille{val_entier(static_cast<i32>(c.longueur)),
                              val_entier(static_cast<i32>(c.decimales))};
    if (r == qel_res_ok) r = qel_liste_de_valeurs(&taille, &v[2]);
  } else {
    v[2] = val_entier(static_cast<i32>(c.longueur));
  }
  qel_res l = qel_liste_de_valeurs(&v, out);
  return r == qel_res_ok ? l : r;
}

qel_res liste_champs(const Table& t, bool decimales, Value* out) {
  std::vector<Value> v(t.champs.size(), kFreeValue);
  qel_res r = qel_res_ok;
  for (size_t i = 0; r == qel_res_ok && i < v.size(); ++i)
    r = description(t.champs[i], decimales, &v[i]);
  qel_res l = qel_liste_de_valeurs(&v, out);
  return r == qel_res_ok ? l : r;
}

// ---- Records ----

struct Lecture {
  Table table;
  std::vector<bool> choisi;
  u32 places = 0;
  Value vrai = kFreeValue;
  Value faux = kFreeValue;
  char separateur = '.';  // the decimal separator in use
};

// The places of the selection; a field chosen twice takes one place.
qel_res lit_selection(const Value* s, Lecture* l) {
  const std::vector<Champ>& champs = l->table.champs;
  l->choisi.assign(champs.size(), est_libre(*s));
  if (est_libre(*s)) {
    l->places = static_cast<u32>(champs.size());
    return qel_res_ok;
  }
  if (s->tag != qel_tag_liste) return qel_res_mauvais_type;
  const ListBlock* b = list_block(*s);
  l->places = b->count;
  for (u32 i = 0; i < b->count; ++i) {
    const Value* e = qel_arg(cell(b->cells[i]));
    if (e->tag == qel_tag_liste) return qel_res_indisponible_13;
    if (e->tag == qel_tag_chaine) {
      auto it = std::find_if(champs.begin(), champs.end(),
                             [&](const Champ& c) { return c.nom == string_text(*e); });
      if (it == champs.end()) return qel_res_echec;
      l->choisi[it - champs.begin()] = true;
      continue;
    }
    i32 k = 0;
    if (qel_valeur_en_long(e, &k, qel_arrondi_proche) != qel_res_ok) return qel_res_mauvais_type;
    if (k < 0 || static_cast<size_t>(k) >= champs.size()) return qel_res_mauvais_type;
    l->choisi[k] = true;
  }
  return qel_res_ok;
}

// The length of the n bytes at p without their trailing spaces.
u32 sans_espaces_fin(const char* p, u32 n) {
  while (n > 0 && p[n - 1] == ' ') --n;
  return n;
}

// Powers of ten a double holds exactly.
constexpr double kPuissancesExactes[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr u32 kDecimalesExactes = 22;
constexpr uint64_t kMantisseExacte = uint64_t{1} << 53;

// The common field "[sign]digits[.digits]" read without a copy and without
// strtod, to the same double: an integer below 2^53 and a power of ten up to
// 1e22 are both exact, so their quotient is the correctly rounded value
// strtod gives. False for any other text, which then takes the general road.
bool nombre_simple(const char* p, u32 n, double* out) {
  u32 i = 0;
  const bool negatif = n > 0 && p[0] == '-';
  if (n > 0 && (p[0] == '-' || p[0] == '+')) ++i;
  uint64_t m = 0;
  u32 chiffres = 0, decimales = 0;
  bool point = false;
  for (; i < n; ++i) {
    const char c = p[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    m = m * 10 + static_cast<u32>(c - '0');
    if (m >= kMantisseExacte) return false;
    ++chiffres;
    if (point) ++decimales;
  }
  if (chiffres == 0 || decimales > kDecimalesExactes) return false;
  const double d = static_cast<double>(m) / kPuissancesExactes[decimales];
  *out = negatif ? -d : d;
  return true;
}

// `separateur` is the decimal separator in use: a text holding only digits,
// a sign and '.' reads the same whatever it is, unless it is a digit or a
// sign itself.
qel_res valeur_nombre(const char* p, u32 n, char separateur, Value* out) {
  u32 i = 0;
  while (i < n && p[i] == ' ') ++i;
  u32 j = i;
  while (j < n && p[j] != ' ') ++j;
  if (j == i || p[i] == '*') return qel_res_ok;
  const bool separateur_neutre = separateur == '.' || !(separateur == '+' || separateur == '-' ||
                                                        (separateur >= '0' && separateur <= '9'));
  double simple = 0;
  if (separateur_neutre && nombre_simple(p + i, j - i, &simple))
    return qel_unifie_reel(kCtxEngine, out, simple);
  // Fields are at most kChampMax bytes (checked before any is read).
  QEL_ASSERT(j - i <= kChampMax);
  char texte[kChampMax + 1];
  memcpy(texte, p + i, j - i);
  texte[j - i] = '\0';
  double d = 0;
  if (qel_texte_en_reel(kCtxEngine, texte, &d) != qel_res_ok) return qel_res_echec;
  return qel_unifie_reel(kCtxEngine, out, d);
}

i32 nombre_de(const char* p, u32 n) {
  i32 v = 0;
  for (u32 i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
  return v;
}

// A date of eight digits; anything else, or a day the calendar refuses,
// leaves the place free.
void valeur_date(const char* p, u32 n, Value* out) {
  if (n < kChiffresDate) return;
  for (u32 i = 0; i < kChiffresDate; ++i)
    if (p[i] < '0' || p[i] > '9') return;
  const i32 mois = nombre_de(p + 4, 2);
  const i32 jour = nombre_de(p + 6, 2);
  if (mois < 1 || mois > kMoisParAn || jour < 1 || jour > kJoursMoisMax) return;
  if (qel_jour_valeur(kCtxEngine, nombre_de(p, 4), mois, jour, out) != qel_res_ok)
    *out = kFreeValue;
}

qel_res valeur_champ(const Lecture& l, const Champ& c, const char* p, Value* out) {
  switch (c.type) {
    case 'N':
      return valeur_nombre(p, c.longueur, l.separateur, out);
    case 'C': {
      return qel_chaine_depuis_octets(kCtxEngine, out, sans_espaces_fin(p, c.longueur), p);
    }
    case 'L': {
      // Besides T and F, the Y/N and lower-case forms writers use.
      const char b = c.longueur ? p[0] : ' ';
      if (strchr("TtYy", b) && b) *out = l.vrai;
      if (strchr("FfNn", b) && b) *out = l.faux;
      return qel_res_ok;
    }
    default:
      valeur_date(p, c.longueur, out);
      return qel_res_ok;
  }
}

// The record whose bytes start at p (its deletion mark first) into the free
// *out: each field's value is made in its own cell of the record's list.
qel_res lit_enregistrement(const Lecture& l, const char* p, Value* out) {
  const Table& t = l.table;
  qel_res r = make_list(kCtxEngine, out, l.places);
  u32 place = 0;
  for (size_t i = 0; r == qel_res_ok && i < t.champs.size(); ++i) {
    if (!l.choisi[i]) continue;
    const Champ& c = t.champs[i];
    if (c.longueur > kChampMax) r = qel_res_echec;
    if (r == qel_res_ok)
      r = valeur_champ(l, c, p + 1 + c.offset, cell(list_block(*out)->cells[place++]));
  }
  if (r != qel_res_ok) release_value(out);
  return r;
}

// Records a..b lie one after another: they are read from one seek in runs
// of whole records of about kLotOctets bytes (at least one record a run).
class LecteurEnregistrements {
 public:
  LecteurEnregistrements(const Table& t, msdos_handle h, u32 a, u32 b)
      : t_(t), h_(h), suivant_(a), dernier_(b) {
    par_lot_ = std::max<u32>(1, kLotOctets / std::max<u32>(1, t.longueur_enregistrement));
    par_lot_ = std::min(par_lot_, b - a + 1);
    // Every read fills the bytes it hands out: the buffer is not cleared.
    tampon_ = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(par_lot_) *
                                                     t.longueur_enregistrement);
  }
  // The next record's bytes into *p. The code of a failing seek or read.
  qel_res suivant(const char** p) {
    if (pos_ == lus_) {
      qel_res r = qel_res_ok;
      if (!place_)
        r = msdos_SeekFile(h_, t_.longueur_entete + suivant_ * t_.longueur_enregistrement);
      place_ = true;
      const u32 n = std::min(par_lot_, dernier_ - suivant_ + 1);
      if (r == qel_res_ok) r = msdos_ReadFile(tampon_.get(), n * t_.longueur_enregistrement, h_);
      if (r != qel_res_ok) return r;
      lus_ = n;
      pos_ = 0;
    }
    *p = tampon_.get() + static_cast<size_t>(pos_++) * t_.longueur_enregistrement;
    ++suivant_;
    return qel_res_ok;
  }

 private:
  static constexpr u32 kLotOctets = 64 * 1024;
  const Table& t_;
  msdos_handle h_;
  u32 suivant_;
  u32 dernier_;
  u32 par_lot_ = 1;
  std::unique_ptr<char[]> tampon_;
  u32 lus_ = 0;
  u32 pos_ = 0;
  bool place_ = false;
};

// The bounds first..last of a read among nombre records (at least one).
qel_res lit_bornes(const Value* premier, const Value* dernier, u32 nombre, u32* a, u32* b) {
  i32 p = 0;
  i32 d = static_cast<i32>(nombre) - 1;
  if (!est_libre(*premier) && qel_valeur_en_long(premier, &p, qel_arrondi_proche) != qel_res_ok)
    return qel_res_mauvais_type;
  if (!est_libre(*dernier) && qel_valeur_en_long(dernier, &d, qel_arrondi_proche) != qel_res_ok)
    return qel_res_mauvais_type;
  if (p < 0 || static_cast<u32>(p) >= nombre) return qel_res_mauvais_type;
  d = std::min(d, static_cast<i32>(nombre) - 1);
  if (d < p) return qel_res_mauvais_type;
  *a = static_cast<u32>(p);
  *b = static_cast<u32>(d);
  return qel_res_ok;
}

// Reads records a..b flat into *out: the first kEnregistrementsAplat of
// them, each made in its own cell of the list, which is made first (the
// records past those are read, and released). On failure *out is left free.
qel_res lit_aplat(const Lecture& l, msdos_handle h, u32 a, u32 b, Value* out) {
  LecteurEnregistrements lecteur(l.table, h, a, b);
  const u32 gardes = std::min(b - a + 1, kEnregistrementsAplat);
  qel_res r = make_list(kCtxEngine, out, gardes);
  for (u32 k = 0; r == qel_res_ok && k <= b - a; ++k) {
    const char* p = nullptr;
    r = lecteur.suivant(&p);
    if (r != qel_res_ok) break;
    if (k < gardes) {
      r = lit_enregistrement(l, p, cell(list_block(*out)->cells[k]));
      continue;
    }
    Value e = kFreeValue;
    r = lit_enregistrement(l, p, &e);
    release_value(&e);
  }
  if (r != qel_res_ok) release_value(out);
  return r;
}

// Reads records a..b into *out cut into lists of taille (at least one).
qel_res lit_morceaux(const Lecture& l, msdos_handle h, u32 a, u32 b, i32 taille, Value* out) {
  LecteurEnregistrements lecteur(l.table, h, a, b);
  std::vector<Value> resultat;
  std::vector<Value> morceau;
  const u32 par_morceau = taille > 0 ? static_cast<u32>(taille) : 1;
  qel_res r = qel_res_ok;
  for (u32 n = a; r == qel_res_ok && n <= b; ++n) {
    Value e = kFreeValue;
    const char* p = nullptr;
    r = lecteur.suivant(&p);
    if (r == qel_res_ok) r = lit_enregistrement(l, p, &e);
    if (r != qel_res_ok) break;
    morceau.push_back(e);
    if (morceau.size() == par_morceau) {
      resultat.emplace_back(kFreeValue);
      r = qel_liste_de_valeurs(&morceau, &resultat.back());
      morceau.clear();
    }
  }
  if (!morceau.empty()) {
    resultat.emplace_back(kFreeValue);
    qel_res m = qel_liste_de_valeurs(&morceau, &resultat.back());
    if (r == qel_res_ok) r = m;
  }
  qel_res m = qel_liste_de_valeurs(&resultat, out);
  return r == qel_res_ok ? m : r;
}

qel_res lit_table(const Value* chunk, const Value* premier, const Value* dernier, Lecture* l,
                  msdos_handle h, Value* out) {
  bool aplat = est_libre(*chunk);
  i32 taille = 0;
  if (!aplat && qel_valeur_en_long(chunk, &taille, qel_arrondi_proche) != qel_res_ok)
    return qel_res_mauvais_type;
  // A file without records reads as no records at all, whatever the bounds.
  if (l->table.nombre == 0) return qel_liste_vide(kCtxEngine, out);
  u32 a = 0, b = 0;
  qel_res r = lit_bornes(premier, dernier, l->table.nombre, &a, &b);
  if (r != qel_res_ok) return r;
  return aplat ? lit_aplat(*l, h, a, b, out) : lit_morceaux(*l, h, a, b, taille, out);
}

}  // namespace

qel_res qel_dbf_selection(qel_mot_contexte ctx, Value* file, Value* fields, Value* header,
                          Value* option) {
  bool decimales = false;
  qel_res r = lit_option(qel_arg(option), atome(kMsgOptionDecimales), &decimales);
  if (r != qel_res_ok) return r;
  msdos_handle h = 0;
  Table t;
  r = ouvre_table(qel_arg(file), &h, &t);
  if (r != qel_res_ok) return r;
  msdos_CloseFile(h);
  Value e = kFreeValue, c = kFreeValue;
  r = liste_entete(t, &e);
  if (r == qel_res_ok) r = qel_livre_valeur(ctx, &e, qel_arg(header));
  if (r == qel_res_ok) r = liste_champs(t, decimales, &c);
  if (r == qel_res_ok) r = qel_livre_valeur(ctx, &c, qel_arg(fields));
  release_value(&e);
  release_value(&c);
  return r;
}

qel_res qel_dbf_selection_3(qel_mot_contexte ctx, Value* file, Value* fields, Value* header) {
  Value option = kFreeValue;
  return qel_dbf_selection(ctx, file, fields, header, &option);
}

qel_res qel_dbf_lit(qel_mot_contexte ctx, Value* file, Value* chunk, Value* selection, Value* first,
                    Value* last, Value* records) {
  Lecture l;
  msdos_handle h = 0;
  qel_res r = ouvre_table(qel_arg(file), &h, &l.table);
  if (r != qel_res_ok) return r;
  l.vrai = atome(kMsgVrai);
  l.faux = atome(kMsgFaux);
  l.separateur = qel_separateur_decimal();
  Value out = kFreeValue;
  r = lit_selection(qel_arg(selection), &l);
  if (r == qel_res_ok) r = lit_table(qel_arg(chunk), qel_arg(first), qel_arg(last), &l, h, &out);
  msdos_CloseFile(h);
  if (r == qel_res_ok) r = qel_livre_valeur(ctx, &out, qel_arg(records));
  release_value(&out);
  return r;
}
