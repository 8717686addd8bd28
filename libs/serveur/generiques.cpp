// The generic local and connected services: one service object per family,
// driven step by step by the host, with the outcome of its last execution.
#include "libs/serveur/generiques.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>

#include "libs/serveur/frame.h"
#include "libs/serveur/globals.h"
#include "libs/serveur/requetes.h"

// Each family has one object. creer replaces it, and the delete exports and
// LibererServicesGeneriques delete it and null the pointer.
RVX::LocalReparation* g_poLocal = nullptr;
RVX::ConnectedReparation* g_poConnect = nullptr;

namespace {

// The library's code for "no object"; MapperRetour gives 10 for it.
constexpr long kNoObject = 9;
// Equals MapperRetour(kNoObject), and is returned directly for null arguments, before any object
// is looked at.
constexpr int kNoObjectResult = 10;
// The last outcome before any execution.
constexpr long kNoExecution = DernierRetour::kAucuneExecution;
// No table entry holds -1, since every entry is 0 or more, so a -1 result from AppelRvx is traced
// by MapperRetour and gives 10.
constexpr long kThrown = -1;
constexpr int kServerError = 1;
constexpr int kExecuted = 0;
// Value of the Result key that makes the simulated outcome a success; any other value, including
// the default 0, yields a simulated server error.
constexpr long kSimulatedSuccess = 1;
// Simulated code and level are read with this buffer size, so each keeps at most 49 bytes.
constexpr size_t kSimulatedTextSize = 50;
// ConnectAddUri turns types 0..4 into kinds 150..154 and refuses the rest; type_fichier accepts
// only 1..4 and sends any other type to 150.
constexpr unsigned kLastFileType = 4;
constexpr long kFirstFileKind = 150;
constexpr const char* kLocalSection = "LOCAL_REPARATION_8.1";
constexpr const char* kAckSection = "ACK_8.1";
constexpr const char* kBlocked =
    "SERVEUR.DLL - SetTest, erreur de basculement en mode test, traitement bloqu\xe9 par "
    "s\xe9"
    "curit\xe9\n";

// The index is the type passed to LocalCreateService; a type past the end gives a null name, and
// creer then makes no object.
constexpr const char* kLocalServices[] = {"L10", "L11", "L12", "L16", "L30", "L31"};
constexpr const char* kConnectServices[] = {"M11Action.do", "M12Action.do", "M36Action.do"};

// True when no text is null; the list is never empty here.
bool textes(std::initializer_list<const char*> texts) {
  for (const char* t : texts) {
    if (!t) return false;
  }
  return true;
}

// Both the array pointer and all seven of its entries must be non-null.
bool textes7(const char* const texts[kSeptTextes]) {
  if (!texts) return false;
  for (int i = 0; i < kSeptTextes; ++i) {
    if (!texts[i]) return false;
  }
  return true;
}

// Runs call on the object and maps its result; 10 without object.
template <class T, class F>
int appliquer(T* obj, F call) {
  // Without an object the call is never made; the result is 10.
  if (!obj) return MapperRetour(kNoObject);
  return MapperRetour(AppelRvx(kThrown, [&] { return call(obj); }));
}

// Copies at most length - 1 bytes of text into buffer and terminates it;
// nothing for a length of 0 or less.
void copier_borne(char* buffer, int length, const std::string& text) {
  // With length 4 and text "ABCDEF", the buffer receives "ABC" and a NUL.
  if (length <= 0) return;
  size_t n = std::min(text.size(), static_cast<size_t>(length) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// The order is: trace, delete any existing object, build the new one, then switch it to test mode.
// obj is set only after the switch succeeds. Otherwise the unique_ptr deletes the new object on
// return.
template <class T>
void creer(T*& obj, const char* famille, long type, const char* nom) {
  Trace(std::string("SERVEUR.DLL - ") + famille + ", cr\xe9" + "ation du service : ");
  TraceLong(type);
  Trace("\n");
  if (obj) {
    Trace(std::string("SERVEUR.DLL - ") + famille +
          ", erreur d'impl\xe9mentation, le service a d\xe9j\xe0 \xe9t\xe9 cr\xe9" + "e\n");
    // Because the old object is deleted first, a failed creation leaves the family with no service
    // at all, not the previous one.
    delete obj;
    obj = nullptr;
  }
  std::unique_ptr<T> made = nom ? NouvelleRequete<T>(nom) : nullptr;
  if (!made) {
    Trace(std::string("SERVEUR.DLL - ") + famille + ", impossible de cr\xe9" +
          "er le service demand\xe9\n");
    return;
  }
  if (!BasculeTest(made.get())) {
    Trace(kBlocked);
    return;
  }
  obj = made.release();
}

// The steps execute, getErrorCode, getErrorComment shared by both families.
int executer(RVX::Reparation* obj, DernierRetour& dr, int* raw, const std::string& nom) {
  // When execute fails, its mapped code is returned and the outcome keeps the values vider set.
  // When getErrorCode fails, the result is still 0, and GetErrorCode later maps the stored
  // failure.
  long r = AppelRvx(kThrown, [&] { return obj->execute(); });
  *raw = static_cast<int>(r);
  if (r != kRvxSucces) return MapperRetour(r);
  dr.code_retour = AppelRvx(kThrown, [&] { return obj->getErrorCode(dr.code_serveur, dr.niveau); });
  if (dr.code_retour != kRvxSucces) return kExecuted;
  Trace("SERVEUR.DLL - " + nom + ", code erreur VORAD =" + dr.code_serveur +
        ", niveau =" + dr.niveau + "\n");
  // A server code equal to kCodeSansErreur means success, so the comment is not fetched.
  if (dr.code_serveur == kCodeSansErreur) return kExecuted;
  std::string comment;
  // The comment is only traced. A failure to fetch it leaves the result at 1.
  if (AppelRvx(kThrown, [&] { return obj->getErrorComment(comment); }) == kRvxSucces) {
    Trace("SERVEUR.DLL - " + nom + ", libell\xe9 de l'erreur : " + comment + "\n");
  }
  return kServerError;
}

// Called before each execution, so a skipped or failed execution never exposes the previous
// outcome.
void vider(DernierRetour& dr) {
  dr.code_serveur.clear();
  dr.niveau.clear();
  dr.code_retour = kNoExecution;
}

// When buffer or level is null, nothing is written. A level "W" gives 2, and an empty or unknown
// level gives 1.
int code_erreur(const DernierRetour& dr, char* buffer, int length, int* level) {
  if (!buffer || !level) return kNoObjectResult;
  copier_borne(buffer, length, dr.code_serveur);
  *level = NiveauVersCode(dr.niveau);
  return MapperRetour(dr.code_retour);
}

// True when serveur.ini asks for simulated answers (read at every call);
// the last local outcome is then the section's.
bool ModeSimule(const char* section) {
  CConfigIni config;
  if (!config.LireModeSimulateur()) return false;
  Trace("SERVEUR.DLL - ModeSimule, on est en mode simul\xe9\n");
  std::string ini = config.CheminServeurIni();
  DernierRetour& dr = g_oDernierRetourLocal;
  if (LireEntierIni(ini, section, "Result", 0) == kSimulatedSuccess) {
    Trace("SERVEUR.DLL - ModeSimule, pas d'erreur");
    dr.code_serveur.clear();
    dr.niveau.clear();
    dr.code_retour = 0;
    return true;
  }
  dr.code_retour = kNoExecution;
  dr.code_serveur = LireChaineIni(ini, section, "ErreurCode", "Z01", kSimulatedTextSize);
  dr.niveau = LireChaineIni(ini, section, "ErreurLevel", "W", kSimulatedTextSize);
  Trace("SERVEUR.DLL - ModeSimule, code erreur VORAD =" + dr.code_serveur +
        ", niveau =" + dr.niveau + "\n");
  return true;
}

// Type 3 gives 153, while 0, 5 or -1 give 150.
long type_fichier(int type) {
  return type >= 1 && type <= static_cast<int>(kLastFileType) ? kFirstFileKind + type
                                                              : kFirstFileKind;
}

}  // namespace

void LibererServicesGeneriques() {
  delete g_poLocal;
  g_poLocal = nullptr;
  delete g_poConnect;
  g_poConnect = nullptr;
}

// ---- iLocal ----

int LocalCreateService(unsigned type) {
  // type is unsigned, so only the upper bound needs checking.
  const char* nom = type < std::size(kLocalServices) ? kLocalServices[type] : nullptr;
  creer(g_poLocal, "iLocalCreateService", static_cast<long>(type), nom);
  // A result of 0 means no service at all, since creer has already removed any previous one.
  return g_poLocal ? 1 : 0;
}

void LocalDeleteService() {
  delete g_poLocal;
  g_poLocal = nullptr;
}

int LocalSetVehicle(const char* vin) {
  if (!textes({vin})) return kNoObjectResult;
  return appliquer(g_poLocal, [&](RVX::LocalReparation* o) { return o->setVehicle(vin); });
}

int LocalSetInitialEcu(const char* iea, const char* hard, const char* soft, const char* fsave) {
  if (!textes({iea, hard, soft, fsave})) return kNoObjectResult;
  return appliquer(g_poLocal,
                   [&](RVX::LocalReparation* o) { return o->setEcu(iea, hard, soft, fsave); });
}

int LocalSetInitialEcuMMC(const char* first, const char* second) {
  if (!textes({first, second})) return kNoObjectResult;
  return appliquer(g_poLocal,
                   [&](RVX::LocalReparation* o) { return o->setInitialEcu(first, second); });
}

int LocalSetInitialEcuFiat(const char* const t[kSeptTextes]) {
  if (!textes7(t)) return kNoObjectResult;
  return appliquer(g_poLocal, [&](RVX::LocalReparation* o) {
    return o->setInitialEcuFiat(t[0], t[1], t[2], t[3], t[4], t[5], t[6]);
  });
}

int LocalSetFinalEcu(const char* soft, const char* fsave) {
  if (!textes({soft, fsave})) return kNoObjectResult;
  return appliquer(g_poLocal, [&](RVX::LocalReparation* o) { return o->setFinalEcu(soft, fsave); });
}

int LocalSetFinalEcuMMC(const char* soft) {
  if (!textes({soft})) return kNoObjectResult;
  return appliquer(g_poLocal, [&](RVX::LocalReparation* o) { return o->setFinalEcu(soft); });
}

int LocalSetFinalEcuFiat(const char* first, const char* second) {
  if (!textes({first, second})) return kNoObjectResult;
  return appliquer(g_poLocal,
                   [&](RVX::LocalReparation* o) { return o->setFinalEcuFiat(first, second); });
}

int LocalSetTelecoding(const char* list, int count) {
  if (!textes({list})) return kNoObjectResult;
  Trace("SERVEUR.DLL - iLocalSetTelecoding, liste des mn\xe9moniques (");
  TraceLong(count);
  Trace(") :" + std::string(list) + "\n");
  return appliquer(g_poLocal, [&](RVX::LocalReparation* o) {
    return o->setTelecoding(list, static_cast<unsigned long>(count));
  });
}

int LocalSetTelecodingMMC(const char* list) {
  if (!textes({list})) return kNoObjectResult;
  return appliquer(g_poLocal, [&](RVX::LocalReparation* o) { return o->setTelecoding(list); });
}

int LocalSetDownloadFiat(const char* first, const char* second) {
  if (!textes({first, second})) return kNoObjectResult;
  return appliquer(g_poLocal,
                   [&](RVX::LocalReparation* o) { return o->setDownloadFiat(first, second); });
}

// A null raw returns 10 before vider, so the previous outcome stays readable.
int LocalExecute(int* raw) {
  if (!raw) return kNoObjectResult;
  Trace("SERVEUR.DLL - iLocalExecute\n");
  vider(g_oDernierRetourLocal);
  // Without an object, ModeSimule is not consulted. In both branches raw gets 9 and the result is
  // 10, and a simulated outcome is then read with LocalGetErrorCode.
  if (!g_poLocal || ModeSimule(kLocalSection)) {
    *raw = static_cast<int>(kNoObject);
    return MapperRetour(kNoObject);
  }
  return executer(g_poLocal, g_oDernierRetourLocal, raw, "iLocalExecute");
}

int LocalGetErrorCode(char* buffer, int length, int* level) {
  return code_erreur(g_oDernierRetourLocal, buffer, length, level);
}

// In simulated mode, ACK_8.1 sets the local outcome, and 10 is returned without acknowledging.
int LocalAcknowledge(const char* code, int level, const char* comment) {
  if (!textes({code, comment})) return kNoObjectResult;
  if (!g_poLocal || ModeSimule(kAckSection)) return MapperRetour(kNoObject);
  return appliquer(g_poLocal, [&](RVX::LocalReparation* o) {
    return o->acknowledge(code, CodeVersNiveau(level), comment);
  });
}

int LocalPhoto(const char* const t[kSeptTextes]) {
  if (!textes7(t)) return kNoObjectResult;
  // A simulated photo reuses LOCAL_REPARATION_8.1 and overwrites the last local outcome.
  if (!g_poLocal || ModeSimule(kLocalSection)) return MapperRetour(kNoObject);
  return appliquer(g_poLocal, [&](RVX::LocalReparation* o) {
    return o->photo(t[0], t[1], t[2], t[3], t[4], t[5], t[6]);
  });
}

// ---- iConnect ----

int ConnectCreateService(int type) {
  // type is signed, so both bounds are checked before indexing.
  const char* nom = type >= 0 && static_cast<size_t>(type) < std::size(kConnectServices)
                        ? kConnectServices[type]
                        : nullptr;
  creer(g_poConnect, "iConnectCreateService", type, nom);
  return g_poConnect ? 1 : 0;
}

void ConnectDeleteService() {
  delete g_poConnect;
  g_poConnect = nullptr;
}

int ConnectSetVehicle(const char* vin) {
  if (!textes({vin})) return kNoObjectResult;
  return appliquer(g_poConnect, [&](RVX::ConnectedReparation* o) { return o->setVehicle(vin); });
}

int ConnectSetPrimaryEcu(const char* first, const char* second) {
  if (!textes({first, second})) return kNoObjectResult;
  return appliquer(g_poConnect,
                   [&](RVX::ConnectedReparation* o) { return o->setPrimaryEcu(first, second); });
}

int ConnectSetPrimaryEcuFiat(const char* const t[kSeptTextes]) {
  if (!textes7(t)) return kNoObjectResult;
  return appliquer(g_poConnect, [&](RVX::ConnectedReparation* o) {
    return o->setPrimaryEcuFiat(t[0], t[1], t[2], t[3], t[4], t[5], t[6]);
  });
}

int ConnectAddUri(const char* first, const char* second, unsigned type) {
  if (!textes({first, second})) return kNoObjectResult;
  if (!g_poConnect) return MapperRetour(kNoObject);
  if (type > kLastFileType) {
    Trace("SERVEUR.DLL - ERREUR, type de fichier non g\xe9r\xe9");
    TraceLong(kNoObject);
    Trace("\n");
    return MapperRetour(kNoObject);
  }
  // For example, type 2 becomes kind 152.
  long kind = kFirstFileKind + static_cast<long>(type);
  return appliquer(g_poConnect,
                   [&](RVX::ConnectedReparation* o) { return o->addUri(first, second, kind); });
}

int ConnectSetUri(const char* first, const char* second) {
  if (!textes({first, second})) return kNoObjectResult;
  return appliquer(g_poConnect,
                   [&](RVX::ConnectedReparation* o) { return o->setUri(first, second); });
}

int ConnectExecute(int* raw) {
  if (!raw) return kNoObjectResult;
  Trace("SERVEUR.DLL - iConnectExecute\n");
  // Unlike LocalExecute, no simulated mode is consulted here.
  vider(g_oDernierRetourConnect);
  if (!g_poConnect) {
    *raw = static_cast<int>(kNoObject);
    return MapperRetour(kNoObject);
  }
  return executer(g_poConnect, g_oDernierRetourConnect, raw, "iConnectExecute");
}

int ConnectGetErrorCode(char* buffer, int length, int* level) {
  return code_erreur(g_oDernierRetourConnect, buffer, length, level);
}

int ConnectGetFilesNumber(int type) {
  if (!g_poConnect) return 0;
  long kind = type_fichier(type);
  // A result of 0 can mean either no files or 0 from AppelRvx.
  return static_cast<int>(AppelRvx(0, [&] { return g_poConnect->getFilesNumber(kind); }));
}

int ConnectGetFilesValidKey(int type, char* buffer, int length) {
  if (!buffer || !g_poConnect) return MapperRetour(kNoObject);
  long kind = type_fichier(type);
  std::string key;
  // The key is copied whatever r is, so a failed call leaves whatever key holds in the buffer.
  long r = AppelRvx(kThrown, [&] { return g_poConnect->getFileValidKey(kind, key); });
  copier_borne(buffer, length, key);
  return MapperRetour(r);
}

void ConnectGetOperationId(char* buffer, int length) {
  if (!buffer || !g_poConnect) return;
  std::string id;
  // Any exception becomes an empty id, so the buffer receives "" when length is positive.
  try {
    id = g_poConnect->getOperationId();
  } catch (...) {
    id.clear();
  }
  copier_borne(buffer, length, id);
}

int ConnectAcknowledge(const char* code, int level, const char* comment) {
  if (!textes({code, comment})) return kNoObjectResult;
  // The level number is turned back into a letter: 0 gives "I", 2 gives "W", and anything else
  // gives "E".
  return appliquer(g_poConnect, [&](RVX::ConnectedReparation* o) {
    return o->acknowledge(code, CodeVersNiveau(level), comment);
  });
}
