// The language's font, font resources and the listed font files.
#include "libs/sentences/fonts.h"

#include "host/fonts.h"
#include "host/window.h"
#include "libs/sentences/language.h"
#include "libs/sentences/text.h"

namespace {
// The face used when [Langfont] in LANGUE.INI has no entry for the language's thesau name.
constexpr const char* kDefaultFace = "Arial";
constexpr int kDefaultMinSize = 1;

// Falls back to def only when the key is missing or empty; a key that is present goes through
// sm_ini_int, whose own default is 0.
int ini_int_or(const char* section, const std::string& key, int def) {
  return sm_ini_string(section, key).empty() ? def : sm_ini_int(section, key);
}
}  // namespace

// m_iTarget is 1 before Set runs, so the constructor always checks the face and may install its
// file.
MerovanFont::MerovanFont(MerovanLangue* language)
    : m_iFontScale(0), m_iMinSize(kDefaultMinSize), m_iCharSet(0), m_bInstalled(0), m_iTarget(1) {
  sm_trace({"MerovanFont::MerovanFont\n"});
  sm_trace({"Cible WIN32\n"});
  Set(language);
}

MerovanFont::~MerovanFont() {
  sm_trace({"MerovanFont::~MerovanFont\n"});
  // The files installed are removed, not the face names they brought.
  if (m_iTarget != 1) return;
  for (const std::string& file : m_installedFiles) FontSetup().uninstall(file.c_str());
}

// Copies the face and the numbers but not m_installedFiles, so the files stay tied to the object
// that installed them and are removed only by its destructor.
MerovanFont& MerovanFont::operator=(const MerovanFont& other) {
  m_sFaceName = other.m_sFaceName;
  m_iFontScale = other.m_iFontScale;
  m_iMinSize = other.m_iMinSize;
  m_iCharSet = other.m_iCharSet;
  return *this;
}

void MerovanFont::Set(MerovanLangue* language) {
  // A null language gives an empty key, which then finds the defaults.
  std::string thesau = language ? language->GetNomThesau() : "";
  m_sFaceName = sm_ini_string("Langfont", thesau);
  if (m_sFaceName.empty()) m_sFaceName = kDefaultFace;
  sm_trace({"MerovanFont::Set: Langfont_: '", m_sFaceName, "'\n"});
  if (m_iTarget == 1) {
    // Cleared on each Set; checkFont raises it again only when an install succeeds.
    m_bInstalled = 0;
    checkFont();
  }
  // CharSet is keyed by the thesau name, while FontScale and MinSize are keyed by the face name
  // chosen above.
  m_iCharSet = sm_ini_int("CharSet", thesau);
  sm_trace({"MerovanFont::Set: CharSet_: '", std::to_string(m_iCharSet), "'\n"});
  m_iFontScale = sm_ini_int("FontScale", m_sFaceName);
  sm_trace({"MerovanFont::Set: FontScale_: '", std::to_string(m_iFontScale), "'\n"});
  m_iMinSize = ini_int_or("MinSize", m_sFaceName, kDefaultMinSize);
  sm_trace({"MerovanFont::Set: MinSize_: '", std::to_string(m_iMinSize), "'\n"});
}

void MerovanFont::checkFont() {
  FontSetup setup;
  if (setup.fontExist(m_sFaceName.c_str())) {
    sm_trace({"MerovanFont::checkFont: nothing to do\n"});
    return;
  }
  sm_trace({"MerovanFont::checkFont: searching font\n"});
  // The file to add is looked up in [FichierFonte] under the face name; it is recorded only when
  // install reports 1, and each later Set that finds the face missing records the file again.
  std::string file = sm_ini_string("FichierFonte", m_sFaceName);
  if (setup.install(file.c_str()) == 1) {
    m_bInstalled = 1;
    m_installedFiles.push_back(file);
  }
}

const char* MerovanFont::GetFontName() {
  sm_trace({"MerovanFont::GetFontName: '", m_sFaceName, "'\n"});
  return m_sFaceName.c_str();
}

// Example: size 10 with scale -12 gives -2, which is raised to the minimum size, 1 by default.
int MerovanFont::GetAssSize(int size) {
  int result = size + m_iFontScale;
  if (result < m_iMinSize) result = m_iMinSize;
  sm_trace({"MerovanFont::GetAssSize: '", std::to_string(result), "'\n"});
  return result;
}

int MerovanFont::GetCharSet() {
  sm_trace({"MerovanFont::GetCharSet: '", std::to_string(m_iCharSet), "'\n"});
  return m_iCharSet;
}

FontSetup::FontSetup() { sm_trace({"FontSetup::FontSetup\n"}); }
FontSetup::~FontSetup() { sm_trace({"FontSetup::~FontSetup\n"}); }

int FontSetup::install(const char* file) {
  // A count above zero from host_font_add_resource means the file was added; only then are the
  // windows told of the font change.
  if (host_font_add_resource(file) > 0) {
    sm_trace({"install: '", sm_text(file), "' loaded !\n"});
    host_broadcast_message(kMsgFontChange, 0, 0);
    return 1;
  }
  sm_trace({"install: '", sm_text(file),
            "' not loaded, error: ", std::to_string(host_font_last_error()), "\n"});
  return 0;
}

int FontSetup::uninstall(const char* file) {
  // Any nonzero result counts as removed, and only then is the font change broadcast.
  if (host_font_remove_resource(file)) {
    sm_trace({"uninstall: '", sm_text(file), "' unloaded !\n"});
    host_broadcast_message(kMsgFontChange, 0, 0);
    return 1;
  }
  sm_trace({"uninstall: '", sm_text(file),
            "' not unloaded, error: ", std::to_string(host_font_last_error()), "\n"});
  return 0;
}

int FontSetup::fontExist(const char* face) {
  sm_trace({"fontExist: '", sm_text(face), "'\n"});
  int found = host_font_face_exists(face) ? 1 : 0;
  sm_trace({"fontExist result: '", std::to_string(found), "'\n"});
  return found;
}

KORVELsFont::KORVELsFont() { sm_trace({"KORVELsFont::KORVELsFont\n"}); }
KORVELsFont::~KORVELsFont() { sm_trace({"KORVELsFont::~KORVELsFont\n"}); }

// Stops at the first empty FontFileN and returns the last install's result, 1, or 0 when FontFile1
// is empty; a failing file ends the loop with 0 and leaves the files added before it installed.
int KORVELsFont::install() {
  sm_trace({"KORVELsFont::install: loading...\n"});
  ConfigFile ini;
  FontSetup setup;
  int result = 0;
  for (int n = 1;; ++n) {
    std::string file;
    ini.getString("FontsFiles", ("FontFile" + std::to_string(n)).c_str(), file);
    if (file.empty()) {
      sm_trace({"installKORVELFont: no more font.\n"});
      return result;
    }
    result = setup.install(file.c_str());
    if (result == 0) {
      sm_trace({"installKORVELFont: fin anormale de l'installation des fontes.\n"});
      return 0;
    }
  }
}
