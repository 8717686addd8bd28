// The exports of serveur (C linkage, the only visible symbols), the
// application object and its attachment at load and detachment at unload.
// No exception crosses an export, and a null record or text is refused with
// the family's not-opened code.
#include <cstring>
#include <string>

#include "libs/serveur/app.h"
#include "libs/serveur/frame.h"

// C linkage keeps the names unmangled; default visibility keeps them exported even when the
// library is built with hidden visibility.
#define SERVEUR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Fallback codes for a throw: 2 for open and request-type exports, -1 for opening M34 and M35, -2
// for any close, and 0 for iInitRvxApi.
constexpr int kRequestFailed = 2;
constexpr int kOpenFailedM34 = -1;
constexpr int kCloseFailed = -2;
constexpr int kNotStarted = 0;

// The application object lives from the library's load to its unload. It is
// made and destroyed by the module's own constructor and destructor, so that
// every global of the module (trace settings, the host layer's state) is
// already built when it starts and still there when it ends.
CServeurDLL* theApp = nullptr;

__attribute__((constructor)) void attacher() {
  // InitInstance runs right after construction at load. The exports dereference theApp directly,
  // so they rely on it existing between load and unload.
  theApp = new CServeurDLL;
  theApp->InitInstance();
}

__attribute__((destructor)) void detacher() {
  // ExitInstance runs before the object is deleted, and the pointer is then reset to null.
  theApp->ExitInstance();
  delete theApp;
  theApp = nullptr;
}

// Runs f, answering fallback when it throws.
template <class F>
int garde(int fallback, F f) {
  // The fallback is chosen by each caller: info and erreur give the service's code_non_ouvert,
  // while request, acknowledge and photo give 2.
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

// Callers check each text for null first, since building a std::string from a null pointer is
// undefined behaviour.
std::string texte(const char* s) { return s; }

// ---- The two families' shared bodies ----

int requete(ServiceTelechargement& s, const void* ecu, const char* vin, const char* path) {
  // Any null argument answers the service's code_non_ouvert without calling the application.
  if (!ecu || !vin || !path) return s.code_non_ouvert;
  return garde(kRequestFailed, [&] {
    CalcInfo calc;
    // The host's ECU record is copied into a local CalcInfo, so the host buffer must hold
    // sizeof(CalcInfo) bytes.
    std::memcpy(&calc, ecu, sizeof calc);
    return theApp->iExecuteRequete(s, calc, texte(vin), texte(path));
  });
}

// This overload takes the VIN before the record, matching the M34 and M35 exports. It calls the
// iExecuteRequete overload that takes no path.
int requete(ServiceTelecodage& s, const char* vin, const void* ecu) {
  if (!ecu || !vin) return s.code_non_ouvert;
  return garde(kRequestFailed, [&] {
    CalcInfo calc;
    std::memcpy(&calc, ecu, sizeof calc);
    return theApp->iExecuteRequete(s, texte(vin), calc);
  });
}

template <class S>
int info(S& s, void* rec) {
  if (!rec) return s.code_non_ouvert;
  // A null record and a throw both answer code_non_ouvert.
  return garde(s.code_non_ouvert, [&] { return theApp->iGetInfo(s, rec); });
}

template <class S>
int acquitter(S& s, const void* rec) {
  if (!rec) return s.code_non_ouvert;
  // A null record answers code_non_ouvert, but a throw answers 2; photographier below follows the
  // same rule.
  return garde(kRequestFailed, [&] { return theApp->iAcknowledge(s, rec); });
}

template <class S>
int photographier(S& s, const void* rec) {
  if (!rec) return s.code_non_ouvert;
  return garde(kRequestFailed, [&] { return theApp->photo(s, rec); });
}

template <class S>
int erreur(S& s, void* rec) {
  if (!rec) return s.code_non_ouvert;
  return garde(s.code_non_ouvert, [&] { return theApp->iGetError(s, rec); });
}

int suivant(ServiceTelecodage& s, void* param, int* more) {
  // Both the parameter record and the more flag must be non-null before iGetNextParam is reached.
  if (!param || !more) return s.code_non_ouvert;
  return garde(s.code_non_ouvert, [&] { return theApp->iGetNextParam(s, param, more); });
}

}  // namespace

SERVEUR_EXPORT int iInitRvxApi(const char* home, const char* data) {
  // A null argument answers 0, the same code a throw gives.
  if (!home || !data) return kNotStarted;
  return garde(kNotStarted, [&] { return theApp->InitRvxApi(home, data); });
}

// ---- M10 ----

SERVEUR_EXPORT int iSetConnexionM10() {
  // Opening M10 or M16 falls back to 2 on a throw, while M34 and M35 fall back to -1.
  return garde(kRequestFailed, [] { return theApp->iSetConnexion(theApp->m_oM10); });
}
SERVEUR_EXPORT int iCloseConnexionM10() {
  return garde(kCloseFailed, [] { return theApp->iCloseConnexion(theApp->m_oM10); });
}
SERVEUR_EXPORT int iExecuteRequeteM10(const void* ecu, const char* vin, const char* path) {
  // M10 and M16 share the download bodies; only the service object passed differs.
  return requete(theApp->m_oM10, ecu, vin, path);
}
SERVEUR_EXPORT int iGetM10Info(void* rec) { return info(theApp->m_oM10, rec); }
SERVEUR_EXPORT int iAcknowledgeM10(const void* rec) { return acquitter(theApp->m_oM10, rec); }
SERVEUR_EXPORT int iPhotoM10(const void* rec) { return photographier(theApp->m_oM10, rec); }
SERVEUR_EXPORT int iGetErrorM10(void* rec) { return erreur(theApp->m_oM10, rec); }

// ---- M16 ----

SERVEUR_EXPORT int iSetConnexionM16() {
  return garde(kRequestFailed, [] { return theApp->iSetConnexion(theApp->m_oM16); });
}
SERVEUR_EXPORT int iCloseConnexionM16() {
  return garde(kCloseFailed, [] { return theApp->iCloseConnexion(theApp->m_oM16); });
}
SERVEUR_EXPORT int iExecuteRequeteM16(const void* ecu, const char* vin, const char* path) {
  return requete(theApp->m_oM16, ecu, vin, path);
}
SERVEUR_EXPORT int iGetM16Info(void* rec) { return info(theApp->m_oM16, rec); }
SERVEUR_EXPORT int iAcknowledgeM16(const void* rec) { return acquitter(theApp->m_oM16, rec); }
SERVEUR_EXPORT int iPhotoM16(const void* rec) { return photographier(theApp->m_oM16, rec); }
SERVEUR_EXPORT int iGetErrorM16(void* rec) { return erreur(theApp->m_oM16, rec); }

// ---- M34 ----

SERVEUR_EXPORT int iSetConnexionM34() {
  // M35 below reuses this same -1 fallback constant.
  return garde(kOpenFailedM34, [] { return theApp->iSetConnexion(theApp->m_oM34); });
}
SERVEUR_EXPORT int iCloseConnexionM34() {
  return garde(kCloseFailed, [] { return theApp->iCloseConnexion(theApp->m_oM34); });
}
SERVEUR_EXPORT int iExecuteRequeteM34(const char* vin, const void* ecu) {
  // M34 and M35 take the VIN first and no path, through the telecoding overload of requete.
  return requete(theApp->m_oM34, vin, ecu);
}
SERVEUR_EXPORT int iGetM34Info(void* rec) { return info(theApp->m_oM34, rec); }
SERVEUR_EXPORT int iGetNextM34Param(void* param, int* more) {
  return suivant(theApp->m_oM34, param, more);
}
SERVEUR_EXPORT int iAcknowledgeM34(const void* rec) { return acquitter(theApp->m_oM34, rec); }
SERVEUR_EXPORT int iPhotoM34(const void* rec) { return photographier(theApp->m_oM34, rec); }
SERVEUR_EXPORT int iGetErrorM34(void* rec) { return erreur(theApp->m_oM34, rec); }

// ---- M35 ----

SERVEUR_EXPORT int iSetConnexionM35() {
  return garde(kOpenFailedM34, [] { return theApp->iSetConnexion(theApp->m_oM35); });
}
SERVEUR_EXPORT int iCloseConnexionM35() {
  return garde(kCloseFailed, [] { return theApp->iCloseConnexion(theApp->m_oM35); });
}
SERVEUR_EXPORT int iExecuteRequeteM35(const char* vin, const void* ecu) {
  // Only M35's request traces an extra entry line before the shared body.
  Trace("SERVERDLL int iExecuteRequeteM35()\n");
  return requete(theApp->m_oM35, vin, ecu);
}
SERVEUR_EXPORT int iGetM35Info(void* rec) { return info(theApp->m_oM35, rec); }
SERVEUR_EXPORT int iGetNextM35Param(void* param, int* more) {
  return suivant(theApp->m_oM35, param, more);
}
SERVEUR_EXPORT int iAcknowledgeM35(const void* rec) { return acquitter(theApp->m_oM35, rec); }
SERVEUR_EXPORT int iPhotoM35(const void* rec) { return photographier(theApp->m_oM35, rec); }
SERVEUR_EXPORT int iGetErrorM35(void* rec) { return erreur(theApp->m_oM35, rec); }
