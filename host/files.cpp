// Private temporary files, path conversion, checked file handles with share
// modes, status and times, directories and the standard directories.
#include "host/files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/durable.h"
#include "host/output_files.h"
#include "host/qel_assert.h"

namespace {

// ---- Temporary files ----

std::string g_dir;
// Temporary name counter. It grows across calls and tries, so a taken name moves the next try to a
// new number.
unsigned g_next = 0;
// Names tried before giving up when others keep taking them.
constexpr int kTempTries = 1000;

// ---- Drives ----

constexpr int kDrives = 26;
// Host directory of each drive letter a–z; an empty entry means "/".
std::string g_drive_root[kDrives];

// Letters outside a–z and unset drives map to "/".
const std::string& drive_root(char letter) {
  static const std::string kRoot = "/";
  int i = std::tolower(static_cast<unsigned char>(letter)) - 'a';
  if (i < 0 || i >= kDrives || g_drive_root[i].empty()) return kRoot;
  return g_drive_root[i];
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

// && stops at p[0], so an empty string never reads past its terminator.
bool has_drive(const char* p) {
  return std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':';
}

// On overflow out becomes "" (when size > 0), so a caller never sees stale text; size 0 writes
// nothing.
bool copy_out(const std::string& s, char* out, size_t size) {
  if (size == 0) return false;
  if (s.size() >= size) {
    out[0] = '\0';
    return false;
  }
  memcpy(out, s.c_str(), s.size() + 1);
  return true;
}

// Host form as a string.
std::string to_host(const char* app) {
  // Example with drive C set to "/srv/c": "C:\x\y" gives "/srv/c/x/y"; "C:x" gets a '/' inserted:
  // "/srv/c/x". With C unset, "C:\x" drops one separator after the "/" root: "/x". Paths without a
  // drive stay relative.
  std::string s;
  const char* rest = app;
  if (has_drive(app)) {
    s = drive_root(app[0]);
    rest = app + 2;
    bool root_sep = !s.empty() && s.back() == '/';
    if (root_sep && is_sep(*rest)) ++rest;
    if (!root_sep && *rest && !is_sep(*rest)) s += '/';
  }
  for (; *rest; ++rest) s += is_sep(*rest) ? '/' : *rest;
  return s;
}

// Host path of app into buf (PATH_MAX); false when too long.
bool host_buf(const char* app, char* buf) { return host_path(app, buf, PATH_MAX); }

// ---- Handle table ----

constexpr u32 kMaxSlots = 0xFFFE;
// A handle is generation << 16 | slot index (from 1), so handle 0 is never valid.
constexpr u32 kSlotBits = 16;

// fd -1 marks a free slot. generation changes on each close, so an old handle to a reused slot
// fails slot_of.
struct Slot {
  int fd = -1;
  u32 generation = 1;
  u32 access = 0;
  u32 share = 0;
  // dev and ino identify the file across handles for share checks and read-ahead drops.
  dev_t dev = 0;
  ino_t ino = 0;
  std::string path;  // host form, as opened
  // Read-ahead of line reads: bytes [ahead_pos, ahead_len) of ahead were
  // read from the descriptor but not yet handed out, so the descriptor's
  // offset is ahead of the handle's logical position by their count.
  std::unique_ptr<char[]> ahead;
  u32 ahead_pos = 0;
  u32 ahead_len = 0;
};
// Slots are reused and never removed; a slot's index is its position plus 1.
std::vector<Slot> g_slots;
// Count of open slots, kept by fill_slot and host_file_close.
u32 g_open = 0;
// read() calls made on checked handles (interrupted ones included).
uint64_t g_read_calls = 0;
// Slots holding read-ahead bytes (writes skip the scan when there are none).
u32 g_ahead_live = 0;
// Size of a slot's read-ahead buffer. It is allocated on the first peek and freed on close.
constexpr u32 kAheadBytes = 64 * 1024;

// Example: h 0x00030002 is slot 2 with generation 3. It is valid only while g_slots[1] is open
// with generation 3.
Slot* slot_of(host_file h) {
  u32 index = (h & 0xFFFFu);
  u32 gen = h >> kSlotBits;
  if (index == 0 || index > g_slots.size()) return nullptr;
  Slot* s = &g_slots[index - 1];
  if (s->fd < 0 || s->generation != gen) return nullptr;
  return s;
}

// g_ahead_live counts slots whose ahead_len is non-zero, so it drops only when this slot held
// bytes. The descriptor offset is left alone.
void forget_ahead(Slot* s) {
  if (s->ahead_len != 0) --g_ahead_live;
  s->ahead_pos = 0;
  s->ahead_len = 0;
}

// Gives back the read-ahead bytes not handed out: the descriptor's offset
// returns to the handle's logical position. 0 or the error number.
int drop_ahead(Slot* s) {
  if (s->ahead_len == 0) return 0;
  // Example: 100 bytes read ahead and 30 handed out: the descriptor moves back 70.
  const off_t back = static_cast<off_t>(s->ahead_len - s->ahead_pos);
  forget_ahead(s);
  if (back != 0 && lseek(s->fd, -back, SEEK_CUR) < 0) return host_error_from_errno(errno);
  return 0;
}

// After a write or truncation of a file: every other handle of it drops its
// read-ahead, so that its next line read sees the new bytes.
void drop_ahead_of_file(dev_t dev, ino_t ino, const Slot* except) {
  // Skips the table scan on every write when no slot holds read-ahead.
  if (g_ahead_live == 0) return;
  for (Slot& s : g_slots) {
    if (&s != except && s.fd >= 0 && s.dev == dev && s.ino == ino) drop_ahead(&s);
  }
}

// True when an open handle of the same file and the new request exclude
// each other.
bool sharing_conflict(const struct stat& st, u32 access, u32 share) {
  // Checks both ways: the new access against each open handle's share, and each open access
  // against the new share. Example: an open reader sharing only reads blocks a new writer.
  for (const Slot& s : g_slots) {
    if (s.fd < 0 || s.dev != st.st_dev || s.ino != st.st_ino) continue;
    if ((access & kHostRead) && !(s.share & kHostShareRead)) return true;
    if ((access & kHostWrite) && !(s.share & kHostShareWrite)) return true;
    if ((s.access & kHostRead) && !(share & kHostShareRead)) return true;
    if ((s.access & kHostWrite) && !(share & kHostShareWrite)) return true;
  }
  return false;
}

// A free slot (a closed one first), or nullptr when the table is full.
Slot* take_slot(u32* index) {
  // The table grows only when every slot is in use, up to kMaxSlots, so an index always fits in 16
  // bits.
  for (u32 i = 0; i < g_slots.size(); ++i) {
    if (g_slots[i].fd < 0) {
      *index = i + 1;
      return &g_slots[i];
    }
  }
  if (g_slots.size() >= kMaxSlots) return nullptr;
  g_slots.emplace_back();
  *index = static_cast<u32>(g_slots.size());
  return &g_slots.back();
}

// Closes and passes the error through, so failure paths can return in one line.
int close_with(int fd, int err) {
  close(fd);
  return err;
}

// Puts an open descriptor into a free slot; closed when the table is full.
int fill_slot(int fd, const struct stat& st, u32 access, u32 share, const char* path,
              host_file* out) {
  u32 index = 0;
  Slot* s = take_slot(&index);
  if (!s) return close_with(fd, kHostErrNoMemory);
  s->fd = fd;
  s->path = path;
  s->access = access;
  s->share = share;
  s->dev = st.st_dev;
  s->ino = st.st_ino;
  ++g_open;
  *out = (s->generation << kSlotBits) | index;
  return 0;
}

// Gives an open descriptor a checked handle: refused (and closed) when it is
// not a regular file, when it conflicts with the sharing of an open handle
// of the same file, or when the table is full. 0 and *out, or the error.
int adopt(int fd, u32 access, u32 share, const char* path, host_file* out) {
  struct stat st;
  int err = 0;
  // A descriptor that fails a check is closed here, so the caller never keeps it.
  if (fstat(fd, &st) != 0) {
    err = host_error_from_errno(errno);
  } else if (!S_ISREG(st.st_mode)) {
    err = kHostErrAccessDenied;
  } else if (sharing_conflict(st, access, share)) {
    err = kHostErrSharing;
  }
  return err ? close_with(fd, err) : fill_slot(fd, st, access, share, path, out);
}

// True when name is a direct entry of the private temporary directory.
bool in_private_dir(const char* name) {
  // The name must be g_dir, '/', then one component that is not "." or "..". "dir/sub/x" and a
  // longer directory name sharing the prefix are refused. Before a private directory exists every
  // name is refused.
  if (g_dir.empty() || strncmp(name, g_dir.c_str(), g_dir.size()) != 0) return false;
  const char* rest = name + g_dir.size();
  if (*rest != '/') return false;
  ++rest;
  return *rest && strchr(rest, '/') == nullptr && strcmp(rest, ".") != 0 && strcmp(rest, "..") != 0;
}

int open_flags(u32 access, u32 disposition) {
  int flags = O_CLOEXEC;
  // With neither access bit the file opens read-only.
  if ((access & kHostRead) && (access & kHostWrite)) {
    flags |= O_RDWR;
  } else if (access & kHostWrite) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  // Only these two dispositions create; the others open only an existing file.
  if (disposition == kHostCreateAlways || disposition == kHostOpenAlways) flags |= O_CREAT;
  return flags;
}

// A read or write on a valid handle that lacks that access fails with EBADF:
// that is a refused access, not a bad handle.
int transfer_error(int err) {
  return err == EBADF ? kHostErrAccessDenied : host_error_from_errno(err);
}

// Writes up to n bytes; *put receives the count (fewer than n when the
// system stopped after writing some). 0, or the error number.
int write_all(int fd, const char* p, u32 n, u32* put) {
  // Loops over partial writes and EINTR. An error after some bytes returns 0 with *put short, so
  // the caller sees how much went out.
  while (*put < n) {
    ssize_t r = write(fd, p + *put, n - *put);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return *put > 0 ? 0 : transfer_error(errno);  // a short write
    if (r == 0) break;
    *put += static_cast<u32>(r);
  }
  return 0;
}

// ---- Standard directories ----

HostSystemDirs g_dirs_override{};

// A null override falls back. A set but empty override reports no directory, without the fallback.
// A null fallback also reports none.
bool answer(const char* override_text, bool (*fallback)(char*, size_t), char* out, size_t size) {
  if (override_text) return override_text[0] && copy_out(override_text, out, size);
  return fallback ? fallback(out, size) : false;
}

// The system's temporary directory: $TMPDIR, or /tmp.
bool real_temp_path(char* out, size_t size) {
  const char* base = getenv("TMPDIR");
  // The trailing '/' makes the application form end with '\'.
  std::string s = std::string(base && *base ? base : "/tmp") + "/";
  return host_app_path(s.c_str(), out, size);
}

void remove_private_dir() {
  // Registered once with atexit when the directory is made.
  if (!g_dir.empty()) rmdir(g_dir.c_str());  // only succeeds once it is empty
}

bool real_module_name(char* out, size_t size) {
  char buf[PATH_MAX];
  // readlink does not terminate; reading at most size - 1 leaves room for the '\0'.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return false;
  buf[n] = '\0';
  return host_app_path(buf, out, size);
}

bool exists_regular_or_dir(const std::string& host) {
  struct stat st;
  // True for anything stat finds, following links.
  return stat(host.c_str(), &st) == 0;
}

}  // namespace

// ---- Private temporary files ----

const char* host_private_temp_dir() {
  // Made once per process with mkdtemp and then reused.
  if (g_dir.empty()) {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qel-XXXXXX";
    // On failure errno from mkdtemp is left for host_temp_file to map.
    if (!mkdtemp(tmpl.data())) return nullptr;
    g_dir = tmpl;
    atexit(remove_private_dir);
  }
  return g_dir.c_str();
}

int host_temp_file(char* name, size_t size, host_file* out) {
  const char* dir = host_private_temp_dir();
  if (!dir) return host_error_from_errno(errno);
  for (int tries = 0; tries < kTempTries; ++tries) {
    // Names are "~qel<n>.tmp" inside the private directory; a buffer too small for the name gives
    // kHostErrNameTooLong.
    int n = snprintf(name, size, "%s/~qel%u.tmp", dir, g_next++);
    if (n < 0 || static_cast<size_t>(n) >= size) return kHostErrNameTooLong;
    // O_EXCL claims the name atomically, and EEXIST moves on to the next number. O_NOFOLLOW
    // refuses a link as the last component.
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Opened read-write and shared for reading only, so another handle may read the file but not
    // write it.
    if (fd >= 0) return adopt(fd, kHostRead | kHostWrite, kHostShareRead, name, out);
    if (errno != EEXIST) return host_error_from_errno(errno);
  }
  // Reached only after kTempTries names were all taken.
  return kHostErrFileExists;
}

int host_temp_reopen(const char* name, host_file* out) {
  // Only direct entries of the private directory are accepted, so this reopen cannot reach other
  // files.
  if (!in_private_dir(name)) return kHostErrAccessDenied;
  int fd = open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return host_error_from_errno(errno);
  return adopt(fd, kHostRead, kHostShareRead, name, out);
}

int host_temp_remove(const char* name) {
  if (!in_private_dir(name)) return kHostErrAccessDenied;
  return unlink(name) == 0 ? 0 : host_error_from_errno(errno);
}

int host_create_exclusive(const char* app_path) {
  char buf[PATH_MAX];
  if (!host_buf(app_path, buf)) return kHostErrNameTooLong;
  // Creates an empty 0600 file, failing with kHostErrFileExists when the name exists. It is closed
  // at once.
  int fd = open(buf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return host_error_from_errno(errno);
  close(fd);
  return 0;
}

// ---- Path names ----

bool host_path(const char* app_path, char* out, size_t size) {
  return copy_out(to_host(app_path), out, size);
}

bool host_app_path(const char* host, char* out, size_t size) {
  // Only '/' becomes '\'; no drive prefix is added.
  std::string s(host);
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  return copy_out(s, out, size);
}

void host_set_drive_root(char letter, const char* dir) {
  // Letters outside a–z are ignored; a null dir clears the drive.
  int i = std::tolower(static_cast<unsigned char>(letter)) - 'a';
  if (i < 0 || i >= kDrives) return;
  g_drive_root[i] = dir ? dir : "";
}

void host_reset_drive_roots() {
  for (std::string& s : g_drive_root) s.clear();
}

int host_error_from_errno(int err) {
  // Any errno not listed maps to kHostErrGeneral.
  switch (err) {
    case ENOENT:
      return kHostErrFileNotFound;
    case ENOTDIR:
      return kHostErrPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return kHostErrAccessDenied;
    case EBADF:
      return kHostErrInvalidHandle;
    case ENOMEM:
      return kHostErrNoMemory;
    case EEXIST:
      return kHostErrFileExists;
    case EINVAL:
      return kHostErrInvalidParameter;
    case ENOSPC:
    case EDQUOT:
      return kHostErrDiskFull;
    case ELOOP:
      return kHostErrBadName;
    case ENOTEMPTY:
      return kHostErrDirNotEmpty;
    case ENAMETOOLONG:
      return kHostErrNameTooLong;
    default:
      return kHostErrGeneral;
  }
}

const char* host_error_text(int code) {
  switch (code) {
    case kHostErrFileNotFound:
      return "file not found";
    case kHostErrPathNotFound:
      return "path not found";
    case kHostErrAccessDenied:
      return "access denied";
    case kHostErrInvalidHandle:
      return "invalid handle";
    case kHostErrNoMemory:
      return "out of memory";
    case kHostErrSharing:
      return "sharing violation";
    case kHostErrFileExists:
      return "file exists";
    case kHostErrInvalidParameter:
      return "invalid parameter";
    case kHostErrDiskFull:
      return "disk full";
    case kHostErrBadName:
      return "invalid name";
    case kHostErrDirNotEmpty:
      return "directory not empty";
    case kHostErrNameTooLong:
      return "name too long";
    default:
      return "system error";
  }
}

// ---- Checked file handles ----

int host_file_open(const char* app_path, u32 access, u32 disposition, u32 share, host_file* out) {
  char buf[PATH_MAX];
  if (!host_buf(app_path, buf)) return kHostErrNameTooLong;
  // Checked before open, so a bad disposition creates nothing.
  if (disposition < kHostCreateAlways || disposition > kHostOpenExisting) {
    return kHostErrInvalidParameter;
  }
  // New files get 0666 less the umask.
  int fd = open(buf, open_flags(access, disposition), 0666);
  if (fd < 0) return host_error_from_errno(errno);
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0) {
    err = host_error_from_errno(errno);
  } else if (S_ISDIR(st.st_mode)) {
    err = kHostErrAccessDenied;
  } else if (sharing_conflict(st, access, share)) {
    err = kHostErrSharing;
  } else if (disposition == kHostCreateAlways && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    err = host_error_from_errno(errno);
  }
  if (err) return close_with(fd, err);
  // Other handles drop read-ahead from before the truncation.
  if (disposition == kHostCreateAlways) drop_ahead_of_file(st.st_dev, st.st_ino, nullptr);
  return fill_slot(fd, st, access, share, buf, out);
}

int host_file_close(host_file h) {
  Slot* s = slot_of(h);
  if (!s) return kHostErrInvalidHandle;
  forget_ahead(s);
  s->ahead.reset();
  s->path.clear();
  int r = close(s->fd);
  s->fd = -1;
  // The generation stays within 16 bits and skips 0: 0xFFFF goes to 1.
  s->generation = (s->generation + 1) & 0xFFFFu;
  if (s->generation == 0) s->generation = 1;
  --g_open;
  // The slot is freed even when close fails.
  return r == 0 ? 0 : host_error_from_errno(errno);
}

bool host_file_valid(host_file h) { return slot_of(h) != nullptr; }

int host_file_read(host_file h, void* buf, u32 n, u32* got) {
  *got = 0;
  Slot* s = slot_of(h);
  if (!s) return kHostErrInvalidHandle;
  // Read-ahead is given back first, so the read continues at the position line reads left.
  if (int e = drop_ahead(s)) return e;
  char* p = static_cast<char*>(buf);
  // Loops until n bytes or end of file; a short count at the end still returns 0.
  while (*got < n) {
    ++g_read_calls;
    ssize_t r = read(s->fd, p + *got, n - *got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return transfer_error(errno);
    if (r == 0) break;
    *got += static_cast<u32>(r);
  }
  return 0;
}

int host_file_write(host_file h, const void* buf, u32 n, u32* put) {
  *put = 0;
  Slot* s = slot_of(h);
  if (!s) return kHostErrInvalidHandle;
  if (int e = drop_ahead(s)) return e;
  const char* p = static_cast<const char*>(buf);
  int code = 0;
  // The fault is counted once per write call, before any byte is written.
  if (host_fault_hit(kHostFaultWrite)) {
    // An armed fault: half the bytes reach the file, then the disk is full.
    ssize_t half = write(s->fd, p, n / 2);
    *put = half > 0 ? static_cast<u32>(half) : 0;
    code = *put > 0 ? 0 : kHostErrDiskFull;
  } else {
    code = write_all(s->fd, p, n, put);
  }
  // Other handles drop read-ahead only when bytes reached the file.
  if (*put > 0) drop_ahead_of_file(s->dev, s->ino, s);
  return code;
}

int host_file_seek(host_file h, int64_t offset, u32 origin, uint64_t* pos) {
  Slot* s = slot_of(h);
  if (!s) return kHostErrInvalidHandle;
  int whence = origin == kHostSeekSet ? SEEK_SET : origin == kHostSeekCurrent ? SEEK_CUR : SEEK_END;
  // An unknown origin is refused before lseek is reached.
  if (origin > kHostSeekEnd) return kHostErrInvalidParameter;
  if (int e = drop_ahead(s)) return e;
  off_t r = lseek(s->fd, static_cast<off_t>(offset), whence);
  if (r < 0) return host_error_from_errno(errno);
  if (pos) *pos = static_cast<uint64_t>(r);
  return 0;
}

int host_file_size(host_file h, uint64_t* size) {
  Slot* s = slot_of(h);
  if (!s) return kHostErrInvalidHandle;
  struct stat st;
  if (fstat(s->fd, &st) != 0) return host_error_from_errno(errno);
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int host_file_truncate(host_file h, uint64_t size) {
  Slot* s = slot_of(h);
  if (!s) return kHostErrInvalidHandle;
  if (int e = drop_ahead(s)) return e;
  if (ftruncate(s->fd, static_cast<off_t>(size)) != 0) return host_error_from_errno(errno);
  drop_ahead_of_file(s->dev, s->ino, s);
  return 0;
}

const char* host_file_path(host_file h) {
  const Slot* s = slot_of(h);
  return s ? s->path.c_str() : "";
}

int host_file_sync(host_file h) {
  Slot* s = slot_of(h);
  if (!s) return kHostErrInvalidHandle;
  // The fault is checked before fsync, so an armed sync fails without flushing.
  if (host_fault_hit(kHostFaultSync)) return kHostErrDiskFull;
  return fsync(s->fd) == 0 ? 0 : host_error_from_errno(errno);
}

int host_file_take_mode(host_file h, const char* replaced) {
  Slot* s = slot_of(h);
  if (!s) return kHostErrInvalidHandle;
  char buf[PATH_MAX];
  if (!host_buf(replaced, buf)) return kHostErrNameTooLong;
  struct stat st;
  mode_t mode = 0;
  if (stat(buf, &st) == 0) {
    // Keeps the permission bits including setuid, setgid and sticky; stat follows a link to its
    // target.
    mode = st.st_mode & 07777;
  } else if (errno == ENOENT) {
    // The umask can only be read by setting it, so it is restored at once.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  } else {
    return host_error_from_errno(errno);
  }
  return fchmod(s->fd, mode) == 0 ? 0 : host_error_from_errno(errno);
}

int host_file_peek(host_file h, const char** bytes, u32* avail) {
  *avail = 0;
  Slot* s = slot_of(h);
  if (!s) return kHostErrInvalidHandle;
  // Refills only when every buffered byte has been handed out; at end of file avail stays 0.
  if (s->ahead_pos == s->ahead_len) {
    forget_ahead(s);
    if (!s->ahead) s->ahead = std::make_unique<char[]>(kAheadBytes);
    ssize_t r = 0;
    do {
      ++g_read_calls;
      r = read(s->fd, s->ahead.get(), kAheadBytes);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return transfer_error(errno);
    // Counted only when bytes arrived, matching forget_ahead's decrement.
    if (r > 0) ++g_ahead_live;
    s->ahead_len = static_cast<u32>(r);
  }
  *bytes = s->ahead.get() + s->ahead_pos;
  *avail = s->ahead_len - s->ahead_pos;
  return 0;
}

void host_file_skip(host_file h, u32 n) {
  Slot* s = slot_of(h);
  QEL_ASSERT(s && n <= s->ahead_len - s->ahead_pos);
  // The min keeps ahead_pos within ahead_len even when n exceeds the buffered count.
  if (s) s->ahead_pos += std::min(n, s->ahead_len - s->ahead_pos);
}

u32 host_file_open_count() { return g_open; }

uint64_t host_file_read_calls() { return g_read_calls; }

std::FILE* host_open_own_output(const char* app_path) {
  char buf[PATH_MAX];
  if (!host_buf(app_path, buf)) return nullptr;
  // No O_TRUNC: the file is emptied only after it proves to be a regular file owned by this user,
  // so another's file or a non-regular file is left untouched.
  int fd = open(buf, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* f = fdopen(fd, "w");
  // On success the FILE owns fd and fclose closes it.
  if (!f) close(fd);
  return f;
}

std::FILE* host_open_output(const char* app_path) {
  char buf[PATH_MAX];
  if (!host_buf(app_path, buf)) return nullptr;
  // Creates or truncates with fopen's default mode, without the owner and type checks above.
  return std::fopen(buf, "w");
}

int host_remove_partial_output(const char* app_path) {
  char buf[PATH_MAX];
  if (!host_buf(app_path, buf)) return kHostErrNameTooLong;
  struct stat st;
  // lstat does not follow links, so a link is refused rather than its target removed.
  if (lstat(buf, &st) != 0) return host_error_from_errno(errno);
  if (!S_ISREG(st.st_mode)) return kHostErrAccessDenied;
  return unlink(buf) == 0 ? 0 : host_error_from_errno(errno);
}

// ---- Status, times and names ----

int host_stat(const char* app_path, HostStat* out) {
  char buf[PATH_MAX];
  if (!host_buf(app_path, buf)) return kHostErrNameTooLong;
  struct stat st;
  if (stat(buf, &st) != 0) return host_error_from_errno(errno);
  out->is_dir = S_ISDIR(st.st_mode);
  out->size = static_cast<uint64_t>(st.st_size);
  out->mtime = static_cast<int64_t>(st.st_mtime);
  return 0;
}

int host_set_file_times(const char* app_path, int64_t seconds) {
  char buf[PATH_MAX];
  if (!host_buf(app_path, buf)) return kHostErrNameTooLong;
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  // Access and modification times both become seconds with 0 nanoseconds; flags 0 follows links.
  if (utimensat(AT_FDCWD, buf, times, 0) != 0) return host_error_from_errno(errno);
  return 0;
}

int host_mkdir(const char* app_path) {
  char buf[PATH_MAX];
  if (!host_buf(app_path, buf)) return kHostErrNameTooLong;
  // 0777 less the umask.
  return mkdir(buf, 0777) == 0 ? 0 : host_error_from_errno(errno);
}

int host_remove_file(const char* app_path) {
  char buf[PATH_MAX];
  if (!host_buf(app_path, buf)) return kHostErrNameTooLong;
  return unlink(buf) == 0 ? 0 : host_error_from_errno(errno);
}

int host_remove_dir(const char* app_path) {
  char buf[PATH_MAX];
  if (!host_buf(app_path, buf)) return kHostErrNameTooLong;
  return rmdir(buf) == 0 ? 0 : host_error_from_errno(errno);
}

int host_rename(const char* from, const char* to) {
  char a[PATH_MAX];
  char b[PATH_MAX];
  if (!host_buf(from, a) || !host_buf(to, b)) return kHostErrNameTooLong;
  // RENAME_NOREPLACE fails with EEXIST when the target exists. EINVAL or ENOSYS means the file
  // system or kernel lacks it, so the code falls back to a check and then a rename.
  if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return host_error_from_errno(errno);
  struct stat st;
  // lstat counts a dangling link as an existing target.
  if (lstat(b, &st) == 0) return kHostErrFileExists;
  return rename(a, b) == 0 ? 0 : host_error_from_errno(errno);
}

int host_replace(const char* from, const char* to) {
  char a[PATH_MAX];
  char b[PATH_MAX];
  if (!host_buf(from, a) || !host_buf(to, b)) return kHostErrNameTooLong;
  // Unlike host_rename, this replaces an existing target.
  return rename(a, b) == 0 ? 0 : host_error_from_errno(errno);
}

bool host_same_file(const char* a, const char* b) {
  char x[PATH_MAX];
  char y[PATH_MAX];
  if (!host_buf(a, x) || !host_buf(b, y)) return false;
  struct stat sa;
  struct stat sb;
  if (stat(x, &sa) != 0 || stat(y, &sb) != 0) return false;
  // Same device and inode after following links means the same file.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// ---- The system's standard directories ----

bool host_temp_path(char* out, size_t size) {
  return answer(g_dirs_override.temp, real_temp_path, out, size);
}

// False only when the override is set to "".
bool host_has_temp_path() { return !g_dirs_override.temp || g_dirs_override.temp[0]; }

bool host_windows_directory(char* out, size_t size) {
  return answer(g_dirs_override.windows, nullptr, out, size);
}

bool host_system_directory(char* out, size_t size) {
  return answer(g_dirs_override.system, nullptr, out, size);
}

bool host_module_file_name(char* out, size_t size) {
  return answer(g_dirs_override.module, real_module_name, out, size);
}

void host_set_system_dirs(const HostSystemDirs& dirs) { g_dirs_override = dirs; }

void host_reset_system_dirs() { g_dirs_override = HostSystemDirs{}; }

bool host_current_directory(char* out, size_t size) {
  return size > 0 && getcwd(out, size) != nullptr;
}

bool host_search_env_path(const char* name, char* out, size_t size) {
  if (!name || !*name) return false;
  std::string host = to_host(name);
  // Absolute names are checked directly, without searching.
  if (host[0] == '/') return exists_regular_or_dir(host) && host_app_path(host.c_str(), out, size);
  std::vector<std::string> dirs;
  char cwd[PATH_MAX];
  // The current directory is searched before PATH.
  if (getcwd(cwd, sizeof cwd)) dirs.emplace_back(cwd);
  if (const char* path = getenv("PATH")) {
    std::string all(path);
    size_t start = 0;
    // <= lets the loop take the text after the last ':'; empty elements, as in "::", are skipped.
    while (start <= all.size()) {
      size_t end = all.find(':', start);
      if (end == std::string::npos) end = all.size();
      if (end > start) dirs.push_back(all.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const std::string& d : dirs) {
    // Relative PATH entries are skipped.
    if (d.empty() || d[0] != '/') continue;
    // Adds a '/' only when the entry lacks one, avoiding a double slash.
    std::string full = d + (d.back() == '/' ? "" : "/") + host;
    if (exists_regular_or_dir(full)) return host_app_path(full.c_str(), out, size);
  }
  return false;
}
