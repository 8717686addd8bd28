// The interpreter's initialisation and the predefined atoms.
#include "system/interp_init.h"

#include <cstring>

#include "engine/files/app_globals.h"
#include "engine/interp/call_object.h"
#include "engine/interp/construct_bodies.h"
#include "engine/interp/constructs.h"
#include "engine/text/chartables.h"
#include "engine/text/messages.h"
#include "engine/text/print.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/predefined.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"
#include "platform/paths.h"
#include "system/app_start.h"

namespace {

// Cells interned from message numbers, in interning order: {first cell,
// first message, count}; a range maps cell to message one to one.
struct AtomRange {
  u16 cell;
  u16 message;
  u16 count;
};
// Each range {cell, message, count} interns cells cell to cell+count-1 from messages message to
// message+count-1, so {11, 995, 3} fills cells 11, 12 and 13 from messages 995, 996 and 997. The
// ranges together cover cells 0 to 208 once each, 209 cells in all, in the listed order rather
// than by cell.
constexpr AtomRange kAtoms[] = {
    {0, 992, 1},    {2, 993, 1},     {1, 994, 1},     {11, 995, 3},   {3, 998, 2},
    {5, 1001, 6},   {14, 1007, 9},   {23, 2279, 1},   {24, 1016, 3},  {28, 1019, 1},
    {27, 1658, 1},  {29, 1020, 4},   {35, 1024, 5},   {40, 2077, 1},  {41, 2265, 1},
    {42, 2264, 1},  {43, 1029, 2},   {47, 1802, 1},   {45, 1803, 1},  {46, 1900, 1},
    {48, 1031, 9},  {33, 1040, 2},   {57, 1042, 5},   {63, 1047, 1},  {62, 1048, 1},
    {64, 1049, 1},  {66, 1050, 25},  {91, 2529, 1},   {92, 1075, 2},  {65, 1077, 1},
    {134, 1078, 9}, {152, 1087, 1},  {143, 1088, 4},  {203, 2196, 4}, {208, 2200, 1},
    {207, 2203, 1}, {147, 1793, 5},  {153, 1092, 8},  {94, 1100, 3},  {97, 2657, 4},
    {101, 2662, 4}, {105, 2667, 15}, {120, 1103, 13}, {133, 1943, 1}, {161, 1116, 16},
    {177, 1773, 2}, {180, 1132, 4},  {184, 1686, 1},  {179, 1136, 1}, {187, 2002, 1},
    {185, 2118, 1}, {186, 2361, 1},  {191, 2563, 1},  {188, 2274, 2}, {192, 2666, 1},
    {190, 2358, 1}, {193, 1137, 8},  {201, 1768, 1},  {202, 1766, 1},
};

// Category objects are numbered 0 to 12. objet_de_numero rejects any higher number.
constexpr u32 kCategoryCount = 13;

// The caller's array is kept by pointer, not copied, so it must outlive qel_init_interpreteur.
const qel_registrar_fn* g_registrars = nullptr;
u32 g_registrar_count = 0;
// Set during qel_init_interpreteur once the atoms and character tables succeed, and cleared by
// qel_reset_interpreteur.
bool g_initialised = false;

qel_res define_model(u32 cell, Value* parent) {
  return qel_definit_modele(kCtxEngine, predef(cell), parent, obj_atom(kObjOptionSimple));
}

qel_res declare(u32 slot_cell, u32 model_cell) {
  return qel_ajoute_slot_modele(predef(slot_cell), predef(model_cell));
}

// The first failing interning ends the step, and the cells of later ranges keep no atom.
qel_res intern_atoms() {
  for (const AtomRange& r : kAtoms) {
    for (u32 i = 0; i < r.count; ++i) {
      // Each cell is freed before its atom is interned into it.
      set_libre(predef(r.cell + i));
      qel_res res = intern_message_atom(predef(r.cell + i), r.message + i);
      if (res != qel_res_ok) return res;
      // The test is made per cell because kPredefMessagesFixes may fall inside a multi-cell range.
      // The word is cleared only once that cell has its atom.
      if (r.cell + i == kPredefMessagesFixes) word_at(addr(predef(kPredefEtatFichierFixe)) + 4) = 0;
    }
  }
  return qel_res_ok;
}

// The three change lists and the reserved record's value are freed before any list is built, so a
// failure part-way leaves the rest free.
qel_res shared_lists() {
  for (u32 k : {kPredefChangeDefs, kPredefChangeTables, kPredefChangedFlags}) set_libre(predef(k));
  // The reserved record is a zeroed first word followed by a Value at offset 4, which gets the
  // fourth empty list.
  word_at(addr(predef(kPredefReserved))) = 0;
  Value* reserved_value = at<Value>(addr(predef(kPredefReserved)) + 4);
  *reserved_value = kFreeValue;
  for (u32 k : {kPredefChangeDefs, kPredefChangeTables, kPredefChangedFlags}) {
    qel_res r = qel_liste_vide(kCtxEngine, predef(k));
    if (r != qel_res_ok) return r;
  }
  return qel_liste_vide(kCtxEngine, reserved_value);
}

// Each step runs only while every earlier one answered qel_res_ok, and the first failing code is
// returned. The root model comes first because five models take it as parent, and the category
// model must exist before the slot declarations and categories that use it.
qel_res models() {
  qel_res r = define_model(kPredefModeleRacine, obj_atom(kObjModeleSysteme));
  for (u32 c : {kPredefModeleIntegre, kPredefModeleCategorie, kPredefModeleConstruction,
                kPredefRacineScripts, kPredefModeleFonction})
    if (r == qel_res_ok) r = define_model(c, predef(kPredefModeleRacine));
  if (r == qel_res_ok) r = define_model(kPredefModeleMinuterie, obj_atom(kObjModeleSysteme));
  // Declares slot cells 165 to 170, six in all, on the kPredefModeleMinuterie model.
  for (u32 s = 165; s <= 170 && r == qel_res_ok; ++s) r = declare(s, kPredefModeleMinuterie);
  for (u32 s : {kPredefSlotTable, kPredefSlotNumero, 13u})
    if (r == qel_res_ok) r = declare(s, kPredefModeleCategorie);
  // Category n is made in cell kPredefCategories + n with number n, for n from 0 to 12.
  for (u32 n = 0; n < kCategoryCount && r == qel_res_ok; ++n)
    r = qel_cree_categorie(kPredefCategories + n, n);
  for (u32 m : {kPredefModeleIntegre, kPredefRacineScripts, kPredefModeleConstruction,
                kPredefModeleFonction})
    if (r == qel_res_ok) r = qel_ajoute_slots_procedure(predef(m));
  for (u32 c = 57; c <= 60 && r == qel_res_ok; ++c) r = qel_cree_instance_modele3(predef(c));
  for (u32 c = 66; c <= 76 && r == qel_res_ok; ++c) r = qel_cree_instance_modele64(predef(c));
  return r;
}

// ---- Category objects as message tables ----

qel_res objet_de_numero(u32 n, Value* out) {
  if (n >= kCategoryCount) return qel_res_mauvais_type;
  *out = *predef(kPredefCategories + n);
  return qel_res_ok;
}

// An atom that already has a sort must be an instance of the category model, or kMsgAutreSorte is
// reported and qel_res_echec returned. An atom with no sort is made a category.
qel_res categorie_de_nom(const char* name, u32* atom) {
  Value a = kFreeValue;
  qel_res r = qel_atome_depuis_texte(&a, name);
  if (r != qel_res_ok) return r;
  Atom* rec = atom_rec(a.data);
  if (rec->flags & kMasqueSorte) {
    if (rec->class_word != predef(kPredefModeleCategorie)->data) {
      report_message(qel_cat_chargeur, kMsgAutreSorte, &a);
      return qel_res_echec;
    }
  } else if ((r = qel_instancie_modele(kCtxEngine, &a, predef(kPredefModeleCategorie), 0)) !=
             qel_res_ok) {
    return r;
  }
  *atom = a.data;
  return qel_res_ok;
}

Value* table_de(u32 atom, bool* numerotee) {
  Value obj = val_atome(atom);
  Value* c = nullptr;
  *numerotee = qel_get_slot(kCtxEngine, &obj, predef(kPredefSlotNumero), &c) == qel_res_ok;
  return qel_get_slot(kCtxEngine, &obj, predef(kPredefSlotTable), &c) == qel_res_ok ? c : nullptr;
}

// The table slot is set, and then the previous table is released before *table is stored in it.
qel_res ecrit_table(u32 atom, const Value* table) {
  Value obj = val_atome(atom);
  Value* c = nullptr;
  u32 created = 0;
  qel_res r = qel_set_slot(&obj, predef(kPredefSlotTable), &c, 0, &created);
  if (r != qel_res_ok) return r;
  // A table already there is freed with its handle; a number that is not a
  // live table handle (a rule may have written one) frees nothing.
  qel_libere_table_categorie(c);
  *c = *table;
  return qel_res_ok;
}

// The slot is removed even when reading it fails.
void retire_table(u32 atom) {
  Value obj = val_atome(atom);
  Value* c = nullptr;
  if (qel_get_slot(kCtxEngine, &obj, predef(kPredefSlotTable), &c) == qel_res_ok) *c = kFreeValue;
  qel_supprime_slot(&obj, predef(kPredefSlotTable), 0);
}

// These are handed to qel_messages_mode_objet, which switches message lookups to the category
// objects.
const CategoryObjectAccess kAccess{objet_de_numero, categorie_de_nom, table_de, ecrit_table,
                                   retire_table};

// A "#c" placeholder of a message: the system hook procedure answers it.
qel_res crochet_message(const Value* caractere, Value* result) {
  return qel_appelle_procedure_systeme(kCtxEngine, obj_atom(kObjCrochetMessage), caractere, result);
}

// A message file by name: the first search directory that holds it.
qel_res cherche_fichier_messages(const char* name, char* buf, size_t size) {
  Value nom = kFreeValue;
  qel_res r = qel_unifie_chaine(kCtxEngine, &nom, name);
  char chemin[kPathBuffer] = {};
  if (r == qel_res_ok) r = qel_find_in_search_dirs(0, qel_repertoires_recherche(), &nom, chemin);
  release_value(&nom);
  if (r != qel_res_ok) return r;
  // The copy needs strlen+1 bytes, so a 10-character path fails with qel_res_echec when size is 10
  // and succeeds when size is 11.
  if (strlen(chemin) >= size) return qel_res_echec;
  memcpy(buf, chemin, strlen(chemin) + 1);
  return qel_res_ok;
}

// The search directories become free again; the application start makes
// them anew.
void oublie_repertoires() {
  Value* repertoires = qel_repertoires_recherche();
  release_value(repertoires);
  *repertoires = kFreeValue;
}

qel_res run_procedure(u32 procedure, Value* const* args, u32 count) {
  Value a = val_atome(procedure);
  return qel_call_object_function(kCtxEngine, &a, count, args, nullptr);
}

}  // namespace

// From here on, the knowledge base's procedure calls go through run_procedure, which calls the
// procedure's atom as an object function with the given arguments.
void qel_branche_interpreteur() { qel_seams_methodes()->appel_procedure = run_procedure; }

void qel_installe_registrars(const qel_registrar_fn* list, u32 n) {
  g_registrars = list;
  g_registrar_count = n;
}

bool qel_interpreteur_initialise() { return g_initialised; }

void qel_reset_interpreteur() {
  g_registrars = nullptr;
  g_registrar_count = 0;
  g_initialised = false;
}

qel_res qel_ajoute_slots_procedure(const Value* model) {
  // The procedure slots are added in the order 5, 6, 9, 10, 7, 8, stopping at the first failure.
  for (u32 s : {5u, 6u, 9u, 10u, 7u, 8u}) {
    qel_res r = qel_ajoute_slot_modele(predef(s), model);
    if (r != qel_res_ok) return r;
  }
  return qel_res_ok;
}

qel_res qel_cree_categorie(u32 cell, u32 number) {
  qel_res r = qel_instancie_modele(kCtxEngine, predef(cell), predef(kPredefModeleCategorie), 0);
  if (r != qel_res_ok) return r;
  Value n = val_entier(static_cast<i32>(number));
  return qel_ecrit_slot(predef(cell), predef(kPredefSlotNumero), &n);
}

qel_res qel_categories_en_objets() {
  qel_res r = qel_res_ok;
  // Message tables 0 to 15 are scanned and free or absent ones are skipped. A loaded table
  // numbered 13 to 15 ends the loop with qel_res_mauvais_type from objet_de_numero.
  for (u32 n = 0; n < 16 && r == qel_res_ok; ++n) {
    Value* slot = qel_table_messages(n);
    if (!slot || est_libre(*slot)) continue;
    Value obj = kFreeValue;
    r = objet_de_numero(n, &obj);
    if (r != qel_res_ok) break;
    Value num = val_entier(static_cast<i32>(n));
    r = qel_ecrit_slot(&obj, predef(kPredefSlotNumero), &num);
    // The table's handle passes from the message table to the object.
    if (r == qel_res_ok) r = qel_ecrit_slot(&obj, predef(kPredefSlotTable), slot);
    // The message-table cell is released whether or not the two slot writes succeeded.
    release_value(slot);
  }
  // The lookup switch happens even when a move failed, and that failing code is still returned.
  qel_messages_mode_objet(&kAccess);
  return r;
}

qel_res qel_init_interpreteur() {
  g_initialised = false;
  qel_branche_interpreteur();
  qel_res r = qel_cree_table_predefinis();
  if (r != qel_res_ok) return r;
  r = intern_atoms();
  if (r == qel_res_ok) r = qel_remplit_tables_caracteres();
  // The mark is set before the shared lists, models and registrars run, so a later failure leaves
  // it true.
  if (r == qel_res_ok) g_initialised = true;
  if (r == qel_res_ok) r = shared_lists();
  if (r == qel_res_ok) r = models();
  if (r == qel_res_ok) r = register_control_constructs();
  // Registrars run in their installed order after the control constructs, and none run while the
  // installed list is empty.
  for (u32 i = 0; i < g_registrar_count && r == qel_res_ok; ++i) r = g_registrars[i]();
  if (r != qel_res_ok) return r;
  // The message hook, the message-file search and the clearing of the search directories happen
  // only when every earlier step succeeded.
  qel_installe_crochet_message(crochet_message);
  qel_installe_recherche_messages(cherche_fichier_messages);
  oublie_repertoires();
  return qel_categories_en_objets();
}
