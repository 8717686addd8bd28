// File URIs of application path names.
#pragma once
#include <string>

// The file URI ("file:///...") of an application path ('\' or '/'
// separators, a drive prefix, or relative to the current directory), every
// byte other than letters, digits, "-._~" and '/' percent-encoded, so that
// '#', '?' and '%' stay part of the name. false when the path is empty or
// cannot be converted.
bool host_file_uri(const char* app_path, std::string* out);
