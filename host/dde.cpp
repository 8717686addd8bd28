// DDE conversations within the process and over per-user Unix-domain sockets.
#include "host/dde.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "host/clock.h"
#include "host/window.h"

namespace {

// ---- wire frames ----

enum Op : u32 {
  kOpConnect = 1,     // a: service, b: topic
  kOpConnectAck = 2,  // status 1 accepted
  kOpTransact = 3,    // kind, b: item, data
  kOpReply = 4,       // status 1 taken, data of a request
  kOpAdvData = 5,     // a: topic, b: item, data unless a warm link
  kOpDisconnect = 6,
};
constexpr u32 kFlagData = 1;
constexpr u32 kFlagNoData = 2;
constexpr u32 kFrameMagic = 0x51454C44;  // "QELD"

struct FrameHeader {
  u32 magic, op, xact, status, kind, flags, len_a, len_b, len_data;
};
// Nine u32 fields and no padding, so the header's bytes are exactly these fields in host byte
// order; encode and decode copy it raw, which works because both ends run on the same machine.
static_assert(sizeof(FrameHeader) == 36);
// The largest frame decode accepts, also the point at which fill stops reading more into a
// conversation's buffer.
constexpr size_t kFrameMax = sizeof(FrameHeader) + 2 * kDdeNameMax + kDdeDataMax;

// A decoded frame: a and b carry names (service and topic, or topic and item), data the payload.
struct Frame {
  u32 op = 0;
  u32 xact = 0;
  u32 status = 0;
  u32 kind = 0;
  u32 flags = 0;
  std::string a, b, data;
};

// ---- state ----

struct Instance {
  HostDdeCallback callback;
  u32 kind;
  u32 last_error;
  // How many times this instance has asked host_dde_string for each name id; host_dde_free_string
  // counts down and forgets the id at zero, while the name itself stays in the global table.
  std::map<u32, u32> counts;  // string id -> count
};

struct Service {
  u32 instance;
  u32 name;
  // The listening socket, whose path is unlinked again when the service is removed.
  int listen_fd;
  std::string path;
};

struct Link {
  u32 item;
  // no_data marks a link that wants only a notice, never the data itself.
  bool no_data;
};

struct Conv {
  u32 instance = 0;
  u32 service = 0;
  u32 topic = 0;
  bool client = false;
  bool established = false;
  // Each end has either a peer (a conversation within the process) or an fd (one over a socket);
  // peer_gone clears both.
  u32 peer = 0;  // the other end within the process
  int fd = -1;   // the socket to the other process
  std::string inbuf;
  std::vector<Link> links;     // server end: advise loops
  std::map<u32, u32> pending;  // client end: asynchronous xact -> item
};

struct Reply {
  bool done = false;
  u32 status = 0;
  bool has_data = false;
  std::string data;
};

constexpr u32 kNamesMax = 65536;
constexpr u32 kFramesPerRound = 64;
constexpr u32 kConnectTimeoutMs = 10000;
// Applied with SO_SNDTIMEO, so a send to a peer that stops reading fails after this long and
// write_all gives up instead of blocking for good.
constexpr i32 kSendTimeoutSec = 10;
constexpr size_t kReadChunk = 16384;

std::map<u32, Instance> g_instances;
std::vector<Service> g_services;
std::map<u32, Conv> g_convs;
// Frames between ends within the process, each addressed to the conversation id that is to handle
// it.
std::deque<std::pair<u32, Frame>> g_inbox;
// Replies awaited synchronously, keyed by transaction id; on_reply fills them in before looking at
// a conversation's asynchronous ones.
std::map<u32, Reply> g_replies;
std::vector<std::string> g_names;  // id - 1 -> name as first given
std::map<std::string, u32> g_name_ids;
u32 g_next_instance = 1;
u32 g_next_conv = 1;
u32 g_next_xact = 1;
std::string g_dir;
void (*g_idle)() = nullptr;

// Under a test's virtual clock, waiting in poll would spend real time while the clock stands
// still, so wait_reply calls the idle hook instead.
bool virtual_clock() { return dynamic_cast<const HostVirtualClock*>(&host_clock()) != nullptr; }

std::string lower(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Names are matched without regard to ASCII case but kept as first spelt; ids start at 1 so 0 can
// mean failure: an empty name, one longer than kDdeNameMax, one with a NUL, or a full table.
u32 intern(const std::string& name) {
  if (name.empty() || name.size() > kDdeNameMax || name.find('\0') != std::string::npos) return 0;
  std::string key = lower(name);
  auto it = g_name_ids.find(key);
  if (it != g_name_ids.end()) return it->second;
  if (g_names.size() >= kNamesMax) return 0;
  g_names.push_back(name);
  u32 id = static_cast<u32>(g_names.size());
  g_name_ids[key] = id;
  return id;
}

std::string name_of(u32 id) { return id >= 1 && id <= g_names.size() ? g_names[id - 1] : ""; }

Instance* find_instance(u32 id) {
  auto it = g_instances.find(id);
  return it == g_instances.end() ? nullptr : &it->second;
}

Conv* find_conv(u32 id) {
  auto it = g_convs.find(id);
  return it == g_convs.end() ? nullptr : &it->second;
}

void set_error(u32 instance, u32 code) {
  if (Instance* in = find_instance(instance)) in->last_error = code;
}

// The callback is copied out before the call because the instance's entry may be erased while the
// callback runs; an unknown instance gets a value-initialized answer.
HostDdeAnswer call(u32 instance, const HostDdeTransaction& t) {
  Instance* in = find_instance(instance);
  if (!in) return HostDdeAnswer{};
  HostDdeCallback cb = in->callback;
  return cb(instance, t);
}

// ---- sockets ----

// The user's runtime directory when there is one, else the temporary one.
std::string directory() {
  // host_dde_set_directory overrides the choice; under the temporary directory the user id goes
  // into the name so users do not share one.
  if (!g_dir.empty()) return g_dir;
  const char* x = getenv("XDG_RUNTIME_DIR");
  if (x && *x) return std::string(x) + "/qel-dde";
  const char* t = getenv("TMPDIR");
  std::string base = t && *t ? t : "/tmp";
  return base + "/qel-dde-" + std::to_string(geteuid());
}

// The directory exists, is no link, belongs to this user and is closed to
// everyone else.
bool private_directory(bool create) {
  std::string d = directory();
  // An existing entry is accepted here, and lstat below then checks that it really is a directory
  // and not a link to one.
  if (create && mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool valid_service_name(const std::string& n) {
  if (n.empty() || n == "." || n == "..") return false;
  if (n.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
  // Strictly less, so the path, its '/' and the closing NUL all fit in sun_path.
  return directory().size() + 1 + n.size() < sizeof(sockaddr_un{}.sun_path);
}

bool socket_address(const std::string& path, sockaddr_un* a) {
  *a = sockaddr_un{};
  a->sun_family = AF_UNIX;
  if (path.size() >= sizeof a->sun_path) return false;
  // The length check above leaves room for the NUL copied along with the path.
  memcpy(a->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int connect_socket(const std::string& path) {
  sockaddr_un a{};
  if (!socket_address(path, &a)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void set_send_timeout(int fd) {
  timeval tv{kSendTimeoutSec, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A listening socket at path; a socket left there by a process that ended is
// replaced, one that still answers is not.
int listen_socket(const std::string& path) {
  sockaddr_un a{};
  if (!socket_address(path, &a)) return -1;
  // Non-blocking so that accept4 in accept_new returns at once when nobody is waiting to connect.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    const bool in_use = errno == EADDRINUSE;
    // A socket file that refuses connections belongs to a process that ended; one that still
    // accepts is left to its owner and this bind fails.
    int live = in_use ? connect_socket(path) : -1;
    struct stat st {};
    bool stale = in_use && live < 0 && lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    if (live >= 0) close(live);
    // Only a socket file is unlinked; any other kind of file at the path makes the registration
    // fail.
    if (!stale || unlink(path.c_str()) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
  }
  if (listen(fd, SOMAXCONN) != 0) {
    close(fd);
    unlink(path.c_str());
    return -1;
  }
  return fd;
}

std::string encode(const Frame& f) {
  FrameHeader h{kFrameMagic,
                f.op,
                f.xact,
                f.status,
                f.kind,
                f.flags,
                static_cast<u32>(f.a.size()),
                static_cast<u32>(f.b.size()),
                static_cast<u32>(f.data.size())};
  std::string out(reinterpret_cast<const char*>(&h), sizeof h);
  out += f.a;
  out += f.b;
  out += f.data;
  return out;
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE.
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Takes one frame off the front of buf. 1 taken, 0 incomplete, -1 malformed
// (bad magic or a length beyond the limits).
int decode(std::string* buf, Frame* f) {
  if (buf->size() < sizeof(FrameHeader)) return 0;
  FrameHeader h{};
  memcpy(&h, buf->data(), sizeof h);
  // The lengths are checked before they are summed, so total cannot overflow and a buffer never
  // has to grow past kFrameMax to hold one frame.
  if (h.magic != kFrameMagic || h.len_a > kDdeNameMax || h.len_b > kDdeNameMax ||
      h.len_data > kDdeDataMax)
    return -1;
  size_t total = sizeof h + h.len_a + h.len_b + h.len_data;
  if (buf->size() < total) return 0;
  const char* p = buf->data() + sizeof h;
  *f = Frame{h.op,
             h.xact,
             h.status,
             h.kind,
             h.flags,
             std::string(p, h.len_a),
             std::string(p + h.len_a, h.len_b),
             std::string(p + h.len_a + h.len_b, h.len_data)};
  buf->erase(0, total);
  return 1;
}

// ---- conversations ----

void post_wake() {
  HostMsg m{};
  // Posts a kMsgDde message only when the peek finds none already queued, so frames for in-process
  // ends wake the message loop without flooding it.
  if (!host_peek_message(&m, 0, kMsgDde, kMsgDde, false)) host_post_message(0, kMsgDde, 0, 0);
}

bool send_frame(u32 conv, const Frame& f) {
  Conv* c = find_conv(conv);
  if (!c) return false;
  if (c->peer) {
    // Delivery within the process is deferred: the frame waits in g_inbox until pump_once hands it
    // to the peer.
    g_inbox.emplace_back(c->peer, f);
    post_wake();
    return true;
  }
  return c->fd >= 0 && write_all(c->fd, encode(f));
}

void drop_conv(u32 id) {
  Conv* c = find_conv(id);
  if (!c) return;
  if (c->fd >= 0) close(c->fd);
  g_convs.erase(id);
}

// The other side has gone: the end's own instance is told, then it is
// forgotten.
void peer_gone(u32 id) {
  Conv* c = find_conv(id);
  if (!c) return;
  bool told = c->established;
  u32 instance = c->instance;
  if (c->fd >= 0) {
    close(c->fd);
    c->fd = -1;
  }
  // The peer link is cut before the callback so that nothing the callback does is sent to an end
  // that has gone.
  c->peer = 0;
  // Only an established end's instance ever heard of the conversation, so only it is told of the
  // disconnection.
  if (told) {
    HostDdeTransaction t{kDdeDisconnect, id, c->topic, 0, c->service, false, {}};
    call(instance, t);
  }
  drop_conv(id);
}

u32 new_conv(const Conv& c) {
  u32 id = g_next_conv++;
  g_convs[id] = c;
  return id;
}

// ---- handling a frame at one end ----

void on_connect(u32 id, const Frame& f) {
  Conv* c = find_conv(id);
  u32 service = intern(f.a), topic = intern(f.b);
  HostDdeAnswer a{};
  // Only a fresh server end with two valid names asks its instance; otherwise the answer stays
  // value-initialized and the connection is refused.
  if (service && topic && !c->client && !c->established) {
    c->service = service;
    c->topic = topic;
    a = call(c->instance, {kDdeConnect, id, topic, 0, service, false, {}});
  }
  // The callback may have disconnected this end, so the pointer is looked up again.
  c = find_conv(id);
  if (!c) return;
  bool ok = a.code == kDdeTrue;
  Frame ack{kOpConnectAck, f.xact, ok ? 1u : 0u, 0, 0, {}, {}, {}};
  // A refusal is acknowledged with status 0 and the end is dropped; an acceptance whose
  // acknowledgement cannot be sent is dropped too, and kDdeConnectConfirm comes only after the
  // acknowledgement has gone out.
  if (!ok) send_frame(id, ack);
  if (!ok || !send_frame(id, ack)) {
    drop_conv(id);
    return;
  }
  c->established = true;
  call(c->instance, {kDdeConnectConfirm, id, c->topic, 0, c->service, false, {}});
}

void reply(u32 id, u32 xact, bool ok, const HostDdeAnswer* a) {
  Frame r{kOpReply, xact, ok ? 1u : 0u, 0, 0, {}, {}, {}};
  if (ok && a && a->has_data) {
    r.flags = kFlagData;
    // Data longer than kDdeDataMax is cut, since decode at the other end rejects larger frames
    // outright.
    r.data = a->data.substr(0, kDdeDataMax);
  }
  send_frame(id, r);
}

void on_transact(u32 id, const Frame& f) {
  Conv* c = find_conv(id);
  // An execute names no item; its command travels in data.
  u32 item = f.kind == kDdeExecute ? 0 : intern(f.b);
  bool known_kind = f.kind == kDdeRequest || f.kind == kDdePoke || f.kind == kDdeExecute ||
                    f.kind == kDdeAdvStart || f.kind == kDdeAdvStop;
  // Transactions are taken only at an established server end, of a known kind, and, except for
  // execute, with an item name that interns.
  if (c->client || !c->established || !known_kind || (f.kind != kDdeExecute && !item)) {
    reply(id, f.xact, false, nullptr);
    return;
  }
  HostDdeTransaction t{f.kind, id, c->topic, item, c->service, (f.flags & kFlagData) != 0, f.data};
  HostDdeAnswer a = call(c->instance, t);
  c = find_conv(id);
  if (!c) return;
  bool ok = false;
  switch (f.kind) {
    case kDdeRequest:
      ok = a.has_data;
      break;
    case kDdePoke:
    case kDdeExecute:
      ok = (a.code & kDdeAck) != 0;
      break;
    case kDdeAdvStart:
      ok = a.code == kDdeTrue;
      // Starting a link replaces any link already on the item, so a refused start leaves the item
      // with none.
      std::erase_if(c->links, [item](const Link& l) { return l.item == item; });
      if (ok) c->links.push_back(Link{item, (f.flags & kFlagNoData) != 0});
      break;
    // Only advise stop reaches here, as known_kind rules out the rest; stopping always succeeds,
    // even for an item with no link.
    default:  // advise stop
      std::erase_if(c->links, [item](const Link& l) { return l.item == item; });
      ok = true;
  }
  reply(id, f.xact, ok, &a);
}

// Connect acknowledgements come here too: their status 1 means accepted.
void on_reply(u32 id, const Frame& f) {
  auto w = g_replies.find(f.xact);
  if (w != g_replies.end()) {
    w->second = Reply{true, f.status, (f.flags & kFlagData) != 0, f.data};
    return;
  }
  Conv* c = find_conv(id);
  // Not awaited synchronously, so the reply may end an asynchronous transaction; its status and
  // data are not passed on, only kDdeXactComplete with the item.
  auto p = c->pending.find(f.xact);
  if (p == c->pending.end()) return;
  u32 item = p->second;
  c->pending.erase(p);
  call(c->instance, {kDdeXactComplete, id, c->topic, item, c->service, false, {}});
}

void on_adv_data(u32 id, const Frame& f) {
  Conv* c = find_conv(id);
  u32 item = intern(f.b);
  // Only established client ends take advise data; frames for items that do not intern are dropped
  // silently.
  if (!c->client || !c->established || !item) return;
  call(c->instance,
       {kDdeAdvData, id, c->topic, item, c->service, (f.flags & kFlagData) != 0, f.data});
}

void handle(u32 id, const Frame& f) {
  if (!find_conv(id)) return;
  switch (f.op) {
    case kOpConnect:
      on_connect(id, f);
      break;
    case kOpConnectAck:
    case kOpReply:
      on_reply(id, f);
      break;
    case kOpTransact:
      on_transact(id, f);
      break;
    case kOpAdvData:
      on_adv_data(id, f);
      break;
    case kOpDisconnect:
      peer_gone(id);
      break;
    default:
      // A peer that speaks no known frame is treated as gone.
      peer_gone(id);  // a peer that speaks no known frame is dropped
  }
}

// ---- pumping ----

bool accept_new() {
  bool any = false;
  for (size_t i = 0; i < g_services.size(); ++i) {
    int fd = accept4(g_services[i].listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    any = true;
    // A connection from another user's process is closed before any frame is read.
    if (!host_dde_peer_same_user(fd)) {
      close(fd);
      continue;
    }
    set_send_timeout(fd);
    Conv c;
    c.instance = g_services[i].instance;
    c.fd = fd;
    new_conv(c);
  }
  return any;
}

// Reads what the socket holds (up to one frame's room); false when the peer
// has gone.
bool fill(Conv* c) {
  char buf[kReadChunk];
  // Reading stops once the buffer holds a frame's worth, which keeps it at most kFrameMax plus one
  // chunk.
  while (c->inbuf.size() < kFrameMax) {
    ssize_t n = recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      c->inbuf.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n < 0 && errno == EINTR) continue;
    // recv returning 0 (end of stream) or a real error both mean the peer has gone.
    return false;
  }
  return true;
}

bool pump_socket(u32 id) {
  bool any = false;
  // At most kFramesPerRound frames per call, so one busy socket cannot starve the others; the
  // conversation is looked up afresh each time because handling a frame may drop it.
  for (u32 k = 0; k < kFramesPerRound; ++k) {
    Conv* c = find_conv(id);
    if (!c || c->fd < 0) return any;
    bool alive = fill(c);
    Frame f;
    int got = decode(&c->inbuf, &f);
    // A malformed frame, or a stream that ended mid-frame, ends the conversation; a complete frame
    // still buffered after the peer closed is handled first.
    if (got < 0 || (got == 0 && !alive)) {
      peer_gone(id);
      return true;
    }
    if (got == 0) return any;
    any = true;
    handle(id, f);
  }
  return any;
}

bool pump_once() {
  bool any = accept_new();
  // Bounded by the count at entry, so frames queued while these are handled wait for the next
  // round.
  for (size_t n = g_inbox.size(); n > 0 && !g_inbox.empty(); --n) {
    auto [id, f] = std::move(g_inbox.front());
    g_inbox.pop_front();
    handle(id, f);
    any = true;
  }
  // The ids are gathered first because handling frames may add or erase conversations.
  std::vector<u32> ids;
  for (auto& [id, c] : g_convs)
    if (c.fd >= 0) ids.push_back(id);
  // pump_socket is called before the ||, so every socket is pumped even after an earlier one
  // reported work.
  for (u32 id : ids) any = pump_socket(id) || any;
  return any;
}

std::vector<pollfd> watched() {
  std::vector<pollfd> fds;
  for (const Service& s : g_services) fds.push_back(pollfd{s.listen_fd, POLLIN, 0});
  for (auto& [id, c] : g_convs)
    if (c.fd >= 0) fds.push_back(pollfd{c.fd, POLLIN, 0});
  return fds;
}

// Waits for the reply of xact on conv until the deadline, pumping meanwhile.
// 0 when it came, else the error that ended the wait.
u32 wait_reply(u32 conv, u32 xact, u32 timeout_ms, u32 timeout_error) {
  const u32 start = host_tick_count();
  for (;;) {
    // Indexing creates the entry if needed; exchange has already made it before sending.
    if (g_replies[xact].done) return 0;
    if (!find_conv(conv)) return kDdeErrServerDied;
    // Unsigned subtraction keeps working across the tick count's wrap: starting at 0xFFFFFF00 and
    // now at 0x100 gives elapsed 0x200, that is 512 ms.
    u32 elapsed = host_tick_count() - start;
    if (elapsed >= timeout_ms) return timeout_error;
    if (pump_once()) continue;
    if (virtual_clock()) {
      if (!g_idle) return timeout_error;
      g_idle();
      continue;
    }
    std::vector<pollfd> fds = watched();
    // With no socket to watch and nothing queued in the process, no reply can ever arrive.
    if (fds.empty() && g_inbox.empty()) return kDdeErrServerDied;
    // The result of poll is not looked at; the loop checks the reply, the conversation and the
    // deadline again in any case.
    poll(fds.data(), fds.size(), static_cast<int>(timeout_ms - elapsed));
  }
}

u32 timeout_error_of(u32 kind) {
  switch (kind) {
    case kDdeRequest:
      return kDdeErrRequestTimeout;
    case kDdePoke:
      return kDdeErrPokeAckTimeout;
    case kDdeExecute:
      return kDdeErrExecAckTimeout;
    case kDdeAdvStart:
      return kDdeErrAdvAckTimeout;
    default:
      return kDdeErrUnadvAckTimeout;
  }
}

// Sends f on conv and waits for its answer; the reply, or nullopt-like done
// false with *error set.
Reply exchange(u32 conv, Frame f, u32 timeout_ms, u32 timeout_error, u32* error) {
  f.xact = g_next_xact++;
  g_replies[f.xact] = Reply{};
  if (send_frame(conv, f)) {
    *error = wait_reply(conv, f.xact, timeout_ms, timeout_error);
  } else {
    *error = kDdeErrServerDied;
    peer_gone(conv);
  }
  // The slot is removed whatever the outcome, so late replies to it find none and fall to the
  // asynchronous path.
  Reply r = std::move(g_replies[f.xact]);
  g_replies.erase(f.xact);
  return r;
}

Service* find_service(u32 name) {
  for (Service& s : g_services)
    if (s.name == name) return &s;
  return nullptr;
}

void remove_service(size_t i) {
  close(g_services[i].listen_fd);
  unlink(g_services[i].path.c_str());
  g_services.erase(g_services.begin() + static_cast<std::ptrdiff_t>(i));
}

u32 connect_local(u32 instance, const Service& s, u32 topic) {
  Conv server;
  server.instance = s.instance;
  server.service = s.name;
  server.topic = topic;
  // The server end is made first so its instance's connect callback gets its id; the callback may
  // disconnect it, hence the check.
  u32 sid = new_conv(server);
  HostDdeAnswer a = call(s.instance, {kDdeConnect, sid, topic, 0, s.name, false, {}});
  if (a.code != kDdeTrue || !find_conv(sid)) {
    drop_conv(sid);
    return 0;
  }
  Conv client;
  client.instance = instance;
  client.service = s.name;
  client.topic = topic;
  client.client = true;
  client.established = true;
  client.peer = sid;
  u32 cid = new_conv(client);
  Conv* sc = find_conv(sid);
  // The two ends are linked both ways only once the server has accepted.
  sc->peer = cid;
  sc->established = true;
  call(s.instance, {kDdeConnectConfirm, sid, topic, 0, s.name, false, {}});
  // 0 when the confirm callback has already ended the client end.
  return find_conv(cid) ? cid : 0;
}

u32 connect_remote(u32 instance, u32 service, u32 topic) {
  std::string name = name_of(service);
  // The directory must already exist and be private; it is not created for a client.
  if (!valid_service_name(name) || !private_directory(false)) return 0;
  int fd = connect_socket(directory() + "/" + name);
  if (fd < 0) return 0;
  if (!host_dde_peer_same_user(fd)) {
    close(fd);
    return 0;
  }
  set_send_timeout(fd);
  Conv c;
  c.instance = instance;
  c.service = service;
  c.topic = topic;
  c.client = true;
  c.fd = fd;
  u32 id = new_conv(c);
  u32 error = 0;
  // The connect waits up to kConnectTimeoutMs; a timeout is reported as kDdeErrNoConv.
  Reply r = exchange(id, Frame{kOpConnect, 0, 0, 0, 0, name, name_of(topic), {}}, kConnectTimeoutMs,
                     kDdeErrNoConv, &error);
  Conv* cc = find_conv(id);
  if (error || r.status != 1 || !cc) {
    drop_conv(id);
    return 0;
  }
  cc->established = true;
  return id;
}

}  // namespace

u32 host_dde_initialize(HostDdeCallback callback, u32 kind) {
  // Instance ids start at 1, so 0 means failure, which is a null callback.
  if (!callback) return 0;
  u32 id = g_next_instance++;
  g_instances[id] = Instance{callback, kind, 0, {}};
  return id;
}

bool host_dde_uninitialize(u32 instance) {
  if (!find_instance(instance)) return false;
  std::vector<u32> ids;
  for (auto& [id, c] : g_convs)
    if (c.instance == instance) ids.push_back(id);
  for (u32 id : ids) host_dde_disconnect(id);
  // Walking backwards keeps the remaining indices valid as remove_service erases.
  for (size_t i = g_services.size(); i-- > 0;)
    if (g_services[i].instance == instance) remove_service(i);
  g_instances.erase(instance);
  return true;
}

u32 host_dde_string(u32 instance, const char* name) {
  Instance* in = find_instance(instance);
  if (!in) return 0;
  u32 id = name ? intern(name) : 0;
  if (!id) {
    in->last_error = kDdeErrInvalidParameter;
    return 0;
  }
  ++in->counts[id];
  return id;
}

bool host_dde_free_string(u32 instance, u32 id) {
  Instance* in = find_instance(instance);
  if (!in) return false;
  auto it = in->counts.find(id);
  if (it == in->counts.end()) return false;
  if (--it->second == 0) in->counts.erase(it);
  return true;
}

std::string host_dde_string_text(u32 id) { return name_of(id); }

bool host_dde_name_service(u32 instance, u32 service, bool on) {
  Instance* in = find_instance(instance);
  if (!in) return false;
  std::string name = name_of(service);
  if (in->kind == kDdeClientOnly || !valid_service_name(name)) {
    in->last_error = kDdeErrInvalidParameter;
    return false;
  }
  // Any registration of this name by this instance is removed first, so turning it on twice leaves
  // one socket and turning it off simply ends here.
  for (size_t i = g_services.size(); i-- > 0;)
    if (g_services[i].instance == instance && g_services[i].name == service) remove_service(i);
  if (!on) return true;
  std::string path = directory() + "/" + name;
  int fd = private_directory(true) ? listen_socket(path) : -1;
  if (fd < 0) {
    in->last_error = kDdeErrSysError;
    return false;
  }
  g_services.push_back(Service{instance, service, fd, path});
  return true;
}

u32 host_dde_connect(u32 instance, u32 service, u32 topic) {
  if (!find_instance(instance)) return 0;
  const Service* s = find_service(service);
  u32 conv = 0;
  // A topic with no name is refused; a service registered in this process is reached directly,
  // others through their socket.
  if (topic && name_of(topic).size())
    conv = s ? connect_local(instance, *s, topic) : connect_remote(instance, service, topic);
  if (!conv) set_error(instance, kDdeErrNoConv);
  return conv;
}

bool host_dde_disconnect(u32 conv) {
  Conv* c = find_conv(conv);
  if (!c) return false;
  const u32 peer = c->peer;
  // Only socket ends send a disconnect frame; an in-process peer is handled just below.
  if (c->fd >= 0 && c->established) send_frame(conv, Frame{kOpDisconnect, 0, 0, 0, 0, {}, {}, {}});
  drop_conv(conv);
  // Within the process the other end learns it at once, as it would while
  // the disconnection waits for its acknowledgement.
  if (Conv* p = find_conv(peer)) {
    p->peer = 0;
    peer_gone(peer);
  }
  return true;
}

bool host_dde_transaction(u32 conv, u32 kind, u32 item, const std::string* data, u32 timeout_ms,
                          bool no_data, std::string* out) {
  Conv* c = find_conv(conv);
  if (!c || !c->client || !c->established) return false;
  u32 instance = c->instance;
  Frame f{kOpTransact, 0, 0, kind, no_data ? kFlagNoData : 0u, {}, name_of(item), {}};
  if (data) {
    f.flags |= kFlagData;
    f.data = data->substr(0, kDdeDataMax);
  }
  // An asynchronous transaction returns as soon as it is sent; its item is remembered by
  // transaction id and completion arrives later as kDdeXactComplete through on_reply.
  if (timeout_ms == kDdeAsync) {
    f.xact = g_next_xact++;
    c->pending[f.xact] = item;
    if (send_frame(conv, f)) return true;
    set_error(instance, kDdeErrServerDied);
    peer_gone(conv);
    return false;
  }
  u32 error = 0;
  Reply r = exchange(conv, f, timeout_ms, timeout_error_of(kind), &error);
  // A reply with status 0 means the server refused or could not answer.
  if (!error && r.status != 1) error = kDdeErrNotProcessed;
  if (error) {
    set_error(instance, error);
    return false;
  }
  if (out) *out = r.has_data ? r.data : std::string();
  return true;
}

bool host_dde_post_advise(u32 instance, u32 topic, u32 item) {
  if (!find_instance(instance)) return false;
  std::vector<u32> ids;
  // The ids are gathered first because the callbacks below may change the conversations.
  for (auto& [id, c] : g_convs)
    if (c.instance == instance && !c.client && c.established && c.topic == topic) ids.push_back(id);
  for (u32 id : ids) {
    Conv* c = find_conv(id);
    auto l = c ? std::find_if(c->links.begin(), c->links.end(),
                              [item](const Link& k) { return k.item == item; })
               : std::vector<Link>::iterator{};
    if (!c || l == c->links.end()) continue;
    Frame f{kOpAdvData, 0, 0, 0, 0, name_of(topic), name_of(item), {}};
    // A warm link gets only the notice; any other link has its data fetched with kDdeAdvReq, and
    // nothing is sent when the instance gives none.
    if (l->no_data) {
      f.flags = kFlagNoData;
    } else {
      HostDdeAnswer a = call(instance, {kDdeAdvReq, id, topic, item, c->service, false, {}});
      if (!a.has_data) continue;
      f.flags = kFlagData;
      f.data = a.data.substr(0, kDdeDataMax);
    }
    send_frame(id, f);
  }
  return true;
}

u32 host_dde_last_error(u32 instance) {
  Instance* in = find_instance(instance);
  if (!in) return kDdeErrNotInitialized;
  u32 e = in->last_error;
  // Reading the error also clears it.
  in->last_error = 0;
  return e;
}

void host_dde_pump() {
  // Pumps until a round finds no work, at most kFramesPerRound rounds per call.
  for (u32 round = 0; round < kFramesPerRound && pump_once(); ++round) {
  }
}

bool host_dde_watching() { return !watched().empty(); }

bool host_dde_wait_readable(i32 timeout_ms) {
  std::vector<pollfd> fds = watched();
  if (fds.empty()) return false;
  // True only when some socket became readable before timeout_ms; an error from poll also gives
  // false.
  return poll(fds.data(), fds.size(), timeout_ms) > 0;
}

void host_dde_set_directory(const std::string& dir) { g_dir = dir; }

void host_dde_set_idle_hook(void (*hook)()) { g_idle = hook; }

bool host_dde_peer_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The peer's credentials come from SO_PEERCRED; a failed or short read counts as a different
  // user.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == geteuid();
}

u32 host_dde_conversations() { return static_cast<u32>(g_convs.size()); }

void host_dde_reset() {
  for (auto& [id, c] : g_convs)
    if (c.fd >= 0) close(c.fd);
  for (size_t i = g_services.size(); i-- > 0;) remove_service(i);
  g_instances.clear();
  g_convs.clear();
  g_inbox.clear();
  g_replies.clear();
  g_names.clear();
  g_name_ids.clear();
  // Counters start again at 1, so ids given out before a reset are reused after it.
  g_next_instance = g_next_conv = g_next_xact = 1;
  g_dir.clear();
  g_idle = nullptr;
}
