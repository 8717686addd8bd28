// Directory listing on the host, and the file-name patterns the application
// lists with ('*' and '?', ASCII case ignored).
#pragma once
#include <string>
#include <vector>

struct HostDirEntry {
  std::string name;  // the name as the system stores its bytes
  bool is_dir;       // a directory (symbolic links followed)
};

// Every entry of the directory app_path except "." and "..", in the order
// the system gives them. 0; 3 when the directory does not exist (or is not
// one); another system error number otherwise.
int host_list_directory(const char* app_path, std::vector<HostDirEntry>* out);

// True when name matches pattern: '*' any run of characters, '?' exactly
// one, ASCII letters without regard to case. "*.*" matches every name, and a
// pattern ending in ".*" also matches the names its part before ".*"
// matches (names without an extension). Runs in time bounded by the product
// of the two lengths, without backtracking over earlier stars.
bool host_wildcard_match(const char* pattern, const char* name);
