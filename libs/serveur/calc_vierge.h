// The blank-ECU download: what a replaced ECU carried at the origin (M00,
// M02, M03), whether it is linked to others (M41), and the downloads of its
// software and calibration (M14, M17, and by FSAVE M15, M18), each with its
// acknowledge and photo. The host's records are filled field by field.
// Every operation answers 1 on success, 0 on failure.
#pragma once
#include <memory>
#include <string>

#include "libs/serveur/records.h"

namespace RVX {
class ConnectedReparation;
}

// What both classes share: simulated mode and the making, declaring and
// judging of their requests.
class CTchgtBase {
 public:
  // Reads simulated mode (and then keeps serveur.ini's path).
  explicit CTchgtBase(const char* classe);
  virtual ~CTchgtBase() = default;
  CTchgtBase(const CTchgtBase&) = delete;
  CTchgtBase& operator=(const CTchgtBase&) = delete;

  int m_bServeurSimule = 0;
  std::string m_szNomDuFichierIni;

 protected:
  using Requete = std::unique_ptr<RVX::ConnectedReparation>;
  // The request of service ("M14"), made and switched to test mode on
  // first use; null when it cannot be, and then code writes into err.
  RVX::ConnectedReparation* Obtenir(Requete& slot, const char* service, const char* op,
                                    const char* code, ErrorInfo& err);
  // Declares the vehicle and the ECU, executes and reads the outcome; true
  // when the server answered "000000".
  bool Executer(RVX::ConnectedReparation* cr, const std::string& vin, const CalcInfo& ecu,
                ErrorInfo& err, const std::string* dir = nullptr,
                const std::string* file = nullptr);
  // A download of the file path through the request in slot (simulated:
  // from section).
  int Telecharger(Requete& slot, const char* service, const char* op, const char* section,
                  const std::string& vin, const CalcInfo& ecu, const std::string& path,
                  ErrorInfo& err);
  int Acquitter(const Requete& slot, const char* service, const void* ack);
  int Photographier(const Requete& slot, const char* service, const void* photo);
  // The simulated outcome of section: true for Result 1, else the error keys
  // go into err. An empty path gives "Z01".
  bool Simuler(const char* section, ErrorInfo& err);
  std::string Methode(const char* op) const;

  const char* classe_;
};

class CTchgt_SoftOrigine : public CTchgtBase {
 public:
  CTchgt_SoftOrigine();
  ~CTchgt_SoftOrigine() override;
  int getSoftOrigine(const std::string& vin, CalcInfo& ecu, ErrorInfo& err);
  int getCaliOrigine(const std::string& vin, CalcInfo& ecu, ErrorInfo& err);
  int getCaliOrigineCM(const std::string& vin, CalcInfo& ecu, ErrorInfo& err);
  // *lie 1 when the server lists other than one ECU for it.
  int isCalcLie(int* lie, const std::string& vin, const CalcInfo& ecu, ErrorInfo& err);
  int getLogiciel(const std::string& vin, const CalcInfo& ecu, const std::string& path,
                  ErrorInfo& err);
  int getCali(const std::string& vin, const CalcInfo& ecu, const std::string& path, ErrorInfo& err);
  int acknowledgeM14(const void* ack);
  int photoM14(const void* photo);
  int acknowledgeM17(const void* ack);
  int photoM17(const void* photo);

  Requete m_oM00CR;
  Requete m_oM02CR;
  Requete m_oM03CR;
  Requete m_oM14CR;
  Requete m_oM17CR;
  Requete m_oM41CR;

 private:
  int Origine(Requete& slot, const char* service, const char* op, const std::string& vin,
              CalcInfo& ecu, ErrorInfo& err);
};

class CTchgt_SoftRestauration : public CTchgtBase {
 public:
  CTchgt_SoftRestauration();
  ~CTchgt_SoftRestauration() override;
  int getSoftFctFSAVE(const std::string& path, const std::string& vin, const CalcInfo& ecu,
                      ErrorInfo& err);
  int getCaliFctFSAVE(const std::string& path, const std::string& vin, const CalcInfo& ecu,
                      ErrorInfo& err);
  int acknowledgeM15(const void* ack);
  int photoM15(const void* photo);
  int acknowledgeM18(const void* ack);
  int photoM18(const void* photo);

  Requete m_oM15CR;
  Requete m_oM18CR;
};
