// ECU compatibility management against the server: dependencies (M41),
// declared states and selection (M42), downloads of the selected ECUs (M13).
#include "libs/serveur/compatibilite.h"

#include <climits>
#include <cstring>

#include "libs/serveur/app.h"
#include "libs/serveur/frame.h"
#include "libs/serveur/requetes.h"

namespace {

// Passed as the first argument of every AppelRvx call in this file, beside the call it guards.
constexpr long kThrown = -1;
// The server's primary value that marks an ECU as primary in a kept record: 11 gives the host's
// flag 1, and any other value, 12 or 0 alike, gives 0.
constexpr long kPrimaryCode = 11;
constexpr const char* kClasse = "Serveur.dll - CGestionCompatibilite::";
constexpr const char* kStatusOk = "CALC_OK";
constexpr const char* kStatusUnknown = "CALC_INCONNU";
constexpr const char* kStatusAbsent = "CALC_ABSENT";
// Kept when a host record carries a status other than the three above; Z03 when isDownLoadable is
// asked before any selection.
constexpr const char* kBadStatus = "Z02";
constexpr const char* kNoSelection = "Z03";

std::string champ(const char* field, size_t width) { return TexteChamp(field, width); }

// methode("photo") gives "Serveur.dll - CGestionCompatibilite::photo\n", the text each TracePortee
// is given.
std::string methode(const char* nom) { return kClasse + std::string(nom) + "\n"; }

// A server's count as the host's int holds it.
unsigned borne(unsigned long n) { return n > INT_MAX ? INT_MAX : static_cast<unsigned>(n); }

std::string iea_de(const CalcInfo& ecu) { return champ(ecu.iea, sizeof ecu.iea); }

std::string status_de(const CalcInfoEtat& rec) { return champ(rec.status, sizeof rec.status); }

// One ECU of a server's answer.
struct Reponse {
  long primary = 0;
  std::string iea;
  std::string hard;
  std::string soft;
  std::string fsave;
};

// Reads the server's ECU at index into r; callers count indexes from 1 and compare the result with
// kRvxSucces.
long lire_ecu(RVX::ConnectedReparation* cr, unsigned long index, Reponse* r) {
  return AppelRvx(
      kThrown, [&] { return cr->getEcu(r->primary, r->iea, r->hard, r->soft, r->fsave, index); });
}

// The request is made for "<service>Action.do", "M41Action.do" for M41, then switched to test
// mode; echec_test is the trace written when the switch fails.
std::unique_ptr<RVX::ConnectedReparation> requete(const std::string& service,
                                                  const std::string& echec_test) {
  auto cr = NouvelleRequete<RVX::ConnectedReparation>(service + "Action.do");
  if (!cr) {
    Trace(
        "La cr\xe9"
        "ation de l'objet ConnectedReparation pour le service " +
        service +
        " a \xe9"
        "chou\xe9"
        "e\n");
    return nullptr;
  }
  // A request that fails the switch is dropped here with its unique_ptr, never handed back
  // unswitched.
  if (!BasculeTest(cr.get())) {
    Trace(echec_test);
    return nullptr;
  }
  return cr;
}

// The ECU the server answered, as a kept record.
CalcInfoEtat retenu(const Reponse& r) {
  CalcInfoEtat rec;
  // Zeroed first, so the status and every byte not written below stay zero.
  std::memset(&rec, 0, sizeof rec);
  EcrireFsave(&rec.calc, r.fsave);
  CopierChamp(rec.calc.iea, sizeof rec.calc.iea, r.iea);
  CopierChamp(rec.calc.soft, sizeof rec.calc.soft, r.soft);
  CopierChamp(rec.calc.hard, sizeof rec.calc.hard, r.hard);
  int16_t flag = r.primary == kPrimaryCode ? 1 : 0;
  // The flag is copied as two bytes into the primary field, whatever that field's alignment.
  std::memcpy(rec.calc.primary, &flag, sizeof flag);
  return rec;
}

}  // namespace

// In simulated mode only the ini path is kept and no request is made. In real mode a failed M41 or
// M42 returns before m_bInitDone is set, and every operation but getError then answers
// kNonInitialise.
CGestionCompatibilite::CGestionCompatibilite() {
  TracePortee portee(methode("CGestionCompatibilite"));
  CConfigIni config;
  m_bServeurSimule = config.LireModeSimulateur();
  if (m_bServeurSimule) {
    m_szNomDuFichierIni = config.CheminServeurIni();
  } else {
    m_poM41CR = requete("M41", TexteBasculeBloquee("CGestionCompatibilite"));
    if (!m_poM41CR) return;
    m_poM42CR = requete("M42", TexteBasculeBloquee("CGestionCompatibilite"));
    if (!m_poM42CR) return;
  }
  m_iNbCalc = 0;
  m_bInitDone = 1;
  RazErrorInfo(&m_oErrorInfo, "CGestionCompatibilite");
}

CGestionCompatibilite::~CGestionCompatibilite() {
  TracePortee portee(methode("~CGestionCompatibilite"));
  m_bInitDone = 0;
}

// True once the constructor ran to its end. setCalcsInfos gets its own trace text, every other
// caller the generic one.
bool CGestionCompatibilite::Initialise(const char* nom) {
  if (m_bInitDone) return true;
  Trace(std::string(nom) == "setCalcsInfos" ? "C_ERR_GC_NOT_IN_USE\n"
                                            : "Objet CGestionCompatibilit\xe9 mal ou non "
                                              "initialis\xe9\n");
  return false;
}

// kOk only when execute succeeded and the server's error code is the no-error code. A failed
// execute leaves code and level as they were. A server error also keeps the operation id, or an
// empty one when reading it throws.
int CGestionCompatibilite::LireIssue(RVX::ConnectedReparation* cr) {
  long r = AppelRvx(kThrown, [&] { return cr->execute(); });
  m_oErrorInfo.return_code = static_cast<int32_t>(r);
  if (r != kRvxSucces) {
    Trace("KO2\n");
    return kEchec;
  }
  std::string code;
  std::string level;
  // The result of getErrorCode is not checked; whatever code and level hold afterwards is stored.
  AppelRvx(kThrown, [&] { return cr->getErrorCode(code, level); });
  GarderCode(&m_oErrorInfo, code);
  GarderNiveau(&m_oErrorInfo, level);
  if (CodeDe(m_oErrorInfo) == kCodeSansErreur) return kOk;
  std::string id;
  try {
    id = cr->getOperationId();
  } catch (...) {
    id.clear();
  }
  GarderOperation(&m_oErrorInfo, id);
  Trace("KO1\n");
  return kEchec;
}

int CGestionCompatibilite::searchDependencies(const std::string& vin, const CalcInfo& ecu,
                                              int* count) {
  TracePortee portee(methode("searchDependencies"));
  if (!Initialise("searchDependencies")) return kNonInitialise;
  RazErrorInfo(&m_oErrorInfo, "CGestionCompatibilite");
  if (m_bServeurSimule) return searchDependenciesSimule(count);
  RVX::ConnectedReparation* cr = m_poM41CR.get();
  // This return_code and the next are overwritten before anyone reads them, so a failing
  // setVehicle or addEcu does not stop the call; only LireIssue decides.
  m_oErrorInfo.return_code =
      static_cast<int32_t>(AppelRvx(kThrown, [&] { return cr->setVehicle(vin); }));
  std::string iea = iea_de(ecu);
  std::string hard = champ(ecu.hard, sizeof ecu.hard);
  std::string soft = champ(ecu.soft, sizeof ecu.soft);
  std::string fsave = FsaveDe(ecu);
  long primary = ValeurPrimaire(ecu);
  m_oErrorInfo.return_code = static_cast<int32_t>(
      AppelRvx(kThrown, [&] { return cr->addEcu(primary, iea, hard, soft, fsave); }));
  if (LireIssue(cr) != kOk) return kEchec;
  unsigned long n = 0;
  // A throw counts as zero ECUs, so the host gets 0 and kOk.
  try {
    n = cr->getEcusNumber();
  } catch (...) {
    n = 0;
  }
  m_iNbCalc = borne(n);
  // Both counts take the answer. setCalcsInfos checks its count against m_iNbCalc, which a
  // selection later changes; getIEAArray keeps using m_iNbDependances.
  m_iNbDependances = m_iNbCalc;
  *count = static_cast<int>(m_iNbCalc);
  return kOk;
}

int CGestionCompatibilite::getIEAArray(char* buffer) {
  TracePortee portee(methode("getIEAArray"));
  if (!Initialise("getIEAArray")) return kNonInitialise;
  RazErrorInfo(&m_oErrorInfo, "CGestionCompatibilite");
  if (m_bServeurSimule) return getIEAArraySimule(buffer);
  // Exactly the slots of the count the host was given, whatever a
  // selection made of m_iNbCalc since.
  for (unsigned i = 1; i <= m_iNbDependances; ++i) {
    Reponse r;
    long res = lire_ecu(m_poM41CR.get(), i, &r);
    m_oErrorInfo.return_code = static_cast<int32_t>(res);
    // Stops at the first failing read; the slots already written stay in buffer.
    if (res != kRvxSucces) {
      Trace("Erreur lors du ConnectedReparation::getECU\n");
      return kEchec;
    }
    CopierChamp(buffer + (i - 1) * kIeaSlot, kIeaSlot, r.iea);
  }
  return kOk;
}

int CGestionCompatibilite::setCalcsInfos(int count, const std::string& vin,
                                         const CalcInfoEtat* records) {
  TracePortee portee(methode("setCalcsInfos"));
  if (!Initialise("setCalcsInfos")) return kNonInitialise;
  // The sign test comes before the cast, so -1 cannot wrap to a huge unsigned. After a selection
  // m_iNbCalc is the kept count, not the search's, so a repeated call must send that many. The
  // error record is not reset on this path.
  if (count < 0 || static_cast<unsigned>(count) != m_iNbCalc) {
    Trace(
        "C_ERR_GC : nombre de calculos diff\xe9rent de celui attendu :\n"
        "Attendu : " +
        std::to_string(m_iNbCalc) +
        "\n"
        "Re\xe7u : " +
        std::to_string(count) + "\n");
    return kEchec;
  }
  RazErrorInfo(&m_oErrorInfo, "CGestionCompatibilite");
  if (m_bServeurSimule) return setCalcsInfosSimule();
  std::vector<CalcInfoEtat> host(static_cast<size_t>(count));
  // records must point to count records; for 0 nothing is read.
  if (count > 0) std::memcpy(host.data(), records, host.size() * sizeof(CalcInfoEtat));
  // Every status is checked before anything is sent, so that a refused list
  // leaves nothing declared in the request.
  for (const CalcInfoEtat& rec : host) {
    std::string st = status_de(rec);
    if (st != kStatusOk && st != kStatusUnknown && st != kStatusAbsent) {
      GarderCode(&m_oErrorInfo, kBadStatus);
      Trace("CALC_ERREUR ou UNDEFINED\n");
      return kEchec;
    }
  }
  RVX::ConnectedReparation* cr = m_poM42CR.get();
  m_oErrorInfo.return_code =
      static_cast<int32_t>(AppelRvx(kThrown, [&] { return cr->setVehicle(vin); }));
  for (const CalcInfoEtat& rec : host) {
    // Absent ECUs are not declared; OK and unknown ones are.
    if (status_de(rec) == kStatusAbsent) continue;
    const CalcInfo& c = rec.calc;
    // The result of each addEcu is ignored.
    AppelRvx(kThrown, [&] {
      return cr->addEcu(ValeurPrimaire(c), iea_de(c), champ(c.hard, sizeof c.hard),
                        SoftCompatibilite(c), FsaveCompatibilite(c));
    });
  }
  if (LireIssue(cr) != kOk) return kEchec;
  // Reached only after a server success, so a failed M42 keeps the previous selection and its
  // requests.
  Selectionner(host);
  return kOk;
}

void CGestionCompatibilite::Selectionner(const std::vector<CalcInfoEtat>& host) {
  RVX::ConnectedReparation* cr = m_poM42CR.get();
  unsigned long n = 0;
  try {
    n = cr->getEcusNumber();
  } catch (...) {
    n = 0;
  }
  std::vector<Retenu> kept;
  for (unsigned long k = 1; k <= n; ++k) {
    Reponse r;
    // The read's result is ignored; a failed read leaves r at its defaults, which the test below
    // then drops.
    lire_ecu(cr, k, &r);
    // The answer is paired with the host's record of the same IEA code,
    // whatever the orders; an answer without one meets an empty state.
    std::string soft;
    std::string fsave;
    for (const CalcInfoEtat& rec : host) {
      // Only the first kIeaSlot - 1 characters of the server's IEA are compared with the host's.
      if (iea_de(rec.calc) == r.iea.substr(0, kIeaSlot - 1)) {
        soft = SoftCompatibilite(rec.calc);
        fsave = FsaveCompatibilite(rec.calc);
        break;
      }
    }
    // Kept when the server gives a non-empty soft or fsave that differs from the host's. Host soft
    // "A1" and answer "A2" keeps it; an empty soft and fsave never does; with no matching host
    // record, any non-empty value is kept.
    bool garder = (!r.soft.empty() && r.soft != soft) || (!r.fsave.empty() && r.fsave != fsave);
    if (!garder) continue;
    kept.push_back(Retenu{retenu(r), nullptr});
    Trace("Un nouveau calculateur est \xe0 passer au M13, nombre de calculateurs courants : " +
          std::to_string(kept.size()) + "\n");
  }
  // The new list replaces the previous one and its requests. An answer
  // without ECU leaves no selection at all, never an older vehicle's.
  m_vRetenus = std::move(kept);
  // With ECUs answered but none kept, the selection exists and is empty, so isDownLoadable answers
  // kOk with flag 0 rather than Z03.
  m_bSelection = n != 0;
  // The next setCalcsInfos must now give this count.
  m_iNbCalc = static_cast<unsigned>(m_vRetenus.size());
}

// The first kept ECU with that IEA. The pointer lasts until the next selection replaces
// m_vRetenus.
CGestionCompatibilite::Retenu* CGestionCompatibilite::Trouver(const std::string& iea) {
  for (Retenu& r : m_vRetenus) {
    if (iea_de(r.calc.calc) == iea) return &r;
  }
  return nullptr;
}

int CGestionCompatibilite::isDownLoadable(const CalcInfo& ecu, int* flag) {
  TracePortee portee(methode("isDownLoadable"));
  *flag = 0;
  if (!Initialise("isDownLoadable")) return kNonInitialise;
  RazErrorInfo(&m_oErrorInfo, "CGestionCompatibilite");
  if (m_bServeurSimule) return isDownLoadableSimule(ecu, flag);
  if (!m_bSelection) {
    GarderCode(&m_oErrorInfo, kNoSelection);
    return kEchec;
  }
  Retenu* r = Trouver(iea_de(ecu));
  if (!r) {
    // An ECU the server did not select is not a failure: kOk with *flag 0.
    Trace("Le calculateur " + iea_de(ecu) + " n'est pas \xe0 t\xe9l\xe9" + "charger\n");
    return kOk;
  }
  *flag = 1;
  // A second call for the same ECU keeps the request already made.
  if (!r->m13) r->m13 = requete("M13", TexteBasculeBloquee("CGestionCompatibilite M13"));
  return r->m13 ? kOk : kEchec;
}

// Needs a successful isDownLoadable for this ECU first, since that makes the M13 request. The kept
// record, the server's answer, is declared, not the caller's ecu, which serves only to find it by
// IEA.
int CGestionCompatibilite::getLogiciel(const std::string& vin, const CalcInfo& ecu,
                                       const std::string& path) {
  TracePortee portee(methode("getLogiciel"));
  if (!Initialise("getLogiciel")) return kNonInitialise;
  RazErrorInfo(&m_oErrorInfo, "CGestionCompatibilite");
  if (m_bServeurSimule) return getLogicielSimule(ecu);
  Retenu* r = Trouver(iea_de(ecu));
  if (!r) {
    Trace("Le calculateur n'a pas \xe9t\xe9 trouv\xe9 => erreur\n");
    return kEchec;
  }
  if (!r->m13) {
    Trace("KO3\n");
    return kEchec;
  }
  RVX::ConnectedReparation* cr = r->m13.get();
  const CalcInfo& c = r->calc.calc;
  m_oErrorInfo.return_code =
      static_cast<int32_t>(AppelRvx(kThrown, [&] { return cr->setVehicle(vin); }));
  m_oErrorInfo.return_code = static_cast<int32_t>(AppelRvx(kThrown, [&] {
    return cr->addEcu(ValeurPrimaire(c), iea_de(c), champ(c.hard, sizeof c.hard),
                      SoftCompatibilite(c), FsaveCompatibilite(c));
  }));
  std::string dir;
  std::string file;
  // A path DecomposePathFile cannot split fails before anything is executed.
  if (!DecomposePathFile(path, &dir, &file)) return kEchec;
  m_oErrorInfo.return_code =
      static_cast<int32_t>(AppelRvx(kThrown, [&] { return cr->setUri(dir, file); }));
  return LireIssue(cr);
}

// Works even when uninitialised and always answers kOk.
int CGestionCompatibilite::getError(void* host) {
  TracePortee portee(methode("getError"));
  CopierErrorInfo(host, m_oErrorInfo);
  return kOk;
}

int CGestionCompatibilite::acknowledge(const void* ack, const std::string& iea) {
  TracePortee portee(methode("acknowledge"));
  if (!Initialise("acknowledge")) return kNonInitialise;
  if (m_bServeurSimule) {
    if (FichierVide()) return kEchec;
    // Here a non-zero "Resultat : " is success, unlike the GC_ sections, where Result 0 is.
    return LireResultatSimulation(m_szNomDuFichierIni, "ACK_8.1", "Resultat : ") != 0 ? kOk
                                                                                      : kEchec;
  }
  Retenu* r = Trouver(iea);
  if (!r) {
    Trace("Serveur.dll - CGestionCompatibilite::acknowledge, calculateur non trouv\xe9\n");
    return kEchec;
  }
  if (!r->m13) return kEchec;
  return EnvoyerAcquit(r->m13.get(), ack) == kRvxSucces ? kOk : kEchec;
}

int CGestionCompatibilite::photo(const void* photo) {
  TracePortee portee(methode("photo"));
  if (!Initialise("photo")) return kNonInitialise;
  if (m_bServeurSimule) {
    if (FichierVide()) return kEchec;
    return LireResultatSimulation(m_szNomDuFichierIni, "PHOTO_8.1", "Resultat : ") != 0 ? kOk
                                                                                        : kEchec;
  }
  // The ECU is found by the IEA that the photo record carries.
  Retenu* r = Trouver(IeaDePhoto(photo));
  if (!r || !r->m13) return kEchec;
  return EnvoyerPhoto(r->m13.get(), photo) == kRvxSucces ? kOk : kEchec;
}
