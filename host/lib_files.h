// File services the shared libraries need: the path of their own module,
// appending to a trace file of their own, finding a file by its suffix and
// replacing a file by a finished copy.
#pragma once
#include <cstddef>
#include <string>

#include "host/files.h"

// The application form ('\' separators) of the full path of the loaded
// module that holds address (a function or object of that module) into
// *out. false when the loader knows no such module.
bool host_module_path_of(const void* address, std::string* out);

// Appends n bytes to the file at app_path, created with mode 0600 when
// absent. Only a regular file owned by the process's user is written: a
// symbolic link or another's file is refused before anything is written.
// 0, or the system error number.
int host_append_own_file(const char* app_path, const void* data, size_t n);

// True when app_path names a regular file (links followed).
bool host_regular_file_exists(const char* app_path);

// The smallest name (byte order) among the regular files of the directory
// dir whose names end in suffix, ASCII case ignored, into *name. false when
// the directory cannot be read or has none.
bool host_first_file_with_suffix(const char* dir, const char* suffix, std::string* name);

// Creates a new file beside app_path, named after it, exclusively (mode
// 0600, never through a link) and opens it for writing into *out; its name
// goes into *name. 0, or the system error number.
int host_create_beside(const char* app_path, std::string* name, host_file* out);

// Moves the file from over to, replacing what to named (one atomic step on
// the same file system). 0, or the system error number.
int host_replace_file(const char* from, const char* to);
