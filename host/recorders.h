// What the host does in place of a sound card and a clock-settings panel: it
// checks the request and records it, so that tests can read what was asked.
#pragma once
#include <string>
#include <vector>

struct HostSoundPlayed {
  std::string path;  // the application path asked for
  bool sync;         // played to its end before returning
};

// "Plays" the wave file at app_path: true when it is a readable RIFF/WAVE
// file (the request is then recorded), false otherwise (nothing recorded).
bool host_play_sound(const char* app_path, bool sync);
// The sounds played since the last reset.
const std::vector<HostSoundPlayed>& host_sounds_played();

// Records that the date and time settings were asked to open; starts nothing.
void host_open_clock_settings();
// How many times they were asked to open since the last reset.
unsigned host_clock_settings_opened();

// Forgets every record.
void host_reset_recorders();
