// C_WrapperSetupAPI: binding the enumeration functions by name.
#include "libs/common/setupapi_wrapper.h"

#include <atomic>
#include <memory>
#include <string>

#include "libs/common/log_hook.h"
#include "libs/common/named_lock_guard.h"

namespace {

constexpr const char* kLibrary = "Setupapi.dll";

// Stores the symbol found under name in the wrapper's member. A name the host does not find leaves
// that member null.
template <class F>
bool bind(F* slot, const char* name) {
  *slot = reinterpret_cast<F>(host_setupapi_symbol(name));
  return *slot != nullptr;
}

// The wrapper lives until the library is unloaded (the process's end for a
// library that stays loaded).
std::atomic<C_WrapperSetupAPI*> g_instance{nullptr};
// g_owner owns the wrapper and destroys it at static destruction. g_instance is what getInstance
// reads without the lock.
std::unique_ptr<C_WrapperSetupAPI> g_owner;

}  // namespace

C_WrapperSetupAPI::C_WrapperSetupAPI() {
  std::string error;
  // If the load fails, loaded stays false and every function stays null.
  if (!host_setupapi_load(kLibrary)) {
    error = std::string("Unlable to load ") + kLibrary;
  } else {
    loaded = true;
    // &= rather than && makes every bind run after one fails, so loaded can be true with only some
    // functions bound.
    bool all = bind(&SetupDiDestroyDeviceInfoList, "SetupDiDestroyDeviceInfoList");
    all &= bind(&SetupDiGetClassDevsA, "SetupDiGetClassDevsA");
    all &= bind(&SetupDiEnumDeviceInterfaces, "SetupDiEnumDeviceInterfaces");
    all &= bind(&SetupDiGetDeviceInterfaceDetailA, "SetupDiGetDeviceInterfaceDetailA");
    all &= bind(&SetupDiGetDeviceRegistryPropertyA, "SetupDiGetDeviceRegistryPropertyA");
    all &= bind(&SetupDiEnumDeviceInfo, "SetupDiEnumDeviceInfo");
    all &= bind(&CM_Disconnect_Machine, "CM_Disconnect_Machine");
    all &= bind(&CM_Locate_DevNode_ExA, "CM_Locate_DevNode_ExA");
    all &= bind(&CM_Reenumerate_DevNode_Ex, "CM_Reenumerate_DevNode_Ex");
    all &= bind(&CM_Connect_MachineA, "CM_Connect_MachineA");
    if (!all) error = "Unlable to load symbol";
  }
  if (!error.empty()) BoardLog(("C_WrapperSetupAPI::C_WrapperSetupAPI : " + error).c_str());
}

C_WrapperSetupAPI& C_WrapperSetupAPI::getInstance() {
  // Once the wrapper is made, this load skips the named lock.
  if (C_WrapperSetupAPI* w = g_instance.load()) return *w;
  HostNamedLock* lock = host_named_lock_open("SingletonMutex");
  {
    NamedLockGuard guard(lock);
    // The check is repeated under the lock, so two callers that both missed the fast path make one
    // wrapper. The store follows full construction.
    if (!g_instance.load()) {
      g_owner.reset(new C_WrapperSetupAPI());
      g_instance.store(g_owner.get());
    }
  }
  // Closed after the guard's scope, so the lock is released before its handle goes.
  host_named_lock_close(lock);
  return *g_instance.load();
}
