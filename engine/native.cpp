// Table of native entries named by tag-7 Values.
#include "engine/native.h"

#include <vector>

namespace {
std::vector<NativeEntry>& entries() {
  // Entry 0 is a null entry, so 0 never names a native and qel_native refuses it.
  static std::vector<NativeEntry> table(1, NativeEntry{0, nullptr, ""});
  return table;
}
}  // namespace

u32 qel_native_register(u32 kind, NativeFn fn, const char* name) {
  auto& t = entries();
  // The same kind and function return the index already given; the name of a later call is not
  // kept.
  for (u32 i = 1; i < t.size(); ++i)
    if (t[i].kind == kind && t[i].fn == fn) return i;
  t.push_back(NativeEntry{kind, fn, name});
  return static_cast<u32>(t.size() - 1);
}

const NativeEntry* qel_native(u32 index) {
  auto& t = entries();
  return (index == 0 || index >= t.size()) ? nullptr : &t[index];
}
