// The library frame: configuration, trace, code mapping, error levels, test
// mode switch and error record.
#include "libs/serveur/frame.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/clock.h"
#include "host/debug_sink.h"
#include "host/lib_files.h"
#include "host/profile.h"
#include "libs/serveur/globals.h"

namespace {

// Values read from the ini files keep at most this many bytes.
constexpr size_t kIniValueSize = 1024;
constexpr const char* kSrvConf = "\\srvconf.ini";
constexpr const char* kServeurIni = "\\serveur.ini";
constexpr const char* kDefaultLogFile = "C:\\TMP\\DBGSRV.TXT";

// The table has 58 entries; the ranges below fill entries 0, 1 and 3..55, so entries 2, 56 and 57
// keep the zero of value-initialisation.
constexpr size_t kMapperEntries = 58;
// Result for a code that no entry holds; it also equals the index that holds code 9, because entry
// 10 of range 4..31 holds 3 + (10 - 4) = 9.
constexpr int kUnmappedResult = 10;
constexpr int kLevelInfo = 0;
constexpr int kLevelError = 1;
constexpr int kLevelWarning = 2;

// One range of the mapping table: entries first..last hold codes from code on.
struct MapperRange {
  size_t first;
  size_t last;
  long code;
};
constexpr MapperRange kMapperRanges[] = {{0, 0, 2},  {1, 1, 0},    {3, 3, 1},
                                         {4, 31, 3}, {32, 45, 99}, {46, 55, 200}};

// Entry i of each range gets code + (i - first), so range {32, 45, 99} gives entry 32 the code 99
// and entry 45 the code 112. Code 0 sits in entries 1, 2, 56 and 57, and MapperRetour returns 1,
// the first of them.
std::array<long, kMapperEntries> table_mapper() {
  std::array<long, kMapperEntries> t{};
  for (const MapperRange& r : kMapperRanges) {
    for (size_t i = r.first; i <= r.last; ++i) t[i] = r.code + static_cast<long>(i - r.first);
  }
  return t;
}

// The number right-aligned in width characters, padded with blanks.
std::string padded(int n, size_t width) {
  // A number already as wide as width comes back unchanged: padded(7, 2) is " 7" but padded(123,
  // 2) stays "123".
  std::string s = std::to_string(n);
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Opens a FILE trace with two line breaks and the local time as day/month/year hour:minute:second,
// each field blank-padded.
std::string banniere() {
  HostLocalTime t{};
  host_local_time(host_clock().now(), &t);
  return "\n\n" + padded(t.day, 2) + "/" + padded(t.month, 2) + "/" + padded(t.year, 4) + " " +
         padded(t.hour, 2) + ":" + padded(t.minute, 2) + ":" + padded(t.second, 2) +
         " >> Trace is ON\n";
}

// InitTrace sets the file name before writing the banner, and ArreterTrace empties it.
void ecrire_fichier(const std::string& text) {
  host_append_own_file(g_oTrace.fichier.c_str(), text.data(), text.size());
}

// Only bytes a..z change, so the comparison with "OUI" ignores case for ASCII letters only.
std::string ascii_upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

void dump(const ErrorInfo& info) {
  Trace("Code d'erreur : " + TexteChamp(info.code, sizeof info.code) + "\n");
  Trace("Niveau d'erreur : ");
  TraceChar(info.level);
  Trace("\n");
  Trace("Op\xe9ration Id : " + TexteChamp(info.operation, sizeof info.operation) + "\n");
  Trace("Code retour de fonction : ");
  TraceLong(info.return_code);
  Trace("\n");
}

}  // namespace

// ---- Texts kept in fixed fields ----

std::string TexteChamp(const char* field, size_t width) {
  return std::string(field, strnlen(field, width));
}

void CopierChamp(char* field, size_t width, const std::string& text) {
  // Room is kept for the terminator: with width 6 and text "ABCDEFGH", n is 5, so the field holds
  // "ABCDE" followed by zeros.
  size_t n = text.size() < width - 1 ? text.size() : width - 1;
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), n);
}

// ---- Configuration ----

CConfigIni::CConfigIni() {
  // The directory is a global shared by every CConfigIni, so only the first successful
  // construction resolves it. When the lookup fails, a later construction tries again.
  if (!g_szRepertoireDll.empty()) return;
  std::string module;
  // The address of MapperRetour locates the module holding this code.
  if (!host_module_path_of(reinterpret_cast<const void*>(&MapperRetour), &module)) return;
  size_t sep = module.rfind('\\');
  // A name without a directory would put the files at the root: none then.
  if (sep != std::string::npos) g_szRepertoireDll = module.substr(0, sep);
}

std::string CConfigIni::CheminSrvConf() const {
  return g_szRepertoireDll.empty() ? "" : g_szRepertoireDll + kSrvConf;
}

std::string CConfigIni::CheminServeurIni() const {
  return g_szRepertoireDll.empty() ? "" : g_szRepertoireDll + kServeurIni;
}

long CConfigIni::LireEntierSrvConf(const char* section, const char* key, long def) const {
  std::string text = LireChaineSrvConf(section, key, std::to_string(def).c_str());
  // The default travels as text, so a missing file or key parses back to def, while a value with
  // no leading digits gives 0.
  return std::strtol(text.c_str(), nullptr, 10);
}

std::string CConfigIni::LireChaineSrvConf(const char* section, const char* key,
                                          const char* def) const {
  return LireChaineIni(CheminSrvConf(), section, key, def, kIniValueSize);
}

int CConfigIni::LireModeSimulateur() const {
  std::string mode =
      LireChaineIni(CheminServeurIni(), "Simulateur", "ModeSimulateur", "0", kIniValueSize);
  return ascii_upper(mode) == "OUI" ? 1 : 0;
}

std::string LireChaineIni(const std::string& path, const char* section, const char* key,
                          const char* def, size_t size) {
  // Without a path or regular file, the default is cut to size - 1 bytes, matching what the
  // profile read could return.
  if (path.empty() || !host_regular_file_exists(path.c_str())) {
    return std::string(def).substr(0, size - 1);
  }
  std::vector<char> buf(size);
  size_t n = host_private_profile_string(path.c_str(), section, key, def, buf.data(), size);
  return std::string(buf.data(), n);
}

long LireEntierIni(const std::string& path, const char* section, const char* key, long def) {
  if (path.empty() || !host_regular_file_exists(path.c_str())) return def;
  return host_private_profile_int(path.c_str(), section, key, def);
}

// ---- Trace ----

void InitTrace() {
  CConfigIni config;
  std::string mode = config.LireChaineSrvConf("DEBUG", "LOGMODE", "NO");
  // Mode and file name are reset first, so calling again with NO or an unknown LOGMODE leaves the
  // trace off.
  ArreterTrace();
  if (mode == "DBWIN") {
    g_oTrace.mode = ModeTrace::kDebogueur;
    host_debug_output("SRV >> Trace is ON\n");
  } else if (mode == "FILE") {
    g_oTrace.fichier = config.LireChaineSrvConf("DEBUG", "LOGFILE", kDefaultLogFile);
    g_oTrace.mode = ModeTrace::kFichier;
    ecrire_fichier(banniere());
  }
}

void ArreterTrace() {
  g_oTrace.mode = ModeTrace::kAucune;
  g_oTrace.fichier.clear();
}

void Trace(const std::string& text) {
  switch (g_oTrace.mode) {
    case ModeTrace::kFichier:
      ecrire_fichier(text);
      break;
    case ModeTrace::kDebogueur:
      host_debug_output(text.c_str());
      break;
    case ModeTrace::kAucune:
      break;
  }
}

void TraceLong(long n) { Trace(std::to_string(n)); }

void TraceULong(unsigned long n) { Trace(std::to_string(n)); }

void TraceChar(char c) {
  if (c != '\0') Trace(std::string(1, c));
}

// ---- Server library codes ----

int MapperRetour(long code) {
  // The table is built on the first call. The search returns the first matching index, so code 100
  // gives 33.
  static const std::array<long, kMapperEntries> table = table_mapper();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] == code) return static_cast<int>(i);
  }
  Trace("MapperRetour, ERREUR, code retour Rvxapi non g\xe9r\xe9");
  Trace("\n");
  return kUnmappedResult;
}

int NiveauVersCode(const std::string& level) {
  if (level == "I") return kLevelInfo;
  if (level == "W") return kLevelWarning;
  return kLevelError;
}

std::string CodeVersNiveau(int code) {
  if (code == kLevelInfo) return "I";
  if (code == kLevelWarning) return "W";
  return "E";
}

// ---- Error record ----

void RazErrorInfo(ErrorInfo* info, const char* owner) {
  // Zeroing leaves every text field empty and the level NUL before return_code becomes -1.
  std::memset(info, 0, sizeof *info);
  info->return_code = -1;
  std::string text = std::string("Serveur.dll - ") + owner + "::eraseErrorInfo\n";
  Trace(text);
  Trace("Etat de la structure apr\xe8s raz :\n");
  dump(*info);
  Trace("/" + text);
}

void CopierErrorInfo(void* host, const ErrorInfo& info) {
  // host must point at sizeof(ErrorInfo) writable bytes.
  std::memcpy(host, &info, sizeof info);
  Trace("Etat de la structure apr\xe8s renseignement :\n");
  dump(info);
}

void GarderCode(ErrorInfo* info, const std::string& code) {
  CopierChamp(info->code, sizeof info->code, code);
}

void GarderNiveau(ErrorInfo* info, const std::string& level) {
  // An empty level stores NUL, which dump then prints as nothing.
  info->level = level.empty() ? '\0' : level[0];
}

void GarderOperation(ErrorInfo* info, const std::string& id) {
  CopierChamp(info->operation, sizeof info->operation, id);
}

std::string CodeDe(const ErrorInfo& info) { return TexteChamp(info.code, sizeof info.code); }
