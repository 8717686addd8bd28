// What both board routers do with their list of drivers and their ini file:
// the driver of the board ID a host names, a driver's record in the host's
// enumeration, and the description read from a driver section.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/common/driver.h"
#include "libs/common/ini_file.h"
#include "libs/common/records.h"

using DriverList = std::vector<std::unique_ptr<CDriver>>;

// The driver of that board ID, or null. A long of 64 bits outside the
// 32-bit IDs names no board.
CDriver* FindDriverById(const DriverList& drivers, long id);

// The record of a driver in the enumeration: its DriverName and LinkType
// (at most 49 characters each, the rest of the field zero) and its board ID.
S_MeasDriverInfo DriverInfoOf(const CDriver& driver);

// Fills a description from a driver section, with the defaults of missing
// keys. A MaxBlockSize outside 0..kMaxBlockSize reads as kDefaultBlockSize:
// a negative or huge one would make blocks of billions of bytes. Gives the
// MaxBlockSize as written (0 when absent).
int ReadDriverSection(const CIniFile& ini, uint32_t section, DriverDescription* d);
