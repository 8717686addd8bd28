// The predefined-atom table's storage.
#include "engine/values/predefined.h"

#include "engine/memory/allocator.h"

u32 g_predefinis = 0;

void qel_reset_predefinis() { g_predefinis = 0; }

qel_res qel_cree_table_predefinis() {
  // A table already made is kept as it is, so repeated calls allocate nothing.
  if (g_predefinis) return qel_res_ok;
  u32 b = 0;
  qel_res r = qel_alloue_octets(static_cast<i32>(kPredefinedCells * sizeof(Value)), &b);
  if (r != qel_res_ok) return r;
  // Every cell starts free before the block address is published in g_predefinis.
  for (u32 k = 0; k < kPredefinedCells; ++k) at<Value>(b)[k] = kFreeValue;
  g_predefinis = b;
  return qel_res_ok;
}
