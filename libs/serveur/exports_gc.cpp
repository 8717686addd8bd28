// The exports of ECU compatibility management, the blank-ECU download, the
// trace basket and the local RtX operation. No exception crosses an
// export; a null text or record is answered with the family's no-object
// code.
#include <cstring>
#include <memory>
#include <string>

#include "libs/serveur/basket_rtx.h"
#include "libs/serveur/calc_vierge.h"
#include "libs/serveur/compatibilite.h"
#include "libs/serveur/frame.h"
#include "libs/serveur/requetes.h"

#define SERVEUR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Creation answers 0, 6 if the object already exists and 7 if it cannot be made. kGcNone, the
// compatibility class's failure code, covers a missing object, null input and a throw.
constexpr int kGcCreated = 0;
constexpr int kGcExists = 6;
constexpr int kGcNotCreated = 7;
constexpr int kGcNone = CGestionCompatibilite::kEchec;
// Blank-ECU exports answer 0 on any failure and their close answers 1. iRTxExecute falls back to
// -1 instead of 0.
constexpr int kTgFailed = 0;
constexpr int kTgClosed = 1;
constexpr int kNoRtX = -1;

// The family objects, from their creating export to their closing one (or
// the library's unload).
CGestionCompatibilite* g_poGC = nullptr;
// The origin and restoration objects are made lazily by their first getter export, through objet,
// and destroyed together by fermer_tg.
CTchgt_SoftOrigine* g_poSoftOrigine = nullptr;
CTchgt_SoftRestauration* g_poSoftRestauration = nullptr;

// Nulls both pointers after deleting, so a later getter recreates the objects; a second call does
// nothing because deleting null is a no-op.
void fermer_tg() {
  delete g_poSoftOrigine;
  g_poSoftOrigine = nullptr;
  delete g_poSoftRestauration;
  g_poSoftRestauration = nullptr;
}

// At unload, frees whatever the host left open: the compatibility object, both blank-ECU objects
// and the basket and RtX state.
__attribute__((destructor)) void liberer_gc() {
  delete g_poGC;
  g_poGC = nullptr;
  fermer_tg();
  LibererBasketRtx();
}

template <class T>
T lire(const void* rec) {
  // Copies sizeof(T) bytes from the host record into a local value; rec must be non-null and at
  // least that large.
  T v;
  std::memcpy(&v, rec, sizeof v);
  return v;
}

// Runs f on the compatibility object; 8 without it.
template <class F>
int gc(const char* nom, F f) {
  // The name is traced before the object check, so calls without an object are still traced.
  Trace(std::string(nom) + "\n");
  if (!g_poGC) return kGcNone;
  return GardeExport(kGcNone, [&] { return f(g_poGC); });
}

int creer_gc() {
  Trace("iGCSetEnvironment in\n");
  // A second call keeps the existing object and answers 6. An allocation or constructor throw
  // answers 7 and leaves g_poGC null.
  if (g_poGC) return kGcExists;
  try {
    g_poGC = new CGestionCompatibilite;
  } catch (...) {
    Trace("new CGestionCompatibilite KO\n");
    return kGcNotCreated;
  }
  Trace("new CGestionCompatibilite done\n");
  return kGcCreated;
}

// Runs f on copies of the host's CalcInfo and ErrorInfo and writes the
// ErrorInfo back, and the CalcInfo when the operation fills it (the origin
// requests); the other operations only read it.
template <class O, class F>
int tg(O* obj, void* calc, void* err, F f, bool fills_calc = false) {
  CalcInfo c = lire<CalcInfo>(calc);
  ErrorInfo e = lire<ErrorInfo>(err);
  // The ErrorInfo is written back whatever f returns, but a throw from f skips both write-backs
  // and the enclosing GardeExport answers 0.
  int r = f(obj, c, e);
  // Only the three origin getters pass true. For every other operation the host's CalcInfo stays
  // unchanged even if f altered the copy.
  if (fills_calc) std::memcpy(calc, &c, sizeof c);
  EcrireErrorInfoHote(err, e);
  return r;
}

// The export's entry and exit texts around f.
template <class F>
int tg_trace(const char* nom, F f) {
  TracePortee portee(std::string("SERVEUR.DLL - ") + nom + "\n");
  return GardeExport(kTgFailed, f);
}

// An acknowledge, traced on entry and exit; 0 without its object.
template <class O>
int acquit(const char* nom, O* obj, int (O::*method)(const void*), const void* rec) {
  // Unlike the getters, acknowledges and photos never create their object: they answer 0 until a
  // getter has made it.
  if (!rec || !obj) return kTgFailed;
  return tg_trace(nom, [&] { return (obj->*method)(rec); });
}

// A photo, traced by its name alone; 0 without its object.
template <class O>
int photo(const char* nom, O* obj, int (O::*method)(const void*), const void* rec) {
  if (!rec || !obj) return kTgFailed;
  // Traces the name once instead of the scoped entry and exit pair.
  Trace(std::string(nom) + "\n");
  return GardeExport(kTgFailed, [&] { return (obj->*method)(rec); });
}

template <class O>
O* objet(O*& slot) {
  // Creates the object on first use and stores it in the global passed by reference, so later
  // exports reuse it. A throw from new is turned into 0 by the caller's GardeExport.
  if (!slot) slot = new O;
  return slot;
}

}  // namespace

// ---- Compatibility ----

SERVEUR_EXPORT int iGCSetEnvironment() {
  // creer_gc handles its own allocation failure; any other exception also becomes 7 here.
  return GardeExport(kGcNotCreated, [] { return creer_gc(); });
}

SERVEUR_EXPORT int iGCSearchDependencies(const char* vin, const void* calc, int* count) {
  // Null inputs answer kGcNone before the object is checked, without tracing the name.
  if (!vin || !calc || !count) return kGcNone;
  return gc("iGCSearchDependencies", [&](CGestionCompatibilite* o) {
    // Each call passes a fresh copy of the host's ECU record.
    return o->searchDependencies(vin, lire<CalcInfo>(calc), count);
  });
}

SERVEUR_EXPORT int iGCGetIEAArray(char* buffer) {
  if (!buffer) return kGcNone;
  return gc("iGCGetIEAArray", [&](CGestionCompatibilite* o) { return o->getIEAArray(buffer); });
}

SERVEUR_EXPORT int iGCSetCalcsInfos(int count, const char* vin, const void* records) {
  // count is not checked here. records is passed on as CalcInfoEtat records together with count.
  if (!vin || !records) return kGcNone;
  return gc("iGCSetCalcsInfos", [&](CGestionCompatibilite* o) {
    return o->setCalcsInfos(count, vin, static_cast<const CalcInfoEtat*>(records));
  });
}

// The first parameter is ignored.
SERVEUR_EXPORT int iGCIsDownloadable(int, const void* calc, int* flag) {
  if (!calc || !flag) return kGcNone;
  return gc("iGCIsDownloadable", [&](CGestionCompatibilite* o) {
    return o->isDownLoadable(lire<CalcInfo>(calc), flag);
  });
}

SERVEUR_EXPORT int iGCGetLogiciel(const char* vin, const void* calc, const char* path) {
  if (!vin || !calc || !path) return kGcNone;
  return gc("iGCGetLogiciel", [&](CGestionCompatibilite* o) {
    return o->getLogiciel(vin, lire<CalcInfo>(calc), path);
  });
}

SERVEUR_EXPORT int iGCGetError(void* record) {
  if (!record) return kGcNone;
  return gc("iGCGetError", [&](CGestionCompatibilite* o) { return o->getError(record); });
}

SERVEUR_EXPORT int iGCAcknowledge(const void* ack, const char* iea) {
  if (!ack || !iea) return kGcNone;
  return gc("iGCAcknowledge", [&](CGestionCompatibilite* o) { return o->acknowledge(ack, iea); });
}

SERVEUR_EXPORT int iGCPhoto(const void* photo) {
  if (!photo) return kGcNone;
  return gc("iGCPhoto", [&](CGestionCompatibilite* o) { return o->photo(photo); });
}

SERVEUR_EXPORT int iGCClose() {
  Trace("iGCClose\n");
  // Answers 0 whether or not an object existed, because deleting null is a no-op.
  delete g_poGC;
  g_poGC = nullptr;
  return 0;
}

// ---- Blank-ECU download ----

SERVEUR_EXPORT int TG_CALC_VIERGE_getSoftOrigine(const char* vin, void* calc, void* err) {
  // The origin getters make the origin object if needed and pass true, so the filled CalcInfo goes
  // back to the host.
  if (!vin || !calc || !err) return kTgFailed;
  return tg_trace("TG_CALC_VIERGE_getSoftOrigine", [&] {
    return tg(
        objet(g_poSoftOrigine), calc, err,
        [&](CTchgt_SoftOrigine* o, CalcInfo& c, ErrorInfo& e) {
          return o->getSoftOrigine(vin, c, e);
        },
        true);
  });
}

SERVEUR_EXPORT int TG_CALC_VIERGE_getCaliOrigine(const char* vin, void* calc, void* err) {
  if (!vin || !calc || !err) return kTgFailed;
  return tg_trace("TG_CALC_VIERGE_getCaliOrigine", [&] {
    return tg(
        objet(g_poSoftOrigine), calc, err,
        [&](CTchgt_SoftOrigine* o, CalcInfo& c, ErrorInfo& e) {
          return o->getCaliOrigine(vin, c, e);
        },
        true);
  });
}

SERVEUR_EXPORT int TG_CALC_VIERGE_getCaliOrigineCM(const char* vin, void* calc, void* err) {
  if (!vin || !calc || !err) return kTgFailed;
  return tg_trace("TG_CALC_VIERGE_getCaliOrigineCM", [&] {
    return tg(
        objet(g_poSoftOrigine), calc, err,
        [&](CTchgt_SoftOrigine* o, CalcInfo& c, ErrorInfo& e) {
          return o->getCaliOrigineCM(vin, c, e);
        },
        true);
  });
}

SERVEUR_EXPORT int TG_CALC_VIERGE_isCalcLie(int* lie, const char* vin, void* calc, void* err) {
  // These two getters, like isCalcLie, need an object made by an earlier origin getter. Without
  // one they answer 0 without any trace.
  if (!lie || !vin || !calc || !err || !g_poSoftOrigine) return kTgFailed;
  return tg_trace("TG_CALC_VIERGE_isCalcLie", [&] {
    return tg(g_poSoftOrigine, calc, err, [&](CTchgt_SoftOrigine* o, CalcInfo& c, ErrorInfo& e) {
      return o->isCalcLie(lie, vin, c, e);
    });
  });
}

SERVEUR_EXPORT int TG_CALC_VIERGE_getLogiciel(const char* vin, void* calc, const char* path,
                                              void* err) {
  if (!vin || !calc || !path || !err || !g_poSoftOrigine) return kTgFailed;
  return tg_trace("TG_CALC_VIERGE_getLogiciel", [&] {
    return tg(g_poSoftOrigine, calc, err, [&](CTchgt_SoftOrigine* o, CalcInfo& c, ErrorInfo& e) {
      return o->getLogiciel(vin, c, path, e);
    });
  });
}

SERVEUR_EXPORT int TG_CALC_VIERGE_getCali(const char* vin, void* calc, const char* path,
                                          void* err) {
  if (!vin || !calc || !path || !err || !g_poSoftOrigine) return kTgFailed;
  return tg_trace("TG_CALC_VIERGE_getCali", [&] {
    return tg(g_poSoftOrigine, calc, err, [&](CTchgt_SoftOrigine* o, CalcInfo& c, ErrorInfo& e) {
      return o->getCali(vin, c, path, e);
    });
  });
}

SERVEUR_EXPORT int TG_CALC_VIERGE_getSoftFctFSAVE(const char* path, const char* vin, void* calc,
                                                  void* err) {
  // The FSAVE getters make the restoration object if needed and leave the host's CalcInfo
  // unchanged.
  if (!path || !vin || !calc || !err) return kTgFailed;
  return tg_trace("TG_CALC_VIERGE_getSoftFctFSAVE", [&] {
    return tg(objet(g_poSoftRestauration), calc, err,
              [&](CTchgt_SoftRestauration* o, CalcInfo& c, ErrorInfo& e) {
                return o->getSoftFctFSAVE(path, vin, c, e);
              });
  });
}

SERVEUR_EXPORT int TG_CALC_VIERGE_getCaliFctFSAVE(const char* path, const char* vin, void* calc,
                                                  void* err) {
  if (!path || !vin || !calc || !err) return kTgFailed;
  return tg_trace("TG_CALC_VIERGE_getCaliFctFSAVE", [&] {
    return tg(objet(g_poSoftRestauration), calc, err,
              [&](CTchgt_SoftRestauration* o, CalcInfo& c, ErrorInfo& e) {
                return o->getCaliFctFSAVE(path, vin, c, e);
              });
  });
}

SERVEUR_EXPORT int TG_CALC_VIERGE_acknowledgeM14(const void* rec) {
  return acquit("TG_CALC_VIERGE_acknowledgeM14", g_poSoftOrigine,
                &CTchgt_SoftOrigine::acknowledgeM14, rec);
}
SERVEUR_EXPORT int TG_CALC_VIERGE_photoM14(const void* rec) {
  return photo("TG_CALC_VIERGE_photoM14", g_poSoftOrigine, &CTchgt_SoftOrigine::photoM14, rec);
}
SERVEUR_EXPORT int TG_CALC_VIERGE_acknowledgeM17(const void* rec) {
  return acquit("TG_CALC_VIERGE_acknowledgeM17", g_poSoftOrigine,
                &CTchgt_SoftOrigine::acknowledgeM17, rec);
}
SERVEUR_EXPORT int TG_CALC_VIERGE_photoM17(const void* rec) {
  return photo("TG_CALC_VIERGE_photoM17", g_poSoftOrigine, &CTchgt_SoftOrigine::photoM17, rec);
}
SERVEUR_EXPORT int TG_CALC_VIERGE_acknowledgeM15(const void* rec) {
  return acquit("TG_CALC_VIERGE_acknowledgeM15", g_poSoftRestauration,
                &CTchgt_SoftRestauration::acknowledgeM15, rec);
}
SERVEUR_EXPORT int TG_CALC_VIERGE_photoM15(const void* rec) {
  return photo("TG_CALC_VIERGE_photoM15", g_poSoftRestauration, &CTchgt_SoftRestauration::photoM15,
               rec);
}
SERVEUR_EXPORT int TG_CALC_VIERGE_acknowledgeM18(const void* rec) {
  // Traces an extra line when the record is present but no restoration object exists; acquit then
  // answers 0.
  if (rec && !g_poSoftRestauration) {
    Trace("/SERVEUR.DLL - TG_CALC_VIERGE_acknowledgeM18, pointeur NULL\n");
  }
  return acquit("TG_CALC_VIERGE_acknowledgeM18", g_poSoftRestauration,
                &CTchgt_SoftRestauration::acknowledgeM18, rec);
}
SERVEUR_EXPORT int TG_CALC_VIERGE_photoM18(const void* rec) {
  return photo("TG_CALC_VIERGE_photoM18", g_poSoftRestauration, &CTchgt_SoftRestauration::photoM18,
               rec);
}

SERVEUR_EXPORT int TG_CALC_VIERGE_Close() {
  // Deletes both blank-ECU objects whether or not they exist, and always answers 1.
  fermer_tg();
  return kTgClosed;
}

// ---- Trace basket ----

SERVEUR_EXPORT int iBasketInit() {
  // Basket exports answer 0 on a throw, except iBasketClose, which answers 1.
  return GardeExport(0, [] { return BasketInit(); });
}
SERVEUR_EXPORT int iBasketIsOverFlow() {
  return GardeExport(0, [] { return BasketIsOverFlow(); });
}
SERVEUR_EXPORT int iBasketExecute() {
  return GardeExport(0, [] { return BasketExecute(); });
}
SERVEUR_EXPORT int iBasketGetNumberOfTraces() {
  return GardeExport(0, [] { return BasketGetNumberOfTraces(); });
}
SERVEUR_EXPORT int iBasketClose() {
  return GardeExport(1, [] { return BasketClose(); });
}

// ---- Local RtX ----

SERVEUR_EXPORT int iRTxInit() {
  // The RtX exports pass their texts on without null checks here. They answer 0 on a throw, except
  // iRTxExecute (-1) and iRTxClose (1).
  return GardeExport(0, [] { return RTxInit(); });
}
SERVEUR_EXPORT int iRTxSetVehicle(const char* vin) {
  return GardeExport(0, [&] { return RTxSetVehicle(vin); });
}
SERVEUR_EXPORT int iRTxSetEcu(const char* iea, const char* hard, const char* soft,
                              const char* soft_type, const char* calibration) {
  return GardeExport(0, [&] { return RTxSetEcu(iea, hard, soft, soft_type, calibration); });
}
SERVEUR_EXPORT int iRTxSetEmf(const char* hard, const char* soft) {
  return GardeExport(0, [&] { return RTxSetEmf(hard, soft); });
}
SERVEUR_EXPORT int iRTxAddService(const char* number, const char* value) {
  return GardeExport(0, [&] { return RTxAddService(number, value); });
}
SERVEUR_EXPORT int iRTxSetReferenceTable(const char* table) {
  return GardeExport(0, [&] { return RTxSetReferenceTable(table); });
}
SERVEUR_EXPORT int iRTxExecute() {
  return GardeExport(kNoRtX, [] { return RTxExecute(); });
}
SERVEUR_EXPORT int iRTxGetError(void* record) {
  // The host's error record pointer is passed on unchecked.
  return GardeExport(0, [&] { return RTxGetError(record); });
}
SERVEUR_EXPORT int iRTxClose() {
  return GardeExport(1, [] { return RTxClose(); });
}
