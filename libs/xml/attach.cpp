// Lormix's entry: attach and detach as the library's constructor and
// destructor, and the initialisation and closing exports.
#include <libxml/parser.h>
#include <libxml/xmlversion.h>

#include "host/lib_files.h"
#include "libs/xml/file_manager.h"
#include "libs/xml/trad_manager.h"

namespace {

constexpr int kLeastLibxml = 20627;

std::string module_path() {
  std::string path;
  host_module_path_of(reinterpret_cast<const void*>(&module_path), &path);
  return path;
}

__attribute__((constructor)) void attach() { lormix_attach(module_path()); }

__attribute__((destructor)) void detach() {
  lormix_debug("--- DLL_PROCESS_DETACH XML 32 bits ---\n\n");
}

}  // namespace

LORMIX_EXPORT bool LORMIX_Init() {
  lormix_debug("--- LORMIX_Init ---\n");
  const bool bound = C_TradManager::getInstance().bindSentenceLibrary();
  if (!bound) lormix_debug(" ERROR Kelvor initialization\n");
  xmlInitParser();
  xmlCheckVersion(kLeastLibxml);
  return bound;
}

// libxml2's global clean-up would pull state from under the host's own use
// of the library and from under the open query file: Lormix releases only
// its own document.
LORMIX_EXPORT int LORMIX_Close() {
  lormix_debug("--- LORMIX_Close ---\n");
  lormix_release_query_file();
  return 1;
}
