// The local reparation requests L10 and L16: what was done to one ECU,
// recorded through the server library's local services, with its
// acknowledge and photo.
#pragma once
#include <memory>
#include <string>

#include "libs/serveur/records.h"

namespace RVX {
class LocalReparation;
}

// One of the two services: its name, its not-initialised result.
struct ServiceLocal;

class CReparationLocale {
 public:
  // Reads the simulated-mode switch; in real mode makes the L16 request
  // for the kind "CAL" (exactly), else the L10 request, and switches it to
  // test mode. Construite() tells whether that succeeded.
  explicit CReparationLocale(const std::string& kind);
  ~CReparationLocale();
  CReparationLocale(const CReparationLocale&) = delete;
  CReparationLocale& operator=(const CReparationLocale&) = delete;

  bool Construite() const { return m_bInitDone != 0; }

  // The request from the host's M10Info record: 0 no error; 12 (L16: 13)
  // not initialised; 16 failed or server error. The error record is reset
  // first.
  int iExecuteL10(const M10Info& info);
  int iExecuteL16(const M10Info& info);
  // The host's AckInfo / PhotoInfo: 0 accepted; 12 (13) not initialised or
  // refused in simulation; 16 refused by the server.
  int iAcknowledgeL10(const void* ack);
  int iAcknowledgeL16(const void* ack);
  int photoL10(const void* photo);
  int photoL16(const void* photo);
  // Copies the error record into the host's 28 bytes; 0.
  int iGetError(void* host);

  RVX::LocalReparation* m_poL10LR = nullptr;
  RVX::LocalReparation* m_poL16LR = nullptr;
  int m_bInitDone = 0;
  ErrorInfo m_oErrorInfo{};
  int m_bServeurSimule = 0;
  std::string m_szNomDuFichierIni;

 private:
  int Executer(const ServiceLocal& s, const M10Info& info);
  int ExecuterReel(RVX::LocalReparation* lr, const ServiceLocal& s, const M10Info& info);
  int iExecuteL10Simule();
  int Acquitter(const ServiceLocal& s, const void* ack);
  int Photographier(const ServiceLocal& s, const void* photo);
  RVX::LocalReparation* Requete(const ServiceLocal& s) const;
};
