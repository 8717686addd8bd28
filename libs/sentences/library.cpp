// The library's attachment and detachment.
#include "libs/sentences/library.h"

#include "libs/sentences/config.h"
#include "libs/sentences/language.h"
#include "libs/sentences/registry.h"

void sm_library_attach(const std::string& modulePath) {
  sm_module_path() = modulePath;
  ConfigFile::init(modulePath);
  Output::init();
  size_t cut = modulePath.find_last_of('\\');
  _g_strModulePathName = cut == std::string::npos ? modulePath : modulePath.substr(0, cut + 1);
  _RG_InfosDicosArray = new TInfosDicosArray();
  std::string directory = cut == std::string::npos ? std::string() : _g_strModulePathName;
  // The module's directory is known here, so the directory form is called,
  // after the line the form taking the module handle writes first.
  sm_trace({"GestlangFactory::buildGestlangGlobalObjects\n"});
  GestlangFactory().buildGestlangGlobalObjects(directory);
}

void sm_library_detach() {
  delete _RG_InfosDicosArray;
  _RG_InfosDicosArray = nullptr;
  GestlangFactory().deleteGestlangGlobalObjects();
  sm_clear_direction();
  _g_strModulePathName.clear();
  _g_szIniFullName[0] = 0;
  sm_module_path().clear();
}
