// The engine's start-up: the object-atom dictionary, the module initialiser
// chain and the system-colours answer.
#include "system/engine_init.h"

#include <iterator>

#include "base/trace.h"
#include "engine/files/volumes.h"
#include "engine/interp/canaux.h"
#include "engine/interp/registration.h"
#include "engine/memory/allocator.h"
#include "engine/text/decimal.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/values.h"
#include "kbase/decimal_model.h"
#include "kbase/kbfile.h"
#include "kbase/methods.h"
#include "kbase/models.h"
#include "kbase/object_atoms.h"
#include "kbase/objects.h"
#include "system/builtin_table.h"
#include "system/interp_init.h"
#include "system/modules.h"

namespace {

// Cells interned from messages, in interning order.
constexpr DicoPlage kPlages[] = {
    {69, 1539, 5},   {74, 1264, 15},  {89, 2307, 5},  {94, 2313, 2},  {96, 2380, 1},
    {98, 1315, 3},   {111, 1544, 5},  {116, 1515, 2}, {118, 1424, 5}, {123, 1915, 1},
    {124, 1429, 2},  {126, 1443, 2},  {128, 1446, 4}, {132, 2316, 1}, {133, 1453, 1},
    {134, 1450, 2},  {136, 1454, 3},  {139, 1933, 1}, {140, 2007, 1}, {141, 1457, 2},
    {143, 1478, 3},  {146, 1484, 1},  {147, 1481, 3}, {150, 1485, 8}, {158, 1494, 2},
    {160, 1493, 1},  {161, 1496, 1},  {163, 1497, 4}, {167, 1401, 7}, {174, 1689, 1},
    {175, 1919, 1},  {176, 1408, 1},  {177, 2543, 1}, {178, 1409, 2}, {181, 2158, 1},
    {183, 1412, 3},  {186, 2004, 1},  {187, 1415, 6}, {201, 1423, 1}, {202, 1826, 2},
    {204, 1421, 2},  {206, 1501, 14}, {220, 2148, 1}, {221, 1877, 1}, {222, 1905, 1},
    {223, 1883, 16}, {239, 1873, 1},  {240, 1785, 8}, {248, 1874, 3}, {251, 1878, 5},
    {256, 1899, 1},  {257, 2690, 1},  {258, 1577, 2}, {260, 1575, 2}, {262, 2347, 2},
    {264, 1579, 2},  {266, 1517, 5},  {274, 1254, 1}, {277, 1258, 6}, {286, 1255, 3},
    {289, 1769, 1},  {297, 1912, 1},  {298, 1902, 1}, {299, 1828, 1}, {300, 86, 1},
    {301, 82, 1},    {302, 80, 1},    {303, 547, 2},  {305, 2263, 1}, {306, 2295, 1},
    {307, 2292, 1},  {308, 2487, 3},  {311, 2126, 1}, {312, 2133, 3}, {315, 2332, 1},
    {316, 2147, 1},  {317, 2150, 3},  {320, 2248, 2}, {322, 2334, 2}, {324, 42, 1},
    {325, 2414, 2},  {331, 2544, 12}, {344, 2576, 1}, {345, 2579, 2},
};

consteval u32 atomes_des_plages() {
  u32 n = 0;
  for (const DicoPlage& p : kPlages) n += p.nombre;
  return n;
}
static_assert(atomes_des_plages() + 2 == kDicoAtomes);

constexpr u32 kQueueMot8 = 8, kQueueMot1 = 1;

void interne_atomes() {
  for (const DicoPlage& p : kPlages)
    for (u32 i = 0; i < p.nombre; ++i)
      intern_message_atom(obj_atom(p.cellule + i), static_cast<i32>(p.message + i));
  ObjectAtomTail* q = qel_queue_dico();
  intern_message_atom(&q->atome_2582, kMessageQueue1);
  intern_message_atom(&q->atome_2583, kMessageQueue2);
}

// A cell given back free (what it held is released).
void libere_cellule(u32 k) { release_value(obj_atom(k)); }

qel_res liste_vide_0() { return qel_liste_vide(kCtxEngine, obj_atom(kObjListeVide)); }
qel_res liste_vide_343() { return qel_liste_vide(kCtxEngine, obj_atom(kObjListeTables)); }

qel_res modele_dico() {
  Value modele = *obj_atom(kObjModeleFichiers), parent = *obj_atom(kObjModeleSysteme);
  Value option = *obj_atom(kObjOptionSimple);
  return qel_definit_modele(kCtxEngine, &modele, &parent, &option);
}

qel_res slot_dico() {
  return qel_ajoute_slot_modele(obj_atom(kObjSlotDico), obj_atom(kObjModeleFichiers));
}

qel_res interpreteur() {
  static const qel_registrar_fn kRegistrars[] = {qel_enregistre_predicats};
  qel_installe_registrars(kRegistrars, std::size(kRegistrars));
  return qel_init_interpreteur();
}

// The decimal module and its built-in, then the knowledge base's decimal model.
qel_res decimales() {
  qel_res r = qel_init_decimal();
  if (r == qel_res_ok) r = qel_enregistre_echelle_decimal();
  return r == qel_res_ok ? qel_init_modele_decimal() : r;
}

qel_res tableaux_pages() {
  qel_init_tableaux_pages();
  return qel_res_ok;
}

// The chain's step of a module of the registry.
template <ModuleId M>
qel_res module() {
  return qel_demarre_module(M);
}

using Etape = qel_res (*)();
// The module initialisers, in the order they run.
constexpr Etape kEtapes[] = {
    liste_vide_0,
    liste_vide_343,
    qel_init_base,
    qel_init_modeles_objets,
    modele_dico,
    slot_dico,
    qel_init_module_quitter,
    qel_init_module_vide_7,
    qel_init_module_vide_6,
    qel_init_module_vide_5,
    qel_init_module_vide_4,
    interpreteur,
    module<ModuleId::FichiersDonnees>,
    qel_init_module_vide_3,
    qel_init_module_vide_2,
    qel_init_module_vide_1,
    tableaux_pages,
    qel_init_fichier_compile,
    msdos_CurrentDirectory,
    decimales,
    module<ModuleId::FichiersTexte>,
    module<ModuleId::Lzw>,
    module<ModuleId::ClassesOdbc>,
    module<ModuleId::ClassesTables>,
    module<ModuleId::Journaux>,
    module<ModuleId::Gabarits>,
};

}  // namespace

ObjectAtomTail* qel_queue_dico() {
  return at<ObjectAtomTail>(g_objets_atomes + kDicoCellules * sizeof(Value));
}

const DicoPlage* qel_plages_dico(u32* n) {
  *n = std::size(kPlages);
  return kPlages;
}

qel_res qel_init_dico() {
  // The record is made by the memory set-up; this only guards against its
  // absence. The cells that become free give back what they held, so the
  // empty lists made again by the chain leave nothing behind.
  qel_res r = qel_cree_table_objets();
  if (r == qel_res_ok) {
    libere_cellule(kObjListeVide);
    interne_atomes();  // an atom that cannot be made leaves its cell free
    libere_cellule(kObjListeTables);
    ObjectAtomTail* q = qel_queue_dico();
    q->mot_8 = kQueueMot8;
    q->mot_1 = kQueueMot1;
    q->mot_0 = 0;
    qel_installe_crochets_modules();
    for (Etape e : kEtapes) {
      r = e();
      if (r != qel_res_ok) break;
    }
  }
  if (r != qel_res_ok) qel_trace_texte("---> dico error", "init_dico fail");
  qel_trace_entier("Fin de qel_init_dico", r);
  return r;
}

void qel_couleurs_systeme(u32* out) { *out = 1; }
