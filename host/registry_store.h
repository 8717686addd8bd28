// A small registry store for the libraries that read one: keys (names
// without regard to ASCII case) holding typed values, kept in one text file
// that tests and simulated drivers write.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum : uint32_t { kHostRegString = 1, kHostRegBinary = 3, kHostRegDword = 4 };

struct HostRegValue {
  std::string name;
  uint32_t type;
  std::vector<uint8_t> data;
};

// Keys by their lower-case name, each with its values in the order written.
using HostRegKeys = std::map<std::string, std::vector<HostRegValue>>;

// The store's file: path, or (nullptr) the file named by $QEL_REGISTRY_FILE;
// with neither, the store is empty and refuses writes.
void host_registry_set_file(const char* path);
// The values of key into *out; false when the key does not exist.
bool host_registry_read_key(const char* key, std::vector<HostRegValue>* out);
// Creates the key when absent and sets the value of that name (replacing
// one of the same name, ASCII case ignored). 0, or a system error number.
int host_registry_set_value(const char* key, const HostRegValue& value);
// Removes a key and its values (absent: nothing). 0 or an error number.
int host_registry_delete_key(const char* key);

// The file's text form: one line per value, "key<TAB>name<TAB>type<TAB>data"
// with key, name and data in hexadecimal; a key without values is a line of
// its key alone. Lines that do not read so are skipped.
HostRegKeys host_registry_parse(const char* text, size_t n);
std::string host_registry_format(const HostRegKeys& keys);
