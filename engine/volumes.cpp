// Volume information of the msdos_ layer over the host's volumes.
#include "engine/volumes.h"

#include "engine/values.h"
#include "host/volumes.h"

namespace {
// Room for the volume label, terminator included, handed to the host query as its size.
constexpr size_t kLabelBytes = 64;
}

qel_res msdos_GetVolumeInformation(const Value* root, Value* serial, Value* label) {
  const char* path = nullptr;
  qel_res r = qel_texte_de_valeur(root, &path);
  if (r != qel_res_ok) return r;
  u32 numero = 0;
  char nom[kLabelBytes];
  // Any nonzero answer from the host query gives qel_res_echec, before serial or label is touched.
  if (host_volume_info(path, &numero, nom, sizeof nom) != 0) return qel_res_echec;
  r = qel_unifie_long(kCtxEngine, serial, static_cast<i32>(numero));
  // The label is unified only once the serial has been; otherwise the serial's code is returned.
  return r == qel_res_ok ? qel_unifie_chaine(kCtxEngine, label, nom) : r;
}
