// Volumes of the host: the serial number and label of the file system that
// holds a path.
#pragma once
#include <cstddef>

#include "host/arena.h"

// The serial number (the low 32 bits of the file system's id) and the label
// ("" when the system keeps none) of the volume holding app_path. 0, or the
// system error number.
int host_volume_info(const char* app_path, u32* serial, char* label, size_t label_size);
