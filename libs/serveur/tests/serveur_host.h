// A host for serveur's tests: each test gets its own directory holding a
// copy of the built library and of the server API stand-in, its ini files
// and its trace files, loads the copies with dlopen() and calls the exports
// by name, as an outside host would.
#pragma once
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/common/tests/library_host.h"
#include "libs/serveur/records.h"

namespace serveur_test {

namespace fs = std::filesystem;
using library_host::read_file;
using library_host::write_file;

// The lines of text that open or close an operation ("Serveur..." and
// "/Serveur..."), in order.
inline std::vector<std::string> entry_exit_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (line.rfind("Serveur", 0) == 0 || line.rfind("/Serveur", 0) == 0) out.push_back(line);
    pos = end + 1;
  }
  return out;
}

// An ECU record as the host fills it.
struct Ecu {
  std::string f = "01", s = "02", a = "03", v = "04", e = "0506";
  std::string family = "INJECTION", iea = "3A", soft = "9600000001", hard = "9650000002";
  int16_t primary = 1;
};

inline CalcInfo calc(const Ecu& ecu) {
  CalcInfo c;
  std::memset(&c, 0, sizeof c);
  auto put = [](char* field, size_t width, const std::string& text) {
    std::memcpy(field, text.data(), std::min(width, text.size()));
  };
  put(c.f, sizeof c.f, ecu.f);
  put(c.s, sizeof c.s, ecu.s);
  put(c.a, sizeof c.a, ecu.a);
  put(c.v, sizeof c.v, ecu.v);
  put(c.e, sizeof c.e, ecu.e);
  put(c.family, sizeof c.family, ecu.family);
  put(c.iea, sizeof c.iea, ecu.iea);
  put(c.soft, sizeof c.soft, ecu.soft);
  put(c.hard, sizeof c.hard, ecu.hard);
  std::memcpy(c.primary, &ecu.primary, sizeof ecu.primary);
  return c;
}

// A host buffer of n bytes followed by a guard that must stay untouched.
struct Guarded {
  static constexpr size_t kGuard = 64;
  static constexpr unsigned char kFill = 0xA5;
  explicit Guarded(size_t n) : size(n), bytes(n + kGuard, kFill) {}
  void* data() { return bytes.data(); }
  bool guard_intact() const {
    for (size_t i = size; i < bytes.size(); ++i) {
      if (bytes[i] != kFill) return false;
    }
    return true;
  }
  std::string text(size_t offset) const {
    return std::string(reinterpret_cast<const char*>(bytes.data()) + offset);
  }
  size_t size;
  std::vector<unsigned char> bytes;
};

// The fields of a host's 28-byte error record.
struct ErrorFields {
  std::string code;
  char level;
  std::string operation;
  int32_t return_code;
};

inline ErrorFields error_fields(const void* rec) {
  const char* b = static_cast<const char*>(rec);
  ErrorFields f{std::string(b, strnlen(b, 7)), b[7], std::string(b + 8, strnlen(b + 8, 16)), 0};
  std::memcpy(&f.return_code, b + 24, sizeof f.return_code);
  return f;
}

// Puts text into a fixed field of a host record (at most width bytes).
inline void put_field(void* rec, size_t offset, size_t width, const std::string& text) {
  std::memcpy(static_cast<char*>(rec) + offset, text.data(), std::min(width, text.size()));
}

// A photo record with the texts a..e at 0, 5, 12, 19, 30 and the IEA at 41.
inline std::vector<char> photo_record(const std::string& iea) {
  std::vector<char> rec(sizeof(PhotoInfo), '\0');
  put_field(rec.data(), 0, 4, "P1");
  put_field(rec.data(), 5, 6, "P2");
  put_field(rec.data(), 12, 6, "P3");
  put_field(rec.data(), 19, 10, "P4");
  put_field(rec.data(), 30, 10, "P5");
  put_field(rec.data(), 41, 2, iea);
  return rec;
}

// An acknowledge record: code, level, comment.
inline std::vector<char> ack_record(const std::string& code, char level,
                                    const std::string& comment) {
  std::vector<char> rec(8 + comment.size() + 1, '\0');
  put_field(rec.data(), 0, 6, code);
  rec[7] = level;
  put_field(rec.data(), 8, comment.size(), comment);
  return rec;
}

class ServeurHost : public library_host::FreshDirectoryTest {
 protected:
  ServeurHost() : FreshDirectoryTest("serveur_test") {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FreshDirectoryTest::SetUp());
    fs::copy_file(SERVEUR_LIBRARY, dir_ / "libserveur.so");
    fs::copy_file(RVXAPI_LIBRARY, dir_ / "librvxapi_v8.so");
    setenv("QEL_DEBUG_SINK", (dir_ / "dbwin.txt").c_str(), 1);
    setenv("QEL_BEEP_SINK", (dir_ / "beeps.txt").c_str(), 1);
  }

  void TearDown() override {
    unload();
    unsetenv("QEL_DEBUG_SINK");
    unsetenv("QEL_BEEP_SINK");
    FreshDirectoryTest::TearDown();
  }

  // srvconf.ini tracing to trace.txt in FILE mode, with extra lines.
  void trace_to_file(const std::string& extra = "") {
    write_file(dir_ / "srvconf.ini",
               "[DEBUG]\nLOGMODE=FILE\nLOGFILE=" + (dir_ / "trace.txt").string() + "\n" + extra);
  }
  void simulated(const std::string& sections) {
    write_file(dir_ / "serveur.ini", "[Simulateur]\nModeSimulateur=OUI\n" + sections);
  }

  void load() {
    ASSERT_NO_FATAL_FAILURE(library_host::open_library(dir_ / "librvxapi_v8.so", &rvx_));
    library_host::open_library(dir_ / "libserveur.so", &lib_);
  }

  // Unloads the library, then the stand-in.
  void unload() {
    unload_library_only();
    library_host::close_library(&rvx_);
  }
  void unload_library_only() { library_host::close_library(&lib_); }

  template <class F>
  F* sym(void* handle, const char* name) {
    return library_host::entry_point<F>(handle, name);
  }
  template <class F>
  F* exp(const char* name) {
    return sym<F>(lib_, name);
  }

  // ---- The stand-in's control interface ----
  void script(const char* service, const char* call, long result) {
    sym<void(const char*, const char*, long)>(rvx_, "rvx_control_script_result")(service, call,
                                                                                 result);
  }
  void outputs(const char* service, const char* call, std::vector<const char*> texts) {
    sym<void(const char*, const char*, int, const char* const*)>(rvx_, "rvx_control_set_outputs")(
        service, call, static_cast<int>(texts.size()), texts.data());
  }
  void number(const char* service, const char* call, long n) {
    sym<void(const char*, const char*, long)>(rvx_, "rvx_control_set_number")(service, call, n);
  }
  void fail(const char* service, const char* call) {
    sym<void(const char*, const char*)>(rvx_, "rvx_control_fail_call")(service, call);
  }
  std::string calls() { return sym<const char*()>(rvx_, "rvx_control_calls")(); }
  void rvx_reset() { sym<void()>(rvx_, "rvx_control_reset")(); }
  long live() { return sym<long()>(rvx_, "rvx_control_live_objects")(); }

  std::string trace() { return read_file(dir_ / "trace.txt"); }

  // Runs scenario on a fresh load with a FILE trace, then again with a
  // DBWIN trace; both traces, without their opening lines, must be equal.
  template <class F>
  void same_in_both_traces(const std::string& srvconf_extra, F scenario) {
    fs::remove(dir_ / "trace.txt");
    trace_to_file(srvconf_extra);
    load();
    scenario();
    unload();
    std::string file = trace();
    size_t banner = file.find(">> Trace is ON\n");
    ASSERT_NE(banner, std::string::npos);
    file = file.substr(banner + std::strlen(">> Trace is ON\n"));
    fs::remove(dir_ / "dbwin.txt");
    write_file(dir_ / "srvconf.ini", "[DEBUG]\nLOGMODE=DBWIN\n" + srvconf_extra);
    load();
    scenario();
    unload();
    std::string dbwin_text = dbwin();
    const std::string on = "SRV >> Trace is ON\n";
    ASSERT_EQ(dbwin_text.rfind(on, 0), 0u);
    EXPECT_EQ(dbwin_text.substr(on.size()), file);
    EXPECT_FALSE(file.empty());
  }
  std::string dbwin() { return read_file(dir_ / "dbwin.txt"); }

  // ---- Exports ----
  int call0(const char* name) { return exp<int()>(name)(); }
  int call1(const char* name, void* rec) { return exp<int(void*)>(name)(rec); }
  int request(const char* name, const CalcInfo& ecu, const char* vin, const char* path) {
    return exp<int(const void*, const char*, const char*)>(name)(&ecu, vin, path);
  }
  int telecoding(const char* name, const char* vin, const CalcInfo& ecu) {
    return exp<int(const char*, const void*)>(name)(vin, &ecu);
  }
  int next_param(const char* name, void* param, int* more) {
    return exp<int(void*, int*)>(name)(param, more);
  }

  void* lib_ = nullptr;
  void* rvx_ = nullptr;
};

}  // namespace serveur_test
