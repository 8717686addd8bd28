// The common part of the dictionary-library stand-ins: dictionary files,
// lookups into the callers' buffers, and the control state.
#pragma once
#include <initializer_list>
#include <map>
#include <string>

#include "control.h"

// The entries of a dictionary or map file.
using DicoEntries = std::map<std::string, std::string>;

// Reads the file of the given header ("QELDICO 1", "QELMAP 1") into out.
// false when it cannot be found or has another header.
bool dico_read(const std::string& name, const char* header, DicoEntries* out);
// The host path of the existing file or directory name names (letter case
// ignored; a relative name is taken from the stand-in's directory).
bool dico_find(const std::string& name, std::string* found);
// Records a call: name and arguments.
void dico_record(const std::string& name, std::initializer_list<std::string> args);
// True when a failure of the named function was injected.
bool dico_failing(const char* function);
// Looks key up (scripted phrases first) and fills buffer (size bytes) with
// the phrase. false when not found (buffer untouched).
bool dico_lookup(const DicoEntries* entries, const std::string& key, char* buffer, int size);
// The open count the control interface reports.
extern int g_dico_open_count;
