// The object-atom table's storage.
#include "kbase/object_atoms.h"

#include "engine/memory/allocator.h"
#include "engine/values/lists.h"

// Keeps the object-atom table's block address and builds the block at most once, with every cell
// free, the trailing word 0 and cell 0 the empty list.
u32 g_objets_atomes = 0;

void qel_reset_table_objets() { g_objets_atomes = 0; }

qel_res qel_cree_table_objets() {
  if (g_objets_atomes) return qel_res_ok;
  u32 b = 0;
  qel_res r = qel_alloue_octets(static_cast<i32>(kObjectAtomBytes), &b);
  if (r != qel_res_ok) return r;
  Value* cells = at<Value>(b);
  for (u32 k = 0; k < kObjectAtomCells; ++k) cells[k] = kFreeValue;
  // 2804 / 8 gives 350 whole cells (2800 bytes), so this is the leftover 4-byte word.
  word_at(b + kObjectAtomCells * sizeof(Value)) = 0;
  r = qel_liste_vide(kCtxEngine, &cells[0]);
  if (r != qel_res_ok) {
    block_free(b);
    return r;
  }
  g_objets_atomes = b;
  return qel_res_ok;
}
