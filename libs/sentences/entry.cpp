// The library entry: attached when the loader maps the library, detached
// when it unmaps it.
#include <string>

#include "host/lib_files.h"
#include "libs/sentences/library.h"

namespace {

__attribute__((constructor)) void sm_attach() {
  try {
    std::string path;
    host_module_path_of(reinterpret_cast<const void*>(&sm_attach), &path);
    sm_library_attach(path);
  } catch (...) {
    // The entry reports success whatever happens; what was made stays.
  }
}

__attribute__((destructor)) void sm_detach() {
  try {
    sm_library_detach();
  } catch (...) {
    // Nothing may leave the loader's call.
  }
}

}  // namespace
