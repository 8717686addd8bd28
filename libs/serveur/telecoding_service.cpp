// The telecoding services M34 and M35.
#include <climits>
#include <cstring>

#include "libs/serveur/app.h"
#include "libs/serveur/frame.h"
#include "libs/serveur/requetes.h"
#include "libs/serveur/telecoding.h"
#include "rvxapi.h"

namespace {

// Answers of the connection calls. kAlreadyOpen is returned for a second open and also for a
// connection that cannot be made. kNotOpen is returned for closing what is not open.
constexpr int kOk = 0;
constexpr int kAlreadyOpen = -1;
constexpr int kNotOpen = -2;
constexpr int kFailed = 2;
// The code M35's server gives with a telecoding that is still to be read.
constexpr const char* kM35Accepted = "MSD851";

std::string nom(const ServiceTelecodage& s) { return s.nom; }

// The opening trace names "Serveur.dll" for M35 and "Serveur" otherwise.
std::string ouverture(const ServiceTelecodage& s) {
  return std::string(s.m35 ? "Serveur.dll" : "Serveur") + " - iSetConnexion" + s.nom + "\n";
}

// With nom "M34" the trace prefix is "m_poM34CR->".
std::string prefixe(const ServiceTelecodage& s) { return "m_po" + nom(s) + "CR->"; }

void trace_nombre(const std::string& label, long n) {
  Trace(label);
  TraceLong(n);
  Trace("\n");
}

// The count as the host's 32-bit field holds it; a negative one is none.
int32_t nombre_pour_hote(long count) {
  // Example: -5 gives 0, and a count above INT32_MAX gives INT32_MAX.
  if (count < 0) return 0;
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

// Clears every piece of telecoding state, the parameter cursor included.
void oublier_telecodage(ServiceTelecodage& s) {
  s.m_strChaineBrute.clear();
  s.m_strDoteRef.clear();
  s.m_lNombreParam = 0;
  s.m_lstParam.clear();
  s.m_posParam = 0;
}

}  // namespace

int CServeurDLL::iSetConnexion(ServiceTelecodage& s) {
  std::string texte = ouverture(s);
  Trace(texte);
  // A second open leaves the first connection as it is.
  if (s.m_bConnexion) return kAlreadyOpen;
  if (m_bServeurSimule) {
    // A simulated connection holds no object: m_poCR is null while m_bConnexion is set.
    s.m_poCR = nullptr;
    Trace("OK simule\n");
  } else {
    auto cr =
        RequeteEnModeTest<RVX::ConnectedReparation>("iSetConnexion" + nom(s), nom(s) + "Action.do");
    // A connection that cannot be made leaves m_bConnexion clear, so a later call may try again.
    if (!cr) {
      Trace("/" + texte);
      return kAlreadyOpen;
    }
    // The service takes the object over; FermerConnexion receives it on close.
    s.m_poCR = cr.release();
    Trace("OK Normal\n");
  }
  s.m_bConnexion = 1;
  Trace("/" + texte);
  return kOk;
}

int CServeurDLL::iCloseConnexion(ServiceTelecodage& s) {
  std::string texte = "Serveur.dll - iCloseConnexion" + nom(s) + "\n";
  Trace(texte);
  if (!s.m_bConnexion) {
    Trace("/" + texte);
    return kNotOpen;
  }
  FermerConnexion(s.m_poCR, s.m_bConnexion);
  Trace("/" + texte);
  return kOk;
}

int CServeurDLL::iExecuteRequete(ServiceTelecodage& s, const std::string& vin,
                                 const CalcInfo& ecu) {
  std::string texte = "Serveur.dll - CServeurDLL::iExecuteRequete" + nom(s) + "\n";
  Trace(texte);
  if (!s.m35) Trace(texte);
  Trace("SERVICE " + nom(s) + "\n");
  Trace("VIN : " + vin + "\n");
  trace_nombre("PRIMAIRE : ", PrimaireDe(ecu));
  std::string iea = TexteChamp(ecu.iea, sizeof ecu.iea);
  Trace("IEA : " + iea + "\n");
  Trace("REFHARD : " + TexteChamp(ecu.hard, sizeof ecu.hard) + "\n");
  Trace("REFSOFT : " + TexteChamp(ecu.soft, sizeof ecu.soft) + "\n");
  if (s.m35) Trace("FSAVE : " + FsaveDe(ecu) + "\n");
  // The error record is reset before the open check, so even a call on a closed service clears it.
  RazErrorInfo(&s.m_oErrorInfo, "CServeurDLL");
  if (!s.m_bConnexion) {
    Trace("/" + texte);
    return s.code_non_ouvert;
  }
  // Each request starts without telecoding, so that a failed one never
  // leaves the previous ECU's parameters to be handed out.
  oublier_telecodage(s);
  int r = kOk;
  if (m_bServeurSimule) {
    r = vRequeteM34Simulee(s, iea) ? kOk : kFailed;
  } else {
    r = RequeteReelle(s, vin, ecu);
  }
  Trace("/" + texte);
  return r;
}

// The results of setVehicle and addEcu are traced and kept only for M34, and they never stop the
// request. Only execute's result and the error code decide the outcome.
int CServeurDLL::RequeteReelle(ServiceTelecodage& s, const std::string& vin, const CalcInfo& ecu) {
  RVX::ConnectedReparation* cr = s.m_poCR;
  ErrorInfo& err = s.m_oErrorInfo;
  long primary = ValeurPrimaire(ecu);
  std::string iea = TexteChamp(ecu.iea, sizeof ecu.iea);
  std::string hard = TexteChamp(ecu.hard, sizeof ecu.hard);
  std::string soft = TexteChamp(ecu.soft, sizeof ecu.soft);
  long r = cr->setVehicle(vin);
  if (!s.m35) {
    trace_nombre(prefixe(s) + "setVehicle : ", r);
    err.return_code = static_cast<int32_t>(r);
  }
  r = cr->addEcu(primary, iea, hard, soft, FsaveDe(ecu));
  if (!s.m35) {
    trace_nombre(prefixe(s) + "addEcu : ", r);
    err.return_code = static_cast<int32_t>(r);
  }
  r = cr->execute();
  trace_nombre(prefixe(s) + (s.m35 ? "execute : " : "Execute : "), r);
  err.return_code = static_cast<int32_t>(r);
  // On a failed execute, err.return_code keeps execute's result and no error code is read.
  if (r != kRvxSucces) return kFailed;
  std::string code;
  std::string level;
  cr->getErrorCode(code, level);
  GarderCode(&err, code);
  GarderNiveau(&err, level);
  Trace(prefixe(s) + "getErrorCode : " + code + "/" + level + "\n");
  std::string kept = CodeDe(err);
  // Any code but kCodeSansErreur fails the request and keeps the operation id. The exception is
  // MSD851 for M35, which goes on to read the telecoding.
  if (kept != kCodeSansErreur && !(s.m35 && kept == kM35Accepted)) {
    GarderOperation(&err, cr->getOperationId());
    Trace(prefixe(s) + "getOperationId : " + TexteChamp(err.operation, sizeof err.operation) +
          "\n");
    return kFailed;
  }
  return LireTelecodage(s);
}

int CServeurDLL::LireTelecodage(ServiceTelecodage& s) {
  std::string raw;
  std::string ref;
  std::string ver;
  long count = 0;
  long r = s.m_poCR->getTelecoding(raw, ref, ver, count);
  s.m_oErrorInfo.return_code = static_cast<int32_t>(r);
  Trace(prefixe(s) + "getTelecoding : " + raw + "\n");
  Trace("\tDOTE_REF : " + ref + "\n");
  Trace("\tDOTE_VER : " + ver + "\n");
  Trace("\tNB_MNEMO : ");
  // The count is traced as an unsigned 32-bit value, so -1 shows as 4294967295.
  TraceULong(static_cast<uint32_t>(count));
  Trace("\n");
  trace_nombre("\tIDEF     : ", r);
  // A telecoding the server did not give is no success.
  if (r != kRvxSucces) return kFailed;
  // Fields are stored only after a success, so a failure leaves the state as oublier_telecodage
  // cleared it.
  s.m_strChaineBrute = raw;
  // The reference is cut to kDoteRefChars characters.
  s.m_strDoteRef = ref.substr(0, kDoteRefChars);
  s.m_lNombreParam = nombre_pour_hote(count);
  return kOk;
}

// Rebuilds the list from the raw string and rewinds the cursor, so each call restarts the hand-out
// from the first parameter.
int CServeurDLL::iGetParse(ServiceTelecodage& s) {
  std::string texte = "Serveur.dll - iGet" + nom(s) + "Info\n";
  Trace(texte);
  if (!s.m_bConnexion) return s.code_non_ouvert;
  s.m_lstParam.clear();
  if (!s.m35) Trace("Chaine brute M34: " + s.m_strChaineBrute + "\n");
  s.m_lstParam = LireParametres(s.m_strChaineBrute, static_cast<uint32_t>(s.m_lNombreParam));
  s.m_posParam = 0;
  Trace("/" + texte);
  return kOk;
}

int CServeurDLL::iGetInfo(ServiceTelecodage& s, void* host) {
  std::string texte = "Serveur.dll - iGetInfo" + nom(s) + "\n";
  Trace(texte);
  // iGetInfo runs iGetParse, so it also rewinds iGetNextParam's cursor.
  if (!s.m_bConnexion || iGetParse(s) != kOk) {
    Trace("/" + texte);
    return s.code_non_ouvert;
  }
  char* rec = static_cast<char*>(host);
  // The reference goes through a buffer the size of the host's field, then into the record at
  // M34Info's offsets. The count is copied as its raw 32-bit value.
  char ref[sizeof(M34Info::dote_ref)];
  CopierChamp(ref, sizeof ref, s.m_strDoteRef);
  std::memcpy(rec + offsetof(M34Info, dote_ref), ref, sizeof ref);
  std::memcpy(rec + offsetof(M34Info, count), &s.m_lNombreParam, sizeof s.m_lNombreParam);
  Trace("/" + texte);
  return kOk;
}

// Example with two parameters: the first call copies one and leaves *more as the caller set it.
// The second call copies the last and sets *more to 0. A third call answers code_non_ouvert with
// *more 0.
int CServeurDLL::iGetNextParam(ServiceTelecodage& s, void* param, int* more) {
  std::string texte = "Serveur.dll - iGetNext" + nom(s) + "Param\n";
  if (s.m35) Trace(texte);
  int r = kOk;
  if (!s.m_bConnexion) {
    r = s.code_non_ouvert;
  } else if (s.m_posParam >= s.m_lstParam.size()) {
    *more = 0;
    if (s.m35) Trace("iGetNextM35Param end list param\n");
    r = s.code_non_ouvert;
  } else {
    // The record is copied byte for byte, sizeof(TelecodingParam) bytes into param.
    std::memcpy(param, &s.m_lstParam[s.m_posParam++], sizeof(TelecodingParam));
    if (s.m_posParam >= s.m_lstParam.size()) {
      *more = 0;
      if (s.m35) Trace("iGetNextM35Param end list param\n");
    }
  }
  if (s.m35) Trace("/" + texte);
  return r;
}

int CServeurDLL::iAcknowledge(ServiceTelecodage& s, const void* ack) {
  std::string texte = "Serveur.dll - CServeurDLL::iAcknowledge" + nom(s) + "\n";
  Trace(texte);
  if (!s.m_bConnexion) {
    Trace("Objet RVXAPI " + nom(s) + " mal ou non initialis\xe9\n");
    Trace("/Serveur.dll - iAcknowledge" + nom(s) + "\n");
    return s.code_non_ouvert;
  }
  int r = Acquitter(s.m_poCR, s.m_oErrorInfo, ack);
  Trace("/" + texte);
  return r;
}

int CServeurDLL::photo(ServiceTelecodage& s, const void* rec) {
  std::string texte = "Serveur.dll - CServeurDLL::photo" + nom(s) + "\n";
  Trace(texte);
  if (!s.m_bConnexion) {
    Trace("Objet RVXAPI " + nom(s) + " mal ou non initialis\xe9\n");
    Trace("/" + texte);
    return s.code_non_ouvert;
  }
  int r = Photographier(s.m_poCR, s.m_oErrorInfo, rec);
  Trace("/" + texte);
  return r;
}

int CServeurDLL::iGetError(ServiceTelecodage& s, void* host) {
  std::string texte = "Serveur.dll - iGetError" + nom(s) + "\n";
  // A closed service leaves the host's record untouched.
  if (!s.m_bConnexion) {
    if (s.m35) Trace(texte + "/" + texte);
    return s.code_non_ouvert;
  }
  CopierErrorInfo(host, s.m_oErrorInfo);
  return kOk;
}
