// qts: compiles a message catalogue into a compiled message file (raw
// encoding) that start-up loads into the message table.
//
//   qts INPUT OUTPUT
//
// INPUT is split into sections: a line "[#c]" opens the section of message
// category c (0 to 15); the lines of a section form a text message file
// ("[" language number "]" text per line) read by the engine's own text
// loader. A record before the first section, a bad section line, a category
// given twice, a line the loader reports, a text of 1024 bytes or more or an
// unreadable INPUT fails the whole run and leaves OUTPUT untouched.
// Exit status: 0 written, 1 failure, 2 bad usage.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/channels.h"
#include "engine/text/messages.h"
#include "engine/values/values.h"
#include "kbase/kbfile.h"
#include "kbase/objects.h"
#include "system/message_file.h"
#include "tools/line_reports.h"

namespace {

constexpr int kSortieOk = 0;
constexpr int kSortieEchec = 1;
constexpr int kSortieUsage = 2;
constexpr u32 kCanalCapture = 3;
constexpr i32 kLongueurMax = static_cast<i32>(kMaxDeferredText) - 1;

// One section of the catalogue: its category, the line of its "[#c]", its
// lines as a text message file, and the table the engine's loader made.
struct Categorie {
  i32 numero;
  u32 ligne;
  std::string texte;
  Value table;
};

// Where a text was written: its position and length in the output.
struct Texte {
  i32 position;
  i32 longueur;
};

const char* g_entree = "";

int usage() {
  fprintf(stderr, "usage: qts INPUT OUTPUT\n");
  return kSortieUsage;
}

bool erreur_ligne(u32 ligne, const char* quoi) {
  fprintf(stderr, "qts: %s:%u: %s\n", g_entree, ligne, quoi);
  return false;
}

// A section line "[#c]": true with *n the category; *n = -1 when the line
// starts with "[#" but is not a valid section line.
bool ligne_section(const std::string& l, i32* n) {
  if (l.compare(0, 2, "[#") != 0) return false;
  *n = -1;
  const size_t fin = l.find(']');
  if (fin == std::string::npos || fin == 2 || fin + 1 != l.size()) return true;
  i32 v = 0;
  for (size_t i = 2; i < fin; ++i) {
    if (l[i] < '0' || l[i] > '9') return true;
    v = v * 10 + (l[i] - '0');
    if (v >= static_cast<i32>(kMessageCategories)) return true;
  }
  *n = v;
  return true;
}

// Splits the catalogue into its sections.
bool decoupe(const std::string& contenu, std::vector<Categorie>* out) {
  bool vue[kMessageCategories] = {};
  u32 numero_ligne = 0;
  for (size_t debut = 0; debut < contenu.size();) {
    size_t fin = contenu.find('\n', debut);
    if (fin == std::string::npos) fin = contenu.size();
    std::string l = contenu.substr(debut, fin - debut);
    debut = fin + 1;
    ++numero_ligne;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    i32 n = 0;
    if (ligne_section(l, &n)) {
      if (n < 0) return erreur_ligne(numero_ligne, "expected [#c] with c from 0 to 15");
      if (vue[n]) return erreur_ligne(numero_ligne, "category given twice");
      vue[n] = true;
      out->push_back(Categorie{n, numero_ligne, std::string(), kFreeValue});
    } else if (!out->empty()) {
      out->back().texte += l + "\n";
    } else if (!l.empty()) {
      return erreur_ligne(numero_ligne, "a record before the first [#c] section");
    }
  }
  if (out->empty()) return erreur_ligne(numero_ligne, "no [#c] section");
  return true;
}

std::string g_prefixe_ligne;

// Writes the loader's reports of a section, each on the catalogue line it
// names ("line N" counts from the section's "[#c]" line).
void signale_rapports(const Categorie& c, const std::string& rapport) {
  size_t debut = 0;
  while (debut < rapport.size()) {
    size_t fin = rapport.find_first_of("\r\n", debut);
    if (fin == std::string::npos) fin = rapport.size();
    const std::string ligne = rapport.substr(debut, fin - debut);
    debut = fin + 1;
    if (ligne.empty()) continue;
    u32 n = 0;
    std::string reste = ligne;
    const u32 ou = qel_tool_line_report(g_prefixe_ligne, ligne, &n, &reste) ? c.ligne + n : c.ligne;
    fprintf(stderr, "qts: %s:%u: %s\n", g_entree, ou, reste.c_str());
  }
}

// Reads one section with the engine's loader; every line it reports is a
// failure here (the reports are caught on the capture channel).
bool charge_section(Categorie* c) {
  out_capture_tampon().clear();
  const u32 canal = out_canal_courant();
  out_canal(kCanalCapture);
  const qel_res r = qel_load_message_text(c->texte.c_str(), &c->table);
  out_canal(canal);
  const std::string rapport = out_capture_tampon();
  out_capture_tampon().clear();
  if (!rapport.empty()) signale_rapports(*c, rapport);
  if (r != qel_res_ok && rapport.empty())
    fprintf(stderr, "qts: %s:%u: section [#%d] cannot be compiled (code %d)\n", g_entree, c->ligne,
            c->numero, static_cast<int>(r));
  return r == qel_res_ok && rapport.empty();
}

// The loader's reports are written in the texts of the catalogue's own
// loader section when it reads; its own failures are reported later.
void charge_textes_chargeur(const std::vector<Categorie>& categories) {
  for (const Categorie& c : categories) {
    if (c.numero != qel_cat_chargeur) continue;
    const u32 canal = out_canal_courant();
    out_canal(kCanalCapture);
    qel_charge_catalogue(("[#" + std::to_string(c.numero) + "]\n" + c.texte).c_str());
    out_canal(canal);
    out_capture_tampon().clear();
  }
  g_prefixe_ligne = qel_tool_line_prefix();
}

const MessageRecord* enregistrement(const MessageEntry* e, u32 j) {
  return at<MessageRecord>(e->records[j]);
}

// Writes every text of a category at the end of the file, in table order.
qel_res ecrit_textes(FileContext* f, BlockCursor* k, const Categorie& c, std::vector<Texte>* out) {
  for (u32 i = 0; i < qel_nombre_entrees(&c.table); ++i) {
    const MessageEntry* e = qel_entree_categorie(&c.table, i);
    for (u32 j = 0; j < e->count; ++j) {
      const char* texte = string_text(enregistrement(e, j)->text);
      const size_t n = strlen(texte);
      if (n > static_cast<size_t>(kLongueurMax)) {
        fprintf(stderr, "qts: %s: section [#%d]: message %u is %zu bytes long (at most %d)\n",
                g_entree, c.numero, e->number, n, kLongueurMax);
        return qel_res_trop_long;
      }
      i32 position = 0;
      qel_res r = qel_kb_position(f, &position);
      if (r == qel_res_ok) r = qel_ecrit_octets(f, k, texte, static_cast<u32>(n), 1);
      if (r != qel_res_ok) return r;
      out->push_back(Texte{position, static_cast<i32>(n)});
    }
  }
  return qel_res_ok;
}

// The category body: record count, distinct numbers, then the records.
qel_res ecrit_corps(FileContext* f, BlockCursor* k, const Categorie& c,
                    const std::vector<Texte>& textes, size_t* suivant) {
  const u32 entrees = qel_nombre_entrees(&c.table);
  u32 records = 0;
  for (u32 i = 0; i < entrees; ++i) records += qel_entree_categorie(&c.table, i)->count;
  qel_res r = qel_ecrit_court(f, k, c.numero, 1);
  if (r == qel_res_ok) r = qel_ecrit_entier(f, k, static_cast<i32>(records), 1);
  if (r == qel_res_ok) r = qel_ecrit_court(f, k, static_cast<i32>(entrees), 1);
  for (u32 i = 0; i < entrees && r == qel_res_ok; ++i) {
    const MessageEntry* e = qel_entree_categorie(&c.table, i);
    for (u32 j = 0; j < e->count && r == qel_res_ok; ++j) {
      const Texte& t = textes[(*suivant)++];
      r = qel_ecrit_entier(f, k, static_cast<i32>(e->number), 1);
      if (r == qel_res_ok)
        r = qel_ecrit_entier(f, k, static_cast<i32>(enregistrement(e, j)->language), 1);
      if (r == qel_res_ok) r = qel_ecrit_court(f, k, t.longueur, 1);
      if (r == qel_res_ok) r = qel_ecrit_entier(f, k, t.position, 1);
    }
  }
  return r;
}

// The whole file: format number, table position (patched), texts, table.
qel_res ecrit_fichier(FileContext* f, BlockCursor* k, const std::vector<Categorie>& categories) {
  qel_res r = qel_ecrit_court(f, k, kFormatFichierString, 1);
  if (r == qel_res_ok) r = qel_ecrit_entier(f, k, 0, 1);
  std::vector<Texte> textes;
  for (const Categorie& c : categories)
    if (r == qel_res_ok) r = ecrit_textes(f, k, c, &textes);
  i32 table = 0;
  if (r == qel_res_ok) r = qel_kb_position(f, &table);
  if (r == qel_res_ok) r = qel_ecrit_court(f, k, static_cast<i32>(categories.size()), 1);
  size_t suivant = 0;
  for (const Categorie& c : categories)
    if (r == qel_res_ok) r = ecrit_corps(f, k, c, textes, &suivant);
  if (r == qel_res_ok) r = qel_kb_va_a(f, kPositionTableString);
  if (r == qel_res_ok) r = qel_ecrit_entier(f, k, table, 1);
  return r;
}

// Writes the bytes to a temporary file beside path, then renames it over path.
bool enregistre(const char* path, const KbMemoire& m) {
  const std::string temporaire = std::string(path) + ".tmp";
  FILE* out = fopen(temporaire.c_str(), "wb");
  if (!out) {
    fprintf(stderr, "qts: %s: cannot be written\n", path);
    return false;
  }
  const bool ecrit = fwrite(m.data, 1, m.size, out) == m.size;
  const bool ferme = fclose(out) == 0;
  if (!ecrit || !ferme || rename(temporaire.c_str(), path) != 0) {
    remove(temporaire.c_str());
    fprintf(stderr, "qts: %s: cannot be written\n", path);
    return false;
  }
  return true;
}

int compile(const char* sortie, std::vector<Categorie>* categories) {
  for (Categorie& c : *categories)
    if (!charge_section(&c)) return kSortieEchec;
  KbMemoire memoire;
  qel_kb_memoire_init(&memoire, 0);
  const KbStream flux = qel_kb_flux_memoire(&memoire);
  u32 handle = kKbNoHandle;
  qel_res r = qel_kb_attache_flux(&flux, &handle);
  if (r == qel_res_ok) {
    FileContext f{4, kKindRaw, kLayoutChained, handle, 0, 0};
    BlockCursor k;
    qel_kb_curseur_init(&k);
    r = ecrit_fichier(&f, &k, *categories);
    qel_kb_detache_flux(handle);
  }
  int statut = kSortieEchec;
  if (r != qel_res_ok)
    fprintf(stderr, "qts: %s: cannot be compiled (code %d)\n", sortie, static_cast<int>(r));
  else if (enregistre(sortie, memoire))
    statut = kSortieOk;
  qel_kb_memoire_libere(&memoire);
  return statut;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  g_entree = argv[1];
  std::ifstream in(g_entree, std::ios::binary);
  if (!in) {
    fprintf(stderr, "qts: %s: cannot be read\n", g_entree);
    return kSortieEchec;
  }
  const std::string contenu((std::istreambuf_iterator<char>(in)), {});
  std::vector<Categorie> categories;
  if (!decoupe(contenu, &categories)) return kSortieEchec;
  out_set_trace(stderr);
  if (qel_init_memoire_objets() != qel_res_ok) {
    fprintf(stderr, "qts: engine memory cannot be set up\n");
    return kSortieEchec;
  }
  charge_textes_chargeur(categories);
  return compile(argv[2], &categories);
}
