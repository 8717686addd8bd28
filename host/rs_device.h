// The simulated RS device: the kernel driver that owns a serial link to a
// DAV board, opened by its device path and driven by control codes. Tests
// add devices, script replies and failures, and read every request with
// the host clock's tick count at which it arrived. One state per process.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kRsOpenPort = 0x222004;
inline constexpr uint32_t kRsClosePort = 0x222008;
inline constexpr uint32_t kRsSendCommand = 0x22200C;
inline constexpr uint32_t kRsGetResultPlain = 0x222010;
inline constexpr uint32_t kRsSendCmd = 0x22201C;
inline constexpr uint32_t kRsGetResult = 0x222020;
inline constexpr uint32_t kRsOpenPortBytes = 9;
inline constexpr uint32_t kRsHeaderBytes = 12;
inline constexpr uint32_t kRsReplyBytes = 8;
// The Status_Comm of a command the board carried out.
inline constexpr uint16_t kRsCommDone = 255;

// A device handle: never given twice in a process; 0 is none.
using host_rs_handle = uint64_t;

// Opens the device at path (read and write); 0 when no device has that
// path or an open failure was scripted.
host_rs_handle host_rs_open(const char* path);
// Closes a handle; false for a number that is not open (or a scripted
// failure, the handle staying open).
bool host_rs_close(host_rs_handle h);
// Issues a control code on an open handle:
// - kRsOpenPort: in holds the 9-byte open-port input; no output.
// - kRsClosePort, kRsSendCommand, kRsGetResultPlain: no buffers.
// - kRsSendCmd: in holds the 12-byte command header and its DataLength data
//   bytes (in_size exactly 12 + DataLength); out receives the 8-byte reply
//   (Status_General 0, Status_Comm 255 and the data length, unless
//   scripted), and the command's data become the result.
// - kRsGetResult: out receives at most out_size bytes of the result of the
//   last command (or the scripted result); *returned the number delivered.
// false for a bad handle, an unknown code, sizes that do not fit the
// records, or a scripted failure.
bool host_rs_ioctl(host_rs_handle h, uint32_t code, const void* in, uint32_t in_size, void* out,
                   uint32_t out_size, uint32_t* returned);

// ---- The control interface of tests ----

// One request as the device received it.
struct HostRsRequest {
  uint32_t code;
  uint32_t tick;  // host clock tick count on arrival
  std::vector<uint8_t> input;
  uint32_t out_size;
};

// Forgets every device, script and record and closes every handle.
void host_rs_sim_reset();
void host_rs_sim_add_device(const char* path);
// The next command reply of the device at path: these status words, the
// Received_Data_Size, the result bytes, and the bytes the reply reports as
// returned (8 normally).
void host_rs_sim_script_reply(const char* path, uint16_t status_general, uint16_t status_comm,
                              uint32_t size, const std::vector<uint8_t>& result,
                              uint32_t returned = kRsReplyBytes);
// The next request of that code (0: an open) fails and does nothing.
void host_rs_sim_script_failure(const char* path, uint32_t code);
// The requests the device received, in order.
std::vector<HostRsRequest> host_rs_sim_requests(const char* path);
// Handles still open.
uint32_t host_rs_sim_open_handles();
