// The generic local (iLocal) and connected (iConnect) services, the proxy
// settings and the post-equipment declaration: the bodies of their
// exports. Texts are the host's zero-terminated strings; a null one is
// refused with the family's no-object result.
#pragma once
#include <cstdint>
#include <string>

#include "libs/serveur/records.h"

namespace RVX {
class LocalReparation;
class ConnectedReparation;
}  // namespace RVX

// The number of texts of the photo and of the Fiat ECU exports.
constexpr int kSeptTextes = 7;

// The one service object of each generic family (owned; null when none).
extern RVX::LocalReparation* g_poLocal;
extern RVX::ConnectedReparation* g_poConnect;

// Deletes both service objects (the library's unload).
void LibererServicesGeneriques();

// ---- iLocal: results are MapperRetour of the library's code; 10 without
// object or with a null argument ----

// Makes the service of type 0..5 ("L10", "L11", "L12", "L16", "L30",
// "L31") after deleting any previous one, switched to test mode; 1 when an
// object exists afterwards, else 0.
int LocalCreateService(unsigned type);
void LocalDeleteService();
int LocalSetVehicle(const char* vin);
int LocalSetInitialEcu(const char* iea, const char* hard, const char* soft, const char* fsave);
int LocalSetInitialEcuMMC(const char* first, const char* second);
int LocalSetInitialEcuFiat(const char* const texts[kSeptTextes]);
int LocalSetFinalEcu(const char* soft, const char* fsave);
int LocalSetFinalEcuMMC(const char* soft);
int LocalSetFinalEcuFiat(const char* first, const char* second);
int LocalSetTelecoding(const char* list, int count);
int LocalSetTelecodingMMC(const char* list);
int LocalSetDownloadFiat(const char* first, const char* second);
// Executes (or, when serveur.ini says so, takes the simulated outcome of
// LOCAL_REPARATION_8.1); *raw receives the library's result (9 without
// execution): 0 no error, 1 server error, else the mapped library code.
int LocalExecute(int* raw);
// Copies at most length - 1 bytes of the last server code into buffer and
// terminates it (length <= 0: buffer untouched), the level's number into
// *level; MapperRetour of the last return code.
int LocalGetErrorCode(char* buffer, int length, int* level);
int LocalAcknowledge(const char* code, int level, const char* comment);
int LocalPhoto(const char* const texts[kSeptTextes]);

// ---- iConnect: as iLocal, without simulated mode ----

// Makes the service of type 0..2 ("M11Action.do", "M12Action.do",
// "M36Action.do"); 1 when an object exists afterwards, else 0.
int ConnectCreateService(int type);
void ConnectDeleteService();
int ConnectSetVehicle(const char* vin);
int ConnectSetPrimaryEcu(const char* first, const char* second);
int ConnectSetPrimaryEcuFiat(const char* const texts[kSeptTextes]);
// type 0..4 is the file kind 150..154; any other type 10.
int ConnectAddUri(const char* first, const char* second, unsigned type);
int ConnectSetUri(const char* first, const char* second);
int ConnectExecute(int* raw);
int ConnectGetErrorCode(char* buffer, int length, int* level);
// The number of files of the kind (1..4 give 151..154, anything else 150);
// 0 without object.
int ConnectGetFilesNumber(int type);
// Copies at most length - 1 bytes of the key and terminates it.
int ConnectGetFilesValidKey(int type, char* buffer, int length);
// Copies at most length - 1 bytes of the operation id and terminates it;
// nothing without object.
void ConnectGetOperationId(char* buffer, int length);
int ConnectAcknowledge(const char* code, int level, const char* comment);

// ---- Proxy and post-equipment ----

// Hands the four settings to the server library, never tracing or keeping
// them; 0 accepted, 2 refused.
int SetProxy(const char* host, const char* port, const char* user, const char* password);
// Declares the vehicle's post-equipment LCDV; the host's 28-byte record is
// reset, then receives the outcome. 0 only when the server (or the
// simulation) answered "000000", else 2.
int SurEquipSaveOperation(const char* lcdv, const char* vin, void* record);
// The simulated outcome of SQ_SAVE_OPE_8.1 of the ini file into err (its
// default code "ZZZ"); true when the code reads "000000".
bool SimulerSurEquipement(const std::string& ini, ErrorInfo* err);
