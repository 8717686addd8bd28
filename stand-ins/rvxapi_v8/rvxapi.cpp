// The server API stand-in: every call is recorded and answered from the
// script the test set through the control interface.
#include "rvxapi.h"

#include <cstdio>
#include <deque>
#include <initializer_list>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "control.h"

namespace {

// The result of any call with no scripted result left in its queue.
constexpr long kSuccess = 2;
// The service under which the library's free functions are recorded and scripted.
constexpr const char* kLibrary = "RVX";
// The code and level getErrorCode gives when no texts were set for it.
constexpr const char* kNoErrorCode = "000000";
constexpr const char* kInfoLevel = "I";

// Every map and set is keyed by "<service> <call>"; live counts request objects built and not yet
// destroyed.
struct Script {
  std::map<std::string, std::deque<long>> results;
  std::map<std::string, std::vector<std::string>> outputs;
  std::map<std::string, long> numbers;
  std::set<std::string> failing;
  std::string calls;
  long live = 0;
};

Script& script() {
  static Script s;
  return s;
}

// "Basket" and "isOverFlow" give "Basket isOverFlow".
std::string key(const std::string& service, const char* call) { return service + " " + call; }

std::string printable(const std::string& arg) {
  std::string out;
  // Bytes from 32 up, 127 and above included, are kept; lower ones become \xHH in upper-case hex,
  // a tab giving \x09.
  for (unsigned char c : arg) {
    if (c >= ' ') {
      out += static_cast<char>(c);
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
  }
  return out;
}

// Records the call, throws when it was made to fail, and answers its result.
long record(const std::string& service, const char* call, std::initializer_list<std::string> args) {
  Script& s = script();
  std::string k = key(service, call);
  // The call is recorded before the failure check, so a call made to throw still shows in the
  // calls.
  s.calls += k;
  for (const std::string& a : args) {
    s.calls += '|';
    s.calls += printable(a);
  }
  s.calls += "\n";
  // A failed construction throws before the live count is raised, so the count stays right.
  if (s.failing.count(k)) throw std::runtime_error("rvxapi stand-in: injected failure of " + k);
  auto it = s.results.find(k);
  if (it == s.results.end() || it->second.empty()) return kSuccess;
  // Results come out in the order queued: scripting 0 then 5 gives 0, then 5, then 2 for every
  // later call.
  long r = it->second.front();
  it->second.pop_front();
  return r;
}

std::string output(const std::string& service, const char* call, size_t index) {
  auto it = script().outputs.find(key(service, call));
  // A missing text, by key or by index, reads as empty.
  if (it == script().outputs.end() || index >= it->second.size()) return "";
  return it->second[index];
}

bool has_outputs(const std::string& service, const char* call) {
  // Outputs set with a count of 0 still count as set, so getErrorCode then gives two empty texts
  // instead of the defaults.
  return script().outputs.count(key(service, call)) != 0;
}

bool has_number(const std::string& service, const char* call) {
  return script().numbers.count(key(service, call)) != 0;
}

long number(const std::string& service, const char* call) {
  auto it = script().numbers.find(key(service, call));
  // A number never set reads as 0.
  return it == script().numbers.end() ? 0 : it->second;
}

}  // namespace

RVX_CONTROL_API void rvx_control_reset() {
  // Live objects outlive a reset, so their count is carried over; their later deletions lower it
  // from its true value.
  long live = script().live;
  script() = Script{};
  script().live = live;
}

RVX_CONTROL_API void rvx_control_script_result(const char* service, const char* call, long result) {
  // Appends to the queue, so several results for one call are given in the order scripted.
  script().results[key(service, call)].push_back(result);
}

RVX_CONTROL_API void rvx_control_set_outputs(const char* service, const char* call, int count,
                                             const char* const* texts) {
  std::vector<std::string>& v = script().outputs[key(service, call)];
  // A new set replaces the old one; each of the count texts must point to a string.
  v.clear();
  for (int i = 0; i < count; ++i) v.emplace_back(texts[i]);
}

RVX_CONTROL_API void rvx_control_set_number(const char* service, const char* call, long n) {
  script().numbers[key(service, call)] = n;
}

RVX_CONTROL_API void rvx_control_fail_call(const char* service, const char* call) {
  // A failure lasts until the next reset.
  script().failing.insert(key(service, call));
}

RVX_CONTROL_API const char* rvx_control_calls() { return script().calls.c_str(); }

RVX_CONTROL_API long rvx_control_live_objects() { return script().live; }

namespace RVX {

long setRvxapiHome(const std::string& home) { return record(kLibrary, "setRvxapiHome", {home}); }
long setRvxapiData(const std::string& data) { return record(kLibrary, "setRvxapiData", {data}); }
long init() { return record(kLibrary, "init", {}); }
long setProxy(const std::string& host, const std::string& port, const std::string& user,
              const std::string& password) {
  return record(kLibrary, "setProxy", {host, port, user, password});
}

// If record throws, the constructor never finishes, the count is not raised and the destructor
// does not run.
Operation::Operation(const std::string& service) : service_(service) {
  record(service_, "new", {});
  ++script().live;
}

Operation::~Operation() {
  --script().live;
  // The delete line is written directly, not through record, so it takes no scripted result and no
  // injected failure can make the destructor throw.
  script().calls += key(service_, "delete") + "\n";
}

// Every member call goes through here: recorded under this object's service, with its result or
// injected failure taken from the script.
long Operation::answer(const char* call, std::initializer_list<std::string> args) {
  return record(service_, call, args);
}

long Operation::setTest(long mode) { return answer("setTest", {std::to_string(mode)}); }
long Operation::execute() { return answer("execute", {}); }

// The result comes from the result queue and the texts from the outputs, scripted apart; a single
// text set gives that code and an empty level.
long Operation::getErrorCode(std::string& code, std::string& level) {
  long r = answer("getErrorCode", {});
  bool scripted = has_outputs(service_, "getErrorCode");
  code = scripted ? output(service_, "getErrorCode", 0) : kNoErrorCode;
  level = scripted ? output(service_, "getErrorCode", 1) : kInfoLevel;
  return r;
}

std::string Operation::getOperationId() {
  // The result of the call is dropped; the identifier is the first text set for getOperationId.
  answer("getOperationId", {});
  return output(service_, "getOperationId", 0);
}

long Reparation::getErrorComment(std::string& text) {
  long r = answer("getErrorComment", {});
  text = output(service_, "getErrorComment", 0);
  return r;
}

long Reparation::acknowledge(const std::string& code, const std::string& level,
                             const std::string& comment) {
  return answer("acknowledge", {code, level, comment});
}

long Reparation::photo(const std::string& s1, const std::string& s2, const std::string& s3,
                       const std::string& s4, const std::string& s5, const std::string& s6,
                       const std::string& s7) {
  return answer("photo", {s1, s2, s3, s4, s5, s6, s7});
}

ConnectedReparation::ConnectedReparation(const std::string& service) : Reparation(service) {}

long ConnectedReparation::setVehicle(const std::string& vin) { return answer("setVehicle", {vin}); }

long ConnectedReparation::addEcu(long primary, const std::string& iea, const std::string& hard,
                                 const std::string& soft, const std::string& fsave) {
  return answer("addEcu", {std::to_string(primary), iea, hard, soft, fsave});
}

long ConnectedReparation::setUri(const std::string& directory, const std::string& file) {
  return answer("setUri", {directory, file});
}

long ConnectedReparation::getPrimaryEcu(std::string& iea, std::string& hard, std::string& soft,
                                        std::string& fsave) {
  long r = answer("getPrimaryEcu", {});
  // Texts fill the four out-arguments in order; any not set come back empty.
  iea = output(service_, "getPrimaryEcu", 0);
  hard = output(service_, "getPrimaryEcu", 1);
  soft = output(service_, "getPrimaryEcu", 2);
  fsave = output(service_, "getPrimaryEcu", 3);
  return r;
}

unsigned long ConnectedReparation::getEcusNumber() {
  // The result is dropped and the count comes from rvx_control_set_number; a negative number set
  // wraps to a large unsigned value.
  answer("getEcusNumber", {});
  return static_cast<unsigned long>(number(service_, "getEcusNumber"));
}

long ConnectedReparation::getEcu(long& primary, std::string& iea, std::string& hard,
                                 std::string& soft, std::string& fsave, unsigned long index) {
  // Recorded under getEcu with its index, so results and failures are scripted once for every
  // index.
  long r = answer("getEcu", {std::to_string(index)});
  // An answer set for this index ("getEcu#2") comes before the common one.
  std::string own = "getEcu#" + std::to_string(index);
  // Texts and number fall back apart: outputs set for getEcu#2 with a number set only for getEcu
  // give index 2 its own texts and the common number.
  const char* call = has_outputs(service_, own.c_str()) ? own.c_str() : "getEcu";
  primary = number(service_, has_number(service_, own.c_str()) ? own.c_str() : "getEcu");
  iea = output(service_, call, 0);
  hard = output(service_, call, 1);
  soft = output(service_, call, 2);
  fsave = output(service_, call, 3);
  return r;
}

long ConnectedReparation::getTelecoding(std::string& raw, std::string& dote_ref,
                                        std::string& dote_ver, long& count) {
  long r = answer("getTelecoding", {});
  raw = output(service_, "getTelecoding", 0);
  dote_ref = output(service_, "getTelecoding", 1);
  dote_ver = output(service_, "getTelecoding", 2);
  // The count is the number set for getTelecoding, 0 when none was set.
  count = number(service_, "getTelecoding");
  return r;
}

long ConnectedReparation::setPrimaryEcu(const std::string& first, const std::string& second) {
  return answer("setPrimaryEcu", {first, second});
}

long ConnectedReparation::setPrimaryEcuFiat(const std::string& s1, const std::string& s2,
                                            const std::string& s3, const std::string& s4,
                                            const std::string& s5, const std::string& s6,
                                            const std::string& s7) {
  return answer("setPrimaryEcuFiat", {s1, s2, s3, s4, s5, s6, s7});
}

long ConnectedReparation::addUri(const std::string& first, const std::string& second, long kind) {
  return answer("addUri", {first, second, std::to_string(kind)});
}

long ConnectedReparation::getFilesNumber(long kind) {
  // The kind is only recorded: every kind gets the same number.
  answer("getFilesNumber", {std::to_string(kind)});
  return number(service_, "getFilesNumber");
}

long ConnectedReparation::getFileValidKey(long kind, std::string& key_text) {
  long r = answer("getFileValidKey", {std::to_string(kind)});
  key_text = output(service_, "getFileValidKey", 0);
  return r;
}

LocalReparation::LocalReparation(const std::string& service) : Reparation(service) {}

long LocalReparation::setVehicle(const std::string& vin) { return answer("setVehicle", {vin}); }

long LocalReparation::setEcu(const std::string& iea, const std::string& hard,
                             const std::string& soft, const std::string& fsave) {
  return answer("setEcu", {iea, hard, soft, fsave});
}

long LocalReparation::setInitialEcu(const std::string& soft, const std::string& fsave) {
  return answer("setInitialEcu", {soft, fsave});
}

long LocalReparation::setInitialEcuFiat(const std::string& s1, const std::string& s2,
                                        const std::string& s3, const std::string& s4,
                                        const std::string& s5, const std::string& s6,
                                        const std::string& s7) {
  return answer("setInitialEcuFiat", {s1, s2, s3, s4, s5, s6, s7});
}

long LocalReparation::setFinalEcu(const std::string& soft, const std::string& fsave) {
  return answer("setFinalEcu", {soft, fsave});
}

// This overload records one argument where the other records two, so the calls show which one was
// used.
long LocalReparation::setFinalEcu(const std::string& soft) { return answer("setFinalEcu", {soft}); }

long LocalReparation::setFinalEcuFiat(const std::string& first, const std::string& second) {
  return answer("setFinalEcuFiat", {first, second});
}

long LocalReparation::setTelecoding(const std::string& text, unsigned long count) {
  return answer("setTelecoding", {text, std::to_string(count)});
}

// Records only the text, against the text and count of the other overload.
long LocalReparation::setTelecoding(const std::string& text) {
  return answer("setTelecoding", {text});
}

long LocalReparation::setDownloadFiat(const std::string& first, const std::string& second) {
  return answer("setDownloadFiat", {first, second});
}

// The service name is fixed, so scripts for these objects use LocalRtX.
LocalRtX::LocalRtX() : Operation("LocalRtX") {}

long LocalRtX::setVehicle(const std::string& vin) { return answer("setVehicle", {vin}); }

long LocalRtX::setEcu(const std::string& iea, const std::string& hard, const std::string& soft,
                      const std::string& soft_type, const std::string& calibration) {
  return answer("setEcu", {iea, hard, soft, soft_type, calibration});
}

long LocalRtX::setEmf(const std::string& hard, const std::string& soft) {
  return answer("setEmf", {hard, soft});
}

long LocalRtX::addService(const std::string& number_value, const std::string& value) {
  return answer("addService", {number_value, value});
}

long LocalRtX::setReferenceTable(const std::string& table) {
  return answer("setReferenceTable", {table});
}

Basket::Basket() : Operation("Basket") {}

long Basket::isOverFlow() { return answer("isOverFlow", {}); }

long Basket::getNumberOfTraces(const std::string& folder) {
  // The folder is only recorded; every folder gets the number set for getNumberOfTraces.
  answer("getNumberOfTraces", {folder});
  return number(service_, "getNumberOfTraces");
}

LocalPostEquipment::LocalPostEquipment() : Operation("LocalPostEquipment") {}

long LocalPostEquipment::setVehicle(const std::string& vin) { return answer("setVehicle", {vin}); }

long LocalPostEquipment::addLcdv(const std::string& lcdv) { return answer("addLcdv", {lcdv}); }

}  // namespace RVX
