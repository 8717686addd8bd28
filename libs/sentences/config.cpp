// LANGUE.INI and the trace writer.
#include "libs/sentences/config.h"

#include <vector>

#include "host/debug_sink.h"
#include "host/lib_files.h"
#include "host/lib_support.h"
#include "host/profile.h"
#include "libs/sentences/text.h"

namespace {
constexpr size_t kValueSize = 4096;  // long enough for any path
constexpr const char* kIniName = "LANGUE.INI";
}  // namespace

// The file name is shared by every ConfigFile and stays empty until init runs.
std::string ConfigFile::m_sConfigFile;
// Tracing starts on the debugger output, so traces written before Output::init still go somewhere.
int Output::m_eConfig = Output::kDebugger;
std::string Output::m_sOutputFile;

ConfigFile::ConfigFile() = default;
ConfigFile::~ConfigFile() = default;

void ConfigFile::init(const std::string& modulePath) {
  // Only '\' separates directories here, so "/opt/app/sm.so" gives "LANGUE.INI" alone.
  size_t cut = modulePath.find_last_of('\\');
  m_sConfigFile = cut == std::string::npos ? kIniName : modulePath.substr(0, cut + 1) + kIniName;
}

void ConfigFile::getString(const char* section, const char* key, std::string& value) {
  char buf[kValueSize];
  host_private_profile_string(m_sConfigFile.c_str(), section, key, "", buf, sizeof buf);
  value = buf;
}

int ConfigFile::getInt(const char* section, const char* key) {
  return static_cast<int>(host_private_profile_int(m_sConfigFile.c_str(), section, key, 0));
}

void ConfigFile::setString(const char* section, const char* key, const char* value) {
  host_write_private_profile_string(m_sConfigFile.c_str(), section, key, value);
}

void ConfigFile::setInt(const char* section, const char* key, int value) {
  // Written as decimal text, so getInt reads the same value back.
  setString(section, key, std::to_string(value).c_str());
}

std::string ConfigFile::GetFileName() { return m_sConfigFile; }

Output::Output() = default;
Output::~Output() = default;

void Output::init() {
  ConfigFile ini;
  std::string mode;
  ini.getString("SM", "OutputMode", mode);
  ini.getString("SM", "OutputFile", m_sOutputFile);
  // Modes are compared without case. Any other value, including a missing key, turns tracing off.
  if (sm_same_nocase(mode, "DBWIN")) {
    m_eConfig = kDebugger;
  } else if (sm_same_nocase(mode, "FILE")) {
    m_eConfig = kFile;
    // "FILE" with an empty OutputFile keeps the file mode, but outPut then writes nothing.
    if (!m_sOutputFile.empty()) host_remove_own_file(m_sOutputFile.c_str());
  } else {
    m_eConfig = kNone;
  }
}

void Output::outPut(const char* text) {
  if (!text) return;
  if (m_eConfig == kDebugger) {
    host_debug_output(text);
  } else if (m_eConfig == kFile && !m_sOutputFile.empty()) {
    // Appended through O_NOFOLLOW, mode 0600, to a regular file of the
    // process's user only: a planted link is never written through.
    host_append_own_file(m_sOutputFile.c_str(), text, std::char_traits<char>::length(text));
  }
}

bool sm_tracing() { return Output::m_eConfig != Output::kNone; }

// Each piece is written by its own outPut call through c_str. A piece holding '\0' is therefore
// cut there, and an empty piece writes nothing.
void sm_trace(std::initializer_list<std::string> pieces) {
  if (!sm_tracing()) return;
  Output out;
  for (const std::string& p : pieces) out.outPut(p.c_str());
}
