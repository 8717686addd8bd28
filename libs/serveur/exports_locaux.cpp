// The exports of the local reparation requests L10 and L16, the generic
// local and connected services, the proxy and the post-equipment
// declaration. No exception crosses an export; a null text or record is
// answered with the family's no-object code.
#include <cstring>
#include <memory>

#include "libs/serveur/frame.h"
#include "libs/serveur/generiques.h"
#include "libs/serveur/reparation_locale.h"
#include "libs/serveur/requetes.h"

#define SERVEUR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Codes: 0 created, 14 already exists, 15 not created, 12 and 13 for a missing L10 or L16 object
// or record, and 10 for generic service failures.
constexpr int kCreated = 0;
constexpr int kExists = 14;
constexpr int kNotCreated = 15;
constexpr int kNoL10 = 12;
constexpr int kNoL16 = 13;
constexpr int kNoService = 10;
// A throw from a call on the local object answers 16, and one from the proxy or post-equipment
// exports answers 2.
constexpr int kFailedL = 16;
constexpr int kProxyRefused = 2;

// The local reparation object, from iLocaleReparationInit to
// iLocaleReparationClose (or the library's unload).
CReparationLocale* g_poReparationLocale = nullptr;

// At unload, frees the local reparation object and the generic services' state.
__attribute__((destructor)) void liberer_locaux() {
  delete g_poReparationLocale;
  g_poReparationLocale = nullptr;
  LibererServicesGeneriques();
}

// Runs f on the object with a copy of the host's record; absent: code.
template <class F>
int avec_objet(const void* rec, int absent, F f) {
  // A null record and a missing object both answer the absent code: 12 for L10 and 13 for L16.
  if (!rec || !g_poReparationLocale) return absent;
  return GardeExport(kFailedL, [&] { return f(g_poReparationLocale); });
}

// Copies sizeof(M10Info) bytes from the host. The L10 and L16 requests take this copy, while
// acknowledge and photo receive the raw pointer.
M10Info m10(const void* rec) {
  M10Info info;
  std::memcpy(&info, rec, sizeof info);
  return info;
}

int fermer_locale() {
  Trace("iLocaleReparationClose\n");
  // Deleting when no object exists does nothing, so the answer is always 0.
  delete g_poReparationLocale;
  g_poReparationLocale = nullptr;
  return 0;
}

int init_locale(const char* kind) {
  Trace("iLocaleReparationInit in\n");
  // An existing object is kept untouched and the call answers 14.
  if (g_poReparationLocale) return kExists;
  // make_unique frees the object if it is rejected. Ownership reaches the global only through
  // release after Construite succeeds.
  auto obj = std::make_unique<CReparationLocale>(kind);
  // An object whose request could not be made (or switched to test mode)
  // is no created object: it is not kept.
  if (!obj->Construite()) {
    Trace("new CLocalReparation KO\n");
    return kNotCreated;
  }
  g_poReparationLocale = obj.release();
  Trace("new CLocalReparation done\n");
  return kCreated;
}

}  // namespace

// ---- Local reparation L10 / L16 ----

SERVEUR_EXPORT int iLocaleReparationInit(const char* kind) {
  // A null kind answers 15, the same code as a failed creation.
  if (!kind) return kNotCreated;
  return GardeExport(kNotCreated, [&] { return init_locale(kind); });
}

SERVEUR_EXPORT int iLocaleReparationGetError(void* rec) {
  if (!rec) return kNoL10;
  if (!g_poReparationLocale) {
    // No object: the host reads an empty outcome, never its own old one.
    ErrorInfo err{};
    err.return_code = -1;
    EcrireErrorInfoHote(rec, err);
    return kNoL10;
  }
  // With an object present, a throw answers 12 and the host record is left as iGetError left it.
  return GardeExport(kNoL10, [&] { return g_poReparationLocale->iGetError(rec); });
}

SERVEUR_EXPORT int iLocaleReparationClose() {
  return GardeExport(0, [] { return fermer_locale(); });
}

SERVEUR_EXPORT int iExecuteRequeteL10(const void* rec) {
  return avec_objet(rec, kNoL10, [&](CReparationLocale* o) { return o->iExecuteL10(m10(rec)); });
}
SERVEUR_EXPORT int iAcknowledgeL10(const void* rec) {
  return avec_objet(rec, kNoL10, [&](CReparationLocale* o) { return o->iAcknowledgeL10(rec); });
}
SERVEUR_EXPORT int iPhotoL10(const void* rec) {
  return avec_objet(rec, kNoL10, [&](CReparationLocale* o) { return o->photoL10(rec); });
}
SERVEUR_EXPORT int iExecuteRequeteL16(const void* rec) {
  return avec_objet(rec, kNoL16, [&](CReparationLocale* o) { return o->iExecuteL16(m10(rec)); });
}
SERVEUR_EXPORT int iAcknowledgeL16(const void* rec) {
  return avec_objet(rec, kNoL16, [&](CReparationLocale* o) { return o->iAcknowledgeL16(rec); });
}
SERVEUR_EXPORT int iPhotoL16(const void* rec) {
  return avec_objet(rec, kNoL16, [&](CReparationLocale* o) { return o->photoL16(rec); });
}

// ---- Generic local services ----

SERVEUR_EXPORT int iLocalCreateService(unsigned type) {
  // Service creation answers 0 on a throw, while the other generic calls answer 10.
  return GardeExport(0, [&] { return LocalCreateService(type); });
}
SERVEUR_EXPORT void iLocalDeleteService() { LocalDeleteService(); }
SERVEUR_EXPORT int iLocalSetVehicle(const char* vin) {
  return GardeExport(kNoService, [&] { return LocalSetVehicle(vin); });
}
SERVEUR_EXPORT int iLocalSetInitialEcu(const char* iea, const char* hard, const char* soft,
                                       const char* fsave) {
  return GardeExport(kNoService, [&] { return LocalSetInitialEcu(iea, hard, soft, fsave); });
}
SERVEUR_EXPORT int iLocalSetInitialEcuMMC(const char* a, const char* b) {
  return GardeExport(kNoService, [&] { return LocalSetInitialEcuMMC(a, b); });
}
SERVEUR_EXPORT int iLocalSetInitialEcuFiat(const char* a, const char* b, const char* c,
                                           const char* d, const char* e, const char* f,
                                           const char* g) {
  // The seven texts are gathered in order into one array of kSeptTextes pointers, and any null
  // among them is passed on as it is.
  const char* const t[kSeptTextes] = {a, b, c, d, e, f, g};
  return GardeExport(kNoService, [&] { return LocalSetInitialEcuFiat(t); });
}
SERVEUR_EXPORT int iLocalSetFinalEcu(const char* soft, const char* fsave) {
  return GardeExport(kNoService, [&] { return LocalSetFinalEcu(soft, fsave); });
}
SERVEUR_EXPORT int iLocalSetFinalEcuMMC(const char* soft) {
  return GardeExport(kNoService, [&] { return LocalSetFinalEcuMMC(soft); });
}
SERVEUR_EXPORT int iLocalSetFinalEcuFiat(const char* a, const char* b) {
  return GardeExport(kNoService, [&] { return LocalSetFinalEcuFiat(a, b); });
}
SERVEUR_EXPORT int iLocalSetTelecoding(const char* list, int count) {
  return GardeExport(kNoService, [&] { return LocalSetTelecoding(list, count); });
}
SERVEUR_EXPORT int iLocalSetTelecodingMMC(const char* list) {
  return GardeExport(kNoService, [&] { return LocalSetTelecodingMMC(list); });
}
SERVEUR_EXPORT int iLocalSetDownloadFiat(const char* a, const char* b) {
  return GardeExport(kNoService, [&] { return LocalSetDownloadFiat(a, b); });
}
SERVEUR_EXPORT int iLocalExecute(int* raw) {
  // The raw pointer is passed on unchecked; a throw answers 10.
  return GardeExport(kNoService, [&] { return LocalExecute(raw); });
}
SERVEUR_EXPORT int iLocalGetErrorCode(char* buffer, int length, int* level) {
  return GardeExport(kNoService, [&] { return LocalGetErrorCode(buffer, length, level); });
}
SERVEUR_EXPORT int iLocalAcknowledge(const char* code, int level, const char* comment) {
  return GardeExport(kNoService, [&] { return LocalAcknowledge(code, level, comment); });
}
SERVEUR_EXPORT int iLocalPhoto(const char* a, const char* b, const char* c, const char* d,
                               const char* e, const char* f, const char* g) {
  const char* const t[kSeptTextes] = {a, b, c, d, e, f, g};
  return GardeExport(kNoService, [&] { return LocalPhoto(t); });
}

// ---- Generic connected services ----

SERVEUR_EXPORT int iConnectCreateService(int type) {
  return GardeExport(0, [&] { return ConnectCreateService(type); });
}
SERVEUR_EXPORT void iConnectDeleteService() { ConnectDeleteService(); }
SERVEUR_EXPORT int iConnectSetVehicle(const char* vin) {
  return GardeExport(kNoService, [&] { return ConnectSetVehicle(vin); });
}
SERVEUR_EXPORT int iConnectSetPrimaryEcu(const char* a, const char* b) {
  return GardeExport(kNoService, [&] { return ConnectSetPrimaryEcu(a, b); });
}
SERVEUR_EXPORT int iConnectSetPrimaryEcuFiat(const char* a, const char* b, const char* c,
                                             const char* d, const char* e, const char* f,
                                             const char* g) {
  const char* const t[kSeptTextes] = {a, b, c, d, e, f, g};
  return GardeExport(kNoService, [&] { return ConnectSetPrimaryEcuFiat(t); });
}
SERVEUR_EXPORT int iConnectAddUri(const char* a, const char* b, unsigned type) {
  return GardeExport(kNoService, [&] { return ConnectAddUri(a, b, type); });
}
SERVEUR_EXPORT int iConnectSetUri(const char* a, const char* b) {
  return GardeExport(kNoService, [&] { return ConnectSetUri(a, b); });
}
SERVEUR_EXPORT int iConnectExecute(int* raw) {
  return GardeExport(kNoService, [&] { return ConnectExecute(raw); });
}
SERVEUR_EXPORT int iConnectGetErrorCode(char* buffer, int length, int* level) {
  return GardeExport(kNoService, [&] { return ConnectGetErrorCode(buffer, length, level); });
}
SERVEUR_EXPORT int iConnectGetFilesNumber(int type) {
  // A throw answers 0, the same as a count of zero files.
  return GardeExport(0, [&] { return ConnectGetFilesNumber(type); });
}
SERVEUR_EXPORT int iConnectGetFilesValidKey(int type, char* buffer, int length) {
  return GardeExport(kNoService, [&] { return ConnectGetFilesValidKey(type, buffer, length); });
}
SERVEUR_EXPORT void iConnectGetOperationId(char* buffer, int length) {
  // The export has no result: a throw is swallowed, and the lambda's 0 only satisfies
  // GardeExport's int return.
  GardeExport(0, [&] {
    ConnectGetOperationId(buffer, length);
    return 0;
  });
}
SERVEUR_EXPORT int iConnectAcknowledge(const char* code, int level, const char* comment) {
  return GardeExport(kNoService, [&] { return ConnectAcknowledge(code, level, comment); });
}

// ---- Proxy and post-equipment ----

SERVEUR_EXPORT int iSetProxy(const char* host, const char* port, const char* user,
                             const char* password) {
  // The proxy setting and the post-equipment save both answer 2 on a throw, and their arguments
  // are passed on unchecked.
  return GardeExport(kProxyRefused, [&] { return SetProxy(host, port, user, password); });
}
SERVEUR_EXPORT int iSqSaveOperation(const char* lcdv, const char* vin, void* record) {
  return GardeExport(kProxyRefused, [&] { return SurEquipSaveOperation(lcdv, vin, record); });
}
