// The blank-ECU download's requests and their simulated answers (the
// TCHGT_CALC_VIERGE_* sections of serveur.ini).
#include "libs/serveur/calc_vierge.h"

#include "libs/serveur/app.h"
#include "libs/serveur/frame.h"
#include "libs/serveur/requetes.h"

namespace {

// Codes put in the error record: Z01 when the simulated ini name is empty, Z07 when a request
// object cannot be made, and Z09 for the same failure in the link check.
constexpr int kOk = 1;
constexpr int kFailed = 0;
constexpr long kThrown = -1;
constexpr long kSimulatedSuccess = 1;
constexpr long kOneEcu = 1;
constexpr const char* kOwnCode = "Z01";
constexpr const char* kNoRequest = "Z07";
constexpr const char* kNoLinkRequest = "Z09";
constexpr const char* kOrigineSection = "TCHGT_CALC_VIERGE_GETSOFTORIGINE_8.1";
constexpr const char* kLieSection = "TCHGT_CALC_VIERGE_ISCALCLIE_8.1";
constexpr const char* kLogicielSection = "TCHGT_CALC_VIERGE_GETLOGICIEL_8.1";
constexpr const char* kFsaveSection = "TCHGT_CALC_VIERGE_GETSOFT_FCT_FSAVE_8.1";
// Widths passed to LireChaineIni for the F/S/A/V parts, the E part and REFSOFT.
constexpr size_t kPartSize = 3;
constexpr size_t kPartESize = 5;
constexpr size_t kRefSoftSize = 11;

std::string champ(const char* field, size_t width) { return TexteChamp(field, width); }

void trace_retour(const char* label, long r) {
  Trace(label);
  TraceLong(r);
  Trace("\n");
}

}  // namespace

// Reads the mode once, when the object is built. The ini path is kept only in simulated mode, so
// Simuler answers Z01 when it is empty.
CTchgtBase::CTchgtBase(const char* classe) : classe_(classe) {
  CConfigIni config;
  m_bServeurSimule = config.LireModeSimulateur();
  if (m_bServeurSimule) m_szNomDuFichierIni = config.CheminServeurIni();
}

std::string CTchgtBase::Methode(const char* op) const {
  return std::string("Serveur.dll - ") + classe_ + "::" + op + "\n";
}

RVX::ConnectedReparation* CTchgtBase::Obtenir(Requete& slot, const char* service, const char* op,
                                              const char* code, ErrorInfo& err) {
  // Makes a service's request object on its first use and keeps it in the slot, where the
  // acknowledge and photo calls find it later. A failed creation leaves the slot empty, so the
  // next call tries again.
  if (!slot) {
    slot = RequeteEnModeTest<RVX::ConnectedReparation>(
        std::string(classe_) + "::" + op + " " + service, std::string(service) + "Action.do");
  }
  if (!slot) GarderCode(&err, code);
  return slot.get();
}

bool CTchgtBase::Executer(RVX::ConnectedReparation* cr, const std::string& vin, const CalcInfo& ecu,
                          ErrorInfo& err, const std::string* dir, const std::string* file) {
  // The results of setVehicle, addEcu and setUri are traced and then overwritten, not checked.
  // Only execute's result decides the outcome and stays in return_code.
  err.return_code = static_cast<int32_t>(AppelRvx(kThrown, [&] { return cr->setVehicle(vin); }));
  trace_retour("setVehicle : ", err.return_code);
  std::string iea = champ(ecu.iea, sizeof ecu.iea);
  std::string hard = champ(ecu.hard, sizeof ecu.hard);
  std::string soft = champ(ecu.soft, sizeof ecu.soft);
  std::string fsave = FsaveDe(ecu);
  long primary = ValeurPrimaire(ecu);
  err.return_code = static_cast<int32_t>(
      AppelRvx(kThrown, [&] { return cr->addEcu(primary, iea, hard, soft, fsave); }));
  trace_retour("addEcu : ", err.return_code);
  // Only downloads pass a directory and file. The origin and link requests send none.
  if (dir) {
    err.return_code =
        static_cast<int32_t>(AppelRvx(kThrown, [&] { return cr->setUri(*dir, *file); }));
    trace_retour("setUri : ", err.return_code);
  }
  long r = AppelRvx(kThrown, [&] { return cr->execute(); });
  err.return_code = static_cast<int32_t>(r);
  trace_retour("execute : ", r);
  // A failed execute returns without reading the server's error code, so err keeps only the return
  // code.
  if (r != kRvxSucces) return false;
  std::string code;
  std::string level;
  AppelRvx(kThrown, [&] { return cr->getErrorCode(code, level); });
  GarderCode(&err, code);
  GarderNiveau(&err, level);
  Trace("getErrorCode : " + code + "/" + level + "\n");
  // An execute that succeeded still fails when the server's code is not the no-error code. The
  // operation id is then kept in err for the host.
  if (CodeDe(err) == kCodeSansErreur) return true;
  std::string id;
  try {
    // A throwing getOperationId leaves the id empty rather than failing the request twice.
    id = cr->getOperationId();
  } catch (...) {
    id.clear();
  }
  GarderOperation(&err, id);
  Trace("getOperationId : " + TexteChamp(err.operation, sizeof err.operation) + "\n");
  return false;
}

bool CTchgtBase::Simuler(const char* section, ErrorInfo& err) {
  if (m_szNomDuFichierIni.empty()) {
    Trace("Erreur : non du fichier ini vide\n");
    GarderCode(&err, kOwnCode);
    return false;
  }
  // Only a "Result : " value of 1 is a simulated success. Any other value loads the simulated
  // error from the same section into err.
  long result = LireResultatSimulation(m_szNomDuFichierIni, section, "Result : ");
  if (result == kSimulatedSuccess) return true;
  LireErreurSimulation(m_szNomDuFichierIni, section, &err);
  return false;
}

int CTchgtBase::Telecharger(Requete& slot, const char* service, const char* op, const char* section,
                            const std::string& vin, const CalcInfo& ecu, const std::string& path,
                            ErrorInfo& err) {
  TracePortee portee(Methode(op));
  // A path without a directory is refused before anything is sent: an
  // empty directory and file name would ask the server for nothing.
  std::string dir;
  std::string file;
  // The path check comes before the simulated branch, so simulated mode refuses a path without a
  // directory too.
  if (!DecomposePathFile(path, &dir, &file)) return kFailed;
  if (m_bServeurSimule) return Simuler(section, err) ? kOk : kFailed;
  RVX::ConnectedReparation* cr = Obtenir(slot, service, op, kNoRequest, err);
  if (!cr) return kFailed;
  return Executer(cr, vin, ecu, err, &dir, &file) ? kOk : kFailed;
}

int CTchgtBase::Acquitter(const Requete& slot, const char* service, const void* ack) {
  TracePortee portee(Methode((std::string("acknowledge") + service).c_str()));
  if (m_bServeurSimule) {
    if (m_szNomDuFichierIni.empty()) return kFailed;
    // A simulated acknowledge reads key "Resultat : " of ACK_8.1, not the "Result : " key the
    // requests use. Any nonzero value succeeds.
    return LireResultatSimulation(m_szNomDuFichierIni, "ACK_8.1", "Resultat : ") != 0 ? kOk
                                                                                      : kFailed;
  }
  // An acknowledge needs the object made by an earlier request on the same slot. Without that
  // request it fails.
  if (!slot) {
    Trace(std::string("Objet RVXAPI ") + service + " mal ou non initialis\xe9\n");
    return kFailed;
  }
  return EnvoyerAcquit(slot.get(), ack) == kRvxSucces ? kOk : kFailed;
}

int CTchgtBase::Photographier(const Requete& slot, const char* service, const void* photo) {
  TracePortee portee(Methode((std::string("photo") + service).c_str()));
  if (m_bServeurSimule) {
    if (m_szNomDuFichierIni.empty()) return kFailed;
    return LireResultatSimulation(m_szNomDuFichierIni, "PHOTO_8.1", "Resultat : ") != 0 ? kOk
                                                                                        : kFailed;
  }
  if (!slot) {
    Trace(std::string("Objet RVXAPI ") + service + " mal ou non initialis\xe9\n");
    return kFailed;
  }
  return EnvoyerPhoto(slot.get(), photo) == kRvxSucces ? kOk : kFailed;
}

// ---- CTchgt_SoftOrigine ----

CTchgt_SoftOrigine::CTchgt_SoftOrigine() : CTchgtBase("CTchgt_SoftOrigine") {}

CTchgt_SoftOrigine::~CTchgt_SoftOrigine() = default;

int CTchgt_SoftOrigine::Origine(Requete& slot, const char* service, const char* op,
                                const std::string& vin, CalcInfo& ecu, ErrorInfo& err) {
  TracePortee portee(Methode(op));
  if (m_bServeurSimule) {
    // A simulated success fills the ECU's origin fields from the section. Keys that are absent
    // take the defaults shown, cut to each field's width.
    if (!Simuler(kOrigineSection, err)) return kFailed;
    const std::string& ini = m_szNomDuFichierIni;
    CopierChamp(ecu.f, sizeof ecu.f, LireChaineIni(ini, kOrigineSection, "F", "00", kPartSize));
    CopierChamp(ecu.s, sizeof ecu.s, LireChaineIni(ini, kOrigineSection, "S", "00", kPartSize));
    CopierChamp(ecu.a, sizeof ecu.a, LireChaineIni(ini, kOrigineSection, "A", "00", kPartSize));
    CopierChamp(ecu.v, sizeof ecu.v, LireChaineIni(ini, kOrigineSection, "V", "00", kPartSize));
    CopierChamp(ecu.e, sizeof ecu.e, LireChaineIni(ini, kOrigineSection, "E", "0000", kPartESize));
    CopierChamp(ecu.soft, sizeof ecu.soft,
                LireChaineIni(ini, kOrigineSection, "REFSOFT", "0123456789", kRefSoftSize));
    return kOk;
  }
  RVX::ConnectedReparation* cr = Obtenir(slot, service, op, kNoRequest, err);
  // The origin request sends no directory. After a failed execute, the host's ECU is left
  // untouched.
  if (!cr || !Executer(cr, vin, ecu, err)) return kFailed;
  std::string iea;
  std::string hard;
  std::string soft;
  std::string fsave;
  long r = AppelRvx(kThrown, [&] { return cr->getPrimaryEcu(iea, hard, soft, fsave); });
  err.return_code = static_cast<int32_t>(r);
  // An unanswered read leaves the host's ECU as it was.
  if (r != kRvxSucces) return kFailed;
  // All four fields are written only after getPrimaryEcu answered success.
  EcrireFsave(&ecu, fsave);
  CopierChamp(ecu.hard, sizeof ecu.hard, hard);
  CopierChamp(ecu.soft, sizeof ecu.soft, soft);
  CopierChamp(ecu.iea, sizeof ecu.iea, iea);
  return kOk;
}

int CTchgt_SoftOrigine::getSoftOrigine(const std::string& vin, CalcInfo& ecu, ErrorInfo& err) {
  return Origine(m_oM00CR, "M00", "getSoftOrigine", vin, ecu, err);
}

int CTchgt_SoftOrigine::getCaliOrigine(const std::string& vin, CalcInfo& ecu, ErrorInfo& err) {
  return Origine(m_oM02CR, "M02", "getCaliOrigine", vin, ecu, err);
}

// Simulated, it answers like the two other origin requests.
int CTchgt_SoftOrigine::getCaliOrigineCM(const std::string& vin, CalcInfo& ecu, ErrorInfo& err) {
  return Origine(m_oM03CR, "M03", "getCaliOrigineCM", vin, ecu, err);
}

int CTchgt_SoftOrigine::isCalcLie(int* lie, const std::string& vin, const CalcInfo& ecu,
                                  ErrorInfo& err) {
  TracePortee portee(Methode("isCalcLie"));
  if (m_bServeurSimule) {
    if (!Simuler(kLieSection, err)) return kFailed;
    *lie = LireEntierIni(m_szNomDuFichierIni, kLieSection, "Lie", 0) == 1 ? 1 : 0;
    return kOk;
  }
  RVX::ConnectedReparation* cr = Obtenir(m_oM41CR, "M41", "isCalcLie", kNoLinkRequest, err);
  if (!cr || !Executer(cr, vin, ecu, err)) return kFailed;
  // Starts at one ECU, but a throwing getEcusNumber returns failure before *lie is written.
  unsigned long n = kOneEcu;
  try {
    n = cr->getEcusNumber();
  } catch (...) {
    return kFailed;
  }
  *lie = n != kOneEcu ? 1 : 0;
  return kOk;
}

int CTchgt_SoftOrigine::getLogiciel(const std::string& vin, const CalcInfo& ecu,
                                    const std::string& path, ErrorInfo& err) {
  return Telecharger(m_oM14CR, "M14", "getLogiciel", kLogicielSection, vin, ecu, path, err);
}

int CTchgt_SoftOrigine::getCali(const std::string& vin, const CalcInfo& ecu,
                                const std::string& path, ErrorInfo& err) {
  // getCali shares its simulated section with getLogiciel, so both answer the same in simulated
  // mode.
  return Telecharger(m_oM17CR, "M17", "getCali", kLogicielSection, vin, ecu, path, err);
}

// Acknowledge and photo use the slot filled by getLogiciel, or by getCali for M17, so they need
// that request made first in real mode.
int CTchgt_SoftOrigine::acknowledgeM14(const void* ack) { return Acquitter(m_oM14CR, "M14", ack); }
int CTchgt_SoftOrigine::photoM14(const void* photo) {
  return Photographier(m_oM14CR, "M14", photo);
}
int CTchgt_SoftOrigine::acknowledgeM17(const void* ack) { return Acquitter(m_oM17CR, "M17", ack); }
int CTchgt_SoftOrigine::photoM17(const void* photo) {
  return Photographier(m_oM17CR, "M17", photo);
}

// ---- CTchgt_SoftRestauration ----

CTchgt_SoftRestauration::CTchgt_SoftRestauration() : CTchgtBase("CTchgt_SoftRestauration") {}

CTchgt_SoftRestauration::~CTchgt_SoftRestauration() = default;

int CTchgt_SoftRestauration::getSoftFctFSAVE(const std::string& path, const std::string& vin,
                                             const CalcInfo& ecu, ErrorInfo& err) {
  // Both FSAVE downloads read the same simulated section.
  return Telecharger(m_oM15CR, "M15", "getSoftFctFSAVE", kFsaveSection, vin, ecu, path, err);
}

int CTchgt_SoftRestauration::getCaliFctFSAVE(const std::string& path, const std::string& vin,
                                             const CalcInfo& ecu, ErrorInfo& err) {
  return Telecharger(m_oM18CR, "M18", "getCaliFctFSAVE", kFsaveSection, vin, ecu, path, err);
}

int CTchgt_SoftRestauration::acknowledgeM15(const void* ack) {
  return Acquitter(m_oM15CR, "M15", ack);
}
int CTchgt_SoftRestauration::photoM15(const void* photo) {
  return Photographier(m_oM15CR, "M15", photo);
}
int CTchgt_SoftRestauration::acknowledgeM18(const void* ack) {
  return Acquitter(m_oM18CR, "M18", ack);
}
int CTchgt_SoftRestauration::photoM18(const void* photo) {
  return Photographier(m_oM18CR, "M18", photo);
}
