// Lormix's frame: directories, Lormix.ini's debug level, the debug output
// forms, the messages of the error record and the path helpers.
#include <cstring>
#include <string>

#include "host/clock.h"
#include "host/debug_sink.h"
#include "host/files.h"
#include "host/profile.h"
#include "libs/xml/lormix.h"

namespace {

// Only a level of exactly 1 enables debug output; 2 disables it as 0 does.
constexpr int kDebugOn = 1;
// The default passed for a missing DEBUG key; a DEBUG value of 12 in the file is therefore read as
// missing too and gives level 0.
constexpr long kDebugMissing = 12;
// Length limit for lormix_debug and lormix_debugf lines.
constexpr size_t kShortText = 240;
constexpr size_t kCodeLine = 255;
constexpr size_t kLenLine = 1023;
constexpr size_t kPathBytes = 4096;
// Every debug line begins with this prefix.
constexpr char kPrefix[] = "\nXML: ";

int g_debug_level = 0;

// The module's folder, ending with a backslash. lormix_attach sets it, and it is empty before
// then.
std::string& module_dir() {
  static std::string dir;
  return dir;
}

struct Message {
  uint32_t code;
  const char* text;
};

// Windows-1252 bytes: 0x92 is the right single quotation mark, 0xE8 e-grave.
constexpr Message kMessages[] = {
    {22820, "Probl\xe8me de passage de param\xe8tre"},
    {22821, "Fichier de configuration mal form\xe9 ou introuvable."},
    {22822,
     "Dictionnaire sp\xe9"
     "cifi\xe9 inaccessible."},
    {22823,
     "Aucun fichier xml valide n\x92"
     "a \xe9t\xe9 sp\xe9"
     "cifi\xe9 en entr\xe9"
     "e."},
    {22824,
     "Le Fichier xml en entr\xe9"
     "e est mal form\xe9."},
    {22825,
     "Le Fichier xml en entr\xe9"
     "e ne respecte pas le sch\xe9ma des donn\xe9"
     "es."},
    {22826,
     "Le type des donn\xe9"
     "es n\x92"
     "est pas soutenu par cette version."},
    {22827, "Aucun format cible possible."},
    {22828,
     "Impossible d\x92"
     "enregistrer un fichier sur ce poste."},
    {22830,
     "La Traduction a vici\xe9 le fichier d\x92"
     "entr\xe9"
     "e. Changez de langue ou "
     "contactez votre support."},
    {22833, "Aucun fichier trraduit n'a \xe9t\xe9 trouv\xe9"},
    {22834,
     "Le format choisi n\x92"
     "est pas support\xe9 pour ce type de donn\xe9"
     "es dans "
     "cette version."},
    {22835, "Probl\xe8me interne de Traduction."},
    {22836, "La Traduction a vici\xe9 le fichier de mise en forme."},
    {22837,
     "Impossible d\x92"
     "enregistrer un fichier sur ce poste."},
    {22838, "Probl\xe8me interne \xe0 la projection."},
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A leading separator or a drive letter ("C:x") makes a path absolute.
bool is_absolute(const std::string& path) {
  if (!path.empty() && is_separator(path[0])) return true;
  return path.size() >= 2 && path[1] == ':';
}

void emit(const std::string& line) { host_debug_output(line.c_str()); }

}  // namespace

// Linear search; a code not in the table, such as 22829, gives "Autre erreur".
const char* lormix_message_of(uint32_t code) {
  for (const Message& m : kMessages)
    if (m.code == code) return m.text;
  return "Autre erreur";
}

const std::string& lormix_module_dir() { return module_dir(); }
std::string lormix_work_dir() { return module_dir() + "Work\\"; }
std::string lormix_models_dir() { return module_dir() + "Modeles\\"; }

void lormix_attach(const std::string& module_path) {
  const size_t cut = module_path.rfind('\\');
  // "C:\App\lib.so" gives "C:\App\"; a path with no backslash is kept whole as the folder.
  module_dir() = cut == std::string::npos ? module_path : module_path.substr(0, cut + 1);
  const std::string ini = module_dir() + "Lormix.ini";
  const long level = host_private_profile_int(ini.c_str(), "GENERAL", "DEBUG", kDebugMissing);
  if (level == kDebugMissing) {
    lormix_output("XML: ERREUR lecture fichier ini");
    g_debug_level = 0;
  } else {
    g_debug_level = static_cast<int>(level);
  }
  // Printed only when the level just read is 1.
  lormix_debug("**** Lormix debug activated ****\n");
}

void lormix_set_debug_level(int level) { g_debug_level = level; }

// Always printed, whatever the debug level.
void lormix_output(const std::string& text) { emit(text); }

void lormix_debug(const char* text) {
  if (g_debug_level != kDebugOn || !text) return;
  const size_t n = strlen(text);
  // A text under 240 bytes gets the prefix; a longer one is printed as its first 240 bytes with no
  // prefix.
  emit(n < kShortText ? kPrefix + std::string(text) : std::string(text, kShortText));
}

// The format is expanded only with its one string argument, so a file's text
// never acts as a format: the caller's format is one of Lormix's own.
void lormix_debugf(const char* format, const char* text) {
  if (g_debug_level != kDebugOn || !format) return;
  const char* arg = text ? text : "";
  std::string body = format;
  // Only the first %s is replaced, and only when format and argument together stay under 240
  // bytes; otherwise the %s stays literal. The finished line is cut to 240 bytes.
  if (strlen(format) + strlen(arg) < kShortText) {
    const size_t at = body.find("%s");
    if (at != std::string::npos) body.replace(at, 2, arg);
  }
  std::string line = kPrefix + body;
  if (line.size() > kShortText) line.resize(kShortText);
  emit(line);
}

void lormix_debug_code(const char* format, long value) {
  if (g_debug_level != kDebugOn || !format) return;
  std::string line = kPrefix;
  // Only the first %d gets the decimal value. A format of 240 bytes or more is replaced by "chaine
  // trop longue", and the line is cut to 255 bytes.
  if (strlen(format) < kShortText) {
    const std::string f = format;
    const size_t at = f.find("%d");
    line +=
        at == std::string::npos ? f : f.substr(0, at) + std::to_string(value) + f.substr(at + 2);
  } else {
    line += "chaine trop longue";
  }
  if (line.size() > kCodeLine) line.resize(kCodeLine);
  emit(line);
}

void lormix_debug_len(const char* format, long value, const char* text, size_t length) {
  if (g_debug_level != kDebugOn || !format) return;
  // At most length bytes of text are read, so it need not be terminated.
  const std::string arg = text ? std::string(text, strnlen(text, length)) : std::string();
  std::string line = kPrefix + std::string(format);
  const size_t d = line.find("%d");
  // %d is replaced before the text is inserted, so a "%d" inside the text stays as it is.
  if (d != std::string::npos) line.replace(d, 2, std::to_string(value));
  const size_t s = line.find("%s");
  if (s != std::string::npos) line.replace(s, 2, arg);
  if (line.size() > kLenLine) line.resize(kLenLine);
  emit(line);
}

std::string lormix_full_path(const std::string& path) {
  // Empty and absolute paths come back unchanged; so does any path when the host lookups fail.
  if (path.empty() || is_absolute(path)) return path;
  char cwd[kPathBytes];
  char app[kPathBytes];
  if (!host_current_directory(cwd, sizeof cwd) || !host_app_path(cwd, app, sizeof app)) return path;
  std::string full = app;
  if (full.empty() || full.back() != '\\') full += '\\';
  std::string rest = path;
  // Only one leading ".\" or "./" is removed: with an app folder "C:\x", ".\Work\a.xml" gives
  // "C:\x\Work\a.xml".
  if (rest.rfind(".\\", 0) == 0 || rest.rfind("./", 0) == 0) rest.erase(0, 2);
  return full + rest;
}

std::string lormix_host_path(const std::string& app_path) {
  char out[kPathBytes];
  // An empty result means the conversion failed; applyStylesheet treats it as no stylesheet.
  return host_path(app_path.c_str(), out, sizeof out) ? std::string(out) : std::string();
}

std::string lormix_dir_of(const std::string& app_path) {
  const size_t cut = app_path.find_last_of("\\/");
  // The folder with its trailing separator, or empty when there is no separator.
  return cut == std::string::npos ? std::string() : app_path.substr(0, cut + 1);
}

std::string lormix_name_of(const std::string& app_path) {
  const size_t cut = app_path.find_last_of("\\/");
  return cut == std::string::npos ? app_path : app_path.substr(cut + 1);
}

bool lormix_file_exists(const std::string& app_path) {
  HostStat st{};
  // A directory does not count as an existing file.
  return host_stat(app_path.c_str(), &st) == 0 && !st.is_dir;
}

long lormix_ticks() { return static_cast<long>(host_clock().ticks()); }
