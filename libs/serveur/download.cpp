// The download services M10 and M16, and the acknowledge and photo every
// request service shares.
#include <cstring>

#include "libs/serveur/app.h"
#include "libs/serveur/frame.h"
#include "libs/serveur/requetes.h"
#include "rvxapi.h"

namespace {

// Result codes of this file's methods: 0 for success, -1 when an open connection is opened again,
// -2 when an unopened one is closed, 2 for a failed request and 1 when the path holds no directory
// separator.
constexpr int kOk = 0;
constexpr int kAlreadyOpen = -1;
constexpr int kNotOpen = -2;
constexpr int kFailed = 2;
constexpr int kNoDirectory = 1;

// Appends the service name straight after the operation name, so a service named N gives
// "Serveur.dll - CServeurDLL::iExecuteRequeteN" plus a newline. Each method traces the same text
// again on exit, prefixed with "/".
std::string entete(const char* op, const ServiceTelechargement& s) {
  return std::string("Serveur.dll - CServeurDLL::") + op + s.nom + "\n";
}

// Traced whenever a method is called on a service whose connection flag is clear.
void non_initialise(const std::string& service) {
  Trace("Objet RVXAPI " + service + " mal ou non initialis\xe9\n");
}

// Copies the five FSAVE parts field by field, giving TexteChamp the source field's size and
// CopierChamp the destination field's size.
void garder_fsave(Fsave* to, const CalcInfo& ecu) {
  CopierChamp(to->f, sizeof to->f, TexteChamp(ecu.f, sizeof ecu.f));
  CopierChamp(to->s, sizeof to->s, TexteChamp(ecu.s, sizeof ecu.s));
  CopierChamp(to->a, sizeof to->a, TexteChamp(ecu.a, sizeof ecu.a));
  CopierChamp(to->v, sizeof to->v, TexteChamp(ecu.v, sizeof ecu.v));
  CopierChamp(to->e, sizeof to->e, TexteChamp(ecu.e, sizeof ecu.e));
}

// Parts beyond the end of a shorter FSAVE are empty.
std::string partie(const std::string& fsave, size_t from, size_t n) {
  // With a 10-character FSAVE, partie(fsave, 8, 4) yields only 2 characters because substr stops
  // at the end. Any from at or past 10 yields "" instead of making substr throw std::out_of_range.
  return from < fsave.size() ? fsave.substr(from, n) : "";
}

// Splits a received FSAVE at fixed offsets: characters 0-1, 2-3, 4-5 and 6-7 go to the first four
// parts and 8-11 to the last. For example, "AABBCCDDEEEE" gives AA, BB, CC, DD and EEEE.
void garder_fsave_recu(Fsave* to, const std::string& fsave) {
  CopierChamp(to->f, sizeof to->f, partie(fsave, 0, 2));
  CopierChamp(to->s, sizeof to->s, partie(fsave, 2, 2));
  CopierChamp(to->a, sizeof to->a, partie(fsave, 4, 2));
  CopierChamp(to->v, sizeof to->v, partie(fsave, 6, 2));
  CopierChamp(to->e, sizeof to->e, partie(fsave, 8, 4));
}

// Records what is about to be sent into the service's info record, which iGetInfo later copies
// whole to the host. The ECU's soft goes to soft_sent and its FSAVE to fsave_sent, next to the
// received values that iGetInfo fills in.
void garder_requete(M10Info* info, const CalcInfo& ecu, const std::string& vin,
                    const std::string& path) {
  CopierChamp(info->vin, sizeof info->vin, vin);
  CopierChamp(info->family, sizeof info->family, TexteChamp(ecu.family, sizeof ecu.family));
  CopierChamp(info->iea, sizeof info->iea, TexteChamp(ecu.iea, sizeof ecu.iea));
  CopierChamp(info->soft_sent, sizeof info->soft_sent, TexteChamp(ecu.soft, sizeof ecu.soft));
  CopierChamp(info->hard, sizeof info->hard, TexteChamp(ecu.hard, sizeof ecu.hard));
  garder_fsave(&info->fsave_sent, ecu);
  CopierChamp(info->path, sizeof info->path, path);
}

void trace_valeur(const std::string& label, const std::string& value) {
  Trace(label + value + "\n");
}

// Traces a return code as a number on its own line, after a fixed label.
void trace_resultat(long r) {
  Trace("R\xe9sultat : ");
  TraceLong(r);
  Trace("\n");
}

// Sends the vehicle and the ECU; their results do not stop the request.
void envoyer_ecu(RVX::ConnectedReparation* cr, ErrorInfo& err, const CalcInfo& ecu,
                 const std::string& vin, bool m16) {
  Trace("Appel \xe0 la m\xe9thode setVehicule de RVXAPI\n");
  Trace(
      "Donn\xe9"
      "es :\n");
  trace_valeur("Code VIN : ", vin);
  // Only the last stored return_code survives. This one is replaced by addEcu's result below, and
  // neither result stops the request.
  err.return_code = static_cast<int32_t>(cr->setVehicle(vin));
  trace_resultat(err.return_code);
  // The raw primary flag is traced only for M16. The value actually given to addEcu comes from
  // ValeurPrimaire, not from this flag.
  int16_t flag = PrimaireDe(ecu);
  if (m16) {
    Trace("Is Primary : ");
    TraceLong(flag);
    Trace("\n");
  }
  long primary = ValeurPrimaire(ecu);
  std::string iea = TexteChamp(ecu.iea, sizeof ecu.iea);
  std::string hard = TexteChamp(ecu.hard, sizeof ecu.hard);
  std::string soft = TexteChamp(ecu.soft, sizeof ecu.soft);
  // FsaveDe gives the FSAVE text that is traced and then passed to addEcu alongside the three
  // texts read above.
  std::string fsave = FsaveDe(ecu);
  Trace("Appel \xe0 la m\xe9thode addEcu de RVXAPI\n");
  Trace(
      "Donn\xe9"
      "es :\n");
  trace_valeur("Is Primary : ", std::to_string(primary));
  trace_valeur("Code IEA : ", iea);
  trace_valeur(
      "R\xe9"
      "f\xe9rence Hard : ",
      hard);
  trace_valeur(
      "R\xe9"
      "f\xe9rence Soft : ",
      soft);
  trace_valeur("FSAVE : ", fsave);
  // The five ECU values go to addEcu in the order primary, IEA, hard, soft, FSAVE.
  err.return_code = static_cast<int32_t>(cr->addEcu(primary, iea, hard, soft, fsave));
  trace_resultat(err.return_code);
}

// Runs the request and judges it: execute must answer 2, then the server's
// code must read "000000"; otherwise the operation id is kept.
int executer(RVX::ConnectedReparation* cr, ErrorInfo& err) {
  Trace("Lancement du service de r\xe9paration\n");
  long r = cr->execute();
  err.return_code = static_cast<int32_t>(r);
  Trace(
      "R\xe9"
      "cup\xe9ration du retour de l'\xe9xecute\n");
  trace_resultat(r);
  // On any other execute answer the request fails at once, without reading the server's error code
  // or the operation id.
  if (r != kRvxSucces) {
    Trace("KO2\n");
    return kFailed;
  }
  std::string code;
  std::string level;
  // The server's error code and level are stored in the service's ErrorInfo in both outcomes, so
  // iGetError reports them even after a success.
  cr->getErrorCode(code, level);
  trace_valeur("Code d'erreur :", code);
  trace_valeur("Niveau d'erreur :", level);
  GarderCode(&err, code);
  GarderNiveau(&err, level);
  // Only a stored code equal to kCodeSansErreur counts as success. Any other code leads to
  // fetching the operation id and a failure.
  if (CodeDe(err) == kCodeSansErreur) return kOk;
  Trace("Appel \xe0 la m\xe9thode getOperationId de RVXAPI\n");
  // The operation id is stored in the ErrorInfo, where the host can read it back through
  // iGetError.
  GarderOperation(&err, cr->getOperationId());
  Trace("R\xe9sultat :\n");
  trace_valeur("Id Op\xe9ration : ", TexteChamp(err.operation, sizeof err.operation));
  Trace("KO1\n");
  return kFailed;
}

}  // namespace

// Reads the flag as the first sizeof(int16_t) bytes of the record's primary field, in host byte
// order. memcpy is used so the field's alignment does not matter.
int16_t PrimaireDe(const CalcInfo& ecu) {
  int16_t flag = 0;
  std::memcpy(&flag, ecu.primary, sizeof flag);
  return flag;
}

// Splits at the last backslash: "C:\dl\f.bin" gives dir "C:\dl" and file "f.bin", and a trailing
// backslash gives an empty file name. A path without any backslash leaves dir and file untouched
// and returns false.
bool DecomposePathFile(const std::string& path, std::string* dir, std::string* file) {
  Trace("Serveur.dll - CServeurDLL::DecomposePathFile\n");
  Trace(
      "D\xe9"
      "composition du chemin et du nom de fichier : ");
  size_t sep = path.rfind('\\');
  bool ok = sep != std::string::npos;
  if (ok) {
    *dir = path.substr(0, sep);
    *file = path.substr(sep + 1);
  }
  Trace(ok ? "OK\n" : "KO\n");
  Trace("/Serveur.dll - CServeurDLL::DecomposePathFile\n");
  return ok;
}

// Answers -1 if the service is already open. Otherwise it sets the connection flag only after the
// request object exists, or after simulated mode is chosen, so a failed creation leaves the
// service closed.
int CServeurDLL::iSetConnexion(ServiceTelechargement& s) {
  std::string texte = std::string("Serveur.dll - iSetConnexion") + s.nom + "\n";
  Trace(texte);
  if (s.m_bConnexion) {
    Trace(std::string("Tentative de connexion au service ") + s.nom +
          " sur connexion d\xe9j\xe0 ouverte\n");
    Trace("/" + texte);
    return kAlreadyOpen;
  }
  // No RVXAPI object is used in simulated mode, so the pointer is set to null.
  if (m_bServeurSimule) {
    s.m_poCR = nullptr;
    Trace("OK simule\n");
  } else {
    // An existing object is kept and reused. A new one is made only while the pointer is null.
    if (!s.m_poCR) {
      // The object is built with the endpoint nom + "Action.do". Its ownership passes to the
      // service through release only once creation has succeeded.
      auto cr = RequeteEnModeTest<RVX::ConnectedReparation>(std::string("iSetConnexion") + s.nom,
                                                            std::string(s.nom) + "Action.do");
      if (!cr) {
        Trace(std::string("La cr\xe9"
                          "ation de l'objet ConnectedReparation pour le service ") +
              s.nom +
              " a \xe9"
              "chou\xe9"
              "e\n");
        Trace("/" + texte);
        return kFailed;
      }
      s.m_poCR = cr.release();
    }
    Trace("OK Normal\n");
  }
  s.m_bConnexion = 1;
  Trace("/" + texte);
  return kOk;
}

// Closing an unopened service answers -2 without touching the object. Otherwise FermerConnexion
// receives both the object pointer and the connection flag.
int CServeurDLL::iCloseConnexion(ServiceTelechargement& s) {
  std::string texte = std::string("Serveur.dll - iCloseConnexion") + s.nom + "\n";
  Trace(texte);
  if (!s.m_bConnexion) {
    Trace(std::string("Tentative de fermeture de connexion au service ") + s.nom +
          " sur connexion d\xe9j\xe0 ferm\xe9"
          "e\n");
    Trace("/" + texte);
    return kNotOpen;
  }
  FermerConnexion(s.m_poCR, s.m_bConnexion);
  Trace("/" + texte);
  return kOk;
}

int CServeurDLL::iExecuteRequete(ServiceTelechargement& s, const CalcInfo& ecu,
                                 const std::string& vin, const std::string& path) {
  std::string texte = entete("iExecuteRequete", s);
  Trace(texte);
  // Every public request method first checks the connection flag and answers the service's own
  // code_non_ouvert when it is clear.
  if (!s.m_bConnexion) {
    non_initialise(s.nom);
    Trace("/" + texte);
    return s.code_non_ouvert;
  }
  // The sent parameters are recorded and the ErrorInfo reset before either path runs. A failed
  // request therefore leaves this request's data, never the previous request's.
  garder_requete(&s.m_oInfo, ecu, vin, path);
  RazErrorInfo(&s.m_oErrorInfo, "CServeurDLL");
  int r = kOk;
  if (m_bServeurSimule) {
    // The simulated download records into the serving service's own record.
    r = vRequeteM10Simulee(ecu, path, s.m_oErrorInfo) ? kOk : kFailed;
    // In simulated mode, only M16 traces its error code on failure.
    if (r != kOk && &s == &m_oM16) Trace("M16 Error: '" + CodeDe(s.m_oErrorInfo) + "'\n");
  } else {
    r = RequeteReelle(s, ecu, vin, path);
  }
  Trace("/" + texte);
  return r;
}

// Steps run in order: vehicle and ECU, path split, setUri, then execute. A path without a
// backslash stops before setUri and answers 1, after the vehicle and ECU were already sent.
int CServeurDLL::RequeteReelle(ServiceTelechargement& s, const CalcInfo& ecu,
                               const std::string& vin, const std::string& path) {
  RVX::ConnectedReparation* cr = s.m_poCR;
  ErrorInfo& err = s.m_oErrorInfo;
  // The M16 test only decides whether the raw primary flag is traced.
  envoyer_ecu(cr, err, ecu, vin, &s == &m_oM16);
  std::string dir;
  std::string file;
  if (!DecomposePathFile(path, &dir, &file)) {
    Trace(
        "Erreur lors de la d\xe9"
        "composition R\xe9pertoire/nom de fichier\n");
    return kNoDirectory;
  }
  Trace("Appel \xe0 la m\xe9thode setUri de RVXAPI\n");
  Trace(
      "Donn\xe9"
      "es :\n");
  trace_valeur("Path : ", dir);
  trace_valeur("File : ", file);
  // The directory and file name from the split are passed to setUri separately; its result is
  // stored, traced and does not stop the request.
  err.return_code = static_cast<int32_t>(cr->setUri(dir, file));
  trace_resultat(err.return_code);
  return executer(cr, err);
}

int CServeurDLL::iGetInfo(ServiceTelechargement& s, void* host) {
  std::string texte = entete("iGet", s);
  // Inserting "Info" before the final newline turns "...iGetN\n" into "...iGetNInfo\n", matching
  // export names such as iGetM10Info.
  texte.insert(texte.size() - 1, "Info");
  Trace(texte);
  if (!s.m_bConnexion) {
    non_initialise(s.nom);
    Trace("/" + texte);
    return s.code_non_ouvert;
  }
  if (m_bServeurSimule) {
    // Simulated mode lets SimulerRelecture fill the record. Any nonzero answer is passed to the
    // host and nothing is copied.
    int r = SimulerRelecture(s);
    if (r != kOk) {
      Trace("/" + texte);
      return r;
    }
  } else {
    Trace("Appel \xe0 la m\xe9thode getPrimaryEcu de RVXAPI\n");
    std::string iea;
    std::string hard;
    std::string soft;
    std::string fsave;
    // Real mode asks the server for the primary ECU. Only the returned soft and FSAVE are kept, as
    // received values; iea and hard are read but not stored.
    long r = s.m_poCR->getPrimaryEcu(iea, hard, soft, fsave);
    s.m_oErrorInfo.return_code = static_cast<int32_t>(r);
    trace_resultat(r);
    // On failure the host gets code_non_ouvert and no record, even though the connection is open.
    if (r != kRvxSucces) {
      Trace("/" + texte);
      return s.code_non_ouvert;
    }
    CopierChamp(s.m_oInfo.soft_received, sizeof s.m_oInfo.soft_received, soft);
    garder_fsave_recu(&s.m_oInfo.fsave_received, fsave);
  }
  // The host buffer must hold sizeof(M10Info) bytes. The whole record, sent and received parts
  // alike, is copied into it.
  std::memcpy(host, &s.m_oInfo, sizeof s.m_oInfo);
  Trace("/" + texte);
  return kOk;
}

int CServeurDLL::iAcknowledge(ServiceTelechargement& s, const void* ack) {
  std::string texte = entete("iAcknowledge", s);
  Trace(texte);
  if (!s.m_bConnexion) {
    non_initialise(s.nom);
    Trace("/" + texte);
    return s.code_non_ouvert;
  }
  // Acknowledge and photo share this open check, then hand the service's object and ErrorInfo to
  // Acquitter or Photographier.
  int r = Acquitter(s.m_poCR, s.m_oErrorInfo, ack);
  Trace("/" + texte);
  return r;
}

int CServeurDLL::photo(ServiceTelechargement& s, const void* rec) {
  std::string texte = entete("photo", s);
  Trace(texte);
  if (!s.m_bConnexion) {
    non_initialise(s.nom);
    Trace("/" + texte);
    return s.code_non_ouvert;
  }
  int r = Photographier(s.m_poCR, s.m_oErrorInfo, rec);
  Trace("/" + texte);
  return r;
}

int CServeurDLL::iGetError(ServiceTelechargement& s, void* host) {
  std::string texte = entete("iGetError", s);
  Trace(texte);
  if (!s.m_bConnexion) {
    non_initialise(s.nom);
    Trace("/" + texte);
    return s.code_non_ouvert;
  }
  // Copies the ErrorInfo left by the service's last request, reset at each iExecuteRequete, to the
  // host.
  CopierErrorInfo(host, s.m_oErrorInfo);
  Trace("/" + texte);
  return kOk;
}

int CServeurDLL::Acquitter(RVX::ConnectedReparation* cr, ErrorInfo& err, const void* ack) {
  if (m_bServeurSimule) {
    // In simulated mode the answer is 2 when FichierIniVide reports true, else whatever
    // SimulerResultat gives for "ACK_8.1".
    return FichierIniVide(&err) ? kFailed : SimulerResultat("ACK_8.1");
  }
  Acquit a = LireAcquit(ack);
  // The host record is decoded by LireAcquit. Only kRvxSucces from acknowledge maps to 0; any
  // other answer maps to 2.
  return cr->acknowledge(a.code, a.level, a.comment) == kRvxSucces ? kOk : kFailed;
}

int CServeurDLL::Photographier(RVX::ConnectedReparation* cr, ErrorInfo& err, const void* rec) {
  if (m_bServeurSimule) {
    return FichierIniVide(&err) ? kFailed : SimulerResultat("PHOTO_8.1");
  }
  PhotoInfo p;
  // The host record is copied into a local PhotoInfo, so rec must hold sizeof(PhotoInfo) bytes.
  // Its text fields go to photo in the order shown, with an empty text in fifth position.
  std::memcpy(&p, rec, sizeof p);
  long r = cr->photo(TexteChamp(p.s1, sizeof p.s1), TexteChamp(p.s2, sizeof p.s2),
                     TexteChamp(p.s3, sizeof p.s3), TexteChamp(p.s4, sizeof p.s4), "",
                     TexteChamp(p.s5, sizeof p.s5), TexteChamp(p.iea, sizeof p.iea));
  return r == kRvxSucces ? kOk : kFailed;
}
