// Calls into the rules from native code.
#include "engine/interp/call_object.h"

#include "engine/interp/descriptor.h"
#include "engine/interp/interp.h"
#include "engine/values/unify.h"

namespace {

// The frames keep the addresses of a run's argument and result Values, so
// both must lie in engine memory.
[[maybe_unused]] bool all_in_engine_memory(Value* const* values, u32 n, const Value* result) {
  for (u32 i = 0; i < n; ++i)
    if (!host_arena_holds(values[i], sizeof(Value))) return false;
  return !result || host_arena_holds(result, sizeof(Value));
}

}  // namespace

qel_res qel_call_object_function(qel_mot_contexte, const Value* atom, u32 count, Value* const* args,
                                 Value* result) {
  if (atom->tag != qel_tag_atome) return qel_res_mauvais_type;
  if (count > kMaxArguments) count = kMaxArguments + 1;  // refused by the start with its message
  u32 n = count < kMaxArguments ? count : kMaxArguments;
  // One block of cells: the copies of outside arguments, then the result.
  u32 temps[kMaxArguments + 1] = {};
  Value* passed[kMaxArguments];
  qel_res r = qel_res_ok;
  for (u32 i = 0; i < n && r == qel_res_ok; ++i) {
    passed[i] = args[i];
    if (host_arena_holds(args[i], sizeof(Value))) continue;
    r = qel_alloue_cellule(&temps[i]);
    if (r == qel_res_ok) r = copy_into_free(args[i], cell(temps[i]));
    passed[i] = cell(temps[i]);
  }
  Value* res = result;
  if (r == qel_res_ok && (!res || !host_arena_holds(res, sizeof(Value)))) {
    r = qel_alloue_cellule(&temps[kMaxArguments]);
    if (r == qel_res_ok && result) r = copy_into_free(result, cell(temps[kMaxArguments]));
    res = cell(temps[kMaxArguments]);
  }
  QEL_ASSERT(r != qel_res_ok || all_in_engine_memory(passed, n, res));
  if (r == qel_res_ok) r = run_frames(atom->data, count, passed, res);
  for (u32 i = 0; i <= kMaxArguments; ++i) {
    if (!temps[i]) continue;
    Value* original = i < kMaxArguments ? args[i] : result;
    if (r == qel_res_ok && original && est_libre(*original)) {
      *original = *cell(temps[i]);  // the original takes over what was bound
      *cell(temps[i]) = kFreeValue;
    }
    qel_libere_cellule(temps[i]);
  }
  return r;
}
