// Where the dealer-information library's configuration lies: Zarnik.ini in
// the library's own directory.
#pragma once
#include <string>

// The path of Zarnik.ini (application form), set when the library attaches.
const std::string& zarnik_ini_path();
