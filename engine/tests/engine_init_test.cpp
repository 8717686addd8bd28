// Engine start-up: the object-atom dictionary, the initialisation chain, the
// built-in table and built-ins 380 and 381.
#include "system/engine_init.h"

#include <unistd.h>

#include <cstring>
#include <set>
#include <span>
#include <string>

#include "base/channels.h"
#include "builtins/not_available.h"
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
// Entries must stay in ascending order of number within each category, since texte_messages emits
// them in array order. Numbers below 1500 go to the vocabulary category and numbers from 1500 on
// go to the texts category.
constexpr NomInstalle kNoms[] = {
    {42, "dico_42"},     {86, "dico_86"},        {106, "definit_modele"}, {112, "est_instance"},
    {116, "envoie"},     {380, "point_decimal"}, {381, "restaure_point"}, {547, "dico_547"},
    {1539, "dico_1539"}, {2222, "est_modele"},   {2583, "queue_2583"},
};

// Builds the text handed to installe_messages: one "[@number]name\n" line for each kNoms entry on
// the chosen side of 1500. With true it yields "[@42]dico_42\n[@86]dico_86\n…" up to 547. With
// false it yields only the 1539, 2222 and 2583 lines.
std::string texte_messages(bool vocabulaire) {
  std::string t;
  for (const NomInstalle& n : kNoms)
    if ((n.numero < 1500) == vocabulaire) t += "[@" + std::to_string(n.numero) + "]" + n.nom + "\n";
  return t;
}

// Temporary file that receives the engine's trace output during the single start. It is reopened
// only when demarre runs again.
FILE* g_trace = nullptr;
// Result of qel_init_dico. It stays echec until demarre has run the chain, so a start that never
// happened fails the first test.
qel_res g_resultat = qel_res_echec;
// Whole trace text read back after the chain, searched by ChainRunsToOneAndTracesItsEndOnce.
std::string g_trace_texte;

// Order matters here. The trace file is attached first so the chain's output lands in it. Both
// message categories are installed before qel_init_dico so the atoms it makes take the installed
// names instead of fallback texts. The file is read back only after the chain has finished.
void demarre() {
  // Closes a trace file left by an earlier call before opening a fresh one.
  if (g_trace) fclose(g_trace);
  g_trace = tmpfile();
  g_trace_texte.clear();
  // ASSERT_NE in a void function returns from demarre on failure, leaving g_resultat at echec and
  // the trace text empty.
  ASSERT_NE(g_trace, nullptr);
  out_set_trace(g_trace);
  ensure_engine();
  // Entries below 1500 go into the vocabulary category.
  installe_messages(qel_cat_vocabulaire, texte_messages(true).c_str());
  // Entries from 1500 on go into the texts category. Entries not listed in either keep the
  // "{category:number}" fallback.
  installe_messages(qel_cat_textes, texte_messages(false).c_str());
  out_canal_log();
  // Runs the initialisation chain once. Every TEST_F reads the state it leaves.
  g_resultat = qel_init_dico();
  // The flush pushes buffered trace output to the file, and the rewind moves back to its start.
  // Without both, the read would miss text or read nothing.
  fflush(g_trace);
  rewind(g_trace);
  // Reads the file in 4096-byte chunks until fread returns 0, appending exactly the bytes read
  // each time.
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, g_trace)) > 0) g_trace_texte.append(buf, n);
}

// The engine brought up once per engine life by the initialisation chain.
void ensure_dico() {
  // One-time flag owned by this function. demarre runs only when premiere_fois reports a first
  // call for it, so every fixture SetUp after the first reuses the same engine state.
  static u32 fait = 0;
  if (premiere_fois(&fait)) demarre();
}

// The name message n gave an atom during the start: its installed text, or
// the fallback "{category:number}" (category 7 below 1500, 0 from 1500 on).
std::string nom_message(u32 numero) {
  // Linear search of kNoms. An installed name wins over the fallback.
  for (const NomInstalle& n : kNoms)
    if (n.numero == numero) return n.nom;
  // Fallback text for a number with no installed name. 1540 gives "{0:1540}", and 228 gives
  // "{7:228}".
  return "{" + std::to_string(numero < 1500 ? 7 : 0) + ":" + std::to_string(numero) + "}";
}

// Resolves a name to its atom value. On failure the EXPECT records an error and kFreeValue is
// returned unchanged.
Value atome(const std::string& nom) {
  Value v = kFreeValue;
  EXPECT_EQ(qel_atome_depuis_texte(&v, nom.c_str()), qel_res_ok);
  return v;
}

// Reads the native function pointer stored under kNativeHandler in the value's data, typed as the
// built-in handler signature (argument array, count, result slot).
BuiltinHandler handler_de(const Value& v) {
  return qel_native_fn<qel_res(Value* const*, u32, Value*)>(v.data, kNativeHandler);
}

// Runs the handler registered under a built-in number with no argument.
qel_res appelle_sans_argument(u32 numero) {
  // The name comes from nom_message, so it must match the name the chain gave the built-in's atom.
  Atom* a = atom_rec(atome(nom_message(numero)).data);
  // Only single-handler rows hold a pointer value. Rows with a second count hold a list and would
  // fail this check.
  EXPECT_EQ(a->value.tag, qel_tag_pointeur);
  BuiltinHandler h = handler_de(a->value);
  EXPECT_NE(h, nullptr);
  Value resultat = kFreeValue;
  // Calls with no argument array and a count of 0, and the result value is dropped. If no handler
  // was found, echec is returned without calling anything.
  return h ? h(nullptr, 0, &resultat) : qel_res_echec;
}

// Counts matches, overlapping ones included, because each search restarts one character after the
// previous hit. "aaa" with "aa" gives 2. An empty haystack gives 0.
size_t occurrences(const std::string& texte, const std::string& motif) {
  size_t n = 0;
  for (size_t p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1)) ++n;
  return n;
}

// Every test in this fixture shares the single start made by ensure_dico and sees the changes
// earlier tests made to engine state.
class EngineInitTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_dico(); }
};

// The chain must return ok and trace exactly one end line carrying 1.
TEST_F(EngineInitTest, ChainRunsToOneAndTracesItsEndOnce) {
  EXPECT_EQ(g_resultat, qel_res_ok);
  EXPECT_EQ(occurrences(g_trace_texte, "Fin de qel_init_dico: 1\n"), 1u);
  // A second count over the bare prefix rules out any other end line, for example one with a
  // different value, alongside the expected one.
  EXPECT_EQ(occurrences(g_trace_texte, "Fin de qel_init_dico"), 1u);
  EXPECT_EQ(occurrences(g_trace_texte, "dico error"), 0u);
}

// Each range from qel_plages_dico fills cells cellule … cellule+nombre−1 with the atoms of
// messages message … message+nombre−1, in step. The test checks each cell in turn: it holds an
// atom, the atom is named after its message, the cell is filled by only one range, and it lies
// below kDicoCellules. The tail then adds two more atoms, so the total is the range atoms plus 2.
TEST_F(EngineInitTest, DictionaryCellsHoldTheirMessagesAtoms) {
  u32 n = 0;
  const DicoPlage* plages = qel_plages_dico(&n);
  u32 atomes = 0;
  std::set<u32> cellules;
  for (u32 i = 0; i < n; ++i) {
    for (u32 k = 0; k < plages[i].nombre; ++k) {
      // For offset k, cell cellule+k pairs with message message+k.
      const u32 c = plages[i].cellule + k;
      const Value* v = obj_atom(c);
      ASSERT_EQ(v->tag, qel_tag_atome) << "cell " << c;
      EXPECT_STREQ(atom_name(v->data), nom_message(plages[i].message + k).c_str()) << "cell " << c;
      // insert returns false in .second when the cell was already recorded by an earlier range.
      EXPECT_TRUE(cellules.insert(c).second) << "cell " << c << " filled twice";
      EXPECT_LT(c, kDicoCellules);
      ++atomes;
    }
  }
  // The tail holds the two atoms for messages 2582 and 2583, which sit outside the cell ranges,
  // and three fixed words.
  const ObjectAtomTail* q = qel_queue_dico();
  ASSERT_EQ(q->atome_2582.tag, qel_tag_atome);
  ASSERT_EQ(q->atome_2583.tag, qel_tag_atome);
  // 2582 is not installed, so its expected name is the fallback "{0:2582}".
  EXPECT_STREQ(atom_name(q->atome_2582.data), nom_message(2582).c_str());
  // The two tail atoms must bring the count up to kDicoAtomes exactly.
  EXPECT_EQ(atomes + 2, kDicoAtomes);
  // The tail's fixed words are expected to hold 0, 8 and 1, matching their field names.
  EXPECT_EQ(q->mot_0, 0u);
  EXPECT_EQ(q->mot_8, 8u);
  EXPECT_EQ(q->mot_1, 1u);
}

// Spot checks of cells whose messages were installed. Cell 69 holds 1539 ("dico_1539"), so its
// neighbour, cell 70, holds 1540, which has no installed text.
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
  // 2583 is installed, so the tail atom carries the installed text rather than a fallback.
  EXPECT_STREQ(atom_name(qel_queue_dico()->atome_2583.data), "queue_2583");
  // A message that was not installed gives its fallback name.
  EXPECT_STREQ(atom_name(obj_atom(70)->data), "{0:1540}");
}

// Cells 0 and kObjListeTables must each hold a list value with no elements.
TEST_F(EngineInitTest, SharedListCellsAreEmptyLists) {
  for (u32 c : {0u, kObjListeTables}) {
    ASSERT_EQ(obj_atom(c)->tag, qel_tag_liste) << "cell " << c;
    EXPECT_EQ(list_block(*obj_atom(c))->count, 0u) << "cell " << c;
  }
}

// Every row of the three tables: its name is its message's text, and the
// atom carries the row's counts, extra word, flag and handler(s).
TEST_F(EngineInitTest, EveryRowIsRegisteredUnderItsMessageName) {
  // Expected row counts for tables 1, 2 and 3. GatheredTablesKeepTheRegistrationOrder checks the
  // same counts against the sizes of kRegistrar1..3.
  const u32 attendus[] = {100, 62, 95};
  // Collects numbers across all three tables, so a number appearing twice, even in different
  // tables, fails.
  std::set<u32> numeros;
  for (u32 t = 1; t <= 3; ++t) {
    u32 n = 0;
    const BuiltinRow* lignes = qel_table_predicats(t, &n);
    ASSERT_EQ(n, attendus[t - 1]);
    for (u32 i = 0; i < n; ++i) {
      const BuiltinRow& l = lignes[i];
      SCOPED_TRACE(l.numero);
      EXPECT_TRUE(numeros.insert(l.numero).second);
      // Rows without an installed name are found under their fallback text, for example "{7:107}".
      Atom* a = atom_rec(atome(nom_message(l.numero)).data);
      ASSERT_NE(a->descriptor, 0u);
      // Both the native and the descriptor flag must be set, not just one of them.
      EXPECT_EQ(a->flags & (kFlagNatif | kFlagDescripteur), kFlagNatif | kFlagDescripteur);
      // kFlagResultat is set exactly when the row's flag is 0. Row 116, with flag 0, is the only
      // such row in the tables here.
      EXPECT_EQ((a->flags & kFlagResultat) != 0, l.flag == 0);
      const BuiltinDescriptor* d = at<BuiltinDescriptor>(a->descriptor);
      EXPECT_EQ(d->nb_arguments, l.c1);
      EXPECT_EQ(d->nb_arguments_2, l.c2);
      EXPECT_EQ(d->mot_supplementaire, static_cast<u32>(l.extra));
      EXPECT_EQ(d->natif, 1u);
      // kNoSecondCount marks a single-handler row whose value is a pointer. Any other second count
      // means the value is a two-element list holding h1 then h2.
      if (l.c2 == kNoSecondCount) {
        ASSERT_EQ(a->value.tag, qel_tag_pointeur);
        EXPECT_EQ(handler_de(a->value), l.h1);
      } else {
        ASSERT_EQ(a->value.tag, qel_tag_liste);
        const ListBlock* b = list_block(a->value);
        ASSERT_EQ(b->count, 2u);
        EXPECT_EQ(handler_de(*cell(b->cells[0])), l.h1);
        EXPECT_EQ(handler_de(*cell(b->cells[1])), l.h2);
      }
    }
  }
  // n is preset to 7 so the test also shows that an unknown table number writes 0 into it as well
  // as returning null.
  u32 n = 7;
  EXPECT_EQ(qel_table_predicats(4, &n), nullptr);
  EXPECT_EQ(n, 0u);
}

// The registrations of the three engine registrars as they were made before
// the modules' tables were gathered: number, counts, extra word, flag. The
// order decides the order the names' atoms are made in and must not move.
struct Inscrite {
  // Row number, first count and second count (kNoSecondCount when the row has a single handler).
  u32 numero, c1, c2;
  // Extra word copied into the descriptor's mot_supplementaire.
  i32 extra;
  // Row flag. A value of 0 makes the atom carry kFlagResultat.
  u32 flag;
};
// Table 1 in registration order. Each entry is compared positionally with the gathered row at the
// same index, so inserting or moving an entry shifts every later comparison.
const Inscrite kRegistrar1[] = {{106, 3, kNoSecondCount, 1, 1},
                                {107, 2, kNoSecondCount, 0, 1},
                                {108, 3, kNoSecondCount, 0, 1},
                                {109, 4, kNoSecondCount, 2, 1},
                                {110, 2, kNoSecondCount, 3, 1},
                                {111, 1, kNoSecondCount, 96, 1},
                                {112, 1, 2, 34, 1},
                                {2222, 1, kNoSecondCount, 0, 1},
                                {113, 3, 4, 5, 1},
                                {114, 3, kNoSecondCount, 6, 1},
                                {1657, 3, kNoSecondCount, 0, 1},
                                {115, 3, kNoSecondCount, 0, 1},
                                {116, 4, kNoSecondCount, 7, 0},
                                {1804, 4, kNoSecondCount, 0, 1},
                                {1783, 3, kNoSecondCount, 0, 1},
                                {1784, 6, kNoSecondCount, 0, 1},
                                {117, 3, kNoSecondCount, 0, 1},
                                {118, 2, kNoSecondCount, 0, 1},
                                {119, 4, kNoSecondCount, 0, 1},
                                {120, 2, kNoSecondCount, 0, 1},
                                {1635, 4, kNoSecondCount, 0, 1},
                                {121, 2, kNoSecondCount, 0, 1},
                                {124, 2, kNoSecondCount, 8, 1},
                                {1813, 1, kNoSecondCount, 0, 1},
                                {1814, 1, kNoSecondCount, 0, 1},
                                {126, 6, kNoSecondCount, 0, 1},
                                {127, 3, kNoSecondCount, 0, 1},
                                {128, 2, kNoSecondCount, 11, 1},
                                {129, 3, kNoSecondCount, 109, 1},
                                {132, 2, kNoSecondCount, 12, 1},
                                {133, 3, kNoSecondCount, 13, 1},
                                {134, 2, kNoSecondCount, 14, 1},
                                {135, 1, kNoSecondCount, 15, 1},
                                {136, 3, kNoSecondCount, 16, 1},
                                {137, 3, kNoSecondCount, 17, 1},
                                {138, 2, kNoSecondCount, 18, 1},
                                {139, 3, 4, 19, 1},
                                {140, 3, kNoSecondCount, 20, 1},
                                {141, 2, kNoSecondCount, 21, 1},
                                {142, 2, kNoSecondCount, 22, 1},
                                {143, 3, kNoSecondCount, 0, 1},
                                {144, 2, kNoSecondCount, 23, 1},
                                {145, 2, kNoSecondCount, 24, 1},
                                {146, 2, kNoSecondCount, 0, 1},
                                {1983, 2, kNoSecondCount, 0, 1},
                                {1984, 3, kNoSecondCount, 0, 1},
                                {1835, 3, kNoSecondCount, 0, 1},
                                {147, 4, kNoSecondCount, 0, 1},
                                {1985, 3, kNoSecondCount, 0, 1},
                                {148, 2, kNoSecondCount, 25, 1},
                                {149, 3, kNoSecondCount, 118, 1},
                                {150, 2, kNoSecondCount, 26, 1},
                                {151, 2, kNoSecondCount, 0, 1},
                                {152, 3, kNoSecondCount, 27, 1},
                                {153, 2, kNoSecondCount, 28, 1},
                                {2564, 3, kNoSecondCount, 0, 1},
                                {2114, 3, kNoSecondCount, 0, 1},
                                {2256, 3, kNoSecondCount, 0, 1},
                                {162, 0, kNoSecondCount, 32, 1},
                                {2395, 3, kNoSecondCount, 0, 1},
                                {2396, 5, kNoSecondCount, 0, 1},
                                {2397, 3, kNoSecondCount, 0, 1},
                                {2398, 4, kNoSecondCount, 0, 1},
                                {2399, 1, kNoSecondCount, 0, 1},
                                {2400, 2, kNoSecondCount, 0, 1},
                                {2401, 3, kNoSecondCount, 0, 1},
                                {2402, 2, kNoSecondCount, 0, 1},
                                {2403, 5, kNoSecondCount, 0, 1},
                                {2404, 4, kNoSecondCount, 0, 1},
                                {2405, 2, kNoSecondCount, 0, 1},
                                {2406, 3, kNoSecondCount, 0, 1},
                                {2407, 5, kNoSecondCount, 0, 1},
                                {2426, 4, kNoSecondCount, 0, 1},
                                {2478, 4, kNoSecondCount, 0, 1},
                                {2497, 2, kNoSecondCount, 0, 1},
                                {2571, 4, kNoSecondCount, 0, 1},
                                {2574, 0, kNoSecondCount, 0, 1},
                                {2575, 0, kNoSecondCount, 0, 1},
                                {164, 3, 4, 34, 1},
                                {165, 6, kNoSecondCount, 0, 1},
                                {166, 2, kNoSecondCount, 35, 1},
                                {2003, 6, 9, 0, 1},
                                {167, 1, kNoSecondCount, 36, 1},
                                {168, 5, kNoSecondCount, 37, 1},
                                {1767, 9, kNoSecondCount, 0, 1},
                                {2143, 3, kNoSecondCount, 0, 1},
                                {2144, 1, kNoSecondCount, 0, 1},
                                {2145, 2, kNoSecondCount, 0, 1},
                                {2146, 3, kNoSecondCount, 0, 1},
                                {169, 2, kNoSecondCount, 0, 1},
                                {194, 2, kNoSecondCount, 114, 1},
                                {195, 1, kNoSecondCount, 133, 1},
                                {196, 1, kNoSecondCount, 164, 1},
                                {212, 1, kNoSecondCount, 56, 1},
                                {213, 3, kNoSecondCount, 57, 1},
                                {214, 3, kNoSecondCount, 58, 1},
                                {215, 2, kNoSecondCount, 151, 1},
                                {221, 5, kNoSecondCount, 0, 1},
                                {228, 0, kNoSecondCount, 69, 1},
                                {232, 1, kNoSecondCount, 217, 1}};
// Table 2 in registration order. Its length must stay equal to the 62 rows expected elsewhere.
const Inscrite kRegistrar2[] = {{256, 0, kNoSecondCount, 82, 1},
                                {257, 1, kNoSecondCount, 83, 1},
                                {258, 1, kNoSecondCount, 175, 1},
                                {259, 3, 5, 84, 1},
                                {2042, 7, kNoSecondCount, 0, 1},
                                {260, 5, kNoSecondCount, 0, 1},
                                {261, 7, kNoSecondCount, 155, 1},
                                {262, 9, kNoSecondCount, 0, 1},
                                {1938, 2, kNoSecondCount, 0, 1},
                                {263, 1, kNoSecondCount, 0, 1},
                                {264, 1, kNoSecondCount, 0, 1},
                                {265, 2, kNoSecondCount, 91, 1},
                                {266, 3, kNoSecondCount, 0, 1},
                                {267, 1, kNoSecondCount, 94, 1},
                                {268, 1, kNoSecondCount, 95, 1},
                                {269, 1, kNoSecondCount, 93, 1},
                                {270, 4, kNoSecondCount, 229, 1},
                                {271, 5, kNoSecondCount, 178, 1},
                                {2249, 1, kNoSecondCount, 0, 1},
                                {274, 1, kNoSecondCount, 213, 1},
                                {279, 3, kNoSecondCount, 227, 1},
                                {280, 3, kNoSecondCount, 226, 1},
                                {1759, 5, kNoSecondCount, 0, 1},
                                {1760, 2, kNoSecondCount, 0, 1},
                                {295, 4, kNoSecondCount, 179, 1},
                                {297, 2, kNoSecondCount, 222, 1},
                                {306, 3, kNoSecondCount, 169, 1},
                                {1636, 3, kNoSecondCount, 0, 1},
                                {308, 3, kNoSecondCount, 0, 1},
                                {309, 1, kNoSecondCount, 221, 1},
                                {313, 3, kNoSecondCount, 65, 1},
                                {314, 3, kNoSecondCount, 115, 1},
                                {315, 3, kNoSecondCount, 123, 1},
                                {2539, 3, kNoSecondCount, 0, 1},
                                {316, 2, kNoSecondCount, 0, 1},
                                {317, 2, kNoSecondCount, 214, 1},
                                {2201, 2, kNoSecondCount, 214, 1},
                                {2202, 1, kNoSecondCount, 214, 1},
                                {318, 1, kNoSecondCount, 200, 1},
                                {319, 0, kNoSecondCount, 158, 1},
                                {320, 1, kNoSecondCount, 223, 1},
                                {321, 1, kNoSecondCount, 130, 1},
                                {322, 1, kNoSecondCount, 138, 1},
                                {323, 2, 5, 124, 1},
                                {1823, 3, kNoSecondCount, 0, 1},
                                {324, 2, kNoSecondCount, 212, 1},
                                {325, 2, kNoSecondCount, 0, 1},
                                {326, 2, kNoSecondCount, 0, 1},
                                {327, 3, kNoSecondCount, 132, 1},
                                {328, 2, kNoSecondCount, 0, 1},
                                {2095, 4, kNoSecondCount, 132, 1},
                                {336, 2, 3, 131, 1},
                                {337, 0, kNoSecondCount, 0, 1},
                                {338, 2, kNoSecondCount, 110, 1},
                                {340, 3, kNoSecondCount, 206, 1},
                                {341, 3, kNoSecondCount, 157, 1},
                                {342, 1, 2, 156, 1},
                                {2362, 3, 5, 156, 1},
                                {343, 2, kNoSecondCount, 0, 1},
                                {344, 2, kNoSecondCount, 0, 1},
                                {345, 4, kNoSecondCount, 113, 1},
                                {2149, 2, kNoSecondCount, 0, 1}};
// Table 3 in registration order. It ends with 380 and 381, the two zero-argument decimal-point
// built-ins.
const Inscrite kRegistrar3[] = {{349, 3, kNoSecondCount, 0, 1},
                                {350, 3, kNoSecondCount, 0, 1},
                                {351, 2, kNoSecondCount, 230, 1},
                                {1815, 2, kNoSecondCount, 0, 1},
                                {352, 2, kNoSecondCount, 0, 1},
                                {353, 3, kNoSecondCount, 202, 1},
                                {354, 1, kNoSecondCount, 0, 1},
                                {355, 2, kNoSecondCount, 0, 1},
                                {356, 2, kNoSecondCount, 0, 1},
                                {357, 2, kNoSecondCount, 0, 1},
                                {358, 1, kNoSecondCount, 0, 1},
                                {359, 4, kNoSecondCount, 184, 1},
                                {360, 5, kNoSecondCount, 0, 1},
                                {361, 5, kNoSecondCount, 0, 1},
                                {362, 6, kNoSecondCount, 0, 1},
                                {363, 3, kNoSecondCount, 183, 1},
                                {364, 1, kNoSecondCount, 0, 1},
                                {365, 3, kNoSecondCount, 146, 1},
                                {2353, 2, kNoSecondCount, 0, 1},
                                {2354, 3, kNoSecondCount, 0, 1},
                                {366, 4, kNoSecondCount, 0, 1},
                                {367, 3, kNoSecondCount, 176, 1},
                                {368, 4, kNoSecondCount, 0, 1},
                                {369, 4, kNoSecondCount, 205, 1},
                                {370, 1, kNoSecondCount, 162, 1},
                                {371, 2, kNoSecondCount, 121, 1},
                                {372, 1, kNoSecondCount, 0, 1},
                                {376, 2, kNoSecondCount, 0, 1},
                                {1702, 1, kNoSecondCount, 0, 1},
                                {1703, 1, kNoSecondCount, 0, 1},
                                {2105, 3, 4, 34, 1},
                                {2106, 6, kNoSecondCount, 0, 1},
                                {382, 5, kNoSecondCount, 0, 1},
                                {383, 3, kNoSecondCount, 0, 1},
                                {384, 6, kNoSecondCount, 0, 1},
                                {385, 5, kNoSecondCount, 0, 1},
                                {386, 5, kNoSecondCount, 0, 1},
                                {387, 2, kNoSecondCount, 0, 1},
                                {388, 3, kNoSecondCount, 0, 1},
                                {389, 3, kNoSecondCount, 0, 1},
                                {2333, 2, kNoSecondCount, 0, 1},
                                {2528, 2, kNoSecondCount, 0, 1},
                                {2560, 2, kNoSecondCount, 0, 1},
                                {2328, 3, kNoSecondCount, 0, 1},
                                {390, 3, kNoSecondCount, 0, 1},
                                {1770, 2, kNoSecondCount, 0, 1},
                                {1771, 2, kNoSecondCount, 0, 1},
                                {391, 1, kNoSecondCount, 0, 1},
                                {392, 0, kNoSecondCount, 0, 1},
                                {1756, 4, kNoSecondCount, 0, 1},
                                {1757, 1, kNoSecondCount, 0, 1},
                                {1758, 6, kNoSecondCount, 0, 1},
                                {393, 3, kNoSecondCount, 0, 1},
                                {394, 3, kNoSecondCount, 0, 1},
                                {395, 3, kNoSecondCount, 0, 1},
                                {396, 3, kNoSecondCount, 0, 1},
                                {2228, 3, kNoSecondCount, 0, 1},
                                {397, 2, kNoSecondCount, 0, 1},
                                {398, 2, kNoSecondCount, 0, 1},
                                {399, 2, kNoSecondCount, 0, 1},
                                {400, 2, kNoSecondCount, 0, 1},
                                {401, 2, kNoSecondCount, 0, 1},
                                {402, 2, kNoSecondCount, 0, 1},
                                {403, 2, kNoSecondCount, 0, 1},
                                {404, 2, kNoSecondCount, 0, 1},
                                {405, 2, kNoSecondCount, 0, 1},
                                {1684, 2, kNoSecondCount, 0, 1},
                                {406, 2, kNoSecondCount, 0, 1},
                                {407, 3, kNoSecondCount, 0, 1},
                                {408, 3, kNoSecondCount, 0, 1},
                                {409, 1, kNoSecondCount, 0, 1},
                                {410, 2, kNoSecondCount, 0, 1},
                                {1941, 0, kNoSecondCount, 0, 1},
                                {411, 1, kNoSecondCount, 0, 1},
                                {1816, 3, kNoSecondCount, 0, 1},
                                {2008, 8, kNoSecondCount, 0, 1},
                                {1685, 3, kNoSecondCount, 0, 1},
                                {1714, 2, kNoSecondCount, 0, 1},
                                {1715, 2, kNoSecondCount, 0, 1},
                                {1719, 1, kNoSecondCount, 0, 1},
                                {1724, 4, kNoSecondCount, 0, 1},
                                {1731, 3, kNoSecondCount, 0, 1},
                                {1732, 1, kNoSecondCount, 0, 1},
                                {1733, 2, kNoSecondCount, 0, 1},
                                {1734, 1, kNoSecondCount, 0, 1},
                                {1735, 2, kNoSecondCount, 0, 1},
                                {1736, 2, kNoSecondCount, 0, 1},
                                {1737, 2, kNoSecondCount, 0, 1},
                                {1738, 2, kNoSecondCount, 0, 1},
                                {1739, 3, kNoSecondCount, 0, 1},
                                {1740, 2, kNoSecondCount, 0, 1},
                                {1741, 3, kNoSecondCount, 0, 1},
                                {1944, 1, kNoSecondCount, 0, 1},
                                {380, 0, kNoSecondCount, 0, 1},
                                {381, 0, kNoSecondCount, 0, 1}};

// Compares each gathered row with the entry at the same index. h1 must never be null, and h2 must
// be null exactly when the row has no second count.
TEST_F(EngineInitTest, GatheredTablesKeepTheRegistrationOrder) {
  // Indexed by t − 1, so table 1 pairs with kRegistrar1.
  const std::span<const Inscrite> attendus[] = {kRegistrar1, kRegistrar2, kRegistrar3};
  for (u32 t = 1; t <= 3; ++t) {
    SCOPED_TRACE(t);
    u32 n = 0;
    const BuiltinRow* lignes = qel_table_predicats(t, &n);
    ASSERT_EQ(n, attendus[t - 1].size());
    for (u32 i = 0; i < n; ++i) {
      const BuiltinRow& l = lignes[i];
      const Inscrite& a = attendus[t - 1][i];
      SCOPED_TRACE(a.numero);
      EXPECT_EQ(l.numero, a.numero);
      EXPECT_EQ(l.c1, a.c1);
      EXPECT_EQ(l.c2, a.c2);
      EXPECT_EQ(l.extra, a.extra);
      EXPECT_EQ(l.flag, a.flag);
      EXPECT_NE(l.h1, nullptr);
      EXPECT_EQ(l.h2 == nullptr, l.c2 == kNoSecondCount);
    }
  }
}

// Checks the atoms reached by installed names against the rows above. envoie is row 116 with flag
// 0, so it alone expects kFlagResultat. est_instance is row 112, whose second count is 2.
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

// Running the whole registration a second time must leave the existing atom's descriptor and value
// untouched.
TEST_F(EngineInitTest, RegisteringAgainKeepsTheFirstRegistration) {
  Atom* a = atom_rec(atome("definit_modele").data);
  const u32 descripteur = a->descriptor;
  const Value valeur = a->value;
  EXPECT_EQ(qel_enregistre_predicats(), qel_res_ok);
  EXPECT_EQ(a->descriptor, descripteur);
  EXPECT_EQ(a->value.data, valeur.data);
  // The same name with another handler is refused and changes nothing.
  EXPECT_EQ(register_builtin(106, qel_non_disponible, 3, 1, 1), qel_res_echec);
  EXPECT_EQ(a->descriptor, descripteur);
  EXPECT_EQ(handler_de(a->value), handler_de(valeur));
}

// Built-in 228 is registered with a handler that reports non_disponible instead of doing work.
TEST_F(EngineInitTest, NeverOfferedBuiltinsAnswerNotAvailable) {
  EXPECT_EQ(appelle_sans_argument(228), qel_res_non_disponible);
  // Built: with no bank registered there is nothing to cancel.
  EXPECT_EQ(appelle_sans_argument(2575), qel_res_ok);
}

// 380 switches the separator to '.', and 381 brings back the configured one, here ','.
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
  // Resets the separator because later tests run against the same shared engine.
  qel_fixe_separateur_decimal('.');
}

// The current-directory value is expected to be the getcwd path as converted by host_app_path, and
// it must be a string.
TEST_F(EngineInitTest, CurrentDirectoryIsReadAtStart) {
  char host[256], app[256];
  ASSERT_NE(getcwd(host, sizeof host), nullptr);
  ASSERT_TRUE(host_app_path(host, app, sizeof app));
  const Value* v = qel_valeur_courante();
  ASSERT_EQ(v->tag, qel_tag_chaine);
  EXPECT_STREQ(string_text(*v), app);
  // Reading it again releases the old string: the pools end as they were.
  PoolStats avant[kClassCount];
  // Snapshots every pool class before the second read, so a string leaked or freed twice would
  // change a chunk or free-block count.
  for (u32 k = 0; k < kClassCount; ++k) avant[k] = qel_stats_classe(k);
  EXPECT_EQ(msdos_CurrentDirectory(), qel_res_ok);
  EXPECT_STREQ(string_text(*qel_valeur_courante()), app);
  for (u32 k = 0; k < kClassCount; ++k) {
    EXPECT_EQ(qel_stats_classe(k).chunks, avant[k].chunks) << "class " << k;
    EXPECT_EQ(qel_stats_classe(k).free_blocks, avant[k].free_blocks) << "class " << k;
  }
}

// A plain TEST with no fixture, so it does not call ensure_dico itself.
TEST(EngineStartServices, ApplicationNameAndColours) {
  char nom[kNomApplicationTaille], titre[kNomApplicationTaille];
  // visible is preset to 7 so the check proves nom_application writes 0 into it.
  u32 longueur = 0, visible = 7;
  EXPECT_EQ(nom_application(nom, titre, &longueur, &visible), qel_res_ok);
  EXPECT_STREQ(nom, "pelvorn");
  EXPECT_STREQ(titre, "pelvorn");
  // The expected length is 8, one more than the seven characters of the returned name.
  EXPECT_EQ(longueur, 8u);
  EXPECT_EQ(visible, 0u);
  u32 couleurs = 0;
  qel_couleurs_systeme(&couleurs);
  EXPECT_EQ(couleurs, 1u);
  // Starts the ODBC connections module, then ends all connections. Both calls are expected to
  // succeed.
  EXPECT_EQ(qel_demarre_module(ModuleId::ConnexionsOdbc), qel_res_ok);
  EXPECT_EQ(qel_odbc_end_all(), qel_res_ok);
}

}  // namespace
