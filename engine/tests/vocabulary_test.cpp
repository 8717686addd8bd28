// The system's message catalogue (messages/pelvorn.txt): every section loads
// without a reported line, and once the engine is up on it every registered
// built-in carries a name of its own from the catalogue.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/channels.h"
#include "engine/interp/canaux.h"
#include "engine/interp/descriptor.h"
#include "engine/tests/message_fixture.h"
#include "engine/text/messages.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/native.h"
#include "kbase/methods.h"
#include "reasoning/poly_module.h"
#include "system/application.h"
#include "system/builtin_table.h"
#include "system/engine_init.h"
#include "system/modules.h"

namespace {

// The catalogue in the source tree (its path is given by the build).
std::string chemin_catalogue() { return QEL_CATALOGUE; }

// The catalogue is one text message file per category, each section opened
// by a line "[#c]" naming its category.
std::map<u32, std::string> sections_catalogue() {
  std::ifstream f(chemin_catalogue());
  EXPECT_TRUE(f.good()) << chemin_catalogue();
  std::map<u32, std::string> sections;
  std::string ligne;
  bool dans_section = false;
  u32 categorie = 0;
  while (std::getline(f, ligne)) {
    if (ligne.rfind("[#", 0) == 0) {
      categorie = static_cast<u32>(std::stoul(ligne.substr(2)));
      EXPECT_EQ(sections.count(categorie), 0u) << "category " << categorie << " given twice";
      dans_section = true;
      continue;
    }
    EXPECT_TRUE(dans_section) << "line before any category: " << ligne;
    sections[categorie] += ligne + "\n";
  }
  return sections;
}

// Built-ins registered outside the three registrars: the core and serial
// registrar, the channel module, the decimal module, the templates and the
// numbered data files.
constexpr u32 kAutresPredicats[] = {451,  477,  478,  479,  1748, 1749, 1750, 1751, 1752, 1753,
                                    2071, 2076, 2082, 2083, 2159, 2160, 2205, 2209, 2280, 2281};

// Every registered built-in number.
std::vector<u32> numeros_predicats() {
  std::vector<u32> n(std::begin(kAutresPredicats), std::end(kAutresPredicats));
  for (u32 t = 1; t <= 3; ++t) {
    u32 count = 0;
    const BuiltinRow* lignes = qel_table_predicats(t, &count);
    for (u32 i = 0; i < count; ++i) n.push_back(lignes[i].numero);
  }
  for (const BuiltinRow& l : polynome_lignes()) n.push_back(l.numero);
  return n;
}

std::string nom_predicat(u32 numero) {
  char buf[kMessageBuffer];
  qel_message_text(numero < 1500 ? qel_cat_vocabulaire : qel_cat_textes, static_cast<i32>(numero),
                   buf);
  return buf;
}

// Loads every section into its category slot, keeping what the loader wrote
// and the number of entries of each category.
std::string charge_catalogue(std::map<u32, u32>* entrees) {
  ensure_engine();
  u32 canal = 0;
  out_canal_fenetre(&canal);
  out_capture_tampon().clear();
  for (const auto& [categorie, texte] : sections_catalogue()) {
    Value* slot = qel_table_messages(categorie);
    EXPECT_NE(slot, nullptr) << "category " << categorie;
    if (slot) {
      EXPECT_EQ(qel_load_message_text(texte.c_str(), slot), qel_res_ok);
      (*entrees)[categorie] = qel_nombre_entrees(slot);
    }
  }
  std::string rapports = out_capture_tampon();
  out_canal(canal);
  return rapports;
}

struct Demarrage {
  std::string rapports;
  std::map<u32, u32> entrees;
  qel_res dico = qel_res_echec;
  qel_res canaux = qel_res_echec;
  qel_res application = qel_res_echec;
};

// The engine brought up once per engine life on the catalogue.
Demarrage& demarre() {
  static Demarrage d;
  static u32 fait = 0;
  if (!premiere_fois(&fait)) return d;
  d = Demarrage{};
  static FILE* const trace = tmpfile();
  out_set_trace(trace);
  d.rapports = charge_catalogue(&d.entrees);
  out_canal_log();
  d.dico = qel_init_dico();
  if (d.dico == qel_res_ok) d.canaux = qel_init_canaux(0);
  if (d.canaux == qel_res_ok) d.application = init_application();
  return d;
}

qel_res note_natif(u32 atom, void* user) {
  const Atom* a = atom_rec(atom);
  if ((a->flags & kFlagNatif) && a->name)
    static_cast<std::vector<std::string>*>(user)->push_back(atom_name(atom));
  return qel_res_ok;
}

TEST(Vocabulary, CatalogueLoadsWithoutReportedLines) {
  Demarrage& d = demarre();
  EXPECT_EQ(d.rapports, "");
  for (u32 c : {qel_cat_textes, qel_cat_base_donnees, qel_cat_sortes, qel_cat_interpreteur,
                qel_cat_canaux, qel_cat_vocabulaire, qel_cat_information, qel_cat_chargeur})
    EXPECT_GT(d.entrees[c], 0u) << "category " << c;
}

TEST(Vocabulary, EngineComesUpOnTheCatalogue) {
  const Demarrage& d = demarre();
  EXPECT_EQ(d.dico, qel_res_ok);
  EXPECT_EQ(d.canaux, qel_res_ok);
  EXPECT_EQ(d.application, qel_res_ok);
}

// Every registered number has its own name: no fallback text, no name shared
// by two numbers (two built-ins with one handler would silently merge).
TEST(Vocabulary, EveryBuiltinHasANameOfItsOwn) {
  demarre();
  std::map<std::string, u32> vus;
  for (u32 n : numeros_predicats()) {
    const std::string nom = nom_predicat(n);
    SCOPED_TRACE(n);
    EXPECT_FALSE(nom.empty());
    EXPECT_NE(nom.front(), '{') << nom;
    const auto [it, nouveau] = vus.emplace(nom, n);
    EXPECT_TRUE(nouveau) << nom << " also names " << it->second;
    Value v = kFreeValue;
    ASSERT_EQ(qel_atome_depuis_texte(&v, nom.c_str()), qel_res_ok);
    EXPECT_EQ(atom_rec(v.data)->flags & (kFlagNatif | kFlagDescripteur),
              kFlagNatif | kFlagDescripteur)
        << nom;
  }
}

// No native atom of the running engine was named by a fallback text.
TEST(Vocabulary, NoBuiltinCarriesAFallbackName) {
  demarre();
  std::vector<std::string> natifs;
  ASSERT_EQ(qel_parcourt_atomes(note_natif, &natifs), qel_res_ok);
  EXPECT_GE(natifs.size(), numeros_predicats().size());
  for (const std::string& nom : natifs) EXPECT_EQ(nom.find('{'), std::string::npos) << nom;
}

}  // namespace
