// The application's name and its start chain.
#include "system/application.h"

#include <cstring>

#include "engine/registration.h"
#include "reasoning/poly_module.h"
#include "system/modules.h"

namespace {

constexpr char kNomApplication[] = "pelvorn";
// The size counts the terminator, so "pelvorn" gives 8; the memcpy calls and *length below rely on
// it matching kNomApplicationTaille.
static_assert(sizeof kNomApplication == kNomApplicationTaille);

}  // namespace

qel_res nom_application(char* name, char* title, u32* length, u32* visible) {
  memcpy(name, kNomApplication, sizeof kNomApplication);
  memcpy(title, kNomApplication, sizeof kNomApplication);
  *length = sizeof kNomApplication;
  *visible = 0;
  return qel_res_ok;
}

qel_res enregistre_application() {
  // The polynomial module, then the kernel predicates, then the numeric module; the chain stops at
  // the first code other than qel_res_ok.
  qel_res r = init_module_polynome();
  if (r == qel_res_ok) r = qel_enregistre_predicats_noyau();
  if (r == qel_res_ok) r = qel_demarre_module(ModuleId::Numerique);
  return r;
}

qel_res init_application() { return enregistre_application(); }
