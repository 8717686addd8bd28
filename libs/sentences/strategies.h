// Dictionary strategies: each reaches one dictionary file through one of the
// outside dictionary libraries (Quilnet.dll, Hovrant.dll, Fembral.dll),
// loaded from the sentence library's own directory.
#pragma once
#include <cstdint>
#include <string>

#include "libs/sentences/config.h"

// The phrase buffer every outside function fills: 2048 bytes, of which a
// phrase without a zero byte uses all; one more byte always holds a zero.
inline constexpr int kDicoBufferSize = 2048;

// The plain DBZ types (the format numbers 0, 1, 2).
enum e_DicoDBZ_Type { e_DicoUnknown = 0, e_DicoUs = 1, e_DicoApv = 2 };

class SM_EXPORT DicoStrategy {
 public:
  DicoStrategy();
  // Frees the outside library.
  virtual ~DicoStrategy();
  // Loads the library, binds its functions and opens path. 1 when the
  // library is loaded.
  virtual int Initialize(const char* language, const char* path) = 0;
  virtual std::string GetTranslation(const char* code, const char* dictionary) = 0;
  virtual std::string GetTranslation(int32_t id, const char* dictionary) = 0;
  // Error flag := 1; buffer (2048 bytes) := "<id> NOT FOUND IN <short name>".
  virtual void SetErrorTrad(char* buffer, int32_t id, const char* dictionary);

  // The phrase, or "" with the error flag 0 when no library is loaded.
  std::string Translate(const char* code, const char* dictionary);
  std::string Translate(int32_t id, const char* dictionary);
  int GetError();
  // Loads name from the sentence library's directory (once). 1 or 0.
  int LoadDll(const char* name);
  void* GetProcAddress16_32(const char* name);
  void FreeDll();
  // The part of path after its last "\" or "/".
  std::string GetShortName(const char* path);
  // Error flag := 1; buffer := "<code> NOT FOUND IN <short name>".
  void SetErrorTrad(char* buffer, const char* code, const char* dictionary);

 protected:
  // The phrase in a filled buffer (never read past its 2048 bytes).
  static std::string phrase_of(const char* buffer);

  void* m_hDll;
  int m_error;
};

// "apv_map" dictionaries through Quilnet.dll.
class SM_EXPORT DicoDBZWithMap : public DicoStrategy {
 public:
  DicoDBZWithMap();
  ~DicoDBZWithMap() override;
  int Initialize(const char* language, const char* path) override;
  std::string GetTranslation(const char* code, const char* dictionary) override;
  std::string GetTranslation(int32_t id, const char* dictionary) override;
  // "<id>-<name> NOT FOUND IN <short name>".
  void SetErrorTrad(char* buffer, int32_t id, const char* dictionary) override;
  // "<code>-<name> NOT FOUND IN <short name>".
  void SetErrorTrad(char* buffer, const char* code, const char* dictionary);
  void AddDicoName(const char* name);

 private:
  void* m_pGetSentence;
  std::string m_sDicoName;
};

// "unknown", "us" and "apv" dictionaries through Hovrant.dll.
class SM_EXPORT DicoDBZWithoutMap : public DicoStrategy {
 public:
  DicoDBZWithoutMap(int useOptimisation, e_DicoDBZ_Type type);
  ~DicoDBZWithoutMap() override;
  int Initialize(const char* language, const char* path) override;
  std::string GetTranslation(const char* code, const char* dictionary) override;
  std::string GetTranslation(int32_t id, const char* dictionary) override;
  using DicoStrategy::SetErrorTrad;

 private:
  int32_t m_hDico;
  int m_iUseOptim;
  e_DicoDBZ_Type m_eType;
  void* m_pGetDirectSentence;
  void* m_pGetSentence2;
  void* m_pLoadDicoFileEx;
};

// First-generation "zcl" dictionaries through Fembral.dll.
class SM_EXPORT DicoZCL : public DicoStrategy {
 public:
  explicit DicoZCL(char letter);
  ~DicoZCL() override;
  int Initialize(const char* language, const char* path) override;
  std::string GetTranslation(const char* code, const char* dictionary) override;
  std::string GetTranslation(int32_t id, const char* dictionary) override;
  using DicoStrategy::SetErrorTrad;

 private:
  std::string m_sVariant;
  void* m_pGetSentence;
};

// Second-generation "zcl" dictionaries (coded keys) through Fembral.dll.
class SM_EXPORT DicoZCLV2 : public DicoStrategy {
 public:
  DicoZCLV2();
  ~DicoZCLV2() override;
  int Initialize(const char* language, const char* path) override;
  std::string GetTranslation(const char* code, const char* dictionary) override;
  std::string GetTranslation(int32_t id, const char* dictionary) override;
  using DicoStrategy::SetErrorTrad;

 private:
  void* m_pGetSentenceV2;
};

// The library directory (application form, ending in "\" or empty).
extern std::string _g_strModulePathName;
