// Helpers shared by the families built on the server library's request
// objects: making a request switched to test mode, the FSAVE of an ECU
// record, the acknowledge and photo records, the simulated error keys and
// the host's error record.
#pragma once
#include <memory>
#include <string>
#include <utility>

#include "libs/serveur/frame.h"
#include "libs/serveur/records.h"
#include "rvxapi.h"

// The server library's success.
constexpr long kRvxSucces = 2;
// The server's code of a request without error.
constexpr const char* kCodeSansErreur = "000000";

// Makes a request of type T with the constructor's arguments; null when the
// server library refuses (throws).
template <class T, class... A>
std::unique_ptr<T> NouvelleRequete(A&&... args) {
  try {
    return std::make_unique<T>(std::forward<A>(args)...);
  } catch (...) {
    return nullptr;
  }
}

// Puts a new request through the test-mode switch; true when it may be used.
bool BasculeTest(RVX::Operation* op);

// The line traced when the request made for qui (the method or service that
// asked for it) cannot be switched to test mode and so may not be used.
std::string TexteBasculeBloquee(const std::string& qui);

// Makes a request of type T with the constructor's arguments and puts it
// through the test-mode switch; null when the server library refuses it, or,
// after tracing TexteBasculeBloquee(qui), when the switch fails.
template <class T, class... A>
std::unique_ptr<T> RequeteEnModeTest(const std::string& qui, A&&... args) {
  std::unique_ptr<T> r = NouvelleRequete<T>(std::forward<A>(args)...);
  if (r && !BasculeTest(r.get())) {
    Trace(TexteBasculeBloquee(qui));
    r.reset();
  }
  return r;
}

// Runs call, a server library call; a throwing call answers fallback.
template <class F>
long AppelRvx(long fallback, F call) {
  try {
    return call();
  } catch (...) {
    return fallback;
  }
}

// The FSAVE of an ECU record: the five parts as they stand, concatenated.
std::string FsaveDe(const CalcInfo& ecu);
// The FSAVE sent to the M42 and M13 services: empty as soon as one part is
// empty or "-1".
std::string FsaveCompatibilite(const CalcInfo& ecu);
// The soft reference sent to the M42 and M13 services: empty for
// "$RS$ABSENT".
std::string SoftCompatibilite(const CalcInfo& ecu);
// Writes a server's FSAVE into the record's five parts (characters 0-1, 2-3,
// 4-5, 6-7 and 8-11); the parts past the end of a shorter one are empty.
void EcrireFsave(CalcInfo* ecu, const std::string& fsave);
// The server's value for addEcu: 11 for the primary ECU, else 12.
long ValeurPrimaire(const CalcInfo& ecu);

// The acknowledge record of the host: code, level as a one-character text
// and comment.
struct Acquit {
  std::string code;
  std::string level;
  std::string comment;
};
Acquit LireAcquit(const void* host);
// Sends the host's acknowledge / photo record through the request; the
// server library's result.
long EnvoyerAcquit(RVX::Reparation* r, const void* ack);
long EnvoyerPhoto(RVX::Reparation* r, const void* photo);
// The IEA code of the host's photo record.
std::string IeaDePhoto(const void* photo);

// Reads the error keys of a simulation section (ErreurCode<suffix> default
// "Z01", ErreurLevel<suffix> default "W", IdOperation<suffix> default empty,
// IDefErreurCode<suffix> default 2) into err and traces them.
void LireErreurSimulation(const std::string& ini, const std::string& section, ErrorInfo* err,
                          const std::string& suffix = "");
// The integer Result of a simulation section, traced after label.
long LireResultatSimulation(const std::string& ini, const char* section, const char* label);

// The host's 28-byte error record, read and written as a whole so that an
// unaligned record is safe; the fields a path does not change stay.
void EcrireErrorInfoHote(void* host, const ErrorInfo& info);

// Traces text on entry and "/" + text when the scope ends.
class TracePortee {
 public:
  explicit TracePortee(std::string text) : text_(std::move(text)) { Trace(text_); }
  ~TracePortee() {
    try {
      Trace("/" + text_);
    } catch (...) {
      return;
    }
  }
  TracePortee(const TracePortee&) = delete;
  TracePortee& operator=(const TracePortee&) = delete;

 private:
  std::string text_;
};

// Runs an export's body f; fallback when it throws, so that no exception
// leaves the library.
template <class F>
int GardeExport(int fallback, F f) {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}
