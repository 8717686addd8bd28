// The USB drivers of a router's list, made again from the boards present.
#pragma once
#include <algorithm>
#include <cstdint>

#include "libs/common/driver.h"
#include "libs/common/units_manager.h"

// Drops the list's USB drivers and appends make(board ID) for every board of
// the types of mask present now.
template <class Drivers, class Make>
void RefreshUsbDrivers(Drivers& drivers, int32_t mask, Make make) {
  drivers.erase(std::remove_if(drivers.begin(), drivers.end(),
                               [](const auto& d) { return d->Description().LinkType == "USB"; }),
                drivers.end());
  BoardIdRecord* list = nullptr;
  const long count = USBUnitsManager::GetDevicesIDList(&list, mask);
  for (long i = 0; i < count && list; ++i)
    drivers.push_back(make(static_cast<uint32_t>(list[i].BoardID)));
  USBUnitsManager::FreeDevicesIDList(list);
}
