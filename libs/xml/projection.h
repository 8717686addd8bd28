// The projection: C_FichierXML (a source or an XSL model with its general
// information and translated copy) and C_RunXML (the sequence of calls).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "libs/xml/lormix.h"

class C_FichierXML {
 public:
  // name in directory ("" takes name from the current directory); named:
  // the translated copy is named after the file and kept, else it is the
  // temporary source copy. version and type given together replace the
  // reading of the general information. *code gets the result.
  C_FichierXML(const std::string& name, const std::string& directory, bool named, bool validate,
               const char* version, const int32_t* type, uint32_t* code);
  ~C_FichierXML();
  C_FichierXML(const C_FichierXML&) = delete;
  C_FichierXML& operator=(const C_FichierXML&) = delete;

  uint32_t readInfo();
  bool translate(uint32_t* code);
  bool validate(const std::string& path) const;
  bool isTranslated() const;
  // Applies the stylesheet (a translated model) to this file's translated
  // copy, writing target.
  bool applyStylesheet(const std::string& stylesheet, const std::string& target, int mode) const;
  static bool normaliseLineEnds(const std::string& path);

  int getType() const { return type_; }
  int getFormat() const { return format_; }
  float getVersion() const;
  bool getImage(std::string* image) const;
  std::string translatedPath() const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int kind_;
  std::string translated_base_;
  std::string application_;
  int format_ = 0;
  int type_ = 0;
  std::string version_;
  std::string image_;
  bool translated_ = false;
  bool validate_;
};

inline constexpr size_t kMaxModels = 20;

class C_RunXML {
 public:
  static C_RunXML& getInstance();
  virtual ~C_RunXML();
  bool initialisation(bool validate, LORMIX_ErrorRecord* record);
  bool ouvertureTraductionEx(const char* source, int16_t* info, const char* version,
                             const int32_t* type, LORMIX_ErrorRecord* record);
  bool projection(const char* target, uint32_t format, int mode, LORMIX_ErrorRecord* record);
  void clear();

 private:
  C_RunXML() = default;
  uint32_t open(const char* source, int16_t* info, const char* version, const int32_t* type,
                bool record_given);
  uint32_t project(const char* target, uint32_t format, int mode);
  void loadModels(bool validate);

  int m_iEtat = 0;
  std::unique_ptr<C_FichierXML> m_pFichierSource;
  std::array<std::unique_ptr<C_FichierXML>, kMaxModels> m_pModeles;
  bool m_bValidation = false;
};
