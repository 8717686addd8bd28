// Table of native entries named by tag-7 Values.
#include "engine/values/native.h"

#include <vector>

namespace {
std::vector<NativeEntry>& entries() {
  // Entry 0 is a placeholder, so a lookup of index 0 never finds a native.
  static std::vector<NativeEntry> table(1, NativeEntry{0, nullptr, ""});
  return table;
}
}  // namespace

NativeTableView g_natives = {nullptr, 0};

u32 qel_native_register(u32 kind, NativeFn fn, const char* name) {
  auto& t = entries();
  // A (kind, fn) pair already registered keeps its first index; the name is not compared.
  for (u32 i = 1; i < t.size(); ++i)
    if (t[i].kind == kind && t[i].fn == fn) return i;
  t.push_back(NativeEntry{kind, fn, name});
  // Refreshed after every push_back, since growing the vector can move its storage.
  g_natives = {t.data(), static_cast<u32>(t.size())};
  return static_cast<u32>(t.size() - 1);
}
