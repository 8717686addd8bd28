// What the shared libraries need besides their files: loading their own
// outside libraries with one reference per load, finding a file whose name
// differs only in letter case, and removing a trace file of their own.
#pragma once
#include <string>

// Loads the shared library at app_path ('\' or '/'), looking for its own
// dependencies beside it first (its run path). Every call takes one more
// reference, given back by host_library_free. nullptr when it cannot be
// loaded, with the loader's reason in *why when why is given.
void* host_library_load(const char* app_path, std::string* why = nullptr);
// The address of the named entry of a loaded library, or nullptr.
void* host_library_entry(void* library, const char* name);
// Gives back one reference; the library is unloaded with its last one.
void host_library_free(void* library);

// The host path of the existing file or directory that app_path names when
// ASCII letter case is ignored in each of its components (the exact name is
// preferred; among other matches the smallest name in byte order). A
// relative path is taken from base (an application path; nullptr: the
// current directory). false when nothing matches.
bool host_find_nocase(const char* app_path, const char* base, std::string* out);

// Replaces the file at app_path by text: written to a new file beside it
// (O_EXCL, mode 0600), flushed to the disk, then renamed over it, so that a
// crash at any point leaves the old file or the new one. 0, or the system
// error number (the old file untouched then).
int host_write_whole_file(const char* app_path, const std::string& text);

// Deletes the file at app_path only when it is a regular file owned by the
// process's user: a symbolic link or another's file is left in place.
// 0, 2 when nothing is there, or the system error number.
int host_remove_own_file(const char* app_path);
