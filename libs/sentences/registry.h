// The dictionary registry: every dictionary by its logical name, with a
// backup copy in the backup language, and the phrase lookups on it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "libs/sentences/strategies.h"

// Dictionary formats, numbered as their names "unknown", "us", "apv",
// "apv_map", "zcl".
enum { kFormatUnknown = 0, kFormatUs = 1, kFormatApv = 2, kFormatApvMap = 3, kFormatZcl = 4 };

// The format number of a name (ASCII case ignored; 0 when none matches).
int sm_format_number(const std::string& name);

// One registered dictionary; it owns its strategy.
class SM_EXPORT TInfoDicoClass {
 public:
  TInfoDicoClass();
  // From a LANGUE.INI value "file,format" (a value without "," is a file of
  // format 0, kept as it stands).
  TInfoDicoClass(const char* logical, const char* iniValue, const char* language);
  TInfoDicoClass(const char* logical, const char* physical, const char* format,
                 const char* language, int useOptimisation);
  ~TInfoDicoClass();
  TInfoDicoClass(const TInfoDicoClass&) = delete;
  TInfoDicoClass& operator=(const TInfoDicoClass& other);
  bool operator==(const TInfoDicoClass& other) const;

  std::string GetLogicalName() const;
  std::string GetPhysicalName() const;
  std::string GetRawPhysicalName() const;
  int GetFormat() const;
  int GetUseOptim() const;
  DicoStrategy* GetStrategy() const;
  // The physical name in upper case after its last "/" or "\".
  std::string GetShortName() const;
  std::string GetLanguage() const;
  // name := name in upper case with its first "%LG%" replaced by language;
  // re-initialises the strategy, when there is one. 1 when replaced.
  int selectLanguage(const char* language, std::string& name);
  // Replaces the strategy by a new one for the format, initialised on path.
  void SetStrategy(const char* language, const char* path);

 private:
  std::string m_sLogicalName;
  std::string m_sPhysicalName;
  std::string m_sRawPhysicalName;
  int m_iFormat;
  std::string m_sLanguage;
  int m_iUseOptim;
  DicoStrategy* m_strategy;
};

class SM_EXPORT TInfosDicosArray {
 public:
  // Reads [BackUpDico] BackUpThesau and every dictionary of [DicoMap].
  TInfosDicosArray();
  ~TInfosDicosArray();
  TInfosDicosArray(const TInfosDicosArray&) = delete;
  TInfosDicosArray& operator=(const TInfosDicosArray&) = delete;

  TInfoDicoClass* FindInfosDico(const char* logical);
  TInfoDicoClass* FindInfosDicoSecours(const char* logical);
  // Re-makes every dictionary for the language; the previous language.
  std::string SetLanguageID(const char* language);
  int AddDicoFromIniData(const char* logical, const char* iniValue, const char* language);
  int AddDicoFromData(const char* logical, const char* physical, const char* format,
                      const char* language, int useOptimisation);
  std::string GetPhysicalName(const char* name);
  std::string GetShortName(const char* name);
  int GetFormat(const char* name);
  std::string GetTranslatedText(const char* code, const char* dictionary);
  std::string GetTranslatedText(int32_t id, const char* dictionary);
  // The main list, in order (for tests and hosts that list dictionaries).
  const std::vector<TInfoDicoClass*>& Dictionaries() const;
  const std::vector<TInfoDicoClass*>& BackupDictionaries() const;

 private:
  std::string m_sCurrentLanguage;
  std::string m_sBackupLanguage;
  std::vector<TInfoDicoClass*> m_main;
  std::vector<TInfoDicoClass*> m_backup;
};

// One phrase held as text.
class SM_EXPORT CThesauRes {
 public:
  CThesauRes();
  CThesauRes(int32_t id, const char* dictionary);
  explicit CThesauRes(const char* text);
  CThesauRes(const CThesauRes& other);
  CThesauRes& operator=(const CThesauRes& other);
  void SetText(const char* text);
  std::string GetText() const;

 private:
  std::string m_sText;
};

// The one registry, null outside attachment.
extern TInfosDicosArray* _RG_InfosDicosArray;

// The phrase lookups: each copies its phrase into the library's phrase
// buffer (2056 bytes, overwritten by the next lookup; at most 2055 bytes of
// the phrase, cut on a character boundary) and returns the buffer.
SM_EXPORT const char* GetDicoPhrase(int32_t id);
SM_EXPORT const char* GetDicoPhrase(int32_t id, const char* dictionary);
SM_EXPORT const char* GetDicoMapPhrase(int32_t id, const char* dictionary);
SM_EXPORT const char* GetDicoPhrase2(const char* code, const char* dictionary);
SM_EXPORT const char* GetDicoMapPhrase2(const char* code, const char* dictionary);
SM_EXPORT const char* it_dico_GetStringInDicoDBZ(int32_t id, const char* dictionary);
