// Temporary directory and temporary file names, and joining, splitting and
// searching of path names (both '\' and '/' separate; "X:" names a drive).
#pragma once
#include "base/value.h"

// Bytes of every path buffer of this module: 255 characters and a zero.
inline constexpr u32 kPathBuffer = 256;

// The temporary directory, ending in a backslash, into out (kPathBuffer
// bytes): the system's temporary path (the process's private 0700
// directory); when the system has none, "temp" under the Windows directory
// when that lies on drive 'D', else "c:\temp" (each made when absent). 1; 0
// when no directory could be found or made, or when the system's temporary
// path is longer than 255 characters (said on standard error).
qel_res msdos_TempDirectory(char* out);
// The first free name "<temp dir>~qel<n>.tmp" (n from 1 to 9999) into out
// (kPathBuffer bytes). The file is created at once, exclusively and with mode
// 0600, so the name cannot be taken or planted by anyone else before the
// caller uses it. 1; 0 when all 9999 names exist or the directory fails.
qel_res msdos_TempFilePath(char* out);
// Joins directory and name into out (kPathBuffer bytes): the name alone when
// the directory is empty or the name begins with "X:"; directory + name when
// the directory ends with a separator; else directory + "\" + name. A result
// longer than 255 characters gives an empty out. Always 1.
qel_res msdos_JoinPath(const char* directory, const char* name, char* out);
// Splits at the last separator: the text after it into name and the text
// before it into directory (both kPathBuffer bytes, cut to 255). No
// separator, or only a leading one: empty directory. Always 1.
qel_res msdos_SplitPath(const char* path, char* name, char* directory);
// The full path of the first existing directory + "\" + name among the
// Windows directory, the system directory and the program's directory, then
// the current directory and the PATH directories, into out (kPathBuffer
// bytes). 1; 0 when found nowhere.
qel_res msdos_SearchPath(const char* name, char* out);
