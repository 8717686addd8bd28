// C_RunXML: the models of Modeles\, the open source, the projection and
// their exports.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "host/directories.h"
#include "host/files.h"
#include "host/profile.h"
#include "libs/xml/projection.h"
#include "libs/xml/trad_manager.h"

namespace {

// Drives the projection in three calls that must come in order, tracked by m_iEtat. Initialisation
// loads the XSL models into kMaxModels slots and sets 1. Opening reads and translates the source,
// lists the formats the models offer and sets 2. Projection applies the matching model and sets 3.
// Opening again from 2 or 3 drops the source first, and initialising again drops everything. The
// exported functions wrap the singleton and turn each result code into the caller's error record.
constexpr size_t kSourceText = 499;
constexpr size_t kInfoFormats = 2;
constexpr u32 kBlock = 1u << 16;
constexpr size_t kLineBytes = 256;

std::vector<std::string> names_matching(const std::string& dir, const char* pattern) {
  std::vector<HostDirEntry> entries;
  std::vector<std::string> names;
  // A directory that cannot be listed yields no names, and subdirectories are never matched.
  if (host_list_directory(dir.c_str(), &entries) != 0) return names;
  for (const HostDirEntry& e : entries)
    if (!e.is_dir && host_wildcard_match(pattern, e.name.c_str())) names.push_back(e.name);
  // The order of a Windows directory listing: by name, case ignored.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      // Each byte is lowered through unsigned char, which keeps tolower defined for bytes above
      // 127.
      return tolower(static_cast<unsigned char>(x)) < tolower(static_cast<unsigned char>(y));
    });
  });
  return names;
}

bool same_version(float a, float b) { return !(a < b) && !(a > b); }

std::string version_text(const C_FichierXML& m) {
  char text[kLineBytes];
  snprintf(text, sizeof text, "type = %d , formatProj = %d, version = %1.1f ", m.getType(),
           m.getFormat(), static_cast<double>(m.getVersion()));
  return text;
}

// Only a relative image path without ".." is copied: the model's text must
// not name what is read or written outside the two folders.
bool safe_image(const std::string& image) {
  // Absolute forms ('\' or '/' first) and any colon, as in a drive letter or a scheme, are refused
  // outright.
  if (image.empty() || image[0] == '\\' || image[0] == '/' || image.find(':') != std::string::npos)
    return false;
  size_t start = 0;
  // Splits on either separator: "img\..\x.png" yields "img" then ".." and is refused, while
  // "img/a.png" yields "img" and "a.png" and passes. A trailing separator gives an empty last part
  // and ends the loop.
  while (start <= image.size()) {
    const size_t end = image.find_first_of("\\/", start);
    const std::string part = image.substr(start, end == std::string::npos ? end : end - start);
    if (part == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

void copy_file(const std::string& from, const std::string& to) {
  host_file in = 0;
  host_file out = 0;
  if (host_file_open(from.c_str(), kHostRead, kHostOpenExisting, kHostShareRead, &in) != 0) return;
  if (host_file_open(to.c_str(), kHostWrite, kHostCreateAlways, 0, &out) == 0) {
    std::vector<char> block(kBlock);
    u32 got = 0;
    u32 put = 0;
    // Copying stops at end of file, when a read returns 0 bytes, or at the first read or write
    // error.
    while (host_file_read(in, block.data(), kBlock, &got) == 0 && got > 0 &&
           host_file_write(out, block.data(), got, &put) == 0) {
    }
    host_file_close(out);
  }
  host_file_close(in);
}

}  // namespace

C_RunXML& C_RunXML::getInstance() {
  static C_RunXML instance;
  return instance;
}

C_RunXML::~C_RunXML() { clear(); }

void C_RunXML::clear() {
  for (auto& m : m_pModeles) m.reset();
  m_pFichierSource.reset();
}

void C_RunXML::loadModels(bool validate) {
  const std::string dir = lormix_models_dir();
  // Models load in sorted name order, so among duplicates the first name wins.
  for (const std::string& name : names_matching(dir, "*.xsl")) {
    lormix_debugf("\n === Modele XSL %s ", name.c_str());
    uint32_t code = 0;
    auto model = std::make_unique<C_FichierXML>(name, dir, true, validate, nullptr, nullptr, &code);
    if (code != XML_RETOUR_OK) continue;
    // Duplicates are models that share type, format and version with a model already kept.
    const bool duplicate = std::any_of(m_pModeles.begin(), m_pModeles.end(), [&](const auto& m) {
      return m && m->getType() == model->getType() && m->getFormat() == model->getFormat() &&
             same_version(m->getVersion(), model->getVersion());
    });
    if (duplicate) {
      lormix_debugf(" -- Suppression doublon XSL %s", name.c_str());
      continue;
    }
    lormix_debugf("=======> OK (%s)", version_text(*model).c_str());
    // The first empty slot takes the model; when all kMaxModels slots are taken, the model is
    // dropped at the end of this iteration.
    for (auto& slot : m_pModeles)
      if (!slot) {
        slot = std::move(model);
        break;
      }
  }
}

bool C_RunXML::initialisation(bool validate, LORMIX_ErrorRecord* record) {
  lormix_debug("C_RunXML::initialisation\n");
  // A null record stops everything before the state changes.
  if (!record) return false;
  // The level is read from ".\Lormix.ini" on each initialisation, with 0 as the default.
  lormix_set_debug_level(
      static_cast<int>(host_private_profile_int(".\\Lormix.ini", "GENERAL", "DEBUG", 0)));
  if (m_iEtat > 0) {
    lormix_debug("------- REinitialisation");
    clear();
    m_iEtat = 0;
  }
  loadModels(validate);
  // State 1 is reached even when no model loaded; opening then fails with no format.
  m_iEtat = 1;
  const std::string work = lormix_work_dir();
  for (const char* pattern : {"*.xsl.*", "*.trd.*"})
    for (const std::string& name : names_matching(work, pattern))
      host_remove_file((work + name).c_str());
  m_bValidation = validate;
  lormix_debug("C_RunXML::initialisation => return XML_RETOUR_OK\n");
  return C_TradManager::fillErrorRecord(record, XML_RETOUR_OK);
}

uint32_t C_RunXML::open(const char* source, int16_t* info, const char* version, const int32_t* type,
                        bool record_given) {
  if (m_iEtat < 1) {
    lormix_debug("ERR SEQ\n");
    return XML_RETOUR_NOK;
  }
  // The previous source is dropped before the arguments are checked, so a reopening with bad
  // arguments still ends in state 1 with no source.
  if (m_iEtat > 1) {
    lormix_debug("--- REOUVERTURE ---\n");
    m_pFichierSource.reset();
    m_iEtat = 1;
  }
  if (!source || !info || !record_given) return XML_ERR_PARAMETRE;
  // info layout: [0] the type, [1] the count of formats, [2...] the formats. It needs room for 2 +
  // kMaxModels entries in the worst case.
  info[1] = 0;
  uint32_t code = 0;
  // version and type replace the reading only as a pair; one without the other is ignored.
  const bool given = version && type;
  m_pFichierSource = std::make_unique<C_FichierXML>(
      source, "", false, m_bValidation, given ? version : nullptr, given ? type : nullptr, &code);
  if (code != XML_RETOUR_OK) {
    lormix_debug("C_RunXML::ouvertureTraductionEx - m_pFichierSource not valid !\n");
    m_pFichierSource.reset();
    return code;
  }
  info[0] = static_cast<int16_t>(m_pFichierSource->getType());
  if (!m_pFichierSource->translate(&code)) {
    m_pFichierSource.reset();
    return code;
  }
  // Each model matching the source's type and version is translated, and only those whose
  // translation succeeds add a format.
  for (auto& m : m_pModeles) {
    if (!m || m->getType() != m_pFichierSource->getType() ||
        !same_version(m->getVersion(), m_pFichierSource->getVersion()))
      continue;
    uint32_t model_code = 0;
    if (!m->translate(&model_code)) continue;
    // Example: with two matching models of formats 3 and 5, info becomes {type, 2, 3, 5}.
    info[kInfoFormats + info[1]] = static_cast<int16_t>(m->getFormat());
    ++info[1];
  }
  if (info[1] == 0) {
    m_pFichierSource.reset();
    return XML_ERR_AUCUN_FORMAT_POSSIBLE;
  }
  char line[kLineBytes];
  snprintf(line, sizeof line,
           "Type fichier %d\nNb de formats dispo %d\nPremier format possible %d\n", info[0],
           info[1], info[2]);
  lormix_debug(line);
  m_iEtat = 2;
  return XML_RETOUR_OK;
}

bool C_RunXML::ouvertureTraductionEx(const char* source, int16_t* info, const char* version,
                                     const int32_t* type, LORMIX_ErrorRecord* record) {
  const std::string shown = std::string(source ? source : "(null)").substr(0, kSourceText);
  lormix_debug(("Ctrl ouverture : i_szFichierSource = " + shown + "\n").c_str());
  const uint32_t code = open(source, info, version, type, record != nullptr);
  return C_TradManager::fillErrorRecord(record, code);
}

uint32_t C_RunXML::project(const char* target, uint32_t format, int mode) {
  lormix_debug("C_RunXML::projection\n");
  // Arguments are checked before the state, so a null target gives XML_ERR_PARAMETRE even before
  // initialisation.
  if (!target || format == 0) return XML_ERR_PARAMETRE;
  if (m_iEtat < 2) {
    lormix_debug("ERR SEQ");
    return XML_RETOUR_NOK;
  }
  if (!m_pFichierSource) {
    lormix_debug("C_RunXML::projection => XML_ERR_OUVERTURE_FICHIER_SOURCE\n");
    return XML_ERR_OUVERTURE_FICHIER_SOURCE;
  }
  if (!m_pFichierSource->isTranslated()) {
    lormix_debug("C_RunXML::projection => XML_ERR_OUVERTURE_FICHIER_TRADUIT\n");
    return XML_ERR_OUVERTURE_FICHIER_TRADUIT;
  }
  if (std::none_of(m_pModeles.begin(), m_pModeles.end(), [](const auto& m) { return !!m; })) {
    lormix_debug("C_RunXML::projection => XML_ERR_AUCUN_FORMAT_POSSIBLE\n");
    return XML_ERR_AUCUN_FORMAT_POSSIBLE;
  }
  // The first slot whose format, type and version all match exactly is used.
  const C_FichierXML* model = nullptr;
  for (const auto& m : m_pModeles)
    if (m && static_cast<uint32_t>(m->getFormat()) == format &&
        m->getType() == m_pFichierSource->getType() &&
        same_version(m->getVersion(), m_pFichierSource->getVersion())) {
      model = m.get();
      break;
    }
  if (!model) {
    lormix_debug("C_RunXML::projection => XML_ERR_FORMAT_CHOISI_NON_SOUTENU\n");
    return XML_ERR_FORMAT_CHOISI_NON_SOUTENU;
  }
  lormix_debugf("Xsl choisi: %s", model->translatedPath().c_str());
  if (!m_pFichierSource->applyStylesheet(model->translatedPath(), target, mode)) {
    lormix_debug("ERREUR PROJECTION !!!");
    return XML_ERR_PROJECTION;
  }
  lormix_debug("proj ok");
  std::string image;
  // The image named by the model is copied next to the target, or into ".\" when target has no
  // directory; a failed copy does not fail the projection.
  if (model->getImage(&image) && safe_image(image)) {
    const std::string dir = lormix_dir_of(target);
    copy_file(lormix_models_dir() + image, (dir.empty() ? std::string(".\\") : dir) + image);
  }
  HostStat st{};
  // A target that cannot be stat'ed, or that is empty, counts as not created.
  const uint64_t size = host_stat(target, &st) == 0 ? st.size : 0;
  if (size == 0) {
    lormix_debug_code("Erreur Fichier cible g\xe9n\xe9r\xe9 de taille = %d", 0);
    return XML_ERR_CREATION_FICHIER_CIBLE;
  }
  // State 3 still passes the check above, so further projections of the same source are allowed.
  m_iEtat = 3;
  return XML_RETOUR_OK;
}

bool C_RunXML::projection(const char* target, uint32_t format, int mode,
                          LORMIX_ErrorRecord* record) {
  const uint32_t code = record ? project(target, format, mode) : XML_ERR_PARAMETRE;
  return C_TradManager::fillErrorRecord(record, code);
}

LORMIX_EXPORT bool LORMIX_InitialisationXML(uint8_t validate, LORMIX_ErrorRecord* record) {
  lormix_debug("--- LORMIX_InitialisationXML ---\n");
  return C_RunXML::getInstance().initialisation(validate != 0, record);
}

LORMIX_EXPORT bool LORMIX_OuvertureTraductionXML(const char* source, int16_t* info,
                                                 LORMIX_ErrorRecord* record) {
  lormix_debug("--- OuvertureTraductionXML ---\n");
  return C_RunXML::getInstance().ouvertureTraductionEx(source, info, nullptr, nullptr, record);
}

LORMIX_EXPORT bool LORMIX_OuvertureTraductionExXML(const char* source, int16_t* info,
                                                   const char* version, const int32_t* type,
                                                   LORMIX_ErrorRecord* record) {
  lormix_debug("--- OuvertureTraductionExXML ---\n");
  return C_RunXML::getInstance().ouvertureTraductionEx(source, info, version, type, record);
}

LORMIX_EXPORT bool LORMIX_ProjectionXML(const char* target, uint32_t format, int mode,
                                        LORMIX_ErrorRecord* record) {
  lormix_debug("--- LORMIX_ProjectionXML ---\n");
  if (target) {
    // The target is removed first, so the size check in project cannot be satisfied by a file left
    // from an earlier run.
    lormix_debugf("Destruction du fichier %s\n", target);
    host_remove_file(target);
  }
  return C_RunXML::getInstance().projection(target, format, mode, record);
}
