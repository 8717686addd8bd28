// The simulated USB device layer: units of the board types, the device
// interfaces and device descriptions that the enumeration functions list,
// device handles opened by interface path or device name, the two control
// codes of the units driver, and a control interface through which tests
// script the boards (replies, delays, failed calls, unplugging) and read
// what the boards received. With a simulation directory the whole state and
// the record are kept in files there, so every process that names the same
// directory sees the same boards.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// ---- The device side, as the libraries reach it ----

inline constexpr uint32_t kHostIoctlSendCommand = 0x22200C;
inline constexpr uint32_t kHostIoctlGetResult = 0x222010;
inline constexpr uint32_t kHostUsbTypes = 5;
inline constexpr const char* kHostUsbInterfaceClass = "{75A835F4-D77D-4402-8585-C42247F25B76}";
inline constexpr const char* kHostUsbDeviceNamePrefix = "\\\\.\\BroskUSBDevice";

// A device handle: a number that is never given twice in a process; 0 is
// none. A closed or forged number is refused by every call.
using host_usb_handle = uint64_t;

// Opens the present unit whose interface path (exactly) or device name
// (kHostUsbDeviceNamePrefix and the decimal unit number) is name; 0 when no
// present unit has it.
host_usb_handle host_usb_open(const char* name);
// Closes a handle; false for a number that is not an open handle.
bool host_usb_close(host_usb_handle h);
// Issues a control code on an open handle of a present unit:
// - kHostIoctlSendCommand: in holds a 12-byte command header and its
//   DataLength data bytes (in_size may be larger); out receives the 8-byte
//   status. A completed command leaves its result (20-byte header and data)
//   pending on the handle.
// - kHostIoctlGetResult: in holds the u32 number of bytes wanted (in_size 4
//   or more); out receives at most that many bytes of the pending result,
//   which is then gone; *returned is the number delivered.
// false for a refused or failed call (bad handle, absent unit, sizes that
// do not hold the records, a scripted failure).
bool host_usb_ioctl(host_usb_handle h, uint32_t code, const void* in, uint32_t in_size, void* out,
                    uint32_t out_size, uint32_t* returned);

// The device-enumeration functions, bound by name like those of a system
// library: host_setupapi_symbol gives the function of that name, or nullptr
// when it is unknown or withdrawn by a test; host_setupapi_load is false when
// the whole library is withdrawn ("Setupapi.dll").
using HostDevSet = uint64_t;  // 0: failed query
// Present devices exposing the interface class (enumerator nullptr), or
// present devices of the enumerator (interface_class nullptr).
using HostGetClassDevs = HostDevSet (*)(const char* interface_class, const char* enumerator);
using HostDestroyDevs = bool (*)(HostDevSet set);
// true when the set holds an interface (a device) at index.
using HostEnumAt = bool (*)(HostDevSet set, uint32_t index);
// The interface path at index into buf (terminated); *required is the size
// it needs, terminator included. false when buf is too small or none.
using HostInterfaceDetail = bool (*)(HostDevSet set, uint32_t index, char* buf, uint32_t size,
                                     uint32_t* required);
// The device description at index into buf (terminated); false when it does
// not fit or the device has none.
using HostDeviceDescription = bool (*)(HostDevSet set, uint32_t index, char* buf, uint32_t size);
using HostConfigManagerCall = uint32_t (*)();
bool host_setupapi_load(const char* library);
void* host_setupapi_symbol(const char* name);

// ---- The control interface of tests ----

struct HostUsbUnit {
  uint32_t unit = 0;     // unit number of the driver
  uint32_t type = 1;     // board type 0..4 (KR, LUN, DAV, ORMQ, SIRA)
  uint32_t variant = 0;  // which of the type's two product identifiers
  std::string id_reply;  // the 6 bytes answered to the board-ID command
  bool present = true;
  bool listed = true;     // exposes a device interface
  std::string path;       // interface path; empty: the usual form
  uint32_t delay_ms = 0;  // time each command block takes
};

// A unit of a board type answering board_id (six decimal digits).
HostUsbUnit host_usb_sim_unit(uint32_t unit, uint32_t type, long board_id);
// The usual interface path of a unit.
std::string host_usb_sim_default_path(uint32_t unit, uint32_t type, uint32_t variant);

// Where the state is kept: dir (made when absent), or nullptr for this
// process's memory. By default $QEL_USB_SIM_DIR, else memory.
void host_usb_sim_set_dir(const char* dir);
// Forgets every unit, device, script, withdrawal and record, and closes
// every handle of this process.
void host_usb_sim_reset();
// Adds a unit, or replaces the unit of that number.
void host_usb_sim_add_unit(const HostUsbUnit& unit);
// Plugs a unit in or out (out drops the command it was receiving).
void host_usb_sim_set_present(uint32_t unit, bool present);
// Scripts, consumed in order by the unit's next calls: a command reply
// with these status words (size: the Received_Data_Size to report, or -1
// for the true one; result: the result data, or nullptr for the usual one).
// A reply whose status_general is not 0 drops the command being received.
void host_usb_sim_script_reply(uint32_t unit, uint16_t status_general, uint16_t status_comm,
                               int64_t size, const std::vector<uint8_t>* result);
// The next call of that code (0: any) fails and does nothing.
void host_usb_sim_script_failure(uint32_t unit, uint32_t code);
// The next call of that code does its work but reports n bytes returned.
void host_usb_sim_script_returned(uint32_t unit, uint32_t code, uint32_t n);
// The unit is pulled out when its k-th next command block (k from 1)
// arrives; that call fails.
void host_usb_sim_unplug_before_block(uint32_t unit, uint32_t k);
// A present device of an enumerator with a description.
void host_usb_sim_add_device(const char* enumerator, const char* description);
// Withdraws an enumeration function, or the whole library ("Setupapi.dll").
void host_usb_sim_withdraw(const char* name);
// Writes the units tables of the registry store: for every type, the key
// "System\CurrentControlSet\Control\BroskUSBUnitsTable<id>" (id 5 + type)
// holding one DWORD value per present unit of the type.
int host_usb_sim_publish_units_tables();

// What the boards received, per board type.
struct HostUsbBlock {
  uint32_t unit;
  uint8_t prefix, command, flag;
  uint32_t timeout, length;
};
struct HostUsbCommand {
  uint32_t unit;
  uint8_t prefix, command;
  uint32_t timeout;
  std::vector<uint8_t> data;
};
std::vector<HostUsbBlock> host_usb_sim_blocks(uint32_t type);
std::vector<HostUsbCommand> host_usb_sim_commands(uint32_t type);
// Command blocks that reached a board type while another was in progress.
uint32_t host_usb_sim_overlaps(uint32_t type);
// Handles of this process still open.
uint32_t host_usb_sim_open_handles();

// The record file's text read back (exposed for fuzzing): blocks, commands
// and overlaps of its lines; malformed lines are skipped.
void host_usb_sim_parse_record(const std::string& text, std::vector<HostUsbBlock>* blocks,
                               std::vector<HostUsbCommand>* commands, uint32_t* overlaps);
