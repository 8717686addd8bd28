// ECU compatibility management: the ECUs that depend on the one about to be
// downloaded (M41), the state the station found them in (M42), the ECUs the
// server then selects for download, and their downloads (M13); answered
// from serveur.ini in simulated mode.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "libs/serveur/records.h"

namespace RVX {
class ConnectedReparation;
}

class CGestionCompatibilite {
 public:
  // Results of the operations.
  static constexpr int kOk = 0;
  static constexpr int kNonInitialise = 7;
  static constexpr int kEchec = 8;

  // Reads simulated mode; in real mode makes the M41 and M42 requests, each
  // switched to test mode. Without them the object stays uninitialised.
  CGestionCompatibilite();
  ~CGestionCompatibilite();
  CGestionCompatibilite(const CGestionCompatibilite&) = delete;
  CGestionCompatibilite& operator=(const CGestionCompatibilite&) = delete;

  // The dependent ECUs of ecu: their number into *count.
  int searchDependencies(const std::string& vin, const CalcInfo& ecu, int* count);
  // Writes the IEA codes of the dependent ECUs, one 3-byte slot each, for
  // exactly the number the last searchDependencies gave.
  int getIEAArray(char* buffer);
  // Declares the host's count records (as many as the search gave) and
  // keeps the ECUs the server's answer selects.
  int setCalcsInfos(int count, const std::string& vin, const CalcInfoEtat* records);
  // *flag 1 when the ECU (found by IEA code) is selected; makes its M13
  // request once.
  int isDownLoadable(const CalcInfo& ecu, int* flag);
  // Downloads the selected ECU's file to path (directory\file).
  int getLogiciel(const std::string& vin, const CalcInfo& ecu, const std::string& path);
  // Copies the error record into the host's 28 bytes; 0.
  int getError(void* host);
  int acknowledge(const void* ack, const std::string& iea);
  int photo(const void* photo);

  // One kept ECU and its M13 request (null until isDownLoadable).
  struct Retenu {
    CalcInfoEtat calc;
    std::unique_ptr<RVX::ConnectedReparation> m13;
  };

  int m_bInitDone = 0;
  std::unique_ptr<RVX::ConnectedReparation> m_poM41CR;
  std::unique_ptr<RVX::ConnectedReparation> m_poM42CR;
  // The kept ECUs, in the server's order; m_bSelection once a selection was
  // made.
  std::vector<Retenu> m_vRetenus;
  bool m_bSelection = false;
  unsigned m_iNbCalc = 0;
  // The count the last searchDependencies gave the host.
  unsigned m_iNbDependances = 0;
  ErrorInfo m_oErrorInfo{};
  int m_bServeurSimule = 0;
  std::string m_szNomDuFichierIni;

 private:
  bool Initialise(const char* methode);
  int LireIssue(RVX::ConnectedReparation* cr);
  void Selectionner(const std::vector<CalcInfoEtat>& host);
  Retenu* Trouver(const std::string& iea);
  bool FichierVide();
  int searchDependenciesSimule(int* count);
  int getIEAArraySimule(char* buffer);
  int setCalcsInfosSimule();
  int isDownLoadableSimule(const CalcInfo& ecu, int* flag);
  int getLogicielSimule(const CalcInfo& ecu);
  int EntreeSimulee(const char* section, const CalcInfo& ecu);
};
