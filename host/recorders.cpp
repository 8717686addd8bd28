// The sound and clock-settings recorders.
#include "host/recorders.h"

#include <cstring>

#include "host/files.h"

namespace {

// A wave file starts "RIFF", a 32-bit length, then "WAVE".
constexpr unsigned kWaveHeader = 12;
// "WAVE" sits after the 4-byte "RIFF" tag and the 4-byte length.
constexpr unsigned kWaveTagAt = 8;
constexpr unsigned kTagBytes = 4;

// Grows with each accepted sound until host_reset_recorders clears it.
std::vector<HostSoundPlayed> g_sounds;
unsigned g_clock_settings = 0;

bool is_wave(const char* app_path) {
  host_file h = 0;
  // Sharing read and write lets a file that others hold open still be checked.
  if (host_file_open(app_path, kHostRead, kHostOpenExisting, kHostShareRead | kHostShareWrite,
                     &h) != 0)
    return false;
  char head[kWaveHeader];
  u32 got = 0;
  const int e = host_file_read(h, head, sizeof head, &got);
  host_file_close(h);
  // A file shorter than 12 bytes fails on got; the length field between the tags is not looked at.
  return e == 0 && got == kWaveHeader && memcmp(head, "RIFF", kTagBytes) == 0 &&
         memcmp(head + kWaveTagAt, "WAVE", kTagBytes) == 0;
}

}  // namespace

bool host_play_sound(const char* app_path, bool sync) {
  if (!is_wave(app_path)) return false;
  // The application path is recorded as the caller gave it.
  g_sounds.push_back(HostSoundPlayed{app_path, sync});
  return true;
}

const std::vector<HostSoundPlayed>& host_sounds_played() { return g_sounds; }

void host_open_clock_settings() { ++g_clock_settings; }
unsigned host_clock_settings_opened() { return g_clock_settings; }

void host_reset_recorders() {
  g_sounds.clear();
  g_clock_settings = 0;
}
