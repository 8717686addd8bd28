// The current language of the sentence library: its thesaurus name from
// DICO.TXT, the text direction, the external application that goes with it,
// the factory of the library's global objects and direction-aware searches.
#pragma once
#include <cstdint>
#include <string>

#include "libs/sentences/config.h"

class MerovanFont;
class Caesura;

class SM_EXPORT MerovanLangue {
 public:
  // The language of DICO.TXT.
  MerovanLangue();
  // The language of a dictionary file name ("THESAUFR.DBZ").
  explicit MerovanLangue(const char* fileName);
  ~MerovanLangue();
  MerovanLangue(const MerovanLangue& other) = delete;
  MerovanLangue& operator=(const MerovanLangue& other);
  bool operator==(const MerovanLangue& other) const;
  bool operator!=(const MerovanLangue& other) const;

  // Thesaurus name := fileName before its first "." (at most 15
  // characters), "THESAUFR" for a name without "."; the code is emptied.
  void formatThesauName(const char* fileName);
  // Another language: name, external application and text direction.
  void Set(const char* fileName);
  const char* GetNomThesau();
  // The last two characters of the thesaurus name ("" for a shorter name).
  const char* GetCodeLangue();

  // ---- External application ----
  int GetSoftware2UseWith(std::string& path, std::string& exe, std::string& command,
                          const char* name);
  void Run_Current_App(int wait);
  void Stop_Current_App();
  // Starts directory/application with the arguments of command, never
  // through a shell; the start codes of the system (above 31 started).
  unsigned SendAppliExt(const char* path, const char* application, const char* command, int show);
  int RechercheFenetre(const char* className, uint32_t& window);
  int GetStopMessage(const char* name, uint32_t& message, uint32_t& wParam, int32_t& lParam);
  int GetRunMessage(const char* name, uint32_t& message, uint32_t& wParam, int32_t& lParam);
  int SendMessageA(const char* name, uint32_t message, uint32_t wParam, int32_t lParam);
  // The running flag (1 while this object's application was started by it).
  int IsRunning() const;

 private:
  void read_application();

  static constexpr int kNameSize = 16;
  static constexpr int kCodeSize = 3;
  char m_szNomThesau[kNameSize];
  char m_szCodeLangue[kCodeSize];
  std::string m_sPath;
  std::string m_sExe;
  std::string m_sCmd;
  int m_bRunning;
  int m_iTarget;
};

// DICO.TXT beside the library: "Dico=" and the dictionary file name.
class SM_EXPORT CDicoTxt {
 public:
  CDicoTxt();
  virtual ~CDicoTxt();
  // Replaces the file (in one step) by "Dico=" and name, without a line end.
  void write(const char* name);
  // buffer (length bytes) := the name after "=" of the first line, in upper
  // case, cut to length - 1 bytes; "THESAUFR.DBZ" when the file is missing
  // or malformed.
  void read(char* buffer, int length);
  // buffer := the full name of DICO.TXT, or "" when it does not fit.
  void getFullFileName(char* buffer, int length);
};

class SM_EXPORT GestlangFactory {
 public:
  GestlangFactory();
  ~GestlangFactory();
  // From the library that holds the address instance.
  void buildGestlangGlobalObjects(const void* instance);
  // From the library directory (ending in "\").
  void buildGestlangGlobalObjects(const std::string& directory);
  void deleteGestlangGlobalObjects();
};

// A text searched in the reading direction of the current language.
class SM_EXPORT StrBidi {
 public:
  StrBidi();
  explicit StrBidi(const std::string& text);
  virtual ~StrBidi();
  std::string GetString() const;
  int Find_first_bidi(std::string set);
  int Find_first_bidi(std::string set, int position);
  int Find_last_bidi(std::string set);
  int Find_last_bidi(std::string set, int position);
  int Find_bidi(std::string text);
  int Find_bidi(std::string text, int position);
  int Rfind_bidi(std::string text);
  int Rfind_bidi(std::string text, int position);

 private:
  // The mirrored start of a right-to-left search, or -1 outside the text.
  int mirrored(int position) const;
  std::string m_sText;
};

SM_EXPORT void etablirCompatibiliteFA();
SM_EXPORT int DemarrerAppliExt(const char* path, const char* name, const char* commandLine,
                               int show, int wait);
SM_EXPORT int DetruireAppliExt(const char* name);

// The global objects (null outside attachment).
extern SM_EXPORT MerovanLangue* _langue_courante;
extern SM_EXPORT MerovanFont* _police_courante;
extern SM_EXPORT Caesura* _GestCesure;
// The full LANGUE.INI name, a plain zero-terminated text under its plain
// name so that a host finds it with dlsym.
constexpr size_t kIniFullNameSize = 256;
extern SM_EXPORT char _g_szIniFullName[kIniFullNameSize];

// The direction globals.
extern SM_EXPORT int32_t _g_isRTL;
extern SM_EXPORT int32_t _g_PrintInRTL;
extern SM_EXPORT int32_t _BIDI_LEFT;
extern SM_EXPORT int32_t _BIDI_RIGHT;
extern SM_EXPORT int32_t _DT_BIDI_LEFT;
extern SM_EXPORT int32_t _DT_BIDI_RIGHT;
extern SM_EXPORT int32_t _FMT_LEFT;
extern SM_EXPORT int32_t _FMT_RIGHT;
extern SM_EXPORT int32_t _ALIGN_GAUCHE;
extern SM_EXPORT int32_t _ALIGN_DROIT;

// The full name of the library file (application form), "" outside
// attachment; set by the library entry.
std::string& sm_module_path();
// Sets the direction globals (without the compatibility copies).
void sm_set_direction(bool rtl);
// Every direction global back to 0.
void sm_clear_direction();
// [section] key of _g_szIniFullName.
std::string sm_ini_string(const char* section, const std::string& key);
int sm_ini_int(const char* section, const std::string& key);
