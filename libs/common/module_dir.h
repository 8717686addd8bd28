// The directory of a loaded board library, where it finds the files it keeps
// beside itself (its ini file, the board library it loads).
#pragma once
#include <string>

// The directory of the module holding address (a function of that module)
// into *dir, in host form ('/' separators) with its trailing '/', or empty
// when the module's path names no directory. false when the loader knows no
// such module.
bool ModuleDirectory(const void* address, std::string* dir);
