// The settings of Zarnik.ini.
#include <string>

#include "host/profile.h"
#include "libs/dealerinfo/zarnik_ini.h"

namespace {

constexpr size_t kIniText = 1024;

bool absolute_app_path(const std::string& p) {
  return (!p.empty() && (p[0] == '\\' || p[0] == '/')) || (p.size() >= 2 && p[1] == ':');
}

}  // namespace

std::string zarnik_drive_of(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') return path.substr(0, 3);
  if (path.rfind("\\\\", 0) == 0) {
    // \\server\share\ : up to the separator after the share.
    const size_t server_end = path.find('\\', 2);
    if (server_end == std::string::npos) return path + "\\";
    const size_t share_end = path.find('\\', server_end + 1);
    return share_end == std::string::npos ? path + "\\" : path.substr(0, share_end + 1);
  }
  if (!path.empty() && path[0] == '\\') return "\\";
  return "";
}

ZarnikLogSettings zarnik_log_settings(const std::string& ini) {
  const long debug = host_private_profile_int(ini.c_str(), "CONF", "DEBUG", 0);
  const long dbwin = host_private_profile_int(ini.c_str(), "CONF", "DBWIN", 0);
  char file[kIniText] = {};
  host_private_profile_string(ini.c_str(), "CONF", "DBFILE", "", file, sizeof file);
  ZarnikLogSettings s;
  s.file = file;
  s.to_file = !s.file.empty();
  s.to_debugger = dbwin != 0 || (debug != 0 && !s.to_file);
  return s;
}

std::string zarnik_service_path(const std::string& ini, const std::string& drive) {
  char configured[kIniText] = {};
  host_private_profile_string(ini.c_str(), "Nervia", "SordepPath", "", configured,
                              sizeof configured);
  // An absolute SordepPath is taken as it stands (a Linux path has no drive
  // to put before it); an empty one loads nothing, where the drive root
  // itself would have been tried.
  return absolute_app_path(configured) || !*configured ? configured : drive + configured;
}
