// The simulated USB device layer: the boards' state (in memory, or in files
// of a simulation directory shared by processes), device handles, the two
// control codes, the enumeration functions and the record of what the
// boards received.
#include "host/usb_devices.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "host/registry_store.h"
#include "host/waits.h"

namespace {

// Each command block starts with this 12-byte header, read here as byte 0 prefix, byte 1 command,
// byte 2 flag, bytes 4..7 timeout and bytes 8..11 data length; the data bytes follow it.
constexpr uint32_t kHeaderSize = 12;
// The reply to each block is a 16-bit general status word, a 16-bit communication status word and
// a 32-bit size, filled in at the end of board_receive.
constexpr uint32_t kReplySize = 8;
// A result is a header of this size followed by its data; result_of sets the header's first two
// bytes and leaves the rest zero.
constexpr uint32_t kResultHeaderSize = 20;
constexpr uint8_t kLastBlock = 0xAA;
constexpr uint16_t kCommNextBlock = 3;
constexpr uint8_t kBoardIdCommand = 9;
constexpr uint8_t kIdArg0 = 0x16, kIdArg1 = 0x06;
constexpr uint8_t kResultMark = 0x48;
// Owner-only modes for the simulation directory and for the lock, state and record files made in
// it.
constexpr mode_t kFileMode = 0600;
constexpr mode_t kDirMode = 0700;
// Type t publishes its units under table id kFirstTableId + t, so type 0 uses 5 and type 4 uses 9;
// id_reply keeps at most kIdDigits characters.
constexpr uint32_t kFirstTableId = 5;
constexpr uint32_t kIdDigits = 6;

// Indexed by board type; these names form the record files' names, record_<name>.txt.
const char* const kTypeNames[kHostUsbTypes] = {"KR", "LUN", "DAV", "ORMQ", "SIRA"};
// Two product strings per type; host_usb_sim_default_path picks one with variant & 1.
const char* const kProducts[kHostUsbTypes][2] = {{"vid_103a&pid_f000", "vid_103a&pid_ff00"},
                                                 {"vid_103a&pid_f001", "vid_103a&pid_ff01"},
                                                 {"vid_103a&pid_f002", "vid_103a&pid_ff02"},
                                                 {"vid_103a&pid_f007", "vid_103a&pid_ff07"},
                                                 {"vid_103a&pid_f008", "vid_103a&pid_ff08"}};

enum ActionKind : uint32_t { kReply = 0, kFail = 1, kReturned = 2 };

// One scripted response queued on a unit and consumed by take_action; which fields matter depends
// on kind.
struct Action {
  uint32_t kind = kReply;
  uint32_t code = 0;
  // sg and sc become the reply's two status words, and a size of -1 keeps the size board_receive
  // computed.
  uint16_t sg = 0, sc = 0;
  int64_t size = -1;
  bool has_result = false;
  std::vector<uint8_t> result;
  // The byte count reported instead of the real one by a kReturned action.
  uint32_t n = 0;
};

struct Unit {
  HostUsbUnit info;
  uint32_t unplug_in = 0;  // blocks until pulled out; 0: never
  bool receiving = false;  // a command's first blocks have arrived
  // Data bytes of the blocks received so far for the command in progress, emptied when it
  // completes, is dropped or the unit is unplugged.
  std::vector<uint8_t> partial;
  std::deque<Action> script;
};

struct Device {
  std::string enumerator, description;
};

// Everything written to state.txt; units are keyed by number, so formatting and parsing both go in
// ascending unit order.
struct State {
  std::map<uint32_t, Unit> units;
  std::vector<Device> devices;
  std::set<std::string> withdrawn;
  // Per type, blocks whose call is between board_receive and the decrement after its delay;
  // nonzero when a block arrives means it overlapped another.
  uint32_t in_flight[kHostUsbTypes] = {};
};

// What the boards of one type received, as parsed from record lines; in directory mode only the
// files hold it and g_records stays empty.
struct Record {
  std::vector<HostUsbBlock> blocks;
  std::vector<HostUsbCommand> commands;
  uint32_t overlaps = 0;
};

// Handles belong to this process only; pending holds the result of the handle's last completed
// command until a GetResult call takes it.
struct Handle {
  uint32_t unit;
  std::vector<uint8_t> pending;
};

std::mutex g_mutex;  // the memory state, the handles and the directory name
State g_state;
Record g_records[kHostUsbTypes];
std::map<host_usb_handle, Handle> g_handles;
// Handle numbers start at 1 and only grow, so 0 stays free to mean none and a closed number is
// never handed out again.
host_usb_handle g_next_handle = 1;
std::string g_dir;
bool g_dir_set = false;
std::map<HostDevSet, std::vector<std::string>> g_sets;  // paths or descriptions
HostDevSet g_next_set = 1;

// ---- Text form of the state ----

std::string hex(const void* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "x";  // never empty, so fields stay separable
  const auto* p = static_cast<const uint8_t*>(bytes);
  // Two lowercase digits per byte, high nibble first: {0x0A, 0xFF} becomes "x0aff".
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 0xF];
  }
  return out;
}
std::string hex(const std::string& s) { return hex(s.data(), s.size()); }
std::string hex(const std::vector<uint8_t>& v) { return hex(v.data(), v.size()); }

bool unhex(const std::string& text, std::vector<uint8_t>* out) {
  // Valid text is "x" followed by digit pairs, so its length is odd: "x0aff" has length 5, and "x"
  // alone decodes to no bytes.
  if (text.empty() || text[0] != 'x' || text.size() % 2 == 0) return false;
  out->clear();
  for (size_t i = 1; i < text.size(); i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char* end = nullptr;
    unsigned long v = strtoul(pair, &end, 16);
    // *end catches a bad second digit; the isxdigit test on the first is needed because strtoul
    // would accept a pair such as "+f" or " f".
    if (*end || !isxdigit(static_cast<unsigned char>(pair[0]))) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}
bool unhex(const std::string& text, std::string* out) {
  std::vector<uint8_t> v;
  if (!unhex(text, &v)) return false;
  out->assign(v.begin(), v.end());
  return true;
}

// One line per item, tagged U, A, D, W or I; every string is hex-encoded so it holds no spaces and
// the >> reads of parse_state split fields correctly.
std::string format_state(const State& s) {
  std::ostringstream out;
  for (const auto& [n, u] : s.units) {
    out << "U " << n << ' ' << u.info.type << ' ' << u.info.variant << ' ' << hex(u.info.id_reply)
        << ' ' << u.info.present << ' ' << u.info.listed << ' ' << hex(u.info.path) << ' '
        << u.info.delay_ms << ' ' << u.unplug_in << ' ' << u.receiving << ' ' << hex(u.partial)
        << '\n';
    // A unit's actions are written right after its U line, which parse_action relies on to find
    // the unit already parsed.
    for (const Action& a : u.script) {
      out << "A " << n << ' ' << a.kind << ' ' << a.code << ' ' << a.sg << ' ' << a.sc << ' '
          << a.size << ' ' << a.has_result << ' ' << hex(a.result) << ' ' << a.n << '\n';
    }
  }
  for (const Device& d : s.devices)
    out << "D " << hex(d.enumerator) << ' ' << hex(d.description) << '\n';
  for (const std::string& w : s.withdrawn) out << "W " << hex(w) << '\n';
  out << "I";
  for (uint32_t f : s.in_flight) out << ' ' << f;
  out << '\n';
  return out.str();
}

// A malformed line or a type of 5 or more drops the unit silently; a later U line with the same
// number replaces the earlier one.
void parse_unit(std::istringstream& in, State* s) {
  Unit u;
  std::string id, path, partial;
  in >> u.info.unit >> u.info.type >> u.info.variant >> id >> u.info.present >> u.info.listed >>
      path >> u.info.delay_ms >> u.unplug_in >> u.receiving >> partial;
  if (!in || u.info.type >= kHostUsbTypes || !unhex(id, &u.info.id_reply) ||
      !unhex(path, &u.info.path) || !unhex(partial, &u.partial)) {
    return;
  }
  u.info.variant &= 1;
  s->units[u.info.unit] = u;
}

void parse_action(std::istringstream& in, State* s) {
  Action a;
  uint32_t unit;
  std::string result;
  in >> unit >> a.kind >> a.code >> a.sg >> a.sc >> a.size >> a.has_result >> result >> a.n;
  // An action for a unit not yet parsed is dropped.
  if (!in || !unhex(result, &a.result) || !s->units.count(unit)) return;
  s->units[unit].script.push_back(a);
}

// Unknown tags and malformed lines are ignored; empty text, as from a missing state.txt, gives an
// empty State.
State parse_state(const std::string& text) {
  State s;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "U") parse_unit(in, &s);
    if (tag == "A") parse_action(in, &s);
    if (tag == "D") {
      std::string e, d;
      Device dev;
      in >> e >> d;
      if (unhex(e, &dev.enumerator) && unhex(d, &dev.description)) s.devices.push_back(dev);
    }
    if (tag == "W") {
      std::string w, name;
      in >> w;
      if (unhex(w, &name)) s.withdrawn.insert(name);
    }
    if (tag == "I") {
      for (uint32_t& f : s.in_flight) {
        // Once one count fails to read the stream stays failed, so that count and every one after
        // it become 0.
        if (!(in >> f)) f = 0;
      }
    }
  }
  return s;
}

// ---- Access to the state, in memory or in the directory ----

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file yields an empty string.
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string sim_dir() {
  // host_usb_sim_set_dir(nullptr) clears g_dir_set, so the environment variable is consulted
  // again; callers hold g_mutex.
  if (g_dir_set) return g_dir;
  const char* env = getenv("QEL_USB_SIM_DIR");
  return env ? env : "";
}

// Runs f on the state and keeps what it changed. In a directory the state
// file is read and written under the flock of its lock file.
template <class F>
auto with_state(F f) {
  // g_mutex stays held for the whole call, so f must not call with_state or lock g_mutex itself;
  // std::mutex is not recursive.
  std::unique_lock<std::mutex> guard(g_mutex);
  std::string dir = sim_dir();
  // Memory mode: f changes the live g_state and g_records in place.
  if (dir.empty()) return f(g_state, g_records, std::string());
  mkdir(dir.c_str(), kDirMode);
  int lock =
      open((dir + "/state.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  // flock serializes processes and g_mutex the threads of this one; if the lock file cannot be
  // opened the update goes ahead without it.
  if (lock >= 0) flock(lock, LOCK_EX);
  std::string path = dir + "/state.txt";
  // The whole state is reread on every call, so changes by other processes sharing the directory
  // are seen.
  State s = parse_state(read_all(path));
  // Passing nullptr records makes record_line write to the files.
  auto result = f(s, nullptr, dir);
  {
    // The state is written whole to state.txt.new and renamed over state.txt, so readers see
    // either the old or the new file, never a half-written one.
    std::ofstream out(path + ".new", std::ios::binary | std::ios::trunc);
    out << format_state(s);
  }
  rename((path + ".new").c_str(), path.c_str());
  if (lock >= 0) {
    flock(lock, LOCK_UN);
    close(lock);
  }
  return result;
}

// Appends one line to the record of a type: in memory, or to its file with
// one write on an append descriptor (lines of several processes never mix).
void record_line(Record* mem, const std::string& dir, uint32_t type, const std::string& line) {
  // Memory mode feeds the line through the same parser the record files use, so both modes count
  // identically.
  if (mem) {
    host_usb_sim_parse_record(line, &mem[type].blocks, &mem[type].commands, &mem[type].overlaps);
    return;
  }
  std::string path = dir + "/record_" + kTypeNames[type] + ".txt";
  // One write on an O_APPEND descriptor keeps each line whole in the file; if the open fails the
  // line is dropped.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t put = write(fd, text.data(), text.size());
  (void)put;
  close(fd);
}

// A type of 5 or more yields an empty record; memory mode returns a copy taken under the mutex.
Record read_record(uint32_t type) {
  Record r;
  if (type >= kHostUsbTypes) return r;
  std::lock_guard<std::mutex> guard(g_mutex);
  std::string dir = sim_dir();
  if (dir.empty()) return g_records[type];
  host_usb_sim_parse_record(read_all(dir + "/record_" + kTypeNames[type] + ".txt"), &r.blocks,
                            &r.commands, &r.overlaps);
  return r;
}

// ---- The boards ----

template <class T>
T get_le(const uint8_t* p) {
  T v;
  // memcpy avoids unaligned reads of the block; the bytes are taken in host order.
  memcpy(&v, p, sizeof v);
  return v;
}

// The first scripted action of the unit for a code, taken off its script.
bool take_action(Unit& u, uint32_t code, Action* out) {
  // Reply actions match only SendCommand; fail and returned actions match their code, or any code
  // when it is 0; non-matching actions stay queued in order, so with [fail GetResult, reply] a
  // SendCommand takes the reply and leaves the fail for the next GetResult.
  for (auto it = u.script.begin(); it != u.script.end(); ++it) {
    bool match =
        it->kind == kReply ? code == kHostIoctlSendCommand : it->code == 0 || it->code == code;
    if (!match) continue;
    *out = *it;
    u.script.erase(it);
    return true;
  }
  return false;
}

std::vector<uint8_t> result_of(uint8_t command, const std::vector<uint8_t>& data, const Unit& u) {
  std::vector<uint8_t> r(kResultHeaderSize, 0);
  r[0] = kResultMark;
  r[1] = command;
  // Board-ID command 9 with exactly the two bytes 0x16, 0x06 gets the 20-byte header followed by
  // id_reply, such as "000042"; every other command gets its own data echoed after the header.
  if (command == kBoardIdCommand && data.size() == 2 && data[0] == kIdArg0 && data[1] == kIdArg1) {
    r.insert(r.end(), u.info.id_reply.begin(), u.info.id_reply.end());
  } else {
    r.insert(r.end(), data.begin(), data.end());
  }
  return r;
}

// Carries board_receive's results out of with_state, so the delay and the handle update happen
// after the state lock is released.
struct SendOutcome {
  bool ok = false;
  uint32_t type = 0, delay = 0, returned = kReplySize;
  bool overlap = false;
  uint8_t reply[kReplySize] = {};
  bool has_result = false;
  std::vector<uint8_t> result;
};

// One command block reaching a board: reassembly, the reply, the record.
SendOutcome board_receive(State& s, Record* mem, const std::string& dir, uint32_t unit,
                          const uint8_t* in, uint32_t in_size) {
  SendOutcome o;
  auto it = s.units.find(unit);
  // An unknown or absent unit leaves ok false, so the call fails without recording anything.
  if (it == s.units.end() || !it->second.info.present) return o;
  Unit& u = it->second;
  o.type = u.info.type;
  // unplug_in counts blocks down and the block that reaches 0 unplugs the unit and fails: with 2,
  // the first block is handled and the second unplugs.
  if (u.unplug_in > 0 && --u.unplug_in == 0) {
    u.info.present = false;
    u.receiving = false;
    u.partial.clear();
    return o;
  }
  Action act;
  bool scripted = take_action(u, kHostIoctlSendCommand, &act);
  // A scripted failure is consumed and returns before the block is counted in flight or recorded.
  if (scripted && act.kind == kFail) return o;
  uint32_t len = get_le<uint32_t>(in + 8);
  // Comparing len with in_size - kHeaderSize cannot overflow: with in_size 20 at most 8 data bytes
  // are accepted.
  if (in_size < kHeaderSize || len > in_size - kHeaderSize) return o;
  uint8_t prefix = in[0], command = in[1], flag = in[2];
  uint32_t timeout = get_le<uint32_t>(in + 4);
  o.ok = true;
  o.delay = u.info.delay_ms;
  // Counts any block of the same type still in its delay, in this process or another sharing the
  // directory.
  o.overlap = s.in_flight[o.type] > 0;
  ++s.in_flight[o.type];
  std::ostringstream line;
  line << "B " << unit << ' ' << +prefix << ' ' << +command << ' ' << +flag << ' ' << timeout << ' '
       << len;
  record_line(mem, dir, o.type, line.str());
  if (o.overlap) record_line(mem, dir, o.type, "O");
  u.partial.insert(u.partial.end(), in + kHeaderSize, in + kHeaderSize + len);
  u.receiving = true;
  uint16_t sg = 0, sc = kCommNextBlock;
  uint32_t size = 0;
  // A scripted reply with a nonzero general status discards the command being assembled and
  // reports that status instead of completing it.
  if (scripted && act.kind == kReply && act.sg != 0) {
    u.partial.clear();
    u.receiving = false;
    sg = act.sg;
    sc = act.sc;
  } else if (flag == kLastBlock) {
    std::ostringstream cmd;
    cmd << "C " << unit << ' ' << +prefix << ' ' << +command << ' ' << timeout << ' '
        << hex(u.partial);
    record_line(mem, dir, o.type, cmd.str());
    o.result = result_of(command, u.partial, u);
    // A scripted result keeps the 20-byte header, with its mark and command byte, and replaces
    // only the data after it.
    if (scripted && act.kind == kReply && act.has_result) {
      o.result.resize(kResultHeaderSize);
      o.result.insert(o.result.end(), act.result.begin(), act.result.end());
    }
    o.has_result = true;
    u.partial.clear();
    u.receiving = false;
    sc = 0;
    size = static_cast<uint32_t>(o.result.size());
  }
  // Any scripted reply, even one whose general status is 0, sets the communication status, and a
  // size of 0 or more replaces the computed one.
  if (scripted && act.kind == kReply) {
    sc = act.sc;
    if (act.size >= 0) size = static_cast<uint32_t>(act.size);
  }
  // A kReturned action changes only the reported count; the block is otherwise handled normally.
  if (scripted && act.kind == kReturned) o.returned = act.n;
  memcpy(o.reply, &sg, 2);
  memcpy(o.reply + 2, &sc, 2);
  memcpy(o.reply + 4, &size, 4);
  return o;
}

bool unit_present(const State& s, uint32_t unit) {
  auto it = s.units.find(unit);
  return it != s.units.end() && it->second.info.present;
}

// The handle's unit is read under the mutex, which is then released because with_state takes it
// again.
bool send_command(host_usb_handle h, const uint8_t* in, uint32_t in_size, void* out,
                  uint32_t out_size, uint32_t* returned) {
  uint32_t unit;
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    auto it = g_handles.find(h);
    if (it == g_handles.end()) return false;
    unit = it->second.unit;
  }
  if (!in || !out || in_size < kHeaderSize || out_size < kReplySize) return false;
  // Receiving and the in-flight decrement are separate state updates with the delay between them,
  // so other callers see this block in flight while it sleeps.
  SendOutcome o = with_state([&](State& s, Record* mem, const std::string& dir) {
    return board_receive(s, mem, dir, unit, in, in_size);
  });
  if (!o.ok) return false;
  host_sleep_ms(o.delay);
  with_state([&](State& s, Record*, const std::string&) {
    if (s.in_flight[o.type] > 0) --s.in_flight[o.type];
    return 0;
  });
  // The handle may have been closed during the delay; its result is then dropped while the call
  // still succeeds.
  std::lock_guard<std::mutex> guard(g_mutex);
  auto it = g_handles.find(h);
  // Only a completed command replaces pending; intermediate blocks leave any earlier result in
  // place.
  if (it != g_handles.end() && o.has_result) it->second.pending = o.result;
  memcpy(out, o.reply, kReplySize);
  if (returned) *returned = o.returned;
  return true;
}

bool get_result(host_usb_handle h, uint32_t unit, const uint8_t* in, uint32_t in_size, void* out,
                uint32_t out_size, uint32_t* returned) {
  Action act;
  bool present = false;
  // Presence and the scripted action are taken in one state update; a scripted failure is consumed
  // before the arguments are checked.
  bool scripted = with_state([&](State& s, Record*, const std::string&) {
    present = unit_present(s, unit);
    return present && take_action(s.units[unit], kHostIoctlGetResult, &act);
  });
  if (!present || (scripted && act.kind == kFail)) return false;
  if (!in || in_size < 4 || (!out && out_size > 0)) return false;
  std::lock_guard<std::mutex> guard(g_mutex);
  auto it = g_handles.find(h);
  if (it == g_handles.end()) return false;
  std::vector<uint8_t>& pending = it->second.pending;
  // n is the smallest of the bytes asked for, the pending size and out_size: asking for 100 with
  // 26 pending and out_size 64 gives 26.
  uint32_t n = std::min<uint64_t>({get_le<uint32_t>(in), pending.size(), out_size});
  if (n > 0) memcpy(out, pending.data(), n);
  // Pending is cleared even when fewer bytes than it held were delivered, so the rest is lost.
  pending.clear();
  // A kReturned action replaces the reported count, not the bytes copied.
  if (returned) *returned = scripted && act.kind == kReturned ? act.n : n;
  return true;
}

std::string type_path(const Unit& u) {
  return u.info.path.empty() ? host_usb_sim_default_path(u.info.unit, u.info.type, u.info.variant)
                             : u.info.path;
}

// ---- The enumeration functions ----

HostDevSet get_class_devs(const char* interface_class, const char* enumerator) {
  // The interface-class query compares the class case-insensitively and lists present, listed
  // units; the enumerator query lists devices of a case-insensitively matching enumerator; with
  // both arguments null the query fails.
  std::vector<std::string> items;
  bool ok = with_state([&](State& s, Record*, const std::string&) {
    if (interface_class) {
      if (strcasecmp(interface_class, kHostUsbInterfaceClass) != 0) return false;
      for (const auto& [n, u] : s.units) {
        if (u.info.present && u.info.listed) items.push_back(type_path(u));
      }
      return true;
    }
    for (const Device& d : s.devices) {
      if (enumerator && strcasecmp(enumerator, d.enumerator.c_str()) == 0) {
        items.push_back(d.description);
      }
    }
    return enumerator != nullptr;
  });
  if (!ok) return 0;
  std::lock_guard<std::mutex> guard(g_mutex);
  // The set is a snapshot of the items at query time, and numbers start at 1 so 0 stays the
  // failure value.
  g_sets[g_next_set] = items;
  return g_next_set++;
}

bool destroy_devs(HostDevSet set) {
  std::lock_guard<std::mutex> guard(g_mutex);
  return g_sets.erase(set) > 0;
}

bool item_at(HostDevSet set, uint32_t index, std::string* out) {
  std::lock_guard<std::mutex> guard(g_mutex);
  auto it = g_sets.find(set);
  if (it == g_sets.end() || index >= it->second.size()) return false;
  *out = it->second[index];
  return true;
}

// Serves both enumeration names; true only when the set exists and index is below its size.
bool enum_at(HostDevSet set, uint32_t index) {
  std::string item;
  return item_at(set, index, &item);
}

bool copy_text(const std::string& text, char* buf, uint32_t size) {
  // The buffer must also hold the terminator: "abc" needs size 4.
  if (!buf || text.size() + 1 > size) return false;
  memcpy(buf, text.c_str(), text.size() + 1);
  return true;
}

bool interface_detail(HostDevSet set, uint32_t index, char* buf, uint32_t size,
                      uint32_t* required) {
  std::string path;
  if (!item_at(set, index, &path)) return false;
  // *required is set even when buf is too small, so a caller can retry with that size.
  if (required) *required = static_cast<uint32_t>(path.size() + 1);
  return copy_text(path, buf, size);
}

bool device_description(HostDevSet set, uint32_t index, char* buf, uint32_t size) {
  std::string text;
  // An empty description counts as none.
  return item_at(set, index, &text) && !text.empty() && copy_text(text, buf, size);
}

// Every config-manager name binds here; each call returns 0 and changes nothing.
uint32_t config_manager_call() { return 0; }

bool withdrawn(const char* name) {
  return with_state([&](State& s, Record*, const std::string&) {
    for (const std::string& w : s.withdrawn) {
      // Names match case-insensitively and whole; name must not be null.
      if (strcasecmp(w.c_str(), name) == 0) return true;
    }
    return false;
  });
}

// A unit number that is not in the state is ignored and f is not called.
template <class F>
void for_unit(uint32_t unit, F f) {
  with_state([&](State& s, Record*, const std::string&) {
    auto it = s.units.find(unit);
    if (it != s.units.end()) f(it->second);
    return 0;
  });
}

}  // namespace

// ---- The device side ----

host_usb_handle host_usb_open(const char* name) {
  if (!name) return 0;
  std::string prefix = kHostUsbDeviceNamePrefix;
  // The first present unit in ascending number order wins; a listed unit matches its exact
  // interface path, and any present unit, listed or not, matches the prefix followed by its
  // decimal number.
  long found = with_state([&](State& s, Record*, const std::string&) -> long {
    for (const auto& [n, u] : s.units) {
      if (!u.info.present) continue;
      if ((u.info.listed && type_path(u) == name) || prefix + std::to_string(n) == name) return n;
    }
    return -1;
  });
  // The lookup returns long so that -1 can mean no match without colliding with a unit number.
  if (found < 0) return 0;
  std::lock_guard<std::mutex> guard(g_mutex);
  host_usb_handle h = g_next_handle++;
  g_handles[h] = Handle{static_cast<uint32_t>(found), {}};
  return h;
}

bool host_usb_close(host_usb_handle h) {
  std::lock_guard<std::mutex> guard(g_mutex);
  return g_handles.erase(h) > 0;
}

bool host_usb_ioctl(host_usb_handle h, uint32_t code, const void* in, uint32_t in_size, void* out,
                    uint32_t out_size, uint32_t* returned) {
  const auto* bytes = static_cast<const uint8_t*>(in);
  if (code == kHostIoctlSendCommand)
    return send_command(h, bytes, in_size, out, out_size, returned);
  // Any code other than the two control codes fails.
  if (code != kHostIoctlGetResult) return false;
  uint32_t unit;
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    auto it = g_handles.find(h);
    if (it == g_handles.end()) return false;
    unit = it->second.unit;
  }
  return get_result(h, unit, bytes, in_size, out, out_size, returned);
}

bool host_setupapi_load(const char* library) { return library && !withdrawn(library); }

void* host_setupapi_symbol(const char* name) {
  // Names are compared exactly here, although withdrawal is checked case-insensitively.
  static const std::map<std::string, void*> kFunctions = {
      {"SetupDiGetClassDevsA", reinterpret_cast<void*>(&get_class_devs)},
      {"SetupDiDestroyDeviceInfoList", reinterpret_cast<void*>(&destroy_devs)},
      {"SetupDiEnumDeviceInterfaces", reinterpret_cast<void*>(&enum_at)},
      {"SetupDiGetDeviceInterfaceDetailA", reinterpret_cast<void*>(&interface_detail)},
      {"SetupDiGetDeviceRegistryPropertyA", reinterpret_cast<void*>(&device_description)},
      {"SetupDiEnumDeviceInfo", reinterpret_cast<void*>(&enum_at)},
      {"CM_Disconnect_Machine", reinterpret_cast<void*>(&config_manager_call)},
      {"CM_Locate_DevNode_ExA", reinterpret_cast<void*>(&config_manager_call)},
      {"CM_Reenumerate_DevNode_Ex", reinterpret_cast<void*>(&config_manager_call)},
      {"CM_Connect_MachineA", reinterpret_cast<void*>(&config_manager_call)}};
  // A withdrawn name gives nullptr even when it is known.
  if (!name || withdrawn(name)) return nullptr;
  auto it = kFunctions.find(name);
  return it == kFunctions.end() ? nullptr : it->second;
}

// ---- Control ----

HostUsbUnit host_usb_sim_unit(uint32_t unit, uint32_t type, long board_id) {
  HostUsbUnit u;
  u.unit = unit;
  u.type = type;
  char id[32];
  // %06ld pads to six digits and substr keeps the first six: 42 gives "000042", 1234567 gives
  // "123456".
  snprintf(id, sizeof id, "%06ld", board_id);
  u.id_reply = std::string(id).substr(0, kIdDigits);
  return u;
}

std::string host_usb_sim_default_path(uint32_t unit, uint32_t type, uint32_t variant) {
  std::string product = kProducts[type % kHostUsbTypes][variant & 1];
  std::string cls = kHostUsbInterfaceClass;
  std::transform(cls.begin(), cls.end(), cls.begin(), ::tolower);
  return "\\\\?\\usb#" + product + "#" + std::to_string(unit) + "#" + cls + "\\broskusb" +
         std::to_string(unit);
}

void host_usb_sim_set_dir(const char* dir) {
  std::lock_guard<std::mutex> guard(g_mutex);
  // Passing nullptr falls back to $QEL_USB_SIM_DIR, not necessarily to memory.
  g_dir_set = dir != nullptr;
  g_dir = dir ? dir : "";
}

void host_usb_sim_reset() {
  std::string dir;
  {
    // Memory state and this process's handles and sets are cleared in both modes; the directory is
    // read under the lock, which is released before with_state takes it.
    std::lock_guard<std::mutex> guard(g_mutex);
    g_state = State();
    for (Record& r : g_records) r = Record();
    g_handles.clear();
    g_sets.clear();
    dir = sim_dir();
  }
  if (dir.empty()) return;
  with_state([](State& s, Record*, const std::string&) {
    s = State();
    return 0;
  });
  // state.txt is rewritten empty and the record files are removed; the lock file stays.
  for (const char* name : kTypeNames) unlink((dir + "/record_" + name + ".txt").c_str());
}

void host_usb_sim_add_unit(const HostUsbUnit& unit) {
  with_state([&](State& s, Record*, const std::string&) {
    Unit u;
    u.info = unit;
    // The unit is replaced whole, so a previous unit of that number loses its script and partial
    // command.
    u.info.type %= kHostUsbTypes;
    u.info.variant &= 1;
    s.units[unit.unit] = u;
    return 0;
  });
}

void host_usb_sim_set_present(uint32_t unit, bool present) {
  for_unit(unit, [&](Unit& u) {
    u.info.present = present;
    // Plugging back in does not restore a dropped command.
    if (!present) {
      u.receiving = false;
      u.partial.clear();
    }
  });
}

void host_usb_sim_script_reply(uint32_t unit, uint16_t status_general, uint16_t status_comm,
                               int64_t size, const std::vector<uint8_t>* result) {
  Action a;
  a.kind = kReply;
  // take_action matches reply actions by kind, so this code is stored but not consulted.
  a.code = kHostIoctlSendCommand;
  a.sg = status_general;
  a.sc = status_comm;
  a.size = size;
  a.has_result = result != nullptr;
  if (result) a.result = *result;
  for_unit(unit, [&](Unit& u) { u.script.push_back(a); });
}

void host_usb_sim_script_failure(uint32_t unit, uint32_t code) {
  Action a;
  a.kind = kFail;
  a.code = code;
  for_unit(unit, [&](Unit& u) { u.script.push_back(a); });
}

void host_usb_sim_script_returned(uint32_t unit, uint32_t code, uint32_t n) {
  Action a;
  a.kind = kReturned;
  a.code = code;
  a.n = n;
  for_unit(unit, [&](Unit& u) { u.script.push_back(a); });
}

void host_usb_sim_unplug_before_block(uint32_t unit, uint32_t k) {
  // k 0 disables the countdown.
  for_unit(unit, [&](Unit& u) { u.unplug_in = k; });
}

void host_usb_sim_add_device(const char* enumerator, const char* description) {
  with_state([&](State& s, Record*, const std::string&) {
    // Null strings are stored empty, and device_description reports an empty description as none.
    s.devices.push_back(Device{enumerator ? enumerator : "", description ? description : ""});
    return 0;
  });
}

void host_usb_sim_withdraw(const char* name) {
  if (!name) return;
  with_state([&](State& s, Record*, const std::string&) {
    s.withdrawn.insert(name);
    return 0;
  });
}

// Present units are gathered in one state read, in ascending unit order, before any registry call.
int host_usb_sim_publish_units_tables() {
  std::vector<std::vector<uint32_t>> units(kHostUsbTypes);
  with_state([&](State& s, Record*, const std::string&) {
    for (const auto& [n, u] : s.units) {
      if (u.info.present) units[u.info.type].push_back(n);
    }
    return 0;
  });
  for (uint32_t t = 0; t < kHostUsbTypes; ++t) {
    std::string key = "System\\CurrentControlSet\\Control\\BroskUSBUnitsTable" +
                      std::to_string(kFirstTableId + t);
    // Each type's key is deleted even when it has no units; the first nonzero registry error is
    // returned and later types are left untouched.
    if (int err = host_registry_delete_key(key.c_str())) return err;
    for (size_t i = 0; i < units[t].size(); ++i) {
      // Value Unit<i> holds the i-th unit number as four bytes in host order.
      HostRegValue v{"Unit" + std::to_string(i), kHostRegDword, std::vector<uint8_t>(4)};
      memcpy(v.data.data(), &units[t][i], 4);
      if (int err = host_registry_set_value(key.c_str(), v)) return err;
    }
  }
  return 0;
}

std::vector<HostUsbBlock> host_usb_sim_blocks(uint32_t type) { return read_record(type).blocks; }

std::vector<HostUsbCommand> host_usb_sim_commands(uint32_t type) {
  return read_record(type).commands;
}

uint32_t host_usb_sim_overlaps(uint32_t type) { return read_record(type).overlaps; }

// Counts only handles of this process; other processes sharing the directory are not seen.
uint32_t host_usb_sim_open_handles() {
  std::lock_guard<std::mutex> guard(g_mutex);
  return static_cast<uint32_t>(g_handles.size());
}

// Results are appended to what the caller passes, not reset; lines with unknown tags or fields
// that fail to read are skipped.
void host_usb_sim_parse_record(const std::string& text, std::vector<HostUsbBlock>* blocks,
                               std::vector<HostUsbCommand>* commands, uint32_t* overlaps) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    unsigned prefix = 0, command = 0, flag = 0;
    if (tag == "O") ++*overlaps;
    if (tag == "B") {
      HostUsbBlock b{};
      in >> b.unit >> prefix >> command >> flag >> b.timeout >> b.length;
      if (!in) continue;
      b.prefix = static_cast<uint8_t>(prefix);
      b.command = static_cast<uint8_t>(command);
      b.flag = static_cast<uint8_t>(flag);
      blocks->push_back(b);
    }
    if (tag == "C") {
      HostUsbCommand c{};
      std::string data;
      in >> c.unit >> prefix >> command >> c.timeout >> data;
      if (!in || !unhex(data, &c.data)) continue;
      c.prefix = static_cast<uint8_t>(prefix);
      c.command = static_cast<uint8_t>(command);
      commands->push_back(c);
    }
  }
}
