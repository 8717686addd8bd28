// Where the dealer-information library's configuration lies, Zarnik.ini in
// the library's own directory, and what is read from it.
#pragma once
#include <string>

// The path of Zarnik.ini (application form), set when the library attaches.
const std::string& zarnik_ini_path();

// Where the debug log goes: [CONF] DBWIN, or DEBUG without a DBFILE, sends
// it to the debugger output; a DBFILE names the file it is appended to.
struct ZarnikLogSettings {
  bool to_debugger = false;
  bool to_file = false;
  std::string file;
};
ZarnikLogSettings zarnik_log_settings(const std::string& ini);

// The drive root of an application-form module path: "X:\" for a drive
// path, "\\server\share\" for a network path, "\" for any other absolute
// path, "" for a relative one.
std::string zarnik_drive_of(const std::string& module_path);

// The service library of [Nervia] SordepPath: an absolute path as it
// stands, a relative one below drive, "" when the key is empty or missing.
std::string zarnik_service_path(const std::string& ini, const std::string& drive);
