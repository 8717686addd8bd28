// Files of the host: private temporary files.
#pragma once
#include <cstddef>

// The process's private temporary directory (mode 0700, made on first use
// under $TMPDIR or /tmp); nullptr when it cannot be made.
const char* host_private_temp_dir();
// Creates a new file "~qel<n>.tmp" exclusively (O_EXCL, mode 0600) in the
// private temporary directory and writes its path into name. The open
// descriptor, or -1.
int host_temp_file(char* name, size_t size);
