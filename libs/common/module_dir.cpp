// The directory of a loaded board library.
#include "libs/common/module_dir.h"

#include <algorithm>

#include "host/lib_files.h"

bool ModuleDirectory(const void* address, std::string* dir) {
  std::string path;
  if (!host_module_path_of(address, &path)) return false;
  // Separators are unified first, so rfind finds the last one of either kind. A path with none
  // still returns true, with *dir empty.
  std::replace(path.begin(), path.end(), '\\', '/');
  const size_t slash = path.rfind('/');
  *dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return true;
}
