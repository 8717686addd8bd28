// The dictionary registry, its dictionaries and the phrase lookups.
#include "libs/sentences/registry.h"

#include <cstring>

#include "host/profile.h"
#include "libs/sentences/text.h"

// The registry that every lookup below reads; library.cpp creates it on attach and deletes it on
// detach, and while it is null each lookup returns an empty phrase.
TInfosDicosArray* _RG_InfosDicosArray = nullptr;

namespace {

// Indexed by format number, so kFormatNames[n] is the name of format n; SetLanguageID relies on
// this to turn a stored number back into the name that sm_format_number parses.
constexpr const char* kFormatNames[] = {"unknown", "us", "apv", "apv_map", "zcl"};
// Must match the number of names above; sm_format_number scans indexes 1 to kFormatCount - 1.
constexpr int kFormatCount = 5;
constexpr const char* kLanguageMark = "%LG%";
// A zcl logical name of this family is these four letters plus one letter, five characters in all,
// e.g. "VARTD".
constexpr const char* kZclFamily = "VART";
constexpr size_t kZclFamilyNameLength = 5;
constexpr size_t kPhraseBufferSize = 2056;

// Shared by every lookup: each one overwrites it, so a pointer kept from an earlier lookup shows
// the text of the latest one.
char g_phrase[kPhraseBufferSize];

const char* publish(const std::string& phrase) {
  sm_copy_out(phrase, g_phrase, kPhraseBufferSize);
  return g_phrase;
}

// The strategy of a "zcl" dictionary by its logical name.
DicoStrategy* zcl_strategy(const std::string& logical) {
  // The prefix and letter are compared with case kept. "VARTA" gives DicoZCLV2, "VARTD", "VARTI"
  // or "VARTS" give DicoZCL with that letter, and any other name ("VART", "VARTX", "VARTAB") falls
  // through to DicoZCL(0).
  if (logical.size() == kZclFamilyNameLength && logical.compare(0, 4, kZclFamily) == 0) {
    char letter = logical[4];
    if (letter == 'A') return new DicoZCLV2();
    if (letter == 'D' || letter == 'I' || letter == 'S') return new DicoZCL(letter);
  }
  return new DicoZCL(0);
}

// The dictionary name of the map lookups: upper case, without a ".DBZ" or
// ".ZCL" ending.
std::string map_name(const char* dictionary) {
  // Example: "thesau.dbz" becomes "THESAU.DBZ", and the last four characters are then dropped,
  // giving "THESAU".
  std::string name = sm_upper(sm_text(dictionary));
  if (name.find(".DBZ") != std::string::npos || name.find(".ZCL") != std::string::npos) {
    name.resize(name.size() - 4);
  }
  return name;
}

// Linear scan with case ignored; the first match wins, and nullptr means no match.
TInfoDicoClass* find_in(const std::vector<TInfoDicoClass*>& list, const char* logical) {
  std::string name = sm_text(logical);
  for (TInfoDicoClass* d : list) {
    if (sm_same_nocase(d->GetLogicalName(), name)) return d;
  }
  return nullptr;
}

// Erases the first entry equal to d and then deletes it; when d is absent nothing happens and d is
// not deleted.
void remove_from(std::vector<TInfoDicoClass*>& list, TInfoDicoClass* d) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == d) {
      list.erase(it);
      delete d;
      return;
    }
  }
}

}  // namespace

int sm_format_number(const std::string& name) {
  // Index 0 is skipped, so "unknown" and any unmatched name both give kFormatUnknown. Example:
  // "APV_MAP" gives 3 and "xyz" gives 0.
  for (int i = 1; i < kFormatCount; ++i) {
    if (sm_same_nocase(name, kFormatNames[i])) return i;
  }
  return kFormatUnknown;
}

// ---- TInfoDicoClass ----

TInfoDicoClass::TInfoDicoClass() : m_iFormat(0), m_iUseOptim(0), m_strategy(nullptr) {
  // The format is still 0 here, so the strategy becomes a DicoDBZWithoutMap on an empty path;
  // every constructor leaves m_strategy set.
  SetStrategy("", "");
}

TInfoDicoClass::TInfoDicoClass(const char* logical, const char* iniValue, const char* language)
    : m_sLogicalName(sm_text(logical)),
      m_sPhysicalName(sm_text(iniValue)),
      m_iFormat(0),
      m_sLanguage(sm_text(language)),
      m_iUseOptim(0),
      m_strategy(nullptr) {
  // Example with language "fr" and the value "dico\%LG%\thes.dbz,apv": the raw name becomes
  // "dico\%LG%\thes.dbz", the physical name becomes "DICO\fr\THES.DBZ", and the format becomes 2.
  // A value without "," keeps an empty raw name and no "%LG%" replacement.
  size_t comma = m_sPhysicalName.find(',');
  if (!m_sPhysicalName.empty() && comma != std::string::npos) {
    std::string format = m_sPhysicalName.substr(comma + 1);
    m_sPhysicalName = sm_trim_blanks(m_sPhysicalName.substr(0, comma));
    m_sRawPhysicalName = m_sPhysicalName;
    // m_strategy is still null here, so selectLanguage only rewrites the name; the strategy is
    // made afterwards by SetStrategy, once m_iFormat is known.
    selectLanguage(m_sLanguage.c_str(), m_sPhysicalName);
    m_iFormat = sm_format_number(format);
  }
  SetStrategy(m_sLanguage.c_str(), m_sPhysicalName.c_str());
}

TInfoDicoClass::TInfoDicoClass(const char* logical, const char* physical, const char* format,
                               const char* language, int useOptimisation)
    : m_sLogicalName(sm_text(logical)),
      m_sPhysicalName(sm_text(physical)),
      m_iFormat(0),
      m_sLanguage(sm_text(language)),
      m_iUseOptim(useOptimisation),
      m_strategy(nullptr) {
  if (!m_sPhysicalName.empty()) {
    m_sPhysicalName = sm_trim_blanks(m_sPhysicalName);
    // The raw name keeps "%LG%", so SetLanguageID can rebuild the dictionary for another language
    // from it.
    m_sRawPhysicalName = m_sPhysicalName;
    selectLanguage(m_sLanguage.c_str(), m_sPhysicalName);
    m_iFormat = sm_format_number(sm_text(format));
  }
  SetStrategy(m_sLanguage.c_str(), m_sPhysicalName.c_str());
}

TInfoDicoClass::~TInfoDicoClass() {
  sm_trace({"TInfoDicoClass::~TInfoDicoClass\n"});
  delete m_strategy;
}

// The strategy is not shared: this object's strategy is deleted and rebuilt for the copied format
// and physical name.
TInfoDicoClass& TInfoDicoClass::operator=(const TInfoDicoClass& other) {
  if (this == &other) return *this;
  m_sLogicalName = other.m_sLogicalName;
  m_sPhysicalName = other.m_sPhysicalName;
  m_sRawPhysicalName = other.m_sRawPhysicalName;
  m_iFormat = other.m_iFormat;
  m_sLanguage = other.m_sLanguage;
  m_iUseOptim = other.m_iUseOptim;
  if (m_strategy) SetStrategy(m_sLanguage.c_str(), m_sPhysicalName.c_str());
  return *this;
}

// Language, optimisation flag and strategy are not compared.
bool TInfoDicoClass::operator==(const TInfoDicoClass& other) const {
  return m_sLogicalName == other.m_sLogicalName && m_sPhysicalName == other.m_sPhysicalName &&
         m_sRawPhysicalName == other.m_sRawPhysicalName && m_iFormat == other.m_iFormat;
}

std::string TInfoDicoClass::GetLogicalName() const { return m_sLogicalName; }
std::string TInfoDicoClass::GetPhysicalName() const { return m_sPhysicalName; }
std::string TInfoDicoClass::GetRawPhysicalName() const { return m_sRawPhysicalName; }
int TInfoDicoClass::GetFormat() const { return m_iFormat; }
int TInfoDicoClass::GetUseOptim() const { return m_iUseOptim; }
DicoStrategy* TInfoDicoClass::GetStrategy() const { return m_strategy; }
std::string TInfoDicoClass::GetLanguage() const { return m_sLanguage; }

std::string TInfoDicoClass::GetShortName() const {
  std::string name = sm_upper(m_sPhysicalName);
  // The backslash is searched only when the name has no "/"; e.g. "C:\A/B\T.DBZ" gives "B\T.DBZ".
  size_t cut = name.find_last_of('/');
  if (cut == std::string::npos) cut = name.find_last_of('\\');
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

int TInfoDicoClass::selectLanguage(const char* language, std::string& name) {
  name = sm_upper(name);
  size_t mark = name.find(kLanguageMark);
  if (mark != std::string::npos) name.replace(mark, std::strlen(kLanguageMark), sm_text(language));
  if (m_strategy) m_strategy->Initialize(language, name.c_str());
  return mark != std::string::npos ? 1 : 0;
}

// The old strategy is deleted first, so the pointer is never left dangling if construction of the
// new one is traced or fails.
void TInfoDicoClass::SetStrategy(const char* language, const char* path) {
  sm_trace({"TInfoDicoClass::SetStrategy ('", sm_text(language), "', '", sm_text(path), "')\n"});
  delete m_strategy;
  m_strategy = nullptr;
  std::string where = sm_text(path);
  // apv_map is initialised on the full path; zcl only on its directory, e.g. "D:\DICS\VARTD.ZCL"
  // gives "D:\DICS\", and a path with no separator is kept whole; every other format gives a
  // DicoDBZWithoutMap of that format number.
  if (m_iFormat == kFormatApvMap) {
    auto* map = new DicoDBZWithMap();
    map->AddDicoName(m_sLogicalName.c_str());
    m_strategy = map;
  } else if (m_iFormat == kFormatZcl) {
    // The directory of the file, cut at its last "\" or "/" alike.
    size_t cut = where.find_last_of("\\/");
    if (cut != std::string::npos) where.resize(cut + 1);
    m_strategy = zcl_strategy(m_sLogicalName);
  } else {
    m_strategy = new DicoDBZWithoutMap(m_iUseOptim, static_cast<e_DicoDBZ_Type>(m_iFormat));
  }
  m_strategy->Initialize(language, where.c_str());
}

// ---- TInfosDicosArray ----

TInfosDicosArray::TInfosDicosArray() {
  ConfigFile ini;
  // The backup language is read first because it serves both as the starting current language and
  // as the language of every [DicoMap] dictionary.
  ini.getString("BackUpDico", "BackUpThesau", m_sBackupLanguage);
  m_sCurrentLanguage = m_sBackupLanguage;
  // Every key of the section, however many (not one 1024-byte read).
  for (const std::string& key :
       host_private_profile_keys(ConfigFile::m_sConfigFile.c_str(), "dicomap")) {
    std::string value;
    ini.getString("DicoMap", key.c_str(), value);
    if (!value.empty()) {
      // AddDicoFromIniData makes no backup copies, so after construction the backup list is empty.
      AddDicoFromIniData(key.c_str(), value.c_str(), m_sBackupLanguage.c_str());
    }
  }
}

TInfosDicosArray::~TInfosDicosArray() {
  sm_trace({"TInfosDicosArray::~TInfosDicosArray\n"});
  // Both lists own their entries.
  for (TInfoDicoClass* d : m_main) delete d;
  for (TInfoDicoClass* d : m_backup) delete d;
}

TInfoDicoClass* TInfosDicosArray::FindInfosDico(const char* logical) {
  return find_in(m_main, logical);
}

TInfoDicoClass* TInfosDicosArray::FindInfosDicoSecours(const char* logical) {
  return find_in(m_backup, logical);
}

std::string TInfosDicosArray::SetLanguageID(const char* language) {
  std::string previous = m_sCurrentLanguage;
  m_sCurrentLanguage = sm_text(language);
  // An index loop is used because AddDicoFromData swaps m_main[i] for its new object in place,
  // keeping size and order. An entry with an empty raw name (an INI value without ",") makes
  // AddDicoFromData return early, so that entry stays as it was.
  for (size_t i = 0; i < m_main.size(); ++i) {
    // Copies first: AddDicoFromData deletes the dictionary it replaces.
    const TInfoDicoClass* d = m_main[i];
    std::string logical = d->GetLogicalName();
    std::string raw = d->GetRawPhysicalName();
    std::string format = kFormatNames[d->GetFormat()];
    int optim = d->GetUseOptim();
    AddDicoFromData(logical.c_str(), raw.c_str(), format.c_str(), m_sCurrentLanguage.c_str(),
                    optim);
  }
  return previous;
}

int TInfosDicosArray::AddDicoFromIniData(const char* logical, const char* iniValue,
                                         const char* language) {
  // An empty value adds nothing but still reports 1.
  if (sm_text(iniValue).empty()) return 1;
  if (TInfoDicoClass* old = FindInfosDico(logical)) {
    sm_trace({"TInfosDicosArray::AddDicoFromIniData, on ne devrait jamais voir ce message\n"});
    // A replaced entry here moves to the end of the list, unlike AddDicoFromData, which keeps its
    // slot.
    remove_from(m_main, old);
  }
  sm_trace({"TInfosDicosArray::AddDicoFromIniData, ajout du dico ", sm_text(logical), "\n"});
  m_main.push_back(new TInfoDicoClass(logical, iniValue, language));
  return 1;
}

int TInfosDicosArray::AddDicoFromData(const char* logical, const char* physical, const char* format,
                                      const char* language, int useOptimisation) {
  sm_trace({useOptimisation ? "TInfosDicosArray::AddDicoFromData => Use Optimisation\n"
                            : "TInfosDicosArray::AddDicoFromData => Don't use Optimisation\n"});
  // An empty physical name changes nothing and still reports 1.
  if (sm_text(physical).empty()) return 1;
  auto* made = new TInfoDicoClass(logical, physical, format, language, useOptimisation);
  TInfoDicoClass* old = FindInfosDico(logical);
  if (old) {
    sm_trace({"TInfosDicosArray::AddDicoFromData, dictionnaire ", sm_text(logical),
              " déjà présent : on le recrée avec les nouvelles données\n"});
    // Replacing in the same slot keeps the order that SetLanguageID's index loop depends on.
    for (TInfoDicoClass*& slot : m_main) {
      if (slot == old) slot = made;
    }
    delete old;
  } else {
    sm_trace({sm_text(logical), "\n"});
    m_main.push_back(made);
  }
  // The backup copy is rebuilt on each call, so it always follows the latest data.
  if (TInfoDicoClass* backup = FindInfosDicoSecours(logical)) remove_from(m_backup, backup);
  // The language comparison keeps case. Example with backup "FR": a call with "de" leaves the main
  // entry in "de" and adds a backup copy in "FR"; a call with "FR", or any zcl dictionary, leaves
  // no backup copy.
  if (sm_text(format) == "zcl" || sm_text(language) == m_sBackupLanguage) return 1;
  sm_trace(
      {"TInfosDicosArray::AddDicoFromData, ajout du dico de secours ", sm_text(logical), "\n"});
  m_backup.push_back(
      new TInfoDicoClass(logical, physical, format, m_sBackupLanguage.c_str(), useOptimisation));
  return 1;
}

std::string TInfosDicosArray::GetPhysicalName(const char* name) {
  TInfoDicoClass* d = FindInfosDico(name);
  // Unknown names fall back to the name itself; GetShortName does the same, and GetFormat falls
  // back to 0.
  return d ? d->GetPhysicalName() : sm_text(name);
}

std::string TInfosDicosArray::GetShortName(const char* name) {
  TInfoDicoClass* d = FindInfosDico(name);
  return d ? d->GetShortName() : sm_text(name);
}

int TInfosDicosArray::GetFormat(const char* name) {
  TInfoDicoClass* d = FindInfosDico(name);
  return d ? d->GetFormat() : 0;
}

namespace {

// The lookup with its fallback, for a code or an id.
template <class Key>
std::string translated(TInfosDicosArray& reg, Key key, const std::string& shown,
                       const char* dictionary) {
  std::string result;
  bool failed = false;
  TInfoDicoClass* d = reg.FindInfosDico(dictionary);
  if (d && d->GetStrategy()) {
    // Only the main dictionary's error state decides whether to try the backup.
    result = d->GetStrategy()->Translate(key, d->GetPhysicalName().c_str());
    failed = d->GetStrategy()->GetError() != 0;
  } else if (d) {
    sm_trace({"TInfosDicosArray::GetTranslatedText, stratégie de traduction non définie\n"});
    failed = true;
  } else {
    // Example: id 42 in "THESAU" gives "42-THESAU NOT FOUND"; this text is returned when there is
    // no backup.
    result = shown + "-" + sm_text(dictionary) + " NOT FOUND";
    sm_trace({"TInfosDicosArray::GetTranslatedText, dictionnaire ", sm_text(dictionary),
              " non trouvé\n"});
    failed = true;
  }
  if (!failed) return result;
  TInfoDicoClass* b = reg.FindInfosDicoSecours(dictionary);
  if (!b) {
    sm_trace({"TInfosDicosArray::GetTranslatedText, aucun dico de secours disponible\n"});
    return result;
  }
  sm_trace({"TInfosDicosArray::GetTranslatedText, basculer vers le dico de secours\n"});
  // The backup's translation is returned without checking its error state.
  if (b->GetStrategy()) return b->GetStrategy()->Translate(key, b->GetPhysicalName().c_str());
  sm_trace(
      {"TInfosDicosArray::GetTranslatedText, stratégie de traduction non définie pour le "
       "dico de secours\n"});
  // Here result is either the main dictionary's failed translation or the "NOT FOUND" text.
  return result;
}

}  // namespace

std::string TInfosDicosArray::GetTranslatedText(const char* code, const char* dictionary) {
  // The shown form of a code is its own text; for an id it is the id in decimal.
  return translated(*this, code, sm_text(code), dictionary);
}

std::string TInfosDicosArray::GetTranslatedText(int32_t id, const char* dictionary) {
  sm_trace({"TInfosDicosArray::GetTranslatedText\n"});
  if (FindInfosDico(dictionary)) sm_trace({sm_text(dictionary), "\n"});
  return translated(*this, id, std::to_string(id), dictionary);
}

const std::vector<TInfoDicoClass*>& TInfosDicosArray::Dictionaries() const { return m_main; }
const std::vector<TInfoDicoClass*>& TInfosDicosArray::BackupDictionaries() const {
  return m_backup;
}

// ---- CThesauRes ----

CThesauRes::CThesauRes() = default;
CThesauRes::CThesauRes(int32_t id, const char* dictionary)
    : m_sText(GetDicoMapPhrase(id, dictionary)) {}
CThesauRes::CThesauRes(const char* text) : m_sText(sm_text(text)) {}
CThesauRes::CThesauRes(const CThesauRes& other) = default;
CThesauRes& CThesauRes::operator=(const CThesauRes& other) = default;
void CThesauRes::SetText(const char* text) { m_sText = sm_text(text); }
std::string CThesauRes::GetText() const { return m_sText; }

// ---- Lookups ----

const char* GetDicoPhrase(int32_t id) { return GetDicoPhrase(id, "thesau"); }

const char* GetDicoPhrase(int32_t id, const char* dictionary) {
  return GetDicoMapPhrase(id, dictionary);
}

const char* GetDicoMapPhrase(int32_t id, const char* dictionary) {
  if (!_RG_InfosDicosArray) return publish("");
  // map_name strips ".DBZ" or ".ZCL", so "thesau.dbz" and "THESAU" reach the same dictionary.
  return publish(_RG_InfosDicosArray->GetTranslatedText(id, map_name(dictionary).c_str()));
}

const char* GetDicoPhrase2(const char* code, const char* dictionary) {
  if (!_RG_InfosDicosArray) return publish("");
  return publish(_RG_InfosDicosArray->GetTranslatedText(code, map_name(dictionary).c_str()));
}

const char* GetDicoMapPhrase2(const char* code, const char* dictionary) {
  return GetDicoPhrase2(code, dictionary);
}

const char* it_dico_GetStringInDicoDBZ(int32_t id, const char* dictionary) {
  sm_trace({"it_dico_GetStringInDicoDBZ\n"});
  if (!_RG_InfosDicosArray) return publish("");
  // Unlike the other lookups, the name is used without map_name, so an extension stays and must be
  // part of the logical name.
  return publish(_RG_InfosDicosArray->GetTranslatedText(id, dictionary));
}
