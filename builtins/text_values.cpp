// Small Value helpers shared by the text-file built-ins.
#include "builtins/text_values.h"

#include "engine/values/lists.h"
#include "engine/values/unify.h"

qel_res qel_livre_valeur(qel_mot_contexte ctx, Value* tmp, Value* dst) {
  // A free destination takes tmp's Value as it stands and tmp is marked free, so nothing is
  // copied, unified or released.
  if (est_libre(*dst)) {
    *dst = *tmp;
    *tmp = kFreeValue;
    return qel_res_ok;
  }
  qel_res r = qel_unifie_ref(ctx, tmp, dst);
  release_value(tmp);
  return r;
}

qel_res qel_liste_de_textes(const std::vector<std::string>& texts, Value* out) {
  qel_res r = make_list(kCtxEngine, out, static_cast<u32>(texts.size()));
  // Filling stops at the first string that fails, and the whole list is then released.
  for (size_t i = 0; r == qel_res_ok && i < texts.size(); ++i) {
    Value* c = cell(list_block(*out)->cells[i]);
    r = qel_chaine_depuis_octets(kCtxEngine, c, static_cast<u32>(texts[i].size()), texts[i].data());
  }
  if (r != qel_res_ok) release_value(out);
  return r;
}

qel_res qel_liste_de_valeurs(std::vector<Value>* items, Value* out) {
  qel_res r = make_list(kCtxEngine, out, static_cast<u32>(items->size()));
  for (size_t i = 0; i < items->size(); ++i) {
    if (r == qel_res_ok) {
      *cell(list_block(*out)->cells[i]) = (*items)[i];
    } else {
      release_value(&(*items)[i]);
    }
    (*items)[i] = kFreeValue;
  }
  return r;
}
