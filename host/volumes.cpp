// Free space and volume identity through statvfs.
#include "host/volumes.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "host/files.h"

namespace {

constexpr size_t kHostPathMax = 4096;

int stat_volume(const char* app_path, struct statvfs* out) {
  char host[kHostPathMax];
  // The app path is first translated into a 4096-byte host path; a path that does not fit gives
  // kHostErrNameTooLong without calling statvfs.
  if (!host_path(app_path, host, sizeof host)) return kHostErrNameTooLong;
  if (statvfs(host, out) != 0) return host_error_from_errno(errno);
  return 0;
}

}  // namespace

int host_free_space(const char* app_path, uint64_t* bytes) {
  struct statvfs s {};
  int e = stat_volume(app_path, &s);
  // The product is formed in 64 bits, so 1,000,000 blocks of 4096 bytes give 4,096,000,000, which
  // is past 32 bits.
  if (e == 0) *bytes = static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
  return e;
}

int host_volume_info(const char* app_path, u32* serial, char* label, size_t label_size) {
  struct statvfs s {};
  int e = stat_volume(app_path, &s);
  if (e != 0) return e;
  *serial = static_cast<u32>(s.f_fsid);
  // Nothing is written here beyond an empty string, and nothing at all when label_size is 0.
  if (label_size > 0) label[0] = '\0';
  return 0;
}
