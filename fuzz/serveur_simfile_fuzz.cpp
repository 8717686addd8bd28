// libFuzzer target of serveur's outside input. The first byte selects the
// reader: even, the rest is serveur.ini and every simulated branch of the
// download, telecoding, local reparation, post-equipment, compatibility and
// blank-ECU services runs over it; odd, the rest is a 4-byte parameter
// count and a raw telecoding string for the parameter reader. Every record
// handed out is checked against its width and for its terminating NULs.
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "libs/serveur/app.h"
#include "libs/serveur/calc_vierge.h"
#include "libs/serveur/compatibilite.h"
#include "libs/serveur/generiques.h"
#include "libs/serveur/reparation_locale.h"
#include "libs/serveur/telecoding.h"

namespace {

// The parser branch takes the parameter count from this many leading bytes; a rest shorter than
// this reaches no reader.
constexpr size_t kCountBytes = 4;
constexpr size_t kSimulatedEntryChars = 23;
// Each guarded buffer carries this many bytes past its record, all set to kFill, so a write past
// the record changes at least one of them and check() traps.
constexpr size_t kGuard = 32;
constexpr unsigned char kFill = 0xA5;
constexpr const char* kVin = "VF1AAAAA123456789";
// The simulated counts beyond this are not walked (each entry is a read of
// the file).
constexpr int kMaxWalkedEcus = 64;
constexpr const char* kPath = "C:\\DIR\\FILE.BIN";

// Made once per process with mkdtemp and reused by every input; the fuzzer stops at once when no
// directory can be made.
const std::string& work_dir() {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/serveur_fuzz_XXXXXX";
    if (!mkdtemp(tmpl)) __builtin_trap();
    return std::string(tmpl);
  }();
  return dir;
}

// A host buffer with a guard after its size bytes.
struct Guarded {
  // bytes holds the record's n bytes followed by the guard; check() looks only at the guard, from
  // size to the end.
  explicit Guarded(size_t n) : size(n), bytes(n + kGuard, kFill) {}
  void check() const {
    for (size_t i = size; i < bytes.size(); ++i) {
      if (bytes[i] != kFill) __builtin_trap();
    }
  }
  size_t size;
  std::vector<unsigned char> bytes;
};

// A zeroed record with f and v set; iea is copied without its terminator, so the string must be
// shorter than c.iea for the zero fill to end it.
CalcInfo ecu(const std::string& iea) {
  CalcInfo c;
  std::memset(&c, 0, sizeof c);
  std::memcpy(c.f, "0A", 2);
  std::memcpy(c.v, "FF", 2);
  std::memcpy(c.iea, iea.data(), iea.size());
  return c;
}

// Traps when a text field of width bytes holds no NUL.
void terminated(const char* field, size_t width) {
  // strnlen returns width only when none of the width bytes is zero.
  if (strnlen(field, width) == width) __builtin_trap();
}

void check_error(const ErrorInfo& err) {
  terminated(err.code, sizeof err.code);
  terminated(err.operation, sizeof err.operation);
}

void check_calc(const CalcInfo& c) {
  for (const auto& [field, width] :
       {std::pair{c.f, sizeof c.f}, std::pair{c.s, sizeof c.s}, std::pair{c.a, sizeof c.a},
        std::pair{c.v, sizeof c.v}, std::pair{c.e, sizeof c.e}, std::pair{c.iea, sizeof c.iea},
        std::pair{c.soft, sizeof c.soft}, std::pair{c.hard, sizeof c.hard}}) {
    terminated(field, width);
  }
}

// Reads the service's info into a guarded buffer, then pulls parameters while the service reports
// more.
void drain(CServeurDLL& app, ServiceTelecodage& s) {
  Guarded info(sizeof(M34Info));
  app.iGetInfo(s, info.bytes.data());
  info.check();
  int more = 1;
  // The count bound stops a service that keeps setting more: with three listed parameters, n runs
  // 0 to 3, so at most four calls are made.
  for (size_t n = 0; more && n <= s.m_lstParam.size(); ++n) {
    Guarded p(sizeof(TelecodingParam));
    if (app.iGetNextParam(s, p.bytes.data(), &more) != 0) break;
    p.check();
  }
}

void local_reparation(const std::string& ini) {
  // The object is marked simulated and initialised by hand and given the ini path before any
  // request, so every call below reads that file.
  CReparationLocale lr("CAL");
  lr.m_bServeurSimule = 1;
  lr.m_bInitDone = 1;
  lr.m_szNomDuFichierIni = ini;
  M10Info info;
  std::memset(&info, 0, sizeof info);
  lr.iExecuteL10(info);
  lr.iAcknowledgeL16("C\0\0\0\0\0\0Ecomment");
  // The temporary string gives a zeroed buffer of sizeof(PhotoInfo) bytes that lives until the
  // call returns.
  lr.photoL10(std::string(sizeof(PhotoInfo), '\0').data());
  Guarded err(sizeof(ErrorInfo));
  lr.iGetError(err.bytes.data());
  err.check();
  check_error(lr.m_oErrorInfo);
  ErrorInfo sq{};
  SimulerSurEquipement(ini, &sq);
  check_error(sq);
}

void compatibility(const std::string& ini) {
  CGestionCompatibilite gc;
  gc.m_bServeurSimule = 1;
  gc.m_bInitDone = 1;
  gc.m_szNomDuFichierIni = ini;
  int count = 0;
  gc.searchDependencies(kVin, ecu("3A"), &count);
  // Counts outside 0 to kMaxWalkedEcus skip the rest; inside, the buffer is count slots, for
  // example 3 * kIeaSlot bytes, plus the guard.
  if (count < 0 || count > kMaxWalkedEcus) return;
  Guarded list(static_cast<size_t>(count) * kIeaSlot);
  gc.getIEAArray(reinterpret_cast<char*>(list.bytes.data()));
  list.check();
  std::vector<CalcInfoEtat> states(static_cast<size_t>(count) + 1);
  gc.setCalcsInfos(count, kVin, states.data());
  // A present ECU, "00" and an empty, all-zero iea each go through the download check, software
  // fetch and acknowledge.
  for (const char* iea : {"3A", "00", ""}) {
    int flag = 0;
    gc.isDownLoadable(ecu(iea), &flag);
    gc.getLogiciel(kVin, ecu(iea), kPath);
    gc.acknowledge("C\0\0\0\0\0\0E", iea);
  }
  gc.photo(std::string(sizeof(PhotoInfo), '\0').data());
  Guarded err(sizeof(ErrorInfo));
  gc.getError(err.bytes.data());
  err.check();
  check_error(gc.m_oErrorInfo);
}

void blank_ecu(const std::string& ini) {
  CTchgt_SoftOrigine origine;
  origine.m_bServeurSimule = 1;
  origine.m_szNomDuFichierIni = ini;
  CTchgt_SoftRestauration restauration;
  restauration.m_bServeurSimule = 1;
  restauration.m_szNomDuFichierIni = ini;
  CalcInfo c = ecu("3A");
  ErrorInfo err{};
  origine.getSoftOrigine(kVin, c, err);
  origine.getCaliOrigine(kVin, c, err);
  origine.getCaliOrigineCM(kVin, c, err);
  int lie = 0;
  origine.isCalcLie(&lie, kVin, c, err);
  // Both an absolute drive path and a bare file name go to every fetch.
  for (const char* path : {kPath, "FILE.BIN"}) {
    origine.getLogiciel(kVin, c, path, err);
    origine.getCali(kVin, c, path, err);
    restauration.getSoftFctFSAVE(path, kVin, c, err);
    restauration.getCaliFctFSAVE(path, kVin, c, err);
  }
  origine.acknowledgeM14("C\0\0\0\0\0\0E");
  restauration.photoM18(std::string(sizeof(PhotoInfo), '\0').data());
  // c and err are checked only at the end because every call above received them by reference and
  // may have rewritten them.
  check_calc(c);
  check_error(err);
}

void simulated(const uint8_t* data, size_t size) {
  // The same file is truncated and rewritten for each input.
  std::string ini = work_dir() + "/serveur.ini";
  std::ofstream(ini, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  CServeurDLL app;
  app.m_bServeurSimule = 1;
  app.m_szNomDuFichierIni = ini;
  std::string dest = work_dir() + "/dest.bin";
  // Both download services run the same sequence: connect, request, read info and error through
  // guards, acknowledge, photo.
  for (ServiceTelechargement* s : {&app.m_oM10, &app.m_oM16}) {
    app.iSetConnexion(*s);
    app.iExecuteRequete(*s, ecu("3A"), kVin, dest);
    Guarded info(sizeof(M10Info));
    app.iGetInfo(*s, info.bytes.data());
    info.check();
    Guarded err(sizeof(ErrorInfo));
    app.iGetError(*s, err.bytes.data());
    err.check();
    app.iAcknowledge(*s, "C\0\0\0\0\0\0Ecomment");
    app.photo(*s, std::string(sizeof(PhotoInfo), '\0').data());
  }
  for (ServiceTelecodage* s : {&app.m_oM34, &app.m_oM35}) {
    app.iSetConnexion(*s);
    for (const char* iea : {"3A", "", "0"}) {
      app.iExecuteRequete(*s, kVin, ecu(iea));
      drain(app, *s);
    }
  }
  local_reparation(ini);
  compatibility(ini);
  blank_ecu(ini);
}

void parser(const uint8_t* data, size_t size) {
  if (size < kCountBytes) return;
  uint32_t count = 0;
  // The count keeps host byte order: on a little-endian host, bytes 02 00 00 00 give 2.
  std::memcpy(&count, data, kCountBytes);
  std::string raw(reinterpret_cast<const char*>(data + kCountBytes), size - kCountBytes);
  size_t taken = 0;
  for (const TelecodingParam& p : LireParametres(raw, count)) {
    if (strnlen(p.mnemonic, sizeof p.mnemonic) > kMnemonicChars) __builtin_trap();
    if (strnlen(p.value, sizeof p.value) > kValueChars) __builtin_trap();
    // A reader that returns more parameters than raw has characters traps: a 5-character raw with
    // 6 parameters stops at the sixth.
    if (++taken > raw.size()) __builtin_trap();
  }
  std::string entry = EntreeSimulee(raw);
  if (entry.size() > kSimulatedEntryChars) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The low bit of the first byte picks the reader: 0x01 goes to the parser, 0x02 to the simulated
  // services; the byte itself is dropped.
  if (data[0] & 1) {
    parser(data + 1, size - 1);
  } else {
    simulated(data + 1, size - 1);
  }
  return 0;
}
