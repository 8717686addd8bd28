// C_WrapperSetupAPI: the device-enumeration functions bound by name from the
// host's "Setupapi.dll", one wrapper per library instance. A function that is
// not bound is null and its callers count the call as failed.
#pragma once
#include "host/usb_devices.h"

class C_WrapperSetupAPI {
 public:
  // The wrapper, made on first use under the named lock "SingletonMutex".
  static C_WrapperSetupAPI& getInstance();

  HostDestroyDevs SetupDiDestroyDeviceInfoList = nullptr;
  HostGetClassDevs SetupDiGetClassDevsA = nullptr;
  HostEnumAt SetupDiEnumDeviceInterfaces = nullptr;
  HostInterfaceDetail SetupDiGetDeviceInterfaceDetailA = nullptr;
  HostDeviceDescription SetupDiGetDeviceRegistryPropertyA = nullptr;
  HostEnumAt SetupDiEnumDeviceInfo = nullptr;
  HostConfigManagerCall CM_Disconnect_Machine = nullptr;
  HostConfigManagerCall CM_Locate_DevNode_ExA = nullptr;
  HostConfigManagerCall CM_Reenumerate_DevNode_Ex = nullptr;
  HostConfigManagerCall CM_Connect_MachineA = nullptr;
  bool loaded = false;

 private:
  C_WrapperSetupAPI();
};
