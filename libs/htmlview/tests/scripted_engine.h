// A browser engine the tests script: navigations are decided and loaded on
// the next runs of its loop, history is a list, scripts are recorded, and a
// print writes the bytes the test gives.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "host/clock.h"
#include "libs/htmlview/engine.h"

struct EngineScript {
  bool fail_create = false;
  // Loads never complete (the server never answers).
  bool never_loads = false;
  // Advanced by step_ms at every run of the engine's loop, when set.
  HostVirtualClock* clock = nullptr;
  u32 step_ms = 10;
  // Targets reported (redirects, frames) after the first of each navigation.
  std::vector<std::string> follow_ups;
  // Command-state events delivered at the next run of the loop.
  std::vector<std::pair<int, bool>> commands;
  std::string title;
  bool pdf = false;
  // What a print writes; a print fails when print_fails.
  std::string print_bytes;
  bool print_fails = false;
  // Recorded: scripts run, backgrounds of each print, navigations started.
  std::vector<std::string> scripts;
  std::vector<bool> print_backgrounds;
  std::vector<std::string> loads;
  // History, and the position in it (-1: empty).
  std::vector<std::string> history;
  int position = -1;
  int engines = 0;  // engines alive
};

// The script every scripted engine follows (reset by reset_engine_script).
EngineScript& engine_script();
void reset_engine_script();
// Makes a scripted engine.
std::unique_ptr<HtmlEngine> make_scripted_engine();
