// Files of the host: private temporary files, conversion of the
// application's path names, checked file handles opened by access,
// disposition and share mode, file status and times, directories, and the
// system's standard directories (injectable for tests).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/arena.h"

// A file handle the application may hold as a number: a slot index (low 16
// bits, from 1) and that slot's generation (high 16 bits, never 0). Every
// use validates it, so a forged, closed or reused number is refused with
// kHostErrInvalidHandle and never reaches a descriptor. 0 is never a handle.
using host_file = u32;

// ---- Private temporary files ----

// The process's private temporary directory (mode 0700, made on first use
// under $TMPDIR or /tmp); nullptr when it cannot be made.
const char* host_private_temp_dir();
// Creates a new file "~qel<n>.tmp" exclusively (O_EXCL, O_NOFOLLOW, mode
// 0600) in the private temporary directory, writes its host path into name
// and opens it for reading and writing as a checked handle into *out (see
// below). 0, or the system error number.
int host_temp_file(char* name, size_t size, host_file* out);
// Opens for reading a file that host_temp_file made: the name must be a
// direct entry of the private temporary directory (else 5) and a regular
// file, never a symbolic link. 0 and *out, or the system error number.
int host_temp_reopen(const char* name, host_file* out);
// Deletes a file that host_temp_file made; a name outside the private
// temporary directory is refused with 5. 0, or the system error number.
int host_temp_remove(const char* name);
// Creates the named file exclusively (O_EXCL, O_NOFOLLOW, mode 0600) and
// closes it at once, reserving the name. 0, or the system error number of
// host_error_from_errno (80 when something of that name exists already).
int host_create_exclusive(const char* app_path);

// ---- Path names ----

// Application path names may use '\' or '/' as separators; a leading
// separator or a drive prefix "X:" makes them absolute. At the system-call
// boundary every separator becomes '/' and "X:" becomes the host directory
// of that drive ("/" unless set), so "C:\a\b" names "<root of C>/a/b".
// The host form of app_path into out (size bytes). false when it does not
// fit (out then holds an empty string).
bool host_path(const char* app_path, char* out, size_t size);
// The application form of a host path: every '/' becomes '\'. false when it
// does not fit.
bool host_app_path(const char* host, char* out, size_t size);
// Sets the host directory a drive letter (either case) stands for; nullptr
// or "" restores the default "/".
void host_set_drive_root(char letter, const char* dir);
// Every drive back to "/".
void host_reset_drive_roots();

// Windows system error numbers the system maps to messages, from errno:
// 2 file not found, 3 path not found, 5 access denied, 6 invalid handle,
// 8 out of memory, 32 sharing violation, 80 file exists, 87 invalid
// parameter, 112 disk full, 123 invalid name, 145 directory not empty,
// 206 name too long; 31 for any other.
enum : int {
  kHostErrFileNotFound = 2,
  kHostErrPathNotFound = 3,
  kHostErrAccessDenied = 5,
  kHostErrInvalidHandle = 6,
  kHostErrNoMemory = 8,
  kHostErrGeneral = 31,
  kHostErrSharing = 32,
  kHostErrFileExists = 80,
  kHostErrInvalidParameter = 87,
  kHostErrDiskFull = 112,
  kHostErrBadName = 123,
  kHostErrDirNotEmpty = 145,
  kHostErrNameTooLong = 206
};
int host_error_from_errno(int err);

// ---- Checked file handles ----

enum HostAccess : u32 { kHostRead = 1, kHostWrite = 2 };
enum HostDisposition : u32 {
  kHostCreateAlways = 1,  // create, or open and truncate
  kHostOpenAlways = 2,    // open, or create when absent
  kHostOpenExisting = 3   // open; absent gives 2
};
enum HostShare : u32 { kHostShareRead = 1, kHostShareWrite = 2 };
enum HostOrigin : u32 { kHostSeekSet = 0, kHostSeekCurrent = 1, kHostSeekEnd = 2 };

// Opens a file (never a directory: 5) with access bits, a disposition and
// share bits. Sharing is enforced among the handles of this process: an open
// is refused with 32 when an open handle of the same file does not share
// the new access, or the new share does not allow that handle's access;
// truncation happens only once the open is granted. 0 and *out, or the
// system error number.
int host_file_open(const char* app_path, u32 access, u32 disposition, u32 share, host_file* out);
// Closes the handle; 0 or 6 for a handle that is not open.
int host_file_close(host_file h);
// True when h names an open handle.
bool host_file_valid(host_file h);
// Reads up to n bytes (retrying interrupted calls, stopping only at end of
// file); *got receives the count. 0, or the system error number.
int host_file_read(host_file h, void* buf, u32 n, u32* got);
// Writes up to n bytes; *put receives the count (fewer than n when the
// system stopped after writing some). 0, or the error number.
int host_file_write(host_file h, const void* buf, u32 n, u32* put);
// Moves the position by offset from the origin; *pos receives the new
// absolute position (may be nullptr). 0, or the error number (87 for a
// position that would be negative).
int host_file_seek(host_file h, int64_t offset, u32 origin, uint64_t* pos);
// The current size of the open file; 0 or the error number.
int host_file_size(host_file h, uint64_t* size);
// Line reads go through a read-ahead buffer of the handle: host_file_peek
// gives the next bytes at the handle's position (*avail is 0 at end of file),
// reading a large block when none are waiting; host_file_skip moves the
// position past n of them (at most *avail). Every other operation on the
// handle first gives the unused bytes back, so positions, reads and writes
// behave as without the buffer; a write through any handle of this process,
// or an open that truncates, drops the read-ahead of every other handle of
// the same file. Bytes another process writes into the waiting block are
// seen only once that block has been used up or dropped. 0, or the error
// number.
int host_file_peek(host_file h, const char** bytes, u32* avail);
void host_file_skip(host_file h, u32 n);
// Open handles (tests check that operations close what they open).
u32 host_file_open_count();
// read() calls made on checked handles since the process started (tests
// check that a load reads its files in large pieces).
uint64_t host_file_read_calls();

// Opens a file for writing as a C stream, emptied, created with mode 0600
// when absent. A symbolic link, or a file that is not a regular file owned
// by the process's user (one planted in a shared directory), is refused
// before anything is written or truncated. The stream (closed with fclose),
// or nullptr.
std::FILE* host_open_own_output(const char* app_path);

// Opens an application-named file for writing as a C stream, as fopen "w"
// does: created (mode 0666 less the umask) or emptied, links followed, so
// "/dev/stdout" and devices work. The stream (closed with fclose), or nullptr.
std::FILE* host_open_output(const char* app_path);

// ---- Status, times and names ----

struct HostStat {
  bool is_dir;
  uint64_t size;
  int64_t mtime;  // seconds since 1970-01-01 UTC
};
// 0 and the status of what the path names (symbolic links followed), or the
// error number (2 when nothing is there).
int host_stat(const char* app_path, HostStat* out);
// Sets the access and modification times; 0 or the error number.
int host_set_file_times(const char* app_path, int64_t seconds);
// Each 0 or the error number.
int host_mkdir(const char* app_path);
int host_remove_file(const char* app_path);
int host_remove_dir(const char* app_path);
// Renames; refuses (80) when the destination exists.
int host_rename(const char* from, const char* to);
// Renames in one step over whatever the destination holds (a file that is
// there is replaced, never left half written). 0 or the error number.
int host_replace(const char* from, const char* to);
// True when both paths exist and name the same file (same device and inode).
bool host_same_file(const char* a, const char* b);

// ---- The system's standard directories ----

// Each writes an application-form path into out (size bytes) and answers
// true, or false when the system has none or it does not fit:
// - the temporary directory: $TMPDIR (or /tmp), ending in '\';
// - the Windows directory and the system directory: none unless set;
// - the program's own file name: /proc/self/exe.
bool host_temp_path(char* out, size_t size);
// True when the system names a temporary directory at all, even one too long
// for the caller's buffer (always, unless a test injects none).
bool host_has_temp_path();
bool host_windows_directory(char* out, size_t size);
bool host_system_directory(char* out, size_t size);
bool host_module_file_name(char* out, size_t size);
// Test injection: a non-null text replaces the system's answer ("" makes the
// query fail); nullptr keeps the default. host_reset_system_dirs restores
// every default.
struct HostSystemDirs {
  const char* temp;
  const char* windows;
  const char* system;
  const char* module;
};
void host_set_system_dirs(const HostSystemDirs& dirs);
void host_reset_system_dirs();

// The process's current directory in host form ('/' separators) into out.
// false when it cannot be read or does not fit.
bool host_current_directory(char* out, size_t size);

// Looks name up in the current directory, then in each directory of the
// PATH environment variable; the first that has it gives its full path in
// application form. false when none has it.
bool host_search_env_path(const char* name, char* out, size_t size);
