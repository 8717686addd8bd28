// Native entries: what a tag-7 Value names. Its data word is an index into
// this table (0 unused), so a Value never holds a raw code address.
#pragma once
#include "host/arena.h"

enum NativeKind : u32 {
  kNativeHandler = 1,     // built-in handler
  kNativeConstruct = 2,   // control-construct entry
  kNativeDescriber = 3,   // byte-block kind describer
  kNativeComparison = 4,  // comparison routine
  kNativeMethod = 5,      // native method implementation
  kNativeOther = 6
};

using NativeFn = void (*)();

struct NativeEntry {
  u32 kind;
  NativeFn fn;
  const char* name;
};

// Index of (kind, fn), added at the end the first time; registration order
// is fixed, so indexes are the same from run to run.
u32 qel_native_register(u32 kind, NativeFn fn, const char* name);
// The table as registered so far (entry 0 unused), read by every call of a
// built-in or construct: kept where the lookup below can reach it inline.
struct NativeTableView {
  const NativeEntry* entries;
  u32 count;
};
extern NativeTableView g_natives;

// The entry of an index, nullptr for 0 or an index never given.
inline const NativeEntry* qel_native(u32 index) {
  return (index == 0 || index >= g_natives.count) ? nullptr : &g_natives.entries[index];
}

template <class F>
inline u32 qel_native_of(u32 kind, F* fn, const char* name) {
  return qel_native_register(kind, reinterpret_cast<NativeFn>(fn), name);
}
template <class F>
inline F* qel_native_fn(u32 index, u32 kind) {
  const NativeEntry* e = qel_native(index);
  return (e && e->kind == kind) ? reinterpret_cast<F*>(e->fn) : nullptr;
}
