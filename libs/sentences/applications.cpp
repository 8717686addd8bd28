// External applications of a language: started and stopped directly (never
// through a shell), their window found by class and sent messages.
#include <cstdlib>
#include <vector>

#include "host/lib_files.h"
#include "host/process.h"
#include "host/window.h"
#include "libs/sentences/language.h"
#include "libs/sentences/text.h"

namespace {

constexpr int kShowMinNoActive = 7;
// Start codes: above 31 started; below, the reason it did not.
constexpr unsigned kStarted = 33;
constexpr unsigned kOutOfMemory = 0;
constexpr unsigned kFileNotFound = 2;
constexpr unsigned kPathNotFound = 3;
constexpr unsigned kAccessDenied = 5;
constexpr unsigned kBadFormat = 11;
constexpr unsigned kFirstStartedCode = 32;
constexpr int kAlreadyRunning = 33;
constexpr unsigned kBoxOkStyle = 0;
constexpr size_t kPathMax = 4096;

// The setting key is the name followed by the suffix, so name "THESAUFR" with suffix "Exe" reads
// the key "THESAUFRExe" of [SpecialExe].
std::string key(const char* name, const char* suffix) { return sm_text(name) + suffix; }

// The start code of a spawn error number.
unsigned start_code(int err) {
  // Errno values of the spawn are mapped to start codes below 32, and success is mapped to 33, so
  // callers need only compare with kFirstStartedCode. For example, ENOENT (2) gives kFileNotFound
  // and is traced as an error, and any unlisted error gives kBadFormat.
  switch (err) {
    case 0:
      return kStarted;
    case kFileNotFound:  // ENOENT
      return kFileNotFound;
    case 20:  // ENOTDIR
      return kPathNotFound;
    case 12:  // ENOMEM
      return kOutOfMemory;
    case 13:  // EACCES
      return kAccessDenied;
    default:
      return kBadFormat;
  }
}

// The application along PATH, never in the current directory (an empty or
// "." entry of PATH is skipped). "" when not found.
std::string along_path(const std::string& application) {
  // An unset PATH is treated as empty, which yields one empty entry that is skipped, so the result
  // is "".
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  size_t pos = 0;
  // The test uses <= so that an empty last entry after a trailing ':' is still visited. For
  // "/usr/bin::." the entries are "/usr/bin", "" and "."; only "/usr/bin" is tried, and relative
  // entries such as "bin" are skipped as well.
  while (pos <= rest.size()) {
    size_t end = rest.find(':', pos);
    if (end == std::string::npos) end = rest.size();
    std::string dir = rest.substr(pos, end - pos);
    pos = end + 1;
    if (dir.empty() || dir == "." || dir.front() != '/') continue;
    std::string full = dir + "/" + application;
    if (host_regular_file_exists(full.c_str())) return full;
  }
  return "";
}

// Starts exactly directory/application (or application along PATH for an
// empty directory) with the arguments of command.
unsigned start_application(const std::string& directory, const std::string& application,
                           const std::string& command) {
  // An empty name is refused before any lookup, so neither PATH nor the directory is searched.
  if (application.empty()) return kFileNotFound;
  std::string program;
  if (directory.empty()) {
    program = along_path(application);
    if (program.empty()) return kFileNotFound;
  } else {
    char host[kPathMax];
    std::string joined = directory;
    // The directory is given in application form, so a missing '\' is added before host_path turns
    // the joined path into a host path. A result that does not fit kPathMax, or any other failure,
    // gives kPathNotFound.
    if (joined.back() != '\\' && joined.back() != '/') joined += "\\";
    if (!host_path((joined + application).c_str(), host, sizeof host)) return kPathNotFound;
    program = host;
  }
  // argv[0] is the application name as given, not the resolved path, and is followed by the words
  // of the command line.
  std::vector<std::string> argv = {application};
  for (std::string& a : host_split_command_line(command.c_str(), false)) argv.push_back(a);
  u32 pid = 0;
  return start_code(host_spawn(program.c_str(), argv, "", false, &pid));
}

// A message box is shown and no task is reported: task is set to 0 and 0 is returned for every
// name. Every branch that callers take on 1 is therefore skipped.
int IsARunningTask(const char* name, uint32_t& task) {
  sm_trace({"SM: IsARunningTask: '", sm_text(name), "'\n"});
  host_message_box(0, "TaskFirst not yet replaced!", "Obsolete function!", kBoxOkStyle);
  task = 0;
  return 0;
}

int WaitTask(const char* name) {
  // One check: no task is ever reported as running, so waiting on it would
  // only repeat a box that never blocks.
  uint32_t task = 0;
  int found = IsARunningTask(name, task);
  sm_trace({found ? "SM: WaitTask trouvee\n" : "SM: WaitTask non trouvee\n"});
  return found;
}

// The window is looked up by class only after IsARunningTask returns 1. Since it returns 0, window
// stays 0 and 0 is returned.
int Recherche_fenetre(const char* name, uint32_t& window) {
  window = 0;
  sm_trace({"SM: Recherche fenetre\n"});
  uint32_t task = 0;
  if (IsARunningTask(name, task) != 1) return 0;
  window = host_find_window(name, nullptr);
  sm_trace({window ? "SM: Fenetre trouvee\n" : "SM: Fenetre non trouvee\n"});
  return window ? 1 : 0;
}

}  // namespace

int MerovanLangue::GetSoftware2UseWith(std::string& path, std::string& exe, std::string& command,
                                       const char* name) {
  // The executable is read into exe, and the [SpecialExe] Path and Cmd keys are read only when 1
  // is returned.
  exe = sm_ini_string("SpecialExe", key(name, "Exe"));
  if (m_sExe.empty()) return 0;
  path = sm_ini_string("SpecialExe", key(name, "Path"));
  command = sm_ini_string("SpecialExe", key(name, "Cmd"));
  return 1;
}

void MerovanLangue::Run_Current_App(int wait) {
  // m_bRunning makes a second Run a no-op until Stop_Current_App clears it. The flag is set before
  // the start and whatever the start code is.
  if (m_bRunning || m_sExe.empty()) return;
  m_bRunning = 1;
  // Target 1 starts the application directly through SendAppliExt. Other targets go through
  // DemarrerAppliExt, which checks for a running task first and may wait.
  if (m_iTarget == 1) {
    SendAppliExt(m_sPath.c_str(), m_sExe.c_str(), m_sCmd.c_str(), kShowMinNoActive);
  } else {
    DemarrerAppliExt(m_sPath.c_str(), m_sExe.c_str(), m_sCmd.c_str(), kShowMinNoActive, wait);
  }
}

void MerovanLangue::Stop_Current_App() {
  if (!m_bRunning || m_sExe.empty()) return;
  m_bRunning = 0;
  // For targets other than 1, stopping closes by executable name.
  if (m_iTarget != 1) {
    DetruireAppliExt(m_sExe.c_str());
    return;
  }
  // For target 1, the stop is another start of the same application, with the StopCmd arguments of
  // the current language.
  std::string stop = sm_ini_string("SpecialExe", key(m_szNomThesau, "StopCmd"));
  // Without a stop command nothing is started: running the application
  // again with an empty command line would start it, not stop it.
  if (stop.empty()) return;
  SendAppliExt(m_sPath.c_str(), m_sExe.c_str(), stop.c_str(), kShowMinNoActive);
}

unsigned MerovanLangue::SendAppliExt(const char* path, const char* application, const char* command,
                                     int /*show*/) {
  sm_trace({"MerovanLangue::SendAppliExt: Path: '", sm_text(path), "'\n"});
  sm_trace({"Appli: '", sm_text(application), "'\n"});
  sm_trace({"Cmd: '", sm_text(command), "'\n"});
  unsigned code = start_application(sm_text(path), sm_text(application), sm_text(command));
  // Codes below 32 are start failures from start_code. 32 and above mean the process was spawned.
  if (code < kFirstStartedCode) {
    sm_trace({"SM: WinExec erreur : '", std::to_string(code), "'\n"});
  } else {
    sm_trace({"SM: WinExec OK\n"});
  }
  return code;
}

int MerovanLangue::RechercheFenetre(const char* className, uint32_t& window) {
  window = 0;
  sm_trace({"SM: Rechercher fenetre\n"});
  // A window is looked for only while an application is marked running and a class name is given.
  if (!m_bRunning || sm_text(className).empty()) return 0;
  window = host_find_window(className, nullptr);
  sm_trace({window ? "SM: Fenetre trouvee\n" : "SM: Fenetre non trouvee\n"});
  return window ? 1 : 0;
}

int MerovanLangue::GetStopMessage(const char* name, uint32_t& message, uint32_t& wParam,
                                  int32_t& lParam) {
  sm_trace({"MerovanLangue::GetStopMessage: NomTheso: '", sm_text(name), "'\n"});
  // A message of 0 means no stop message is configured. In that case 0 is returned and wParam and
  // lParam are left as they were.
  message = static_cast<uint32_t>(sm_ini_int("SpecialExe", key(name, "StopMsg")));
  if (message == 0) return 0;
  wParam = static_cast<uint32_t>(sm_ini_int("SpecialExe", key(name, "StopWPara")));
  // lParam is kept signed here. SendMessageA passes its bit pattern, so -1 arrives as 0xFFFFFFFF.
  lParam = sm_ini_int("SpecialExe", key(name, "StopLPara"));
  return 1;
}

int MerovanLangue::GetRunMessage(const char* name, uint32_t& message, uint32_t& wParam,
                                 int32_t& lParam) {
  sm_trace({"MerovanLangue::GetRunMessage: NomTheso: '", sm_text(name), "'\n"});
  // message is read before the check, so it is set even when 0 is returned.
  message = static_cast<uint32_t>(sm_ini_int("SpecialExe", key(name, "RunMsg")));
  if (m_sExe.empty()) return 0;
  wParam = static_cast<uint32_t>(sm_ini_int("SpecialExe", key(name, "RunWPara")));
  lParam = sm_ini_int("SpecialExe", key(name, "RunLPara"));
  return 1;
}

int MerovanLangue::SendMessageA(const char* name, uint32_t message, uint32_t wParam,
                                int32_t lParam) {
  sm_trace({"MerovanLangue::SendMessage: NomTheso: '", sm_text(name), "'\n"});
  std::string path, exe, command;
  if (GetSoftware2UseWith(path, exe, command, name) == 0) return 0;
  uint32_t window = 0;
  // The class searched for is the configured executable name. Target 1 uses the member search,
  // which needs m_bRunning; other targets use Recherche_fenetre.
  int found = m_iTarget == 1 ? RechercheFenetre(exe.c_str(), window)
                             : Recherche_fenetre(exe.c_str(), window);
  if (!found) return 0;
  // 1 is returned once the message is sent, whatever the window does with it.
  host_send_message(window, message, wParam, static_cast<uint32_t>(lParam));
  return 1;
}

int DemarrerAppliExt(const char* path, const char* name, const char* commandLine, int show,
                     int wait) {
  sm_trace({"DemarrerAppliExt:\n", "Path: '", sm_text(path), "'\n", "AppliNom: '", sm_text(name),
            "'\n", "Cmd line: '", sm_text(commandLine), "'\n"});
  uint32_t task = 0;
  // kAlreadyRunning has the value 33, which is at least kFirstStartedCode, so callers read an
  // already running task as a successful start.
  if (IsARunningTask(name, task) == 1) {
    sm_trace({"SM: Application deja lancee\n"});
    return kAlreadyRunning;
  }
  sm_trace({"SM: Tache non existante\n"});
  (void)show;
  unsigned code = start_application(sm_text(path), sm_text(name), sm_text(commandLine));
  if (code >= kFirstStartedCode) {
    sm_trace({"SM: WinExec OK\n"});
    // Waiting happens only after a successful start, and it is one check, not a loop.
    if (wait) WaitTask(name);
  } else {
    sm_trace({"SM: WinExec erreur: '", std::to_string(code), "'\n"});
  }
  return static_cast<int>(code);
}

int DetruireAppliExt(const char* name) {
  sm_trace({"SM: DetruireAppliExt: '", sm_text(name), "'\n"});
  uint32_t window = 0;
  uint32_t task = 0;
  // The window is asked to close with kMsgClose first, and the task is checked afterwards. 1 is
  // returned on every path.
  if (Recherche_fenetre(name, window)) {
    sm_trace({"SM: Fenetre trouvee\n"});
    host_send_message(window, kMsgClose, 0, 0);
    if (IsARunningTask(name, task) == 1) {
      sm_trace({"SM: Tache non stoppee, arret force\n"});
      host_message_box(0, "TerminateApp not yet replaced!", "Obsolete function!", kBoxOkStyle);
    }
  } else if (IsARunningTask(name, task) == 1) {
    sm_trace({"SM: Fenetre non trouvee, arret force\n"});
    host_message_box(0, "TerminateApp not yet replaced!", "Obsolete function!", kBoxOkStyle);
  }
  return 1;
}
