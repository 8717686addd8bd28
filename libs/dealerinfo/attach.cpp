// The dealer-information library's attach and detach, and its five exports.
#include <cstdlib>
#include <string>

#include "host/lib_files.h"
#include "libs/dealerinfo/sordep_wrapper.h"
#include "libs/dealerinfo/zarnik_ini.h"

#define ZARNIK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A function, not a namespace-scope object: attach runs before their
// initialisers.
std::string& g_ini_path() {
  static std::string path;
  return path;
}
bool g_attached = false;

std::string module_path() {
  std::string path;
  host_module_path_of(reinterpret_cast<const void*>(&module_path), &path);
  return path;
}

void detach() {
  if (!g_attached) return;
  g_attached = false;
  CSordepWrapper::freeInstance();
  zarnik_log_close();
}

// Detaching when the process exits runs before the loader finalises the
// libraries, so an open session is closed while the service is intact. On
// an unload, the handler runs with the library's other finalisers.
void detach_at_exit() { detach(); }

__attribute__((constructor)) void attach() {
  const std::string module = module_path();
  const size_t slash = module.rfind('\\');
  std::string& ini = g_ini_path();
  ini = (slash == std::string::npos ? std::string() : module.substr(0, slash + 1)) + "Zarnik.ini";
  const ZarnikLogSettings log = zarnik_log_settings(ini);
  zarnik_log_open(log.to_debugger, log.to_file, log.file.c_str());
  g_attached = true;
  CSordepWrapper::getInstance(zarnik_drive_of(module));
  atexit(detach_at_exit);
}

__attribute__((destructor)) void on_unload() { detach(); }

CSordepWrapper* wrapper() { return CSordepWrapper::getInstance(std::string()); }

}  // namespace

const std::string& zarnik_ini_path() { return g_ini_path(); }

// Without a wrapper (none could be made at attach, or after detach) open and
// close answer 1 and the others -12.
ZARNIK_EXPORT int ZARNIK_openSordepSession(const char* iso_language) {
  CSordepWrapper* w = wrapper();
  return w ? w->open(iso_language) : kZarnikNoCall;
}

ZARNIK_EXPORT int ZARNIK_closeSordepSession() {
  CSordepWrapper* w = wrapper();
  return w ? w->close() : kZarnikNoCall;
}

ZARNIK_EXPORT int ZARNIK_readSordepValue(int id, char* value, int value_length, char* language) {
  CSordepWrapper* w = wrapper();
  return w ? w->read(id, value, value_length, language) : kZarnikMissing;
}

ZARNIK_EXPORT int ZARNIK_writeSordepValue(int id, const char* value) {
  CSordepWrapper* w = wrapper();
  return w ? w->write(id, value) : kZarnikMissing;
}

ZARNIK_EXPORT int ZARNIK_getVersion(char* version, int length) {
  CSordepWrapper* w = wrapper();
  return w ? w->getVersion(version, length) : kZarnikMissing;
}
