// Simulated answers of the download and telecoding services, read from
// serveur.ini, and the simulated download from a local folder tree.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/files.h"
#include "host/lib_files.h"
#include "libs/serveur/app.h"
#include "libs/serveur/frame.h"
#include "libs/serveur/telecoding.h"

namespace {

// Answers of SimulerResultat and SimulerRelecture: kOk on success, and kFailed when the section's
// Result is 0.
constexpr int kOk = 0;
constexpr int kFailed = 2;
// This code is kept in the error record when no ini file is named. It is also the CodeRetour
// default of a simulated error.
constexpr const char* kOwnCode = "Z01";
// Only this exact Resultat text, case included, makes a simulated request fail. A missing Resultat
// reads as "OK".
constexpr const char* kRefusal = "NOK";
// Bytes moved by copier_blocs on each read and write.
constexpr size_t kCopyBlock = 1024;
// Sizes of the values read (one byte less is kept).
constexpr size_t kPartSize = 3;
constexpr size_t kPartESize = 5;
constexpr size_t kRefSoftSize = 11;
constexpr size_t kResultSize = 7;
constexpr size_t kRootSize = 129;
constexpr size_t kCodeSize = 7;
constexpr size_t kLevelSize = 2;
constexpr size_t kOperationSize = 16;
constexpr size_t kRefZmvSize = 100;
constexpr size_t kDoteRefSize = 11;
// Each Param_N text is read up to this bound; EntreeSimulee later cuts the entry to 23 bytes.
constexpr size_t kParamSize = 1024;
// The return_code given to a simulated error whose section has no IDefErreurCode.
constexpr long kDefaultIdef = 2;
constexpr unsigned kPartDigits = 3;
// The Result of this section gates every read-back. The section also gives the fields of every
// service but M16.
constexpr const char* kReadBack = "GET_INFO_8.1";
// The section that gives M16's read-back fields; its own Result is not read.
constexpr const char* kM16ReadBack = "TCHGT_CALC_VIERGE_GETSOFTORIGINE_8.1";
constexpr const char* kDownload = "TELECHARGEMENT_8.1";

// Gives the value 0 to 15 of one hexadecimal digit in either case, and -1 for any other byte,
// which ends the number in numero_partie.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A part of the FSAVE read as a hexadecimal number, written in decimal with
// at least three digits: only digits ever enter the folder's path.
std::string numero_partie(const char* part, size_t width) {
  // Reading stops at width bytes or at the first non-hex byte, such as a NUL. An empty part gives
  // 0.
  unsigned value = 0;
  for (size_t i = 0; i < width && hex_digit(part[i]) >= 0; ++i) {
    value = value * 16 + static_cast<unsigned>(hex_digit(part[i]));
  }
  std::string s = std::to_string(value);
  // Example: part "1A" gives 26 and then "026", "FF" gives "255", and "0" gives "000". A value
  // with more digits is kept whole.
  return s.size() >= kPartDigits ? s : std::string(kPartDigits - s.size(), '0') + s;
}

// Example: root "C:\SIM" with f "01", s "0A", a "10" and v "02" gives
// "C:\SIM\four_001\syst_010\apli_016\vers_002". The e part never enters the path.
std::string dossier(const std::string& root, const CalcInfo& ecu) {
  return root + "\\four_" + numero_partie(ecu.f, sizeof ecu.f) + "\\syst_" +
         numero_partie(ecu.s, sizeof ecu.s) + "\\apli_" + numero_partie(ecu.a, sizeof ecu.a) +
         "\\vers_" + numero_partie(ecu.v, sizeof ecu.v);
}

// Copies every byte of from into the open file to; false at the first
// failure of a read or a write.
bool copier_blocs(host_file from, host_file to) {
  std::vector<char> block(kCopyBlock);
  for (;;) {
    u32 got = 0;
    // A read error fails the copy. A read of zero bytes marks the end of the file and is the only
    // way out with true.
    if (host_file_read(from, block.data(), kCopyBlock, &got) != 0) return false;
    if (got == 0) return true;
    u32 put = 0;
    // A short write counts as a failure, like an error from host_file_write.
    if (host_file_write(to, block.data(), got, &put) != 0 || put != got) return false;
  }
}

// Copies source over destination through a new file beside it, renamed over
// the destination only once it is whole: a failed copy leaves the old
// destination as it was, and a destination that names the source is refused.
bool copier_fichier(const std::string& source, const std::string& destination) {
  if (host_same_file(source.c_str(), destination.c_str())) return false;
  host_file from = 0;
  if (host_file_open(source.c_str(), kHostRead, kHostOpenExisting, kHostShareRead, &from) != 0) {
    return false;
  }
  std::string temp;
  host_file to = 0;
  // temp receives the name of the new file. When the file cannot be made there is nothing to
  // remove, and ok stays false.
  bool ok = host_create_beside(destination.c_str(), &temp, &to) == 0;
  if (ok) {
    ok = copier_blocs(from, to);
    // The new file is closed whatever the copy gave, and a failed close also fails the copy.
    ok = host_file_close(to) == 0 && ok;
    // The rename over the destination happens only when the copy and the close both succeeded.
    ok = ok && host_replace_file(temp.c_str(), destination.c_str()) == 0;
    // Any failure after the new file exists removes it, so no partial copy is left beside the
    // destination.
    if (!ok) host_remove_file(temp.c_str());
  }
  host_file_close(from);
  return ok;
}

}  // namespace

// Returns true when no ini file is named, and the caller must then stop. err may be null; then
// only the trace is written.
bool CServeurDLL::FichierIniVide(ErrorInfo* err) {
  if (!m_szNomDuFichierIni.empty()) return false;
  Trace("Erreur : non du fichier ini vide\n");
  if (err) GarderCode(err, kOwnCode);
  return true;
}

// Any non-zero Result, 1 or -3 alike, gives kOk. A missing key or section reads as 0 and gives
// kFailed. The ini name is not checked here.
int CServeurDLL::SimulerResultat(const char* section) {
  Trace("Lecture du fichier ...\n");
  long result = LireEntierIni(m_szNomDuFichierIni, section, "Result", 0);
  Trace("Resultat : ");
  TraceLong(result);
  Trace("\n");
  return result != 0 ? kOk : kFailed;
}

// Fails with the service's own code_non_ouvert when no ini file is named or when Result in
// GET_INFO_8.1 is 0. Otherwise it answers kOk once the fields are written.
int CServeurDLL::SimulerRelecture(ServiceTelechargement& s) {
  if (FichierIniVide(nullptr)) return s.code_non_ouvert;
  Trace("Lecture du fichier ...\n");
  long result = LireEntierIni(m_szNomDuFichierIni, kReadBack, "Result", 0);
  Trace("R\xe9sultat : ");
  TraceLong(result);
  Trace("\n");
  if (result == 0) return s.code_non_ouvert;
  // m_oM16 is told apart by its address, so only that member reads the M16 section.
  const char* section = &s == &m_oM16 ? kM16ReadBack : kReadBack;
  const std::string& ini = m_szNomDuFichierIni;
  Fsave& recu = s.m_oInfo.fsave_received;
  // Missing keys give "00" for F, S, A and V and "0000" for E. At most two and four characters are
  // kept.
  CopierChamp(recu.f, sizeof recu.f, LireChaineIni(ini, section, "F", "00", kPartSize));
  CopierChamp(recu.s, sizeof recu.s, LireChaineIni(ini, section, "S", "00", kPartSize));
  CopierChamp(recu.a, sizeof recu.a, LireChaineIni(ini, section, "A", "00", kPartSize));
  CopierChamp(recu.v, sizeof recu.v, LireChaineIni(ini, section, "V", "00", kPartSize));
  CopierChamp(recu.e, sizeof recu.e, LireChaineIni(ini, section, "E", "0000", kPartESize));
  std::string ref = LireChaineIni(ini, section, "REFSOFT", "0123456789", kRefSoftSize);
  CopierChamp(s.m_oInfo.soft_received, sizeof s.m_oInfo.soft_received, ref);
  Trace("FSAVE re\xe7u : " + TexteChamp(recu.f, sizeof recu.f) + TexteChamp(recu.s, sizeof recu.s) +
        TexteChamp(recu.a, sizeof recu.a) + TexteChamp(recu.v, sizeof recu.v) +
        TexteChamp(recu.e, sizeof recu.e) + "\n");
  Trace(
      "R\xe9"
      "f\xe9rence soft re\xe7ue : " +
      ref + "\n");
  return kOk;
}

// Every field of err is overwritten. Missing keys give kOwnCode, "W", an empty operation and
// kDefaultIdef.
void CServeurDLL::LireErreurSimulee(const std::string& section, ErrorInfo& err) {
  const std::string& ini = m_szNomDuFichierIni;
  const char* sec = section.c_str();
  GarderCode(&err, LireChaineIni(ini, sec, "CodeRetour", kOwnCode, kCodeSize));
  GarderNiveau(&err, LireChaineIni(ini, sec, "ErreurLevel", "W", kLevelSize));
  GarderOperation(&err, LireChaineIni(ini, sec, "IdOperation", "", kOperationSize));
  err.return_code = static_cast<int32_t>(LireEntierIni(ini, sec, "IDefErreurCode", kDefaultIdef));
  Trace("Error Code : " + CodeDe(err) + "\n");
  Trace("Error Level : ");
  TraceChar(err.level);
  Trace("\n");
  Trace("ID Operation : " + TexteChamp(err.operation, sizeof err.operation) + "\n");
  Trace("IDEF Error Code : ");
  TraceLong(err.return_code);
  Trace("\n");
}

// The error fields are read from TELECHARGEMENT_8.1 on every path past the ini check, so a
// successful download still carries the simulated code.
bool CServeurDLL::vRequeteM10Simulee(const CalcInfo& ecu, const std::string& path, ErrorInfo& err) {
  const char* texte = "Serveur.dll - CServeurDLL::vRequeteM10Simulee\n";
  Trace(texte);
  if (FichierIniVide(&err)) return false;
  Trace("Lecture du fichier ...\n");
  const std::string& ini = m_szNomDuFichierIni;
  std::string resultat = LireChaineIni(ini, kDownload, "Resultat", "OK", kResultSize);
  Trace("R\xe9sulat : " + resultat + "\n");
  // A Resultat of "NOK" only makes the answer false; the file lookup and the copy below still run.
  bool ok = resultat != kRefusal;
  std::string root = LireChaineIni(ini, kDownload, "Path", "", kRootSize);
  Trace("Path : " + root + "\n");
  // Without a Path no folder is searched and nothing is copied.
  if (root.empty()) {
    ok = false;
  } else {
    std::string folder = dossier(root, ecu);
    std::string name;
    // The first file in the folder whose name ends in ".ulp" is the one downloaded. If there is
    // none, the request fails.
    if (!host_first_file_with_suffix(folder.c_str(), ".ulp", &name)) {
      ok = false;
    } else {
      std::string source = folder + "\\" + name;
      Trace(
          "Fichier \xe0 t\xe9l\xe9"
          "charg\xe9 : " +
          source + "\n");
      Trace("Fichier destination : " + path + "\n");
      // The copy comes first so that it runs whatever Resultat was. ok stays true only when both
      // succeed.
      ok = copier_fichier(source, path) && ok;
    }
  }
  LireErreurSimulee(kDownload, err);
  Trace(texte);
  return ok;
}

// Example: iea "3A" with the reference at its default gives the section "ZMV_3A_0000000000_8.1".
bool CServeurDLL::vRequeteM34Simulee(ServiceTelecodage& s, const std::string& iea) {
  std::string texte = "Serveur.dll - CServeurDLL::vRequete" + std::string(s.nom) + "Simulee\n";
  Trace(texte);
  ErrorInfo& err = s.m_oErrorInfo;
  if (FichierIniVide(&err)) return false;
  Trace("Lecture du fichier...\n");
  // The reference is read on the first call and reused by later calls. It is read again only while
  // it is empty.
  if (m_szRefZMV.empty()) {
    m_szRefZMV = LireChaineIni(m_szNomDuFichierIni, "RefZMV", "valeur", "0000000000", kRefZmvSize);
  }
  bool ok = false;
  std::string raw;
  // An empty IEA fails without reading any section and keeps kOwnCode in the error.
  if (iea.empty()) {
    GarderCode(&err, kOwnCode);
    Trace("Erreur : non du fichier ini vide\n");
  } else {
    ok = TelecodageSimule(s, "ZMV_" + iea + "_" + m_szRefZMV + "_8.1", &raw);
  }
  // raw is empty after every failure, so m_strChaineBrute holds entries only when the request
  // succeeded.
  s.m_strChaineBrute = raw;
  Trace(
      "Buffer stock\xe9 en donn\xe9"
      "e membre :\n");
  Trace(raw + "\n");
  // Only M35 closes its trace with a leading "/".
  Trace(s.m35 ? "/" + texte : texte);
  return ok;
}

// Example: NombreParam=2, Param_1=AB1=42 and Param_2=XYZ:7 give raw "AB142 XYZ7", which
// LireParametres reads back as AB1/42 and XYZ/7.
bool CServeurDLL::TelecodageSimule(ServiceTelecodage& s, const std::string& section,
                                   std::string* raw) {
  const std::string& ini = m_szNomDuFichierIni;
  const char* sec = section.c_str();
  std::string resultat = LireChaineIni(ini, sec, "Resultat", "OK", kResultSize);
  Trace("Resultat : " + resultat + "\n");
  // A refused telecoding reads its error fields, leaves raw empty and leaves m_lNombreParam
  // untouched.
  if (resultat == kRefusal) {
    LireErreurSimulee(section, s.m_oErrorInfo);
    return false;
  }
  long count = LireEntierIni(ini, sec, "NombreParam", 0);
  Trace("Nombre de param\xe8tres : ");
  TraceLong(count);
  Trace("\n");
  // A negative count is no parameter, also for the host.
  s.m_lNombreParam = static_cast<int32_t>(count < 0 ? 0 : std::min<long>(count, INT32_MAX));
  // A negative count reads no DoteRef and leaves m_strDoteRef as it was.
  if (count >= 0) {
    s.m_strDoteRef = LireChaineIni(ini, sec, "DoteRef", "1234567890", kDoteRefSize);
    Trace("DOTE Ref : " + s.m_strDoteRef + "\n");
  }
  Trace(
      "Lecture des param\xe8tres t\xe9l\xe9"
      "cod\xe9s ainsi que de leur valeur : \n");
  // A count of zero or less reads no parameter and succeeds with raw empty.
  for (long i = 1; i <= count; ++i) {
    std::string key = "Param_" + std::to_string(i);
    std::string text = LireChaineIni(ini, sec, key.c_str(), "", kParamSize);
    Trace(text + "\n");
    // A missing or empty Param_N fails the whole telecoding and drops the entries already built.
    if (text.empty()) {
      raw->clear();
      return false;
    }
    // The single blank between entries is the separator that LireParametres skips.
    if (!raw->empty()) *raw += ' ';
    *raw += EntreeSimulee(text);
  }
  return true;
}
