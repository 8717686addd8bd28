// The application's identity and the reasoning modules' start-up chain.
#include "reasoning/application.h"

#include <cstring>

#include "engine/interp/builtin_rows.h"
#include "engine/interp/registration.h"
#include "reasoning/development.h"
#include "reasoning/fast_base.h"
#include "reasoning/fast_tables.h"
#include "reasoning/links.h"
#include "reasoning/list_module.h"
#include "reasoning/numeric_state.h"
#include "reasoning/poly_module.h"
#include "reasoning/services.h"

namespace {

// The static_assert ties the name's size, terminating zero included (8 bytes), to
// kNomApplicationTaille, so the buffer size the header promises stays right if the name changes.
constexpr char kNomApplication[] = "pelvorn";
static_assert(sizeof kNomApplication == kNomApplicationTaille);

// Each row binds a routine and its argument count to a built-in number, 417 to 423 in order.
// enregistre_liens registers all seven rows in one call.
constexpr BuiltinRow kLiens[] = {
    qel_ligne<collecte_liens, 5>(417),
    qel_ligne<donne_comparateur_listes, 1>(418),
    qel_ligne<cherche_definition_equivalente, 3>(419),
    qel_ligne<cherche_chemin_arbre, 4>(420),
    qel_ligne<donne_cumul_chemin, 1>(421),
    qel_ligne<donne_collecte_cles, 1>(422),
    qel_ligne<parcours_arbre_cles, 4>(423),
};

qel_res enregistre_liens() { return qel_enregistre_lignes(kLiens); }

}  // namespace

qel_res nom_application(char* name, char* title, u32* length, u32* visible) {
  // sizeof counts the zero byte, so both buffers get a terminated string and *length is 8, not 7.
  memcpy(name, kNomApplication, sizeof kNomApplication);
  memcpy(title, kNomApplication, sizeof kNomApplication);
  *length = sizeof kNomApplication;
  *visible = 0;
  return qel_res_ok;
}

qel_res enregistre_application() {
  // Each step runs only after a 1 from the one before. Nothing registered by an earlier step is
  // undone when a later step fails.
  qel_res r = init_module_polynome();
  if (r == qel_res_ok) r = init_module_numerique();
  if (r == qel_res_ok) r = qel_services_raisonnement()->init_base_rapide();
  if (r == qel_res_ok) r = enregistre_liens();
  if (r == qel_res_ok) r = qel_enregistre_predicats_noyau();
  return r;
}

// The list module and the application atoms are set up before enregistre_application registers
// anything, and in this order; the first code other than 1 ends the chain.
qel_res init_application() {
  const ReasoningServices* s = qel_services_raisonnement();
  qel_res r = init_module_listes();
  if (r == qel_res_ok) r = s->init_atomes_application();
  if (r == qel_res_ok) r = s->init_mots_cles_application();
  if (r == qel_res_ok) r = enregistre_application();
  return r;
}

// Each module forgets its own state first. Then the shared service table is overwritten with its
// defaults, which drops any entries set during start-up.
void raisonnement_reset() {
  liste_reset_module();
  numerique_reset_module();
  developpe_reset();
  liens_reset();
  base_rapide_reset();
  fast_tables_reset();
  *qel_services_raisonnement() = qel_services_raisonnement_defaut();
}
