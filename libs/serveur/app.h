// The application object of serveur: the download services M10 and M16 and
// the telecoding services M34 and M35, answered by the server library or,
// in simulated mode, from serveur.ini.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "libs/serveur/records.h"

namespace RVX {
class ConnectedReparation;
class Operation;
}  // namespace RVX

// One download service (M10 or M16).
struct ServiceTelechargement {
  ServiceTelechargement(const char* n, int code) : nom(n), code_non_ouvert(code) {}
  const char* nom;      // "M10"
  int code_non_ouvert;  // result when the service is not opened
  int m_bConnexion = 0;
  RVX::ConnectedReparation* m_poCR = nullptr;
  M10Info m_oInfo{};
  ErrorInfo m_oErrorInfo{};
};

// One telecoding service (M34 or M35).
struct ServiceTelecodage {
  ServiceTelecodage(const char* n, int code, bool is_m35)
      : nom(n), code_non_ouvert(code), m35(is_m35) {}
  const char* nom;      // "M34"
  int code_non_ouvert;  // result when the service is not opened
  bool m35;             // M35's texts and its accepted server code
  int m_bConnexion = 0;
  RVX::ConnectedReparation* m_poCR = nullptr;
  std::string m_strDoteRef;  // at most 10 bytes
  int32_t m_lNombreParam = 0;
  ErrorInfo m_oErrorInfo{};
  std::string m_strChaineBrute;
  std::vector<TelecodingParam> m_lstParam;
  size_t m_posParam = 0;
};

class CServeurDLL {
 public:
  CServeurDLL();
  // Deletes the request objects of services still open.
  virtual ~CServeurDLL();
  CServeurDLL(const CServeurDLL&) = delete;
  CServeurDLL& operator=(const CServeurDLL&) = delete;
  // Starts the trace and reads the simulated-mode switch; 1.
  virtual int InitInstance();
  virtual int ExitInstance();
  // Starts the server library with its two directories; 1 when it started.
  virtual int InitRvxApi(const std::string& home, const std::string& data);

  // ---- Download services (results: 0, or the codes of each export) ----
  int iSetConnexion(ServiceTelechargement& s);
  int iCloseConnexion(ServiceTelechargement& s);
  int iExecuteRequete(ServiceTelechargement& s, const CalcInfo& ecu, const std::string& vin,
                      const std::string& path);
  int iGetInfo(ServiceTelechargement& s, void* host);
  int iAcknowledge(ServiceTelechargement& s, const void* ack);
  int photo(ServiceTelechargement& s, const void* photo);
  int iGetError(ServiceTelechargement& s, void* host);

  // ---- Telecoding services ----
  int iSetConnexion(ServiceTelecodage& s);
  int iCloseConnexion(ServiceTelecodage& s);
  int iExecuteRequete(ServiceTelecodage& s, const std::string& vin, const CalcInfo& ecu);
  int iGetInfo(ServiceTelecodage& s, void* host);
  int iGetNextParam(ServiceTelecodage& s, void* param, int* more);
  int iAcknowledge(ServiceTelecodage& s, const void* ack);
  int photo(ServiceTelecodage& s, const void* photo);
  int iGetError(ServiceTelecodage& s, void* host);

  ServiceTelechargement m_oM10{"M10", 5};
  ServiceTelechargement m_oM16{"M16", 11};
  ServiceTelecodage m_oM34{"M34", 9, false};
  ServiceTelecodage m_oM35{"M35", 10, true};
  int m_bServeurSimule = 0;
  std::string m_szNomDuFichierIni;
  std::string m_szRefZMV;

 private:
  void LireModeServeur();
  int RequeteReelle(ServiceTelechargement& s, const CalcInfo& ecu, const std::string& vin,
                    const std::string& path);
  int RequeteReelle(ServiceTelecodage& s, const std::string& vin, const CalcInfo& ecu);
  int LireTelecodage(ServiceTelecodage& s);
  int iGetParse(ServiceTelecodage& s);
  int Acquitter(RVX::ConnectedReparation* cr, ErrorInfo& err, const void* ack);
  int Photographier(RVX::ConnectedReparation* cr, ErrorInfo& err, const void* photo);

  // ---- Simulated answers ----
  bool FichierIniVide(ErrorInfo* err);
  int SimulerRelecture(ServiceTelechargement& s);
  int SimulerResultat(const char* section);
  bool vRequeteM10Simulee(const CalcInfo& ecu, const std::string& path, ErrorInfo& err);
  bool vRequeteM34Simulee(ServiceTelecodage& s, const std::string& iea);
  bool TelecodageSimule(ServiceTelecodage& s, const std::string& section, std::string* raw);
  void LireErreurSimulee(const std::string& section, ErrorInfo& err);
};

// Splits path at its last '\' into directory and file name; false when it
// has none.
bool DecomposePathFile(const std::string& path, std::string* dir, std::string* file);

// The primary flag of the host's ECU record.
int16_t PrimaireDe(const CalcInfo& ecu);

// Closes a service's connection: deletes its request object and clears the
// pointer and the flag.
void FermerConnexion(RVX::ConnectedReparation*& cr, int& connexion);

// Reads [DEBUG] RVXAPIV8_TEST_MODE; when it is 1 and obj is not null,
// switches obj to the server's test mode and answers setTest's result;
// otherwise 2. A failing call answers -1.
long SetTest(RVX::Operation* obj);
