// The WIN.INI profile table and the version record, from the environment
// unless a test installs its own.
#include "host/settings.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <sys/utsname.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct ProfileEntry {
  std::string section;
  std::string key;
  std::string value;
};

// Searched in order, ignoring case; while g_profile_loaded is false the next profile call first
// refills the table from the environment.
std::vector<ProfileEntry> g_profile;
bool g_profile_loaded = false;

// g_version answers only while g_version_injected is set; g_version_extended_ok gates the extended
// request either way.
HostVersion g_version{};
bool g_version_injected = false;
bool g_version_extended_ok = true;

// Set but empty counts as unset, so an empty LC_ALL falls through to LC_NUMERIC.
const char* env_nonempty(const char* name) {
  const char* v = getenv(name);
  return v && *v ? v : nullptr;
}

// The language part of a locale name ("fr_FR.UTF-8" gives "FR").
std::string language_of(const char* locale_name) {
  std::string out;
  // Stops at the first '_', '.', '@' or the end: "C" gives "C", "de_DE" gives "DE".
  for (const char* p = locale_name; *p && *p != '_' && *p != '.' && *p != '@'; ++p)
    out += static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  return out;
}

// The decimal point of the numeric locale, "" when it cannot be loaded.
std::string decimal_point_of_environment() {
  const char* name = env_nonempty("LC_ALL");
  if (!name) name = env_nonempty("LC_NUMERIC");
  if (!name) name = env_nonempty("LANG");
  if (!name) return "";
  locale_t loc = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return "";
  // The radix text is copied into a string before freelocale, since it belongs to loc.
  std::string point = nl_langinfo_l(RADIXCHAR, loc);
  freelocale(loc);
  return point;
}

// Gives the first match; set updates an existing pair rather than adding one, so no duplicates
// arise. The pointer holds until g_profile changes.
ProfileEntry* find_entry(const char* section, const char* key) {
  for (ProfileEntry& e : g_profile)
    if (strcasecmp(e.section.c_str(), section) == 0 && strcasecmp(e.key.c_str(), key) == 0)
      return &e;
  return nullptr;
}

void load_profile_once() {
  if (!g_profile_loaded) host_profile_reset();
}

// Leading decimal number of text and the position after it.
u32 read_number(const char** text) {
  // Stops at the first non-digit; no digits gives 0 and leaves the position unchanged.
  u32 n = 0;
  while (isdigit(static_cast<unsigned char>(**text)))
    n = n * 10 + static_cast<u32>(*(*text)++ - '0');
  return n;
}

HostVersion version_of_kernel() {
  HostVersion v{};
  v.platform = kHostPlatformNt;
  struct utsname u {};
  if (uname(&u) == 0) {
    // Release "6.1.0-13" gives major 6, minor 1, build 0; the text after the build number is not
    // read.
    const char* p = u.release;
    v.major = read_number(&p);
    if (*p == '.') ++p;
    v.minor = read_number(&p);
    if (*p == '.') ++p;
    v.build = read_number(&p);
    std::string text = std::string(u.sysname) + " " + u.release;
    // Copies at most 127 bytes into the zeroed record, so the last byte stays the terminator.
    strncpy(v.service_pack, text.c_str(), sizeof v.service_pack - 1);
  }
  // Packs the low bytes: 6.1 gives 0x0601; when uname fails, every number is 0 and the platform is
  // still NT.
  v.crt_version = ((v.major & 0xFF) << 8) | (v.minor & 0xFF);
  return v;
}

}  // namespace

size_t host_profile_string(const char* section, const char* key, const char* def, char* out,
                           size_t size) {
  // Size 0 writes nothing to out and returns 0.
  if (size == 0) return 0;
  load_profile_once();
  const ProfileEntry* e = find_entry(section, key);
  const char* text = e ? e->value.c_str() : (def ? def : "");
  // The value "1234" with size 3 copies "12" and returns 2.
  size_t n = strnlen(text, size - 1);
  memcpy(out, text, n);
  out[n] = '\0';
  return n;
}

void host_profile_set(const char* section, const char* key, const char* value) {
  load_profile_once();
  ProfileEntry* e = find_entry(section, key);
  if (!value) {
    // The pointer difference gives the entry's index for erase.
    if (e) g_profile.erase(g_profile.begin() + (e - g_profile.data()));
    return;
  }
  if (e)
    e->value = value;
  else
    g_profile.push_back({section, key, value});
}

void host_profile_clear() {
  g_profile.clear();
  // Marks the table loaded so the lazy load does not refill it.
  g_profile_loaded = true;
}

void host_profile_reset() {
  g_profile.clear();
  g_profile_loaded = true;
  if (const char* lang = env_nonempty("LANG")) {
    std::string code = language_of(lang);
    if (!code.empty()) g_profile.push_back({"intl", "sLanguage", code});
  }
  std::string point = decimal_point_of_environment();
  if (!point.empty()) g_profile.push_back({"intl", "sDecimal", point});
}

bool host_version(bool extended, HostVersion* out) {
  if (!g_version_injected) {
    *out = version_of_kernel();
    return true;
  }
  if (extended && !g_version_extended_ok) return false;
  *out = g_version;
  return true;
}

void host_settings_reset() {
  g_profile.clear();
  g_profile_loaded = false;
  // Restores the kernel record with both requests answering.
  host_set_version(nullptr, true);
  g_version = HostVersion{};
}

void host_set_version(const HostVersion* v, bool extended_ok) {
  g_version_injected = v != nullptr;
  if (v) g_version = *v;
  g_version_extended_ok = extended_ok;
}
