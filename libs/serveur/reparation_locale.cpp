// The local reparation requests L10 and L16 and their simulated answers.
#include "libs/serveur/reparation_locale.h"

#include "libs/serveur/frame.h"
#include "libs/serveur/requetes.h"

namespace {

constexpr int kOk = 0;
// The result of a request that ran but failed, or whose server answered a code other than
// "000000". It is kept apart from the not-initialised results 12 and 13 that ServiceLocal carries.
constexpr int kFailed = 16;
// The fallback handed to AppelRvx. A server library call that throws is recorded as -1 in
// return_code, which never equals kRvxSucces (2).
constexpr long kNoAnswer = -1;
// The code written into the error record when simulated mode has no ini path. Like the library's
// other own codes, it begins with 'Z'.
constexpr const char* kOwnCode = "Z01";
// Compared exactly in the constructor: only "CAL" selects L16, and any other text, "cal" included,
// gives L10.
constexpr const char* kCalibration = "CAL";
constexpr const char* kSection = "LOCAL_REPARATION_8.1";
// The simulated Result value that means success. Any other value, including the 0 of a missing
// key, fails the request and loads the simulated error keys.
constexpr long kSimulatedSuccess = 1;
constexpr const char* kClasse = "Serveur.dll - CReparationLocale::";

std::string champ(const char* field, size_t width) { return TexteChamp(field, width); }

// Concatenates the five parts in f, s, a, v, e order, each read up to its field width. For
// example, "01", "02", "03", "04" and "0005" give "010203040005".
std::string fsave(const Fsave& f) {
  return champ(f.f, sizeof f.f) + champ(f.s, sizeof f.s) + champ(f.a, sizeof f.a) +
         champ(f.v, sizeof f.v) + champ(f.e, sizeof f.e);
}

void ligne(const std::string& label, const std::string& value) { Trace(label + value + "\n"); }

void resultat(long r) {
  Trace("R\xe9sultat : ");
  TraceLong(r);
  Trace("\n");
}

// The exit text of the method: "/", the class, the method and a line feed.
void sortie(const std::string& methode) {
  std::string text = "/";
  text += kClasse;
  text += methode;
  text += "\n";
  Trace(text);
}

void donnees() {
  Trace(
      "Donn\xe9"
      "es :\n");
}

}  // namespace

// Describes one of the two services: the name used in the traces, the result answered when the
// object or its request is missing, and whether m_poL16LR is the pointer used.
struct ServiceLocal {
  const char* nom;  // "L10"
  int non_initialise;
  bool l16;
};

namespace {
// 12 and 13 are the not-initialised results that the header gives for L10 and L16.
constexpr ServiceLocal kL10{"L10", 12, false};
constexpr ServiceLocal kL16{"L16", 13, true};
}  // namespace

CReparationLocale::CReparationLocale(const std::string& kind) {
  Trace(std::string(kClasse) + "CReparationLocale\n");
  CConfigIni config;
  // In simulated mode no request object is made, and each later call reads its answer from the
  // server ini file.
  m_bServeurSimule = config.LireModeSimulateur();
  if (m_bServeurSimule) {
    Trace("Version simulee\n");
    m_szNomDuFichierIni = config.CheminServeurIni();
  } else {
    bool l16 = kind == kCalibration;
    const char* nom = l16 ? "L16" : "L10";
    // The request goes through the test-mode switch like every other one,
    // so that a bench in test mode never reaches the production server.
    auto lr = RequeteEnModeTest<RVX::LocalReparation>(std::string("CReparationLocale ") + nom, nom);
    // Returning here leaves m_bInitDone at 0. Construite() is then false, and every later call
    // answers the service's not-initialised code.
    if (!lr) {
      Trace(std::string("La cr\xe9"
                        "ation de l'objet LocalReparation pour le service ") +
            nom +
            " a \xe9"
            "chou\xe9"
            "e\n");
      return;
    }
    (l16 ? m_poL16LR : m_poL10LR) = lr.release();
  }
  // Reached in simulated mode, where both pointers stay null, or after exactly one request was
  // made and switched to test mode.
  m_bInitDone = 1;
  RazErrorInfo(&m_oErrorInfo, "CReparationLocale");
  Trace(
      "Donn\xe9"
      "es de l'objet apr\xe8s construction :\n");
  ligne("m_bInitDone : ", std::to_string(m_bInitDone));
  ligne("m_bServeurSimule : ", std::to_string(m_bServeurSimule));
  ligne("m_szNomDuFichierIni : ", m_szNomDuFichierIni);
  sortie("CReparationLocale");
}

CReparationLocale::~CReparationLocale() {
  Trace(std::string(kClasse) + "~CReparationLocale\n");
  m_bInitDone = 0;
  // Only one pointer is ever set and the other stays null, so deleting both releases just the
  // request the constructor made.
  delete m_poL10LR;
  delete m_poL16LR;
  sortie("~CReparationLocale");
}

// Picks the pointer by the service asked for, not by the one that was built. In real mode an
// object made for L10 therefore finds null for L16 calls, and those calls answer 13.
RVX::LocalReparation* CReparationLocale::Requete(const ServiceLocal& s) const {
  return s.l16 ? m_poL16LR : m_poL10LR;
}

int CReparationLocale::iExecuteL10(const M10Info& info) { return Executer(kL10, info); }

int CReparationLocale::iExecuteL16(const M10Info& info) { return Executer(kL16, info); }

int CReparationLocale::Executer(const ServiceLocal& s, const M10Info& info) {
  std::string nom = s.nom;
  Trace(kClasse + ("iExecute" + nom) + "\n");
  // A simulated object needs no request pointer. In real mode the service must match the kind
  // given to the constructor.
  if (!m_bInitDone || (!m_bServeurSimule && !Requete(s))) {
    Trace("Objet RVXAPI " + nom +
          " mal ou non initialis\xe9"
          "\n");
    sortie("iExecuteRequete" + nom);
    return s.non_initialise;
  }
  // Each request starts from an empty record, so that a failure never shows
  // the code of an earlier success.
  RazErrorInfo(&m_oErrorInfo, "CReparationLocale");
  // L10 and L16 share the same simulated path, which reads LOCAL_REPARATION_8.1 and ignores info.
  if (m_bServeurSimule) {
    int r = iExecuteL10Simule();
    sortie("iExecute" + nom);
    return r;
  }
  return ExecuterReel(Requete(s), s, info);
}

int CReparationLocale::ExecuterReel(RVX::LocalReparation* lr, const ServiceLocal& s,
                                    const M10Info& info) {
  std::string nom = s.nom;
  ErrorInfo& err = m_oErrorInfo;
  std::string vin = champ(info.vin, sizeof info.vin);
  Trace("Appel \xe0 la m\xe9thode setVehicule de RVXAPI\n");
  donnees();
  ligne("Code VIN : ", vin);
  // Each setter's result overwrites return_code and is only traced. A failing setter does not stop
  // the sequence, so only execute's result decides.
  err.return_code = static_cast<int32_t>(AppelRvx(kNoAnswer, [&] { return lr->setVehicle(vin); }));
  resultat(err.return_code);
  std::string iea = champ(info.iea, sizeof info.iea);
  std::string hard = champ(info.hard, sizeof info.hard);
  std::string soft = champ(info.soft_sent, sizeof info.soft_sent);
  // The FSAVE before the operation goes with the sent soft reference; the received soft and FSAVE
  // follow in setFinalEcu.
  std::string sent = fsave(info.fsave_sent);
  Trace("Appel \xe0 la m\xe9thode setEcu de RVXAPI\n");
  donnees();
  ligne("Code IEA : ", iea);
  ligne(
      "R\xe9"
      "f\xe9rence Hard : ",
      hard);
  ligne(
      "R\xe9"
      "f\xe9rence Soft : ",
      soft);
  ligne("FSAVE : ", sent);
  err.return_code =
      static_cast<int32_t>(AppelRvx(kNoAnswer, [&] { return lr->setEcu(iea, hard, soft, sent); }));
  resultat(err.return_code);
  std::string soft_final = champ(info.soft_received, sizeof info.soft_received);
  std::string received = fsave(info.fsave_received);
  Trace("Appel \xe0 la m\xe9thode setFinalEcu de RVXAPI\n");
  donnees();
  ligne(
      "R\xe9"
      "f\xe9rence Soft : ",
      soft_final);
  ligne("FSAVE : ", received);
  err.return_code = static_cast<int32_t>(
      AppelRvx(kNoAnswer, [&] { return lr->setFinalEcu(soft_final, received); }));
  resultat(err.return_code);
  Trace(
      "Lancement du service de remont\xe9"
      "e des informations\n");
  long r = AppelRvx(kNoAnswer, [&] { return lr->execute(); });
  err.return_code = static_cast<int32_t>(r);
  resultat(r);
  // Any result other than 2, including -1 from a thrown call, gives 16 before the error code is
  // asked for, so code and level stay as reset.
  if (r != kRvxSucces) {
    Trace("KO2\n");
    sortie("::iExecuteRequete" + nom);
    return kFailed;
  }
  std::string code;
  std::string level;
  // The result of getErrorCode is ignored. If it throws, code and level stay empty and the
  // comparison below fails.
  AppelRvx(kNoAnswer, [&] { return lr->getErrorCode(code, level); });
  ligne("Code d'erreur :", code);
  ligne("Niveau d'erreur :", level);
  GarderCode(&err, code);
  GarderNiveau(&err, level);
  // Success needs exactly "000000". For example, an execute returning 2 with server code "000001"
  // still answers 16.
  bool ok = CodeDe(err) == kCodeSansErreur;
  Trace(ok ? "OK\n" : "KO1\n");
  sortie("iExecuteRequete" + nom);
  return ok ? kOk : kFailed;
}

int CReparationLocale::iExecuteL10Simule() {
  std::string texte = std::string(kClasse) + "iExecuteL10Simule\n";
  Trace(texte);
  // With no ini path, the record gets Z01 and the call fails without reading the file.
  if (m_szNomDuFichierIni.empty()) {
    GarderCode(&m_oErrorInfo, kOwnCode);
    Trace("Erreur : non du fichier ini vide\n");
    return kFailed;
  }
  long result = LireResultatSimulation(m_szNomDuFichierIni, kSection, "R\xe9sultat : ");
  // The error keys are read only on failure. On success the record keeps the reset state that
  // Executer gave it.
  if (result != kSimulatedSuccess)
    LireErreurSimulation(m_szNomDuFichierIni, kSection, &m_oErrorInfo);
  Trace("/" + texte);
  return result == kSimulatedSuccess ? kOk : kFailed;
}

int CReparationLocale::iAcknowledgeL10(const void* ack) { return Acquitter(kL10, ack); }

int CReparationLocale::iAcknowledgeL16(const void* ack) { return Acquitter(kL16, ack); }

int CReparationLocale::photoL10(const void* photo) { return Photographier(kL10, photo); }

int CReparationLocale::photoL16(const void* photo) { return Photographier(kL16, photo); }

int CReparationLocale::Acquitter(const ServiceLocal& s, const void* ack) {
  std::string texte = kClasse + ("iAcknowledge" + std::string(s.nom)) + "\n";
  Trace(texte);
  int r = kOk;
  if (!m_bInitDone || (!m_bServeurSimule && !Requete(s))) {
    Trace("Objet RVXAPI " + std::string(s.nom) + " mal ou non initialis\xe9\n");
    r = s.non_initialise;
  } else if (m_bServeurSimule) {
    if (m_szNomDuFichierIni.empty()) {
      GarderCode(&m_oErrorInfo, kOwnCode);
      Trace("Erreur : non du fichier ini vide\n");
      r = s.non_initialise;
    } else {
      // Any non-zero Result in ACK_8.1 accepts. A missing key reads 0 and answers the
      // not-initialised code; the execute path instead needs exactly 1.
      r = LireResultatSimulation(m_szNomDuFichierIni, "ACK_8.1", "Resultat : ") != 0
              ? kOk
              : s.non_initialise;
    }
  } else {
    // An acknowledge does not touch the error record. Any answer from the server other than 2
    // gives 16.
    r = EnvoyerAcquit(Requete(s), ack) == kRvxSucces ? kOk : kFailed;
  }
  Trace("/" + texte);
  return r;
}

int CReparationLocale::Photographier(const ServiceLocal& s, const void* photo) {
  std::string nom = s.nom;
  Trace("Serveur.dll - CServeurDLL::photo" + nom + "\n");
  int r = kOk;
  if (!m_bInitDone || (!m_bServeurSimule && !Requete(s))) {
    Trace("Objet RVXAPI " + nom + " mal ou non initialis\xe9\n");
    Trace("/Serveur.dll - CServeurDLL::photo" + nom + "\n");
    return s.non_initialise;
  }
  if (m_bServeurSimule) {
    if (m_szNomDuFichierIni.empty()) {
      GarderCode(&m_oErrorInfo, kOwnCode);
      Trace("Erreur : non du fichier ini vide\n");
      r = s.non_initialise;
    } else {
      // A non-zero Result in PHOTO_8.1 accepts. A Result of 0, or a missing key, answers 12 for
      // L10 or 13 for L16.
      r = LireResultatSimulation(m_szNomDuFichierIni, "PHOTO_8.1", "Resultat : ") != 0
              ? kOk
              : s.non_initialise;
    }
  } else {
    r = EnvoyerPhoto(Requete(s), photo) == kRvxSucces ? kOk : kFailed;
  }
  sortie("photo" + nom);
  return r;
}

int CReparationLocale::iGetError(void* host) {
  Trace(std::string(kClasse) + "iGetError\n");
  // Copies the record as the last execute left it, or as it was reset at construction. Those 28
  // bytes wholly replace the host's record.
  CopierErrorInfo(host, m_oErrorInfo);
  sortie("iGetError");
  return kOk;
}
