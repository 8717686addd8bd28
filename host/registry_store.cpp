// The file-backed registry store: read whole, changed, written to a new file
// and renamed over the old one under a lock file.
#include "host/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "host/files.h"

namespace {

// The lock file is created readable and writable by its owner only.
constexpr mode_t kStoreMode = 0600;
constexpr int kHexBase = 16;

// Guards g_file and g_file_set, and serializes updates within this process; the flock on the lock
// file orders writers across processes.
std::mutex g_mutex;
std::string g_file;
bool g_file_set = false;

// A path set by host_registry_set_file wins, even an empty one; otherwise the environment variable
// is used, and "" means no store. The caller holds g_mutex.
std::string store_path() {
  if (g_file_set) return g_file;
  const char* env = getenv("QEL_REGISTRY_FILE");
  return env ? env : "";
}

// Keys are stored lowercased, so lookups and updates ignore case.
std::string lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

// Bytes {0x0A, 0xFF} give "0aff".
std::string to_hex(const void* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 0xF];
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An odd length or a non-hex digit fails; "4a" gives the byte 0x4A.
bool from_hex(const std::string& text, std::string* out) {
  if (text.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_digit(text[i]);
    int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * kHexBase + lo));
  }
  return true;
}

// "a\t\tb" gives {"a", "", "b"}; text without a tab gives one field, since substr with npos takes
// the rest.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// A line holds either a hex key alone, for a key with no values, or the hex key, hex name, decimal
// type and hex data of one value. Any other line is dropped without notice.
void parse_line(const std::string& line, HostRegKeys* keys) {
  std::vector<std::string> f = split_tabs(line);
  std::string key;
  if (f.empty() || f[0].empty() || !from_hex(f[0], &key)) return;
  if (f.size() == 1) {
    (*keys)[lower(key)];
    return;
  }
  std::string name, data;
  if (f.size() != 4 || !from_hex(f[1], &name) || !from_hex(f[3], &data)) return;
  char* end = nullptr;
  errno = 0;
  unsigned long type = strtoul(f[2].c_str(), &end, 10);
  // The type must be all decimal digits and fit in 32 bits.
  if (f[2].empty() || *end || errno || type > UINT32_MAX) return;
  (*keys)[lower(key)].push_back(HostRegValue{name, static_cast<uint32_t>(type),
                                             std::vector<uint8_t>(data.begin(), data.end())});
}

// A missing file reads as empty text and gives no keys.
HostRegKeys load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  return host_registry_parse(text.data(), text.size());
}

// Runs change on the keys of the file and writes them back, all under the
// store's lock file so that writers of several processes do not mix.
template <class F>
int update(F change) {
  std::lock_guard<std::mutex> guard(g_mutex);
  std::string path = store_path();
  if (path.empty()) return kHostErrFileNotFound;
  std::string lock_path = path + ".lock";
  // O_NOFOLLOW refuses a lock path that is a symbolic link.
  int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kStoreMode);
  if (lock < 0) return host_error_from_errno(errno);
  // Waits until no other process holds the lock.
  flock(lock, LOCK_EX);
  // The file is read under the lock, so the change applies to the latest content.
  HostRegKeys keys = load(path);
  change(&keys);
  std::string tmp = path + ".new";
  int err = 0;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << host_registry_format(keys);
    if (!out.flush()) err = kHostErrGeneral;
  }
  // The rename replaces the store in one step, and only after a successful flush.
  if (err == 0 && rename(tmp.c_str(), path.c_str()) != 0) err = host_error_from_errno(errno);
  flock(lock, LOCK_UN);
  close(lock);
  return err;
}

}  // namespace

void host_registry_set_file(const char* path) {
  std::lock_guard<std::mutex> guard(g_mutex);
  // nullptr falls back to the environment variable; a set "" means no store.
  g_file_set = path != nullptr;
  g_file = path ? path : "";
}

bool host_registry_read_key(const char* key, std::vector<HostRegValue>* out) {
  if (!key) return false;
  std::string path;
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    // Only the path is taken under the mutex; the file is read without the lock file.
    path = store_path();
  }
  if (path.empty()) return false;
  HostRegKeys keys = load(path);
  auto it = keys.find(lower(key));
  if (it == keys.end()) return false;
  *out = it->second;
  return true;
}

int host_registry_set_value(const char* key, const HostRegValue& value) {
  if (!key || !*key) return kHostErrInvalidParameter;
  return update([&](HostRegKeys* keys) {
    auto& values = (*keys)[lower(key)];
    for (auto& v : values) {
      // Names are matched without case; the stored value, its spelling included, is replaced
      // whole, and a new one goes at the end.
      if (lower(v.name) == lower(value.name)) {
        v = value;
        return;
      }
    }
    values.push_back(value);
  });
}

int host_registry_delete_key(const char* key) {
  if (!key) return kHostErrInvalidParameter;
  // Erasing a key that is absent still rewrites the file.
  return update([&](HostRegKeys* keys) { keys->erase(lower(key)); });
}

HostRegKeys host_registry_parse(const char* text, size_t n) {
  HostRegKeys keys;
  std::string all(text, n);
  std::istringstream in(all);
  std::string line;
  while (std::getline(in, line)) parse_line(line, &keys);
  return keys;
}

std::string host_registry_format(const HostRegKeys& keys) {
  std::string out;
  for (const auto& [key, values] : keys) {
    std::string k = to_hex(key.data(), key.size());
    // A key with no values is written as a lone hex line, which parse_line reads back as an empty
    // key.
    if (values.empty()) out += k + "\n";
    for (const auto& v : values) {
      out += k + "\t" + to_hex(v.name.data(), v.name.size()) + "\t" + std::to_string(v.type) +
             "\t" + to_hex(v.data.data(), v.data.size()) + "\n";
    }
  }
  return out;
}
