// The proxy settings and the declaration of a vehicle's post-equipment.
#include <memory>
#include <string>

#include "libs/serveur/app.h"
#include "libs/serveur/frame.h"
#include "libs/serveur/generiques.h"
#include "libs/serveur/requetes.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 2;
constexpr long kThrown = -1;
constexpr const char* kSection = "SQ_SAVE_OPE_8.1";
constexpr size_t kCodeSize = 7;
constexpr size_t kLevelSize = 2;
constexpr size_t kOperationSize = 16;
constexpr long kDefaultIdef = 2;

void trace_nombre(const std::string& label, long n) {
  Trace(label);
  TraceLong(n);
  Trace("\n");
}

// Declares the LCDV through a new post-equipment request; true when the
// server answered without error.
bool declarer(const std::string& lcdv, const std::string& vin, ErrorInfo* err) {
  Trace("VIN : " + vin + "\n");
  Trace("Lcdv : " + lcdv + "\n");
  auto lpe = NouvelleRequete<RVX::LocalPostEquipment>();
  if (!lpe) return false;
  // Switched to test mode like every request: a bench in test mode never
  // declares to the production server.
  long test = SetTest(lpe.get());
  if (test != kRvxSucces) {
    err->return_code = static_cast<int32_t>(test);
    Trace(TexteBasculeBloquee("SurEquipSaveOperation"));
    return false;
  }
  err->return_code = static_cast<int32_t>(AppelRvx(kThrown, [&] { return lpe->setVehicle(vin); }));
  trace_nombre("l_oLPE.setVehicle : ", err->return_code);
  err->return_code = static_cast<int32_t>(AppelRvx(kThrown, [&] { return lpe->addLcdv(lcdv); }));
  trace_nombre("l_oLPE.addLcdv : ", err->return_code);
  long r = AppelRvx(kThrown, [&] { return lpe->execute(); });
  err->return_code = static_cast<int32_t>(r);
  trace_nombre("l_oLPE.execute : ", r);
  if (r != kRvxSucces) return false;
  std::string code;
  std::string level;
  AppelRvx(kThrown, [&] { return lpe->getErrorCode(code, level); });
  GarderCode(err, code);
  GarderNiveau(err, level);
  Trace("l_oLPE.getErrorCode : " + code + "/" + level + "\n");
  if (CodeDe(*err) == kCodeSansErreur) return true;
  std::string id;
  try {
    id = lpe->getOperationId();
  } catch (...) {
    id.clear();
  }
  GarderOperation(err, id);
  Trace("l_oLPE.getOperationId : " + TexteChamp(err->operation, sizeof err->operation) + "\n");
  return false;
}

}  // namespace

bool SimulerSurEquipement(const std::string& ini, ErrorInfo* err) {
  Trace("Lecture du fichier ...\n");
  GarderCode(err, LireChaineIni(ini, kSection, "ErreurCode", "ZZZ", kCodeSize));
  GarderNiveau(err, LireChaineIni(ini, kSection, "ErreurLevel", "W", kLevelSize));
  GarderOperation(err, LireChaineIni(ini, kSection, "IdOperation", "", kOperationSize));
  err->return_code =
      static_cast<int32_t>(LireEntierIni(ini, kSection, "IDefErreurCode", kDefaultIdef));
  Trace("Error Code : " + CodeDe(*err) + "\n");
  Trace("Error Level : ");
  TraceChar(err->level);
  Trace("\n");
  Trace("ID Operation : " + TexteChamp(err->operation, sizeof err->operation) + "\n");
  trace_nombre("IDEF Error Code : ", err->return_code);
  return CodeDe(*err) == kCodeSansErreur;
}

int SetProxy(const char* host, const char* port, const char* user, const char* password) {
  Trace("SERVERDLL void setProxy()\n");
  Trace("Serveur.dll - CServeurDLL::iSetProxy\n");
  // The four settings (credentials among them) are handed on and forgotten:
  // never traced, never kept.
  long r = host && port && user && password
               ? AppelRvx(kThrown, [&] { return RVX::setProxy(host, port, user, password); })
               : kThrown;
  Trace(r == kRvxSucces ? "OK\n" : "Erreur durant le setProxy\n");
  Trace("/Serveur.dll - CServeurDLL::iSetProxy\n");
  return r == kRvxSucces ? kOk : kFailed;
}

int SurEquipSaveOperation(const char* lcdv, const char* vin, void* record) {
  if (!lcdv || !vin || !record) return kFailed;
  Trace("Serveur.dll - SurEquipSaveOperation()\n");
  Trace("SERVICE LocalPostEquipement\n");
  // The record is reset first: a failed declaration never leaves a code of
  // the host's (a stale "000000") that would read as success.
  ErrorInfo err{};
  err.return_code = -1;
  CConfigIni config;
  bool ok = false;
  if (config.LireModeSimulateur()) {
    ok = SimulerSurEquipement(config.CheminServeurIni(), &err);
  } else {
    ok = declarer(lcdv, vin, &err);
  }
  EcrireErrorInfoHote(record, err);
  Trace("/Serveur.dll - SurEquipSaveOperation()\n");
  return ok ? kOk : kFailed;
}
