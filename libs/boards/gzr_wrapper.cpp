// The GZR board library's binding and the four operations of the GZR units
// manager that call it.
#include "libs/boards/gzr_wrapper.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "host/lib_support.h"
#include "libs/boards/gzr_detection.h"
#include "libs/common/log_hook.h"
#include "libs/common/module_dir.h"

namespace cns_CmpGzr {

namespace {

constexpr const char* kLibraryName = "Drevonk.dll";

// Departure: the instance is made under a lock of the process (not a
// named mutex, with the instance read unsynchronised on two threads) and
// published only once bound, so no thread sees a wrapper that an error path
// then destroys. A failed binding publishes nothing and the next call tries
// again (std::call_once is not used: an exception leaving it deadlocks the
// next call with this C++ library).
std::mutex g_mutex;
std::unique_ptr<CmpGZRWrapper> g_owner;
std::atomic<CmpGZRWrapper*> g_instance{nullptr};

template <class F>
void bind(void* module, const char* name, F* out) {
  *out = reinterpret_cast<F>(host_library_entry(module, name));
}

}  // namespace

GzrFrame EmptyGzrFrame() {
  GzrFrame f;
  memset(&f, 0, sizeof f);
  f.Magic = kGzrFrameMagic;
  f.Kind = kGzrFrameKind;
  return f;
}

std::string CmpGZRWrapper::LibraryPath() {
  std::string dir;
  if (!ModuleDirectory(reinterpret_cast<const void*>(&CmpGZRWrapper::LibraryPath), &dir) ||
      dir.empty()) {
    return "";
  }
  return dir + kLibraryName;
}

CmpGZRWrapper* CmpGZRWrapper::getInstance() {
  if (CmpGZRWrapper* w = g_instance.load(std::memory_order_acquire)) return w;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (CmpGZRWrapper* w = g_instance.load(std::memory_order_acquire)) return w;
  auto w = std::make_unique<CmpGZRWrapper>();
  if (w->load_DLL() != 0) {
    BoardLog("cns_CmpGzr::CmpGZRWrapper::getInstance: exception : ", 2);
    BoardLog("cns_CmpGzr::CmpGZRWrapper::CmpGZRWrapper: Unable to load Drevonk.dll", 2);
    return nullptr;
  }
  g_owner = std::move(w);
  g_instance.store(g_owner.get(), std::memory_order_release);
  return g_owner.get();
}

int CmpGZRWrapper::load_DLL() {
  BoardLog("cns_CmpGzr::CmpGZRWrapper::load_DLL");
  if (loaded) {
    BoardLog("cns_CmpGzr::CmpGZRWrapper::load_DLL: Already loaded");
    return 0;
  }
  // Departure: the library is loaded by its full path beside this one, not
  // from the current directory, where any file of that name would run.
  const std::string path = LibraryPath();
  std::string why;
  module = path.empty() ? nullptr : host_library_load(path.c_str(), &why);
  if (!module) {
    BoardLog("cns_CmpGzr::CmpGZRWrapper::load_DLL: Unable to load Drevonk");
    BoardLog(why.c_str());
    loaded = false;
    return 1;
  }
  bind(module, "Ouvrir", &Ouvrir);
  bind(module, "Fermer", &Fermer);
  bind(module, "LireVersion", &LireVersion);
  bind(module, "Ecrire", &Ecrire);
  bind(module, "Lire", &Lire);
  if (Ouvrir && Fermer && LireVersion && Ecrire && Lire) {
    loaded = true;
    return 0;
  }
  unload_DLL();
  return 2;
}

bool CmpGZRWrapper::unload_DLL() {
  BoardLog("cns_CmpGzr::CmpGZRWrapper::unload_DLL");
  if (module) host_library_free(module);
  module = nullptr;
  Fermer = nullptr;
  Ouvrir = nullptr;
  LireVersion = nullptr;
  Ecrire = nullptr;
  Lire = nullptr;
  loaded = false;
  return true;
}

namespace {

// Calls a bound function of the wrapper; no wrapper or no function gives
// false after the operation's error line.
template <class Call>
bool call(const char* line, const char* error, Call c) {
  BoardLog(line);
  CmpGZRWrapper* w = CmpGZRWrapper::getInstance();
  if (!w) return false;
  int result = 0;
  if (!c(*w, &result)) {
    BoardLog(error, 2);
    return false;
  }
  return result == 1;
}

}  // namespace

bool CUSBGzrUnitsManager::openGzr(uint32_t window) {
  return call("cns_CmpGzr::CUSBGzrUnitsManager::openGzr",
              "cns_CmpGzr::CmpGZRWrapper::open: NullPointerException",
              [&](CmpGZRWrapper& w, int* r) {
                if (!w.Ouvrir) return false;
                *r = w.Ouvrir(window, kGzrLink);
                return true;
              });
}

bool CUSBGzrUnitsManager::closeGzr() {
  return call("cns_CmpGzr::CUSBGzrUnitsManager::closeGzr",
              "cns_CmpGzr::CmpGZRWrapper::close: NullPointerException",
              [&](CmpGZRWrapper& w, int* r) {
                if (!w.Fermer) return false;
                *r = w.Fermer(kGzrLink);
                return true;
              });
}

bool CUSBGzrUnitsManager::writeGzr(GzrRequest* request) {
  return call("cns_CmpGzr::CUSBGzrUnitsManager::writeGzr",
              "cns_CmpGzr::CmpGZRWrapper::write: NullPointerException",
              [&](CmpGZRWrapper& w, int* r) {
                if (!w.Ecrire) return false;
                *r = w.Ecrire(request, kGzrLink);
                return true;
              });
}

bool CUSBGzrUnitsManager::readGzr(GzrRequest* request) {
  return call("cns_CmpGzr::CUSBGzrUnitsManager::readGzr",
              "cns_CmpGzr::CmpGZRWrapper::read: NullPointerException",
              [&](CmpGZRWrapper& w, int* r) {
                if (!w.Lire) return false;
                *r = w.Lire(request, kGzrLink);
                return true;
              });
}

}  // namespace cns_CmpGzr
