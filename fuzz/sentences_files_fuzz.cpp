// libFuzzer target of the sentence library's files: the input is LANGUE.INI
// up to its first zero byte and DICO.TXT after it. The settings file is read
// through ConfigFile, the dictionary registry is built from its [DicoMap]
// and [BackUpDico] sections (the outside dictionary libraries are absent)
// and switched to another language, and the current language is read from
// DICO.TXT with its direction and external application settings. Nothing
// is started, installed or written beyond the two files.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "fuzz/private_dir.h"
#include "libs/sentences/config.h"
#include "libs/sentences/language.h"
#include "libs/sentences/registry.h"
#include "libs/sentences/strategies.h"

namespace {

std::string g_dir;

std::string app(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool prepare() {
  g_dir = fuzz::private_dir("sentences-fuzz");
  if (g_dir.empty()) return false;
  const std::string module = app(g_dir + "/libKelvor.so");
  sm_module_path() = module;
  ConfigFile::init(module);
  _g_strModulePathName = app(g_dir) + "\\";
  const std::string ini = _g_strModulePathName + "LANGUE.INI";
  if (ini.size() >= kIniFullNameSize) return false;
  memcpy(_g_szIniFullName, ini.c_str(), ini.size() + 1);
  return true;
}

void write(const char* name, const uint8_t* data, size_t size) {
  std::ofstream(g_dir + "/" + name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = prepare();
  if (!ready) __builtin_trap();
  const uint8_t* zero = static_cast<const uint8_t*>(memchr(data, 0, size));
  const size_t ini = zero ? static_cast<size_t>(zero - data) : size;
  write("LANGUE.INI", data, ini);
  write("DICO.TXT", data + ini + (zero ? 1 : 0), size - ini - (zero ? 1 : 0));

  ConfigFile config;
  std::string value;
  config.getString("SM", "OutputMode", value);
  config.getString("BackUpDico", "BackUpThesau", value);
  config.getInt("SpecialFont", "THESAUFRWidth");
  {
    TInfosDicosArray registry;
    for (TInfoDicoClass* d : registry.Dictionaries()) {
      const std::string logical = d->GetLogicalName();
      registry.GetPhysicalName(logical.c_str());
      registry.GetFormat(logical.c_str());
      registry.GetTranslatedText(1, logical.c_str());
      registry.GetTranslatedText("12", logical.c_str());
    }
    registry.SetLanguageID("AR");
    registry.GetTranslatedText(2, "THESAU");
  }
  char name[32];
  CDicoTxt().read(name, sizeof name);
  MerovanLangue current;
  sm_ini_int("GestLangRTL", current.GetNomThesau());
  MerovanLangue named("THESAUHE.DBZ");
  return 0;
}
