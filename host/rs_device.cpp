// The simulated RS device of the serial DAV boards.
#include "host/rs_device.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "host/waits.h"

namespace {

// One command reply: the two status words and size written into the 8-byte reply, the bytes that
// become the device's result, and the count reported through *returned, which also caps how many
// reply bytes reach out.
struct Reply {
  uint16_t general, comm;
  uint32_t size;
  std::vector<uint8_t> result;
  uint32_t returned;
};

// Per-path record: replies are used front first by kRsSendCmd, each scripted failure code is used
// up by one matching request, and requests logs every ioctl, failed ones included; while
// close_failures is above zero each close is refused and the count drops by one.
struct Device {
  std::deque<Reply> replies;
  std::vector<uint32_t> failures;  // codes; 0 is an open
  uint32_t close_failures = 0;
  std::vector<uint8_t> result;
  std::vector<HostRsRequest> requests;
};

// Handles map to a device path, so each call finds its device by name; next only grows and is not
// rewound by reset, so no handle number repeats in the process.
struct State {
  std::mutex mutex;
  std::map<std::string, Device> devices;
  std::map<host_rs_handle, std::string> handles;
  host_rs_handle next = 1;
};

// Built on first call and shared by every function here, each of which holds mutex for its whole
// body.
State& state() {
  static State s;
  return s;
}

// Removes one matching code and reports whether there was one: with code 0 scripted twice, the
// next two opens fail and the third succeeds.
bool take_failure(Device& d, uint32_t code) {
  auto it = std::find(d.failures.begin(), d.failures.end(), code);
  if (it == d.failures.end()) return false;
  d.failures.erase(it);
  return true;
}

bool send_cmd(Device& d, const uint8_t* in, uint32_t in_size, void* out, uint32_t out_size,
              uint32_t* returned) {
  if (in_size < kRsHeaderBytes || out_size < kRsReplyBytes || !in || !out) return false;
  uint32_t length = 0;
  // DataLength is the header's bytes 8 to 11, read in host byte order; in_size must be exactly 12
  // + DataLength, e.g. 17 for a length of 5, and the 64-bit sum keeps 12 + 0xFFFFFFFF from
  // wrapping.
  memcpy(&length, in + 8, sizeof length);
  if (static_cast<uint64_t>(in_size) != kRsHeaderBytes + static_cast<uint64_t>(length)) {
    return false;
  }
  // Unscripted reply: status 0 and done, size equal to DataLength, the data bytes after the header
  // as result, and 8 reported as returned.
  Reply r{0, kRsCommDone, length, std::vector<uint8_t>(in + kRsHeaderBytes, in + in_size),
          kRsReplyBytes};
  if (!d.replies.empty()) {
    // A scripted reply replaces the whole echo, including the result.
    r = d.replies.front();
    d.replies.pop_front();
  }
  uint8_t reply[kRsReplyBytes];
  memcpy(reply, &r.general, 2);
  memcpy(reply + 2, &r.comm, 2);
  memcpy(reply + 4, &r.size, 4);
  // Only min(returned, 8) bytes are written, so a short scripted reply leaves the rest of out
  // unchanged while *returned still reports the scripted count.
  memcpy(out, reply, std::min(r.returned, kRsReplyBytes));
  // Replaces the previous result; kRsGetResult reads it.
  d.result = r.result;
  if (returned) *returned = r.returned;
  return true;
}

}  // namespace

host_rs_handle host_rs_open(const char* path) {
  if (!path) return 0;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.devices.find(path);
  // An unknown path returns 0 without touching state; a scripted code-0 failure is used up and
  // returns 0.
  if (it == s.devices.end() || take_failure(it->second, 0)) return 0;
  // Starting at 1 keeps 0 free as "none".
  host_rs_handle h = s.next++;
  s.handles[h] = path;
  return h;
}

bool host_rs_close(host_rs_handle h) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.handles.find(h);
  if (it == s.handles.end()) return false;
  Device& d = s.devices[it->second];
  if (d.close_failures > 0) {
    --d.close_failures;
    return false;
  }
  s.handles.erase(it);
  return true;
}

bool host_rs_ioctl(host_rs_handle h, uint32_t code, const void* in, uint32_t in_size, void* out,
                   uint32_t out_size, uint32_t* returned) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Zeroed before any check, so every failure reports 0 bytes.
  if (returned) *returned = 0;
  auto it = s.handles.find(h);
  if (it == s.handles.end()) return false;
  Device& d = s.devices[it->second];
  const auto* bytes = static_cast<const uint8_t*>(in);
  // The request is logged with its tick before the scripted-failure check, so a failed request
  // still shows in host_rs_sim_requests.
  HostRsRequest request{code, host_tick_ms(), {}, out_size};
  if (bytes && in_size > 0) request.input.assign(bytes, bytes + in_size);
  d.requests.push_back(request);
  if (take_failure(d, code)) return false;
  switch (code) {
    case kRsOpenPort:
      return in_size == kRsOpenPortBytes && bytes;
    case kRsClosePort:
    case kRsSendCommand:
    case kRsGetResultPlain:
      return true;
    case kRsSendCmd:
      return send_cmd(d, bytes, in_size, out, out_size, returned);
    case kRsGetResult: {
      // Delivers min(out_size, result size) without using the result up: a 20-byte result read
      // with out_size 8 gives its first 8 bytes, every time.
      const uint32_t n = std::min<uint32_t>(out_size, static_cast<uint32_t>(d.result.size()));
      // A null out fails only when there is something to copy; an empty result with null out
      // answers true and 0.
      if (n > 0 && !out) return false;
      if (n > 0) memcpy(out, d.result.data(), n);
      if (returned) *returned = n;
      return true;
    }
    default:
      return false;
  }
}

void host_rs_sim_reset() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.devices.clear();
  s.handles.clear();
}

void host_rs_sim_add_device(const char* path) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // operator[] creates an empty device; an existing one keeps its scripts and records.
  s.devices[path];
}

void host_rs_sim_script_reply(const char* path, uint16_t status_general, uint16_t status_comm,
                              uint32_t size, const std::vector<uint8_t>& result,
                              uint32_t returned) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Scripting a path that was never added also creates its device, which then opens.
  s.devices[path].replies.push_back(Reply{status_general, status_comm, size, result, returned});
}

void host_rs_sim_script_failure(const char* path, uint32_t code) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.devices[path].failures.push_back(code);
}

std::vector<HostRsRequest> host_rs_sim_requests(const char* path) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.devices.find(path);
  // A copy of the log; an unknown path gives an empty list.
  return it == s.devices.end() ? std::vector<HostRsRequest>{} : it->second.requests;
}

uint32_t host_rs_sim_open_handles() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<uint32_t>(s.handles.size());
}
