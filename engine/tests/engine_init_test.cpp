// Engine start-up: the object-atom dictionary, the initialisation chain, the
// built-in table and built-ins 380 and 381.
#include "system/engine_init.h"

#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "base/channels.h"
#include "engine/files/volumes.h"
#include "engine/interp/descriptor.h"
#include "engine/interp/registration.h"
#include "engine/tests/message_fixture.h"
#include "engine/text/convert.h"
#include "engine/text/messages.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/native.h"
#include "host/files.h"
#include "kbase/methods.h"
#include "kbase/object_atoms.h"
#include "system/application.h"
#include "system/builtin_table.h"
#include "system/modules.h"

namespace {

// Names installed before the chain runs, in ascending order of number per
// category (others keep their fallback texts "{category:number}").
struct NomInstalle {
  u32 numero;
  const char* nom;
};
constexpr NomInstalle kNoms[] = {
    {42, "dico_42"},     {86, "dico_86"},        {106, "definit_modele"}, {112, "est_instance"},
    {116, "envoie"},     {380, "point_decimal"}, {381, "restaure_point"}, {547, "dico_547"},
    {1539, "dico_1539"}, {2222, "est_modele"},   {2583, "queue_2583"},
};

std::string texte_messages(bool vocabulaire) {
  std::string t;
  for (const NomInstalle& n : kNoms)
    if ((n.numero < 1500) == vocabulaire) t += "[@" + std::to_string(n.numero) + "]" + n.nom + "\n";
  return t;
}

FILE* g_trace = nullptr;
qel_res g_resultat = qel_res_echec;
std::string g_trace_texte;

void demarre() {
  if (g_trace) fclose(g_trace);
  g_trace = tmpfile();
  g_trace_texte.clear();
  ASSERT_NE(g_trace, nullptr);
  out_set_trace(g_trace);
  ensure_engine();
  installe_messages(qel_cat_vocabulaire, texte_messages(true).c_str());
  installe_messages(qel_cat_textes, texte_messages(false).c_str());
  out_canal_log();
  g_resultat = qel_init_dico();
  fflush(g_trace);
  rewind(g_trace);
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, g_trace)) > 0) g_trace_texte.append(buf, n);
}

// The engine brought up once per engine life by the initialisation chain.
void ensure_dico() {
  static u32 fait = 0;
  if (premiere_fois(&fait)) demarre();
}

// The name message n gave an atom during the start: its installed text, or
// the fallback "{category:number}" (category 7 below 1500, 0 from 1500 on).
std::string nom_message(u32 numero) {
  for (const NomInstalle& n : kNoms)
    if (n.numero == numero) return n.nom;
  return "{" + std::to_string(numero < 1500 ? 7 : 0) + ":" + std::to_string(numero) + "}";
}

Value atome(const std::string& nom) {
  Value v = kFreeValue;
  EXPECT_EQ(qel_atome_depuis_texte(&v, nom.c_str()), qel_res_ok);
  return v;
}

BuiltinHandler handler_de(const Value& v) {
  return qel_native_fn<qel_res(Value* const*, u32, Value*)>(v.data, kNativeHandler);
}

// Runs the handler registered under a built-in number with no argument.
qel_res appelle_sans_argument(u32 numero) {
  Atom* a = atom_rec(atome(nom_message(numero)).data);
  EXPECT_EQ(a->value.tag, qel_tag_pointeur);
  BuiltinHandler h = handler_de(a->value);
  EXPECT_NE(h, nullptr);
  Value resultat = kFreeValue;
  return h ? h(nullptr, 0, &resultat) : qel_res_echec;
}

size_t occurrences(const std::string& texte, const std::string& motif) {
  size_t n = 0;
  for (size_t p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1)) ++n;
  return n;
}

class EngineInitTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_dico(); }
};

TEST_F(EngineInitTest, ChainRunsToOneAndTracesItsEndOnce) {
  EXPECT_EQ(g_resultat, qel_res_ok);
  EXPECT_EQ(occurrences(g_trace_texte, "Fin de qel_init_dico: 1\n"), 1u);
  EXPECT_EQ(occurrences(g_trace_texte, "Fin de qel_init_dico"), 1u);
  EXPECT_EQ(occurrences(g_trace_texte, "dico error"), 0u);
}

TEST_F(EngineInitTest, DictionaryCellsHoldTheirMessagesAtoms) {
  u32 n = 0;
  const DicoPlage* plages = qel_plages_dico(&n);
  u32 atomes = 0;
  std::set<u32> cellules;
  for (u32 i = 0; i < n; ++i) {
    for (u32 k = 0; k < plages[i].nombre; ++k) {
      const u32 c = plages[i].cellule + k;
      const Value* v = obj_atom(c);
      ASSERT_EQ(v->tag, qel_tag_atome) << "cell " << c;
      EXPECT_STREQ(atom_name(v->data), nom_message(plages[i].message + k).c_str()) << "cell " << c;
      EXPECT_TRUE(cellules.insert(c).second) << "cell " << c << " filled twice";
      EXPECT_LT(c, kDicoCellules);
      ++atomes;
    }
  }
  const ObjectAtomTail* q = qel_queue_dico();
  ASSERT_EQ(q->atome_2582.tag, qel_tag_atome);
  ASSERT_EQ(q->atome_2583.tag, qel_tag_atome);
  EXPECT_STREQ(atom_name(q->atome_2582.data), nom_message(2582).c_str());
  EXPECT_EQ(atomes + 2, kDicoAtomes);
  EXPECT_EQ(q->mot_0, 0u);
  EXPECT_EQ(q->mot_8, 8u);
  EXPECT_EQ(q->mot_1, 1u);
}

TEST_F(EngineInitTest, InstalledNamesReachTheirCells) {
  struct Cas {
    u32 cellule;
    const char* nom;
  };
  for (const Cas& c :
       {Cas{69, "dico_1539"}, Cas{300, "dico_86"}, Cas{303, "dico_547"}, Cas{324, "dico_42"}}) {
    ASSERT_EQ(obj_atom(c.cellule)->tag, qel_tag_atome);
    EXPECT_STREQ(atom_name(obj_atom(c.cellule)->data), c.nom);
  }
  EXPECT_STREQ(atom_name(qel_queue_dico()->atome_2583.data), "queue_2583");
  // A message that was not installed gives its fallback name.
  EXPECT_STREQ(atom_name(obj_atom(70)->data), "{0:1540}");
}

TEST_F(EngineInitTest, SharedListCellsAreEmptyLists) {
  for (u32 c : {0u, kObjListeTables}) {
    ASSERT_EQ(obj_atom(c)->tag, qel_tag_liste) << "cell " << c;
    EXPECT_EQ(list_block(*obj_atom(c))->count, 0u) << "cell " << c;
  }
}

// The handler a row registers: its own, or the one its module gives.
BuiltinHandler attendu(BuiltinHandler h, u32 numero, u32 arite) {
  return h != kHandlerDuModule ? h : qel_handler_module(numero, arite);
}

// Every row of the three tables: its name is its message's text, and the
// atom carries the row's counts, extra word, flag and handler(s).
TEST_F(EngineInitTest, EveryRowIsRegisteredUnderItsMessageName) {
  const u32 attendus[] = {100, 62, 95};
  std::set<u32> numeros;
  for (u32 t = 1; t <= 3; ++t) {
    u32 n = 0;
    const BuiltinRow* lignes = qel_table_predicats(t, &n);
    ASSERT_EQ(n, attendus[t - 1]);
    for (u32 i = 0; i < n; ++i) {
      const BuiltinRow& l = lignes[i];
      SCOPED_TRACE(l.numero);
      EXPECT_TRUE(numeros.insert(l.numero).second);
      Atom* a = atom_rec(atome(nom_message(l.numero)).data);
      ASSERT_NE(a->descriptor, 0u);
      EXPECT_EQ(a->flags & (kFlagNatif | kFlagDescripteur), kFlagNatif | kFlagDescripteur);
      EXPECT_EQ((a->flags & kFlagResultat) != 0, l.flag == 0);
      const BuiltinDescriptor* d = at<BuiltinDescriptor>(a->descriptor);
      EXPECT_EQ(d->nb_arguments, l.c1);
      EXPECT_EQ(d->nb_arguments_2, l.c2);
      EXPECT_EQ(d->mot_supplementaire, static_cast<u32>(l.extra));
      EXPECT_EQ(d->natif, 1u);
      if (l.c2 == kNoSecondCount) {
        ASSERT_EQ(a->value.tag, qel_tag_pointeur);
        EXPECT_EQ(handler_de(a->value), attendu(l.h1, l.numero, l.c1));
      } else {
        ASSERT_EQ(a->value.tag, qel_tag_liste);
        const ListBlock* b = list_block(a->value);
        ASSERT_EQ(b->count, 2u);
        EXPECT_EQ(handler_de(*cell(b->cells[0])), attendu(l.h1, l.numero, l.c1));
        EXPECT_EQ(handler_de(*cell(b->cells[1])), attendu(l.h2, l.numero, l.c2));
      }
    }
  }
  u32 n = 7;
  EXPECT_EQ(qel_table_predicats(4, &n), nullptr);
  EXPECT_EQ(n, 0u);
}

TEST_F(EngineInitTest, InstalledNamesCarryTheirRows) {
  struct Cas {
    const char* nom;
    u32 c1, c2, extra;
    bool resultat;
  };
  const Cas cas[] = {{"definit_modele", 3, kNoSecondCount, 1, false},
                     {"est_modele", 1, kNoSecondCount, 0, false},
                     {"est_instance", 1, 2, 34, false},
                     {"envoie", 4, kNoSecondCount, 7, true},
                     {"point_decimal", 0, kNoSecondCount, 0, false},
                     {"restaure_point", 0, kNoSecondCount, 0, false}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    Atom* a = atom_rec(atome(c.nom).data);
    ASSERT_NE(a->descriptor, 0u);
    const BuiltinDescriptor* d = at<BuiltinDescriptor>(a->descriptor);
    EXPECT_EQ(d->nb_arguments, c.c1);
    EXPECT_EQ(d->nb_arguments_2, c.c2);
    EXPECT_EQ(d->mot_supplementaire, c.extra);
    EXPECT_EQ((a->flags & kFlagResultat) != 0, c.resultat);
  }
}

TEST_F(EngineInitTest, RegisteringAgainKeepsTheFirstRegistration) {
  Atom* a = atom_rec(atome("definit_modele").data);
  const u32 descripteur = a->descriptor;
  const Value valeur = a->value;
  EXPECT_EQ(qel_enregistre_predicats(), qel_res_ok);
  EXPECT_EQ(a->descriptor, descripteur);
  EXPECT_EQ(a->value.data, valeur.data);
  // The same name with another handler is refused and changes nothing.
  EXPECT_EQ(register_builtin(106, qel_predicat_indisponible, 3, 1, 1), qel_res_echec);
  EXPECT_EQ(a->descriptor, descripteur);
  EXPECT_EQ(handler_de(a->value), handler_de(valeur));
}

TEST_F(EngineInitTest, RowsOfAbsentModulesAnswerNotAvailable) {
  EXPECT_EQ(appelle_sans_argument(228), qel_res_non_disponible);
  // Built: with no bank registered there is nothing to cancel.
  EXPECT_EQ(appelle_sans_argument(2575), qel_res_ok);
}

TEST_F(EngineInitTest, DecimalPointBuiltinsRestoreTheConfiguredSeparator) {
  qel_fixe_separateur_decimal(',');
  EXPECT_EQ(appelle_sans_argument(380), qel_res_ok);
  EXPECT_EQ(qel_separateur_decimal(), '.');
  EXPECT_EQ(appelle_sans_argument(381), qel_res_ok);
  EXPECT_EQ(qel_separateur_decimal(), ',');
  // 381 alone gives the configured separator even when nothing changed it.
  qel_fixe_separateur_decimal(';');
  EXPECT_EQ(appelle_sans_argument(381), qel_res_ok);
  EXPECT_EQ(qel_separateur_decimal(), ';');
  qel_fixe_separateur_decimal('.');
}

TEST_F(EngineInitTest, CurrentDirectoryIsReadAtStart) {
  char host[256], app[256];
  ASSERT_NE(getcwd(host, sizeof host), nullptr);
  ASSERT_TRUE(host_app_path(host, app, sizeof app));
  const Value* v = qel_valeur_courante();
  ASSERT_EQ(v->tag, qel_tag_chaine);
  EXPECT_STREQ(string_text(*v), app);
  // Reading it again releases the old string: the pools end as they were.
  PoolStats avant[kClassCount];
  for (u32 k = 0; k < kClassCount; ++k) avant[k] = qel_stats_classe(k);
  EXPECT_EQ(msdos_CurrentDirectory(), qel_res_ok);
  EXPECT_STREQ(string_text(*qel_valeur_courante()), app);
  for (u32 k = 0; k < kClassCount; ++k) {
    EXPECT_EQ(qel_stats_classe(k).chunks, avant[k].chunks) << "class " << k;
    EXPECT_EQ(qel_stats_classe(k).free_blocks, avant[k].free_blocks) << "class " << k;
  }
}

TEST(EngineStartServices, ApplicationNameAndColours) {
  char nom[kNomApplicationTaille], titre[kNomApplicationTaille];
  u32 longueur = 0, visible = 7;
  EXPECT_EQ(nom_application(nom, titre, &longueur, &visible), qel_res_ok);
  EXPECT_STREQ(nom, "pelvorn");
  EXPECT_STREQ(titre, "pelvorn");
  EXPECT_EQ(longueur, 8u);
  EXPECT_EQ(visible, 0u);
  u32 couleurs = 0;
  qel_couleurs_systeme(&couleurs);
  EXPECT_EQ(couleurs, 1u);
  EXPECT_EQ(qel_demarre_module(ModuleId::ConnexionsOdbc), qel_res_ok);
  EXPECT_EQ(qel_odbc_end_all(), qel_res_ok);
}

}  // namespace
