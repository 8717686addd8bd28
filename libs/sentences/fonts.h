// Fonts of the language: its face, character set and sizes from LANGUE.INI,
// and the font file installed for the life of the font object when the face
// is missing.
#pragma once
#include <string>
#include <vector>

#include "libs/sentences/config.h"

class MerovanLangue;

class SM_EXPORT MerovanFont {
 public:
  explicit MerovanFont(MerovanLangue* language);
  // Removes the font files this object installed.
  ~MerovanFont();
  MerovanFont(const MerovanFont&) = delete;
  MerovanFont& operator=(const MerovanFont& other);
  void Set(MerovanLangue* language);
  void checkFont();
  const char* GetFontName();
  // size + the correction, at least the smallest size.
  int GetAssSize(int size);
  int GetCharSet();

 private:
  std::string m_sFaceName;
  int m_iFontScale;
  int m_iMinSize;
  int m_iCharSet;
  int m_bInstalled;
  int m_iTarget;
  std::vector<std::string> m_installedFiles;
};

class SM_EXPORT FontSetup {
 public:
  FontSetup();
  ~FontSetup();
  // Adds the font file and tells every top-level window. 1 or 0.
  int install(const char* file);
  int uninstall(const char* file);
  int fontExist(const char* face);
};

// Installs the files listed in [FontsFiles] FontFile1, FontFile2, ...
class SM_EXPORT KORVELsFont {
 public:
  KORVELsFont();
  ~KORVELsFont();
  int install();
};
