// Volumes of the host through statvfs.
#include "host/volumes.h"

#include <limits.h>
#include <sys/statvfs.h>

#include <cerrno>

#include "host/files.h"

int host_volume_info(const char* app_path, u32* serial, char* label, size_t label_size) {
  char path[PATH_MAX];
  if (!host_path(app_path, path, sizeof path)) return kHostErrNameTooLong;
  struct statvfs st {};
  if (statvfs(path, &st) != 0) return host_error_from_errno(errno);
  *serial = static_cast<u32>(st.f_fsid);
  if (label_size > 0) label[0] = '\0';
  return 0;
}
