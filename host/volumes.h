// Disks of the host: the free space and the identity (serial number, label)
// of the file system that holds a path.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/arena.h"

// The bytes available to this process on the file system holding app_path
// (f_bavail x f_frsize). 0 and *bytes, or the system error number.
int host_free_space(const char* app_path, uint64_t* bytes);

// The serial number (the low 32 bits of the file-system id) and the label of
// the file system holding app_path into label (label_size bytes, always
// terminated when label_size > 0): the host keeps no labels, so it is "".
// 0, or the system error number.
int host_volume_info(const char* app_path, u32* serial, char* label, size_t label_size);
