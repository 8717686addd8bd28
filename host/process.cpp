// Command-line splitting and direct program spawning (posix_spawn, never a
// shell). The ids of the children started here are kept so that those which
// have ended can be collected and only those are ever waited for.
#include "host/process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace {

constexpr int kFirstPrivateFd = 3;
constexpr int kSignalExitBase = 128;

std::vector<pid_t> g_children;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void skip_blanks(const char* line, size_t* i) {
  while (line[*i] && is_blank(line[*i])) ++*i;
}

// The program name: quotes toggle a quoted part and are dropped, a blank
// outside quotes ends it, backslashes are plain characters.
std::string read_program(const char* line, size_t* i) {
  std::string word;
  bool quoted = false;
  for (; line[*i]; ++*i) {
    char c = line[*i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && is_blank(c)) {
      break;
    } else {
      word += c;
    }
  }
  return word;
}

// One argument by the backslash and double-quote rules.
std::string read_argument(const char* line, size_t* i) {
  std::string word;
  bool quoted = false;
  while (line[*i]) {
    char c = line[*i];
    if (!quoted && is_blank(c)) break;
    if (c == '\\') {
      size_t n = 0;
      while (line[*i] == '\\') {
        ++n;
        ++*i;
      }
      if (line[*i] == '"') {
        word.append(n / 2, '\\');
        if (n % 2 == 1) {
          word += '"';
          ++*i;
        }
      } else {
        word.append(n, '\\');
      }
    } else if (c == '"') {
      if (quoted && line[*i + 1] == '"') {
        word += '"';
        *i += 2;
      } else {
        quoted = !quoted;
        ++*i;
      }
    } else {
      word += c;
      ++*i;
    }
  }
  return word;
}

void forget_child(pid_t pid) {
  g_children.erase(std::remove(g_children.begin(), g_children.end(), pid), g_children.end());
}

// Spawn attributes and file actions released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool actions_ready = false;
  bool attr_ready = false;
  ~SpawnSetup() {
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
    if (attr_ready) posix_spawnattr_destroy(&attr);
  }
};

int prepare(SpawnSetup* s, const char* directory) {
  int rc = posix_spawn_file_actions_init(&s->actions);
  if (rc != 0) return rc;
  s->actions_ready = true;
  if (directory && *directory) {
    rc = posix_spawn_file_actions_addchdir_np(&s->actions, directory);
    if (rc != 0) return rc;
  }
  rc = posix_spawn_file_actions_addclosefrom_np(&s->actions, kFirstPrivateFd);
  if (rc != 0) return rc;
  rc = posix_spawnattr_init(&s->attr);
  if (rc != 0) return rc;
  s->attr_ready = true;
  // The child starts with no blocked signal and default handlers.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&s->attr, &none);
  posix_spawnattr_setsigdefault(&s->attr, &all);
  return posix_spawnattr_setflags(&s->attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace

std::vector<std::string> host_split_command_line(const char* line, bool program_first) {
  std::vector<std::string> args;
  if (!line) return args;
  size_t i = 0;
  skip_blanks(line, &i);
  if (program_first && line[i]) args.push_back(read_program(line, &i));
  for (;;) {
    skip_blanks(line, &i);
    if (!line[i]) break;
    args.push_back(read_argument(line, &i));
  }
  return args;
}

int host_spawn(const char* program, const std::vector<std::string>& argv, const char* directory,
               bool search_path, u32* pid) {
  host_reap_children();
  if (!program || !*program) return ENOENT;
  SpawnSetup setup;
  int rc = prepare(&setup, directory);
  if (rc != 0) return rc;
  std::vector<char*> args;
  if (argv.empty()) {
    args.push_back(const_cast<char*>(program));
  } else {
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  pid_t child = 0;
  if (search_path) {
    rc = posix_spawnp(&child, program, &setup.actions, &setup.attr, args.data(), environ);
  } else {
    rc = posix_spawn(&child, program, &setup.actions, &setup.attr, args.data(), environ);
  }
  if (rc != 0) return rc;
  g_children.push_back(child);
  *pid = static_cast<u32>(child);
  return 0;
}

int host_wait(u32 pid, int* exit_code) {
  // Only a child started here is waited for: any other number (0, or one
  // that reads as -1 and would wait for any child) is refused unasked.
  pid_t p = static_cast<pid_t>(pid);
  if (std::find(g_children.begin(), g_children.end(), p) == g_children.end()) return ECHILD;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(p, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return errno;
  forget_child(p);
  if (WIFEXITED(status)) {
    *exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    *exit_code = kSignalExitBase + WTERMSIG(status);
  } else {
    *exit_code = -1;
  }
  return 0;
}

void host_reap_children() {
  std::vector<pid_t> still;
  for (pid_t p : g_children) {
    int status = 0;
    pid_t r = waitpid(p, &status, WNOHANG);
    if (r == 0) still.push_back(p);  // still running; r > 0 ended, r < 0 not ours any more
  }
  g_children.swap(still);
}
