// The list module's state and registrar.
#include "reasoning/list_module.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "engine/interp/builtin_rows.h"
#include "engine/interp/descriptor.h"
#include "engine/memory/allocator.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/native.h"
#include "reasoning/development.h"
#include "reasoning/formulas.h"
#include "reasoning/term_reader.h"

namespace {

// Indexed by ListAtom, so its order must match the enum's. liste_init_etat interns one atom per
// entry, and liste_message_atome reads the number back.
constexpr i32 kMessages[kListAtoms] = {531,  532,  534, 533, 535, 1668, 536, 2253, 537, 538, 424,
                                       539,  540,  541, 542, 543, 544,  545, 546,  549, 550, 551,
                                       2268, 2254, 527, 528, 529, 530,  526, 2251, 2252};
// The context table starts with its two header words: its own address and
// the context count.
constexpr u32 kEnteteContextes = 8;

// Engine address of the ListModuleState block. 0 means not made, which is what makes liste_etat
// return nullptr.
u32 g_etat = 0;
// Native-entry indexes of the keyword callbacks appended (only these are
// ever called).
std::vector<u32>& mots_cles_connus() {
  // Holds only the indexes appended by liste_ajoute_mot_cle. liste_mot_cle refuses any
  // pointer-tagged value not found here, so no other native entry is called as a keyword callback.
  static std::vector<u32> v;
  return v;
}

// Each row ties a built-in number to its function and argument count. qel_enregistre_lignes
// registers them in this order.
constexpr BuiltinRow kLignes[] = {
    qel_ligne<lit_terme_expression, 4>(468),      qel_ligne<ecrit_ligne_colonnes, 2>(474),
    qel_ligne<developpe_objet_builtin, 8>(476),   qel_ligne<prend_liste_cycles, 1>(1623),
    qel_ligne<magasin_valeur, 2>(2250),           qel_ligne<lit_terme_mots, 4>(2523),
    qel_ligne<lit_terme_crochets, 4>(2570),       qel_ligne<evalue_formule, 5>(2656),
    qel_ligne<declare_contexte_formule, 2>(2661),
};

qel_res cree_table_contextes(ListModuleState* e) {
  e->taille_entete = kEnteteContextes;
  u32 b = 0;
  // An allocation failure is reported as qel_res_trop_long, not as the allocator's own code.
  if (qel_alloue_octets(static_cast<i32>(e->taille_entete), &b) != qel_res_ok)
    return qel_res_trop_long;
  at<u32>(b)[0] = b;
  at<u32>(b)[1] = 0;
  e->contextes = b;
  return qel_res_ok;
}

}  // namespace

i32 liste_message_atome(ListAtom a) { return kMessages[a]; }

ListModuleState* liste_etat() { return g_etat ? at<ListModuleState>(g_etat) : nullptr; }

bool liste_est_atome(const Value& v, ListAtom a) {
  return v.tag == qel_tag_atome && v.data == liste_atome(a).data;
}

qel_res liste_init_etat() {
  u32 b = 0;
  qel_res r = qel_alloue_octets(sizeof(ListModuleState), &b);
  if (r != qel_res_ok) return r;
  // Set before liste_etat is called just below, which reads it. After a later failure the partly
  // built state stays reachable through liste_etat.
  g_etat = b;
  ListModuleState* e = liste_etat();
  for (u32 i = 0; i < kListAtoms; ++i) intern_message_atom(&e->atomes[i], kMessages[i]);
  e->travail = kFreeValue;
  for (Value& c : e->colonnes) {
    c = kFreeValue;
    qel_liste_vide(kCtxEngine, &c);
  }
  // Stays 0 if the context table cannot be made.
  e->contextes = 0;
  if ((r = cree_table_contextes(e)) != qel_res_ok) return r;
  for (Value* v : {&e->mots_cles, &e->cycles, &e->magasin}) {
    *v = kFreeValue;
    if ((r = qel_liste_vide(kCtxEngine, v)) != qel_res_ok) return r;
  }
  return qel_res_ok;
}

qel_res init_module_listes() {
  const qel_res r = liste_init_etat();
  return r == qel_res_ok ? qel_enregistre_lignes(kLignes) : r;
}

qel_res liste_ajoute_mot_cle(liste_mot_cle_fn fn, const char* name) {
  // The native index is taken even if the append below fails. Only a successful append makes it
  // known to liste_mot_cle.
  const u32 index = qel_native_of(kNativeOther, fn, name);
  const Value v{qel_tag_pointeur, index};
  const qel_res r = qel_ajoute_en_fin(&liste_etat()->mots_cles, &v);
  if (r == qel_res_ok) mots_cles_connus().push_back(index);
  return r;
}

liste_mot_cle_fn liste_mot_cle(const Value& v) {
  const std::vector<u32>& connus = mots_cles_connus();
  if (v.tag != qel_tag_pointeur || std::find(connus.begin(), connus.end(), v.data) == connus.end())
    return nullptr;
  return qel_native_fn<qel_res(qel_mot_contexte, const char*, Value*)>(v.data, kNativeOther);
}

void liste_reset_module() {
  // Both the address and the known indexes go, so liste_mot_cle returns nullptr for every earlier
  // callback value.
  g_etat = 0;
  mots_cles_connus().clear();
}
