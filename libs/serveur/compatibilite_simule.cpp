// Simulated compatibility answers, read from the GC_* sections of
// serveur.ini.
#include <algorithm>
#include <cstdint>

#include "libs/serveur/compatibilite.h"
#include "libs/serveur/frame.h"
#include "libs/serveur/requetes.h"

namespace {

constexpr const char* kOwnCode = "Z01";
constexpr const char* kNotListed = "Z05";
constexpr const char* kSearch = "GC_SEARCH_DEPENDENCIES_8.1";
constexpr const char* kIeas = "GC_GET_IEAS_8.1";
constexpr const char* kM42 = "GC_M42_8.1";
constexpr const char* kDownloadable = "GC_DOWNLOADABLE_8.1";
constexpr const char* kLogiciel = "GC_LOGICIEL_8.1";
constexpr size_t kCodeSize = 7;
constexpr size_t kIeaSize = 3;

// cle("IEA", 2) gives "IEA2", the key of the second entry.
std::string cle(const char* nom, unsigned i) { return nom + std::to_string(i); }

}  // namespace

// True when no ini path was kept, after storing Z01 in the error record.
bool CGestionCompatibilite::FichierVide() {
  if (!m_szNomDuFichierIni.empty()) return false;
  Trace("Erreur : non du fichier ini vide\n");
  GarderCode(&m_oErrorInfo, kOwnCode);
  return true;
}

int CGestionCompatibilite::searchDependenciesSimule(int* count) {
  // Zeroed first, so a failure leaves the host and the later calls with no ECU.
  m_iNbCalc = 0;
  m_iNbDependances = 0;
  *count = 0;
  if (FichierVide()) return kEchec;
  const std::string& ini = m_szNomDuFichierIni;
  long result = LireResultatSimulation(ini, kSearch, "Result : ");
  // A non-zero Result is handed to the host as it is, not as kEchec, after its error keys are
  // read.
  if (result != 0) {
    LireErreurSimulation(ini, kSearch, &m_oErrorInfo);
    return static_cast<int>(result);
  }
  // A negative count is no ECU: it sizes the host's IEA list.
  long n = LireEntierIni(ini, kSearch, "NbCalc", 0);
  // NbCalc -3 gives 0, and anything above INT32_MAX is capped there.
  m_iNbCalc = n < 0 ? 0 : static_cast<unsigned>(std::min<long>(n, INT32_MAX));
  m_iNbDependances = m_iNbCalc;
  *count = static_cast<int>(m_iNbCalc);
  return kOk;
}

int CGestionCompatibilite::getIEAArraySimule(char* buffer) {
  if (FichierVide()) return kEchec;
  const std::string& ini = m_szNomDuFichierIni;
  long result = LireResultatSimulation(ini, kIeas, "Result : ");
  if (result != 0) {
    LireErreurSimulation(ini, kIeas, &m_oErrorInfo);
    return static_cast<int>(result);
  }
  for (unsigned i = 1; i <= m_iNbDependances; ++i) {
    // Keys IEA1 to IEAn, "00" when a key is absent.
    std::string iea = LireChaineIni(ini, kIeas, cle("IEA", i).c_str(), "00", kIeaSize);
    CopierChamp(buffer + (i - 1) * kIeaSlot, kIeaSlot, iea);
  }
  return kOk;
}

int CGestionCompatibilite::setCalcsInfosSimule() {
  if (FichierVide()) return kEchec;
  const std::string& ini = m_szNomDuFichierIni;
  long result = LireResultatSimulation(ini, kM42, "Result : ");
  if (result != 0) {
    // ErreurCode defaults to Z01 when the section gives none.
    GarderCode(&m_oErrorInfo, LireChaineIni(ini, kM42, "ErreurCode", kOwnCode, kCodeSize));
    return static_cast<int>(result);
  }
  // Success clears the whole error record. No selection is made, so m_iNbCalc keeps the search's
  // count, which EntreeSimulee then scans.
  m_oErrorInfo = ErrorInfo{};
  return kOk;
}

// The first entry of section whose IEA key is the ECU's; 0 when none.
int CGestionCompatibilite::EntreeSimulee(const char* section, const CalcInfo& ecu) {
  std::string iea = TexteChamp(ecu.iea, sizeof ecu.iea);
  // Keys IEA1 up to m_iNbCalc; an ECU matching IEA2 gives 2, whose Result2 and Calc2 are then
  // read.
  for (unsigned i = 1; i <= m_iNbCalc; ++i) {
    if (LireChaineIni(m_szNomDuFichierIni, section, cle("IEA", i).c_str(), "00", kIeaSize) == iea) {
      return static_cast<int>(i);
    }
  }
  return 0;
}

int CGestionCompatibilite::isDownLoadableSimule(const CalcInfo& ecu, int* flag) {
  if (FichierVide()) {
    GarderCode(&m_oErrorInfo, kNotListed);
    return kEchec;
  }
  Trace("Lecture du fichier ...\n");
  int i = EntreeSimulee(kDownloadable, ecu);
  if (i == 0) {
    GarderCode(&m_oErrorInfo, kNotListed);
    return kEchec;
  }
  unsigned n = static_cast<unsigned>(i);
  long result = LireEntierIni(m_szNomDuFichierIni, kDownloadable, cle("Result", n).c_str(), 0);
  // A non-zero Result<n> is returned as it is and leaves *flag untouched.
  if (result != 0) return static_cast<int>(result);
  bool calc = LireEntierIni(m_szNomDuFichierIni, kDownloadable, cle("Calc", n).c_str(), 0) != 0;
  *flag = calc ? 1 : 0;
  Trace(calc ? "downloadable\n" : "not downloadable\n");
  return kOk;
}

int CGestionCompatibilite::getLogicielSimule(const CalcInfo& ecu) {
  if (FichierVide()) {
    GarderCode(&m_oErrorInfo, kNotListed);
    return kEchec;
  }
  Trace("Lecture du fichier ...\n");
  int i = EntreeSimulee(kLogiciel, ecu);
  if (i == 0) {
    GarderCode(&m_oErrorInfo, kNotListed);
    return kEchec;
  }
  unsigned n = static_cast<unsigned>(i);
  long result = LireEntierIni(m_szNomDuFichierIni, kLogiciel, cle("Result", n).c_str(), 0);
  if (result == 0) return kOk;
  // The error keys are read with the entry's number as suffix.
  LireErreurSimulation(m_szNomDuFichierIni, kLogiciel, &m_oErrorInfo, std::to_string(n));
  return static_cast<int>(result);
}
