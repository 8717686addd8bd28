// The current language, DICO.TXT, the global objects and text direction.
#include "libs/sentences/language.h"

#include <cstring>
#include <fstream>

#include "host/lib_files.h"
#include "host/lib_support.h"
#include "host/profile.h"
#include "libs/sentences/caesura.h"
#include "libs/sentences/fonts.h"
#include "libs/sentences/text.h"

// The three global objects are made by buildGestlangGlobalObjects and freed by
// deleteGestlangGlobalObjects.
MerovanLangue* _langue_courante = nullptr;
MerovanFont* _police_courante = nullptr;
Caesura* _GestCesure = nullptr;
// Full name of LANGUE.INI that sm_ini_string and sm_ini_int read; it stays empty until
// buildGestlangGlobalObjects fills it.
char _g_szIniFullName[kIniFullNameSize] = {};

// Direction globals: set by sm_set_direction, except the _FMT and _ALIGN pairs, which
// etablirCompatibiliteFA copies from _BIDI_LEFT and _BIDI_RIGHT.
int32_t _g_isRTL = 0;
int32_t _g_PrintInRTL = 0;
int32_t _BIDI_LEFT = 0;
int32_t _BIDI_RIGHT = 0;
int32_t _DT_BIDI_LEFT = 0;
int32_t _DT_BIDI_RIGHT = 0;
int32_t _FMT_LEFT = 0;
int32_t _FMT_RIGHT = 0;
int32_t _ALIGN_GAUCHE = 0;
int32_t _ALIGN_DROIT = 0;

namespace {

// The DICO.TXT value used when the file is missing or unreadable, or when its first line is empty
// or has no '='.
constexpr const char* kDefaultDico = "THESAUFR.DBZ";
// The thesau name used when the given name is empty or has no dot.
constexpr const char* kDefaultThesau = "THESAUFR";
constexpr const char* kDicoTxt = "DICO.TXT";
// The language code is the last two characters of the thesau name, so "THESAUFR" gives "FR".
constexpr size_t kCodeLength = 2;
constexpr int kDicoBuffer = 255;
// Bidirectional alignment values and the DrawText alignment flags.
constexpr int32_t kBidiLeading = 1;
constexpr int32_t kBidiTrailing = 4;
constexpr int32_t kDtLeft = 0;
constexpr int32_t kDtRight = 2;
// Only a GestLangRTL value of 1 marks a language right to left; any other value, or no key at all,
// means left to right.
constexpr int kRtlMarked = 1;
constexpr size_t kIniValueSize = 4096;  // long enough for any path

// The full name of DICO.TXT beside the library.
std::string dico_txt_name() {
  // Without a backslash in the module path, the bare name is used, relative to the current
  // directory.
  const std::string& module = sm_module_path();
  size_t cut = module.find_last_of('\\');
  return cut == std::string::npos ? kDicoTxt : module.substr(0, cut) + "\\" + kDicoTxt;
}

}  // namespace

// A single process-wide path, empty until something assigns it.
std::string& sm_module_path() {
  static std::string path;
  return path;
}

// Left and right swap under RTL: _BIDI_LEFT becomes 4, _BIDI_RIGHT 1, _DT_BIDI_LEFT 2 and
// _DT_BIDI_RIGHT 0; the _FMT and _ALIGN values change only when etablirCompatibiliteFA runs
// afterwards.
void sm_set_direction(bool rtl) {
  _g_isRTL = rtl ? 1 : 0;
  _g_PrintInRTL = rtl ? 1 : 0;
  _BIDI_LEFT = rtl ? kBidiTrailing : kBidiLeading;
  _BIDI_RIGHT = rtl ? kBidiLeading : kBidiTrailing;
  _DT_BIDI_LEFT = rtl ? kDtRight : kDtLeft;
  _DT_BIDI_RIGHT = rtl ? kDtLeft : kDtRight;
}

// Zeroes all ten direction values, including those sm_set_direction leaves alone.
void sm_clear_direction() {
  _g_isRTL = _g_PrintInRTL = _BIDI_LEFT = _BIDI_RIGHT = _DT_BIDI_LEFT = _DT_BIDI_RIGHT = 0;
  _FMT_LEFT = _FMT_RIGHT = _ALIGN_GAUCHE = _ALIGN_DROIT = 0;
}

// A missing key gives an empty string; a value is cut to fit the 4096-byte buffer.
std::string sm_ini_string(const char* section, const std::string& key) {
  char buf[kIniValueSize];
  host_private_profile_string(_g_szIniFullName, section, key.c_str(), "", buf, sizeof buf);
  return buf;
}

// A missing key gives 0.
int sm_ini_int(const char* section, const std::string& key) {
  return static_cast<int>(host_private_profile_int(_g_szIniFullName, section, key.c_str(), 0));
}

// ---- MerovanLangue ----

MerovanLangue::MerovanLangue() : MerovanLangue(nullptr) {}

// The name comes from fileName, or from the first line of DICO.TXT when it is null;
// read_application must follow formatThesauName because its keys use the formatted name.
MerovanLangue::MerovanLangue(const char* fileName)
    : m_szNomThesau{}, m_szCodeLangue{}, m_bRunning(0), m_iTarget(1) {
  sm_trace({"Cible WIN32\n"});
  char name[kDicoBuffer] = {};
  if (fileName) {
    // A longer name is cut to 254 bytes and a zero byte.
    sm_copy_out(fileName, name, sizeof name);
  } else {
    CDicoTxt().read(name, sizeof name);
  }
  formatThesauName(name);
  read_application();
}

MerovanLangue::~MerovanLangue() { sm_trace({"MerovanLangue::~MerovanLangue\n"}); }

// m_iTarget is not copied and keeps the value of the object assigned to.
MerovanLangue& MerovanLangue::operator=(const MerovanLangue& other) {
  std::memcpy(m_szNomThesau, other.m_szNomThesau, sizeof m_szNomThesau);
  std::memcpy(m_szCodeLangue, other.m_szCodeLangue, sizeof m_szCodeLangue);
  m_sPath = other.m_sPath;
  m_sExe = other.m_sExe;
  m_sCmd = other.m_sCmd;
  m_bRunning = other.m_bRunning;
  return *this;
}

// Two languages are equal when their thesau names match, whatever their application settings.
bool MerovanLangue::operator==(const MerovanLangue& other) const {
  return std::strcmp(m_szNomThesau, other.m_szNomThesau) == 0;
}

bool MerovanLangue::operator!=(const MerovanLangue& other) const { return !(*this == other); }

// Example: "THESAUDE.DBZ" becomes "THESAUDE", cut at the first dot and to kNameSize - 1
// characters; "THESAUDE" without a dot becomes "THESAUFR".
void MerovanLangue::formatThesauName(const char* fileName) {
  std::string name = sm_text(fileName);
  size_t dot = name.find('.');
  if (name.empty()) {
    sm_trace({"MerovanLangue::formatThesauName: error formating! THESAUFR\n"});
    name = kDefaultThesau;
  } else if (dot == std::string::npos) {
    sm_trace({"MerovanLangue::formatThesauName: error formating 2! THESAUFR\n"});
    name = kDefaultThesau;
  } else {
    name.resize(std::min<size_t>(dot, kNameSize - 1));
    sm_trace({"MerovanLangue::formatThesauName: '", name, "'\n"});
  }
  std::memset(m_szNomThesau, 0, sizeof m_szNomThesau);
  std::memcpy(m_szNomThesau, name.data(), std::min<size_t>(name.size(), kNameSize - 1));
  // The code is cleared here and built again by GetCodeLangue on each call.
  std::memset(m_szCodeLangue, 0, sizeof m_szCodeLangue);
}

void MerovanLangue::Set(const char* fileName) {
  sm_trace({"MerovanLangue::Set: '", sm_text(fileName), "'\n"});
  formatThesauName(fileName);
  read_application();
  // Here the GestLangRTL key is the file name as given, extension included, while
  // buildGestlangGlobalObjects looks it up under the thesau name.
  bool rtl = sm_ini_int("GestLangRTL", sm_text(fileName)) == kRtlMarked;
  sm_trace({rtl ? "Langue RTL\n" : "Langue LTR\n"});
  sm_set_direction(rtl);
}

const char* MerovanLangue::GetNomThesau() {
  sm_trace({"GetNomThesau: '", m_szNomThesau, "'\n"});
  return m_szNomThesau;
}

const char* MerovanLangue::GetCodeLangue() {
  // A name of fewer than two characters has no code (never read before it).
  size_t n = std::strlen(m_szNomThesau);
  std::memset(m_szCodeLangue, 0, sizeof m_szCodeLangue);
  // Example: "THESAUDE" of length 8 copies the characters at 6 and 7, giving "DE".
  if (n >= kCodeLength) std::memcpy(m_szCodeLangue, m_szNomThesau + n - kCodeLength, kCodeLength);
  return m_szCodeLangue;
}

int MerovanLangue::IsRunning() const { return m_bRunning; }

void MerovanLangue::read_application() {
  std::string path, exe, cmd;
  // The key is the thesau name plus "Exe", and m_sExe is replaced on every call; path and command
  // are kept only when GetSoftware2UseWith returns 1 and are emptied otherwise.
  m_sExe = sm_ini_string("SpecialExe", std::string(m_szNomThesau) + "Exe");
  if (GetSoftware2UseWith(path, exe, cmd, m_szNomThesau) == 1) {
    m_sPath = path;
    m_sCmd = cmd;
  } else {
    m_sPath.clear();
    m_sCmd.clear();
  }
}

// ---- CDicoTxt ----

CDicoTxt::CDicoTxt() = default;
CDicoTxt::~CDicoTxt() = default;

// The buffer is always emptied first; the name is copied only when it fits with its zero byte, so
// a short buffer ends up empty.
void CDicoTxt::getFullFileName(char* buffer, int length) {
  if (!buffer || length < 1) return;
  std::memset(buffer, 0, static_cast<size_t>(length));
  std::string name = dico_txt_name();
  if (name.size() < static_cast<size_t>(length)) {
    std::memcpy(buffer, name.data(), name.size());
  } else {
    sm_trace({"CDicoTxt::getFullFileName: error output buffer too short !\n"});
  }
  sm_trace({"CDicoTxt::getFullFileName: '", buffer, "'\n"});
}

void CDicoTxt::read(char* buffer, int length) {
  if (!buffer || length < 1) return;
  std::memset(buffer, 0, static_cast<size_t>(length));
  std::string found;
  std::string name = dico_txt_name();
  std::string line;
  std::ifstream in;
  // The file is found whatever the case of its name; when none is found the stream stays closed
  // and the default applies.
  if (host_find_nocase(name.c_str(), nullptr, &found)) in.open(found, std::ios::binary);
  if (!in) {
    sm_trace({"CDicoTxt::read: unable to open Dico.txt\n"});
    line = kDefaultDico;
  } else if (!std::getline(in, line) ||
             (line.erase(line.find_last_not_of("\r") + 1), line.empty())) {
    sm_trace({"CDicoTxt::read: unable to read Dico.txt\n"});
    line = kDefaultDico;
  } else if (line.find('=') == std::string::npos) {
    sm_trace({"CDicoTxt::read: invalid format in Dico.txt\n"});
    line = kDefaultDico;
  } else {
    // Everything after the first '=' is upper-cased, so "Dico=thesaude.dbz" gives "THESAUDE.DBZ".
    line = sm_upper(line.substr(line.find('=') + 1));
  }
  sm_copy_out(line, buffer, length);
  sm_trace({"CDicoTxt::read: '", buffer, "'\n"});
}

void CDicoTxt::write(const char* name) {
  sm_trace({"CDicoTxt::write: '", sm_text(name), "'\n"});
  std::string target = dico_txt_name();
  std::string found;
  // An existing file keeps the case of its name; otherwise the file is made under the name beside
  // the library.
  if (host_find_nocase(target.c_str(), nullptr, &found)) target = found;
  // A fresh file flushed and renamed over the old one: never half written.
  host_write_whole_file(target.c_str(), "Dico=" + sm_text(name));
}

// ---- GestlangFactory ----

GestlangFactory::GestlangFactory() = default;
GestlangFactory::~GestlangFactory() = default;

void GestlangFactory::buildGestlangGlobalObjects(const void* instance) {
  sm_trace({"GestlangFactory::buildGestlangGlobalObjects\n"});
  std::string module;
  host_module_path_of(instance, &module);
  size_t cut = module.find_last_of('\\');
  // The directory keeps its trailing backslash; a path without one gives an empty directory, so
  // LANGUE.INI is taken relative to the current directory.
  buildGestlangGlobalObjects(cut == std::string::npos ? std::string() : module.substr(0, cut + 1));
}

void GestlangFactory::buildGestlangGlobalObjects(const std::string& directory) {
  sm_trace({"GestlangFactory::buildGestlangGlobalObjects Dll path: '", directory, "'\n"});
  constexpr size_t kIniFullNameMax = 254;
  // Cut to 254 characters, then copied with its zero byte; this has to come first because the
  // language and font constructors below read LANGUE.INI.
  std::string full = (directory + "LANGUE.INI").substr(0, kIniFullNameMax);
  std::memcpy(_g_szIniFullName, full.c_str(), full.size() + 1);
  sm_trace({"g_szIniFullName: '", _g_szIniFullName, "'\n"});
  // Each object is made only when missing, so a second call keeps them and only renews the ini
  // name; the font must follow the language because it reads the language's thesau name.
  if (!_langue_courante) _langue_courante = new MerovanLangue();
  if (!_police_courante) _police_courante = new MerovanFont(_langue_courante);
  if (!_GestCesure) _GestCesure = new Caesura();
  bool rtl = sm_ini_int("GestLangRTL", _langue_courante->GetNomThesau()) == kRtlMarked;
  sm_trace({rtl ? "GestlangFactory::buildGestlangGlobalObjects: langue RTL\n"
                : "GestlangFactory::buildGestlangGlobalObjects: langue LTR\n"});
  // The direction must be set before etablirCompatibiliteFA, which copies the _BIDI values just
  // computed.
  sm_set_direction(rtl);
  etablirCompatibiliteFA();
  _langue_courante->Run_Current_App(0);
}

void GestlangFactory::deleteGestlangGlobalObjects() {
  sm_trace({"GestlangFactory::deleteGestlangGlobalObjects\n"});
  // The language's application is stopped before any object is freed; the pointers are then nulled
  // so a later build makes fresh objects.
  if (_langue_courante) _langue_courante->Stop_Current_App();
  delete _GestCesure;
  _GestCesure = nullptr;
  delete _police_courante;
  _police_courante = nullptr;
  delete _langue_courante;
  _langue_courante = nullptr;
}

// Needs sm_set_direction to have run first, as the values copied are the current _BIDI ones.
void etablirCompatibiliteFA() {
  sm_trace({"etablirCompatibiliteFA\n"});
  _FMT_LEFT = _ALIGN_GAUCHE = _BIDI_LEFT;
  _FMT_RIGHT = _ALIGN_DROIT = _BIDI_RIGHT;
}

// ---- StrBidi ----

StrBidi::StrBidi() = default;
StrBidi::StrBidi(const std::string& text) : m_sText(text) {}
StrBidi::~StrBidi() = default;
std::string StrBidi::GetString() const { return m_sText; }

namespace {

// npos from a search becomes -1, the not-found value of every StrBidi search.
int pos_of(size_t p) { return p == std::string::npos ? -1 : static_cast<int>(p); }
// Only a value of exactly 1 makes the searches run in RTL order.
bool rtl() { return _g_isRTL == 1; }

}  // namespace

int StrBidi::mirrored(int position) const {
  // A position outside the text has no mirror (no wrap-around).
  if (position < 0 || static_cast<size_t>(position) >= m_sText.size()) return -1;
  return static_cast<int>(m_sText.size()) - position - 1;
}

int StrBidi::Find_first_bidi(std::string set) {
  // Under RTL the first match in reading order is the last one in storage; the result is always a
  // storage index.
  return pos_of(rtl() ? m_sText.find_last_of(set) : m_sText.find_first_of(set));
}

int StrBidi::Find_first_bidi(std::string set, int position) {
  if (!rtl()) return position < 0 ? -1 : pos_of(m_sText.find_first_of(set, position));
  // Under RTL the position counts from the right; e.g. in "abcab" with set "a", position 0 becomes
  // storage index 4 and the backward search returns 3.
  int from = mirrored(position);
  return from < 0 ? -1 : pos_of(m_sText.find_last_of(set, from));
}

int StrBidi::Find_last_bidi(std::string set) {
  return pos_of(rtl() ? m_sText.find_first_of(set) : m_sText.find_last_of(set));
}

int StrBidi::Find_last_bidi(std::string set, int position) {
  // A negative position is answered with -1 instead of being converted to a huge size_t.
  if (!rtl()) return position < 0 ? -1 : pos_of(m_sText.find_last_of(set, position));
  int from = mirrored(position);
  return from < 0 ? -1 : pos_of(m_sText.find_first_of(set, from));
}

int StrBidi::Find_bidi(std::string text) {
  return pos_of(rtl() ? m_sText.rfind(text) : m_sText.find(text));
}

int StrBidi::Find_bidi(std::string text, int position) {
  if (!rtl()) return position < 0 ? -1 : pos_of(m_sText.find(text, position));
  int from = mirrored(position);
  return from < 0 ? -1 : pos_of(m_sText.rfind(text, from));
}

int StrBidi::Rfind_bidi(std::string text) {
  return pos_of(rtl() ? m_sText.find(text) : m_sText.rfind(text));
}

int StrBidi::Rfind_bidi(std::string text, int position) {
  if (!rtl()) return position < 0 ? -1 : pos_of(m_sText.rfind(text, position));
  int from = mirrored(position);
  return from < 0 ? -1 : pos_of(m_sText.find(text, from));
}
