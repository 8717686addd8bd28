// Host settings the start-up reads: the WIN.INI profile table ([intl]
// sLanguage and sDecimal) and the system's version record. Both default from
// the process environment and can be replaced by tests.
#pragma once
#include <cstddef>

#include "host/arena.h"

// ---- Profile table (WIN.INI) ----

// Copies the value of [section] key into out (always terminated, cut to
// size - 1 characters) and gives its length. When the key has no value, def
// (nullptr counts as "") is copied instead. Section and key names match
// without regard to case. By default the table holds [intl] sLanguage, the
// language code of LANG (the letters before '_', '.' or '@', upper case; no
// entry when LANG is unset or empty), and [intl] sDecimal, the decimal point
// of the numeric locale (LC_ALL, else LC_NUMERIC, else LANG; no entry when
// that locale cannot be loaded).
size_t host_profile_string(const char* section, const char* key, const char* def, char* out,
                           size_t size);
// Sets [section] key := value in the table; value nullptr removes the entry.
void host_profile_set(const char* section, const char* key, const char* value);
// Empties the table: every key then answers its default.
void host_profile_clear();
// Refills the table from the environment, as at process start.
void host_profile_reset();
// Forgets the table (read again from the environment on first use) and any
// injected version record, as in a fresh process.
void host_settings_reset();

// ---- Version record ----

inline constexpr u32 kHostPlatformWindows = 1;  // the 16-bit-hosted family
inline constexpr u32 kHostPlatformNt = 2;       // the NT family
inline constexpr size_t kHostServicePack = 128;

// What the system says about itself: the 148-byte record's fields, the
// service-pack numbers of the extended record, and the C runtime's version
// word ((major << 8) | minor).
struct HostVersion {
  u32 major;
  u32 minor;
  u32 build;
  u32 platform;
  char service_pack[kHostServicePack];
  u32 sp_major;
  u32 sp_minor;
  u32 crt_version;
};

// Answers a version request: true and *out filled when the request answers.
// The basic request answers whenever a record is in place; the extended one
// only when the injected record allows it. By default the record describes
// the running kernel (uname) as the NT family: its release numbers as major,
// minor and build, "sysname release" as the service-pack text, both requests
// answering.
bool host_version(bool extended, HostVersion* out);
// Installs a record (copied); extended_ok tells whether the extended request
// answers. nullptr restores the default.
void host_set_version(const HostVersion* v, bool extended_ok);
