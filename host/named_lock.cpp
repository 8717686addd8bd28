// Named locks: an in-process owner and recursion count per name, plus flock
// on a lock file so that other processes wait too.
#include "host/named_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr mode_t kPrivateDirMode = 0700;
constexpr mode_t kLockFileMode = 0600;
constexpr mode_t kOthersBits = 077;

// One name's state within the process: the thread that owns it, how many
// times, and the descriptor whose flock stands for the process.
struct Shared {
  std::mutex m;
  std::condition_variable cv;
  std::thread::id owner;
  unsigned count = 0;
  int fd = -1;
  unsigned opens = 0;
};

std::mutex g_table_mutex;
std::map<std::string, std::shared_ptr<Shared>>& table() {
  static auto* t = new std::map<std::string, std::shared_ptr<Shared>>();
  return *t;
}

bool private_dir_ok(const std::string& dir) {
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 && errno == ENOENT) mkdir(dir.c_str(), kPrivateDirMode);
  if (lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & kOthersBits) == 0;
}

std::string lock_dir() {
  const char* env = getenv("QEL_LOCK_DIR");
  std::string dir = env && *env ? env : "/tmp/qel-locks-" + std::to_string(geteuid());
  return private_dir_ok(dir) ? dir : std::string();
}

// Letters, digits, '-' and '_' stand for themselves; every other byte is
// written as '%' and two hex digits, so no name reaches outside the
// directory and distinct names give distinct files.
std::string escaped(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (isalnum(c) || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out + ".lock";
}

}  // namespace

struct HostNamedLock {
  std::string name;
  std::shared_ptr<Shared> shared;
  unsigned held = 0;  // acquisitions made through this open
};

const char* host_named_lock_dir() {
  static thread_local std::string dir;
  dir = lock_dir();
  return dir.c_str();
}

HostNamedLock* host_named_lock_open(const char* name) {
  if (!name || !*name) return nullptr;
  std::lock_guard<std::mutex> guard(g_table_mutex);
  auto& entry = table()[name];
  if (!entry) entry = std::make_shared<Shared>();
  if (entry->fd < 0) {
    std::string dir = lock_dir();
    if (dir.empty()) return nullptr;
    std::string path = dir + "/" + escaped(name);
    entry->fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockFileMode);
    if (entry->fd < 0) return nullptr;
  }
  ++entry->opens;
  return new HostNamedLock{name, entry, 0};
}

bool host_named_lock_acquire(HostNamedLock* lock) {
  if (!lock) return false;
  Shared& s = *lock->shared;
  std::unique_lock<std::mutex> guard(s.m);
  std::thread::id me = std::this_thread::get_id();
  if (s.count > 0 && s.owner == me) {
    ++s.count;
    ++lock->held;
    return true;
  }
  s.cv.wait(guard, [&] { return s.count == 0; });
  s.owner = me;
  s.count = 1;
  guard.unlock();
  int rc;
  do {
    rc = flock(s.fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  guard.lock();
  if (rc != 0) {
    s.count = 0;
    s.owner = std::thread::id();
    s.cv.notify_one();
    return false;
  }
  ++lock->held;
  return true;
}

bool host_named_lock_release(HostNamedLock* lock) {
  if (!lock) return false;
  Shared& s = *lock->shared;
  std::lock_guard<std::mutex> guard(s.m);
  if (lock->held == 0 || s.count == 0 || s.owner != std::this_thread::get_id()) return false;
  --lock->held;
  if (--s.count == 0) {
    flock(s.fd, LOCK_UN);
    s.owner = std::thread::id();
    s.cv.notify_one();
  }
  return true;
}

void host_named_lock_close(HostNamedLock* lock) {
  if (!lock) return;
  while (host_named_lock_release(lock)) {
  }
  std::lock_guard<std::mutex> guard(g_table_mutex);
  Shared& s = *lock->shared;
  if (--s.opens == 0) {
    std::lock_guard<std::mutex> inner(s.m);
    if (s.count == 0) {
      close(s.fd);
      s.fd = -1;
      table().erase(lock->name);
    }
  }
  delete lock;
}
