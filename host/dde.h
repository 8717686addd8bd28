// DDE conversations: instances with a callback, service and topic names as
// string ids, conversations between a client and a server, transactions
// (request, poke, execute, advise start and stop), advise data and the last
// error of each instance. A conversation runs within the process when the
// service is registered here, else over a Unix-domain socket named after the
// service in a private per-user directory (0700, checked), whose peer must be
// a process of the same user.
//
// Threading: everything runs on the GUI thread. Incoming transactions are
// taken from the sockets and from the in-process inbox by host_dde_pump (the
// message loop dispatches kMsgDde, and every synchronous wait pumps), so a
// callback may run while the caller waits in a synchronous transaction. Waits
// end on the host clock; under a virtual clock a wait that has nothing to do
// calls the idle hook (tests advance the clock there) and ends at once when
// there is none.
#pragma once
#include <string>

#include "host/arena.h"

// Thread message that wakes the loop for DDE work (taken by host_dde_pump).
inline constexpr u32 kMsgDde = 0x03E0;

// Transaction kinds given to a callback.
enum HostDdeKind : u32 {
  kDdeConnect = 1,         // a client asks for the topic: true to accept
  kDdeConnectConfirm = 2,  // the conversation is established
  kDdeRequest = 3,         // data asked for: reply with data
  kDdeAdvReq = 4,          // data of an advise loop asked for: reply with data
  kDdePoke = 5,            // data given: kDdeAck when taken
  kDdeAdvStart = 6,        // advise loop asked for: true to accept
  kDdeAdvStop = 7,         // advise loop ended
  kDdeExecute = 8,         // command: kDdeAck when taken
  kDdeXactComplete = 9,    // an asynchronous transaction ended (client)
  kDdeDisconnect = 10,     // the conversation ended
  kDdeAdvData = 11,        // advise data arrived (client); no data for a warm link
};

// Answers of a callback.
inline constexpr u32 kDdeAck = 0x8000;
inline constexpr u32 kDdeTrue = 1;

// Error numbers of an instance (0 none), in the order of the system's DDE
// error messages (number - 0x4000 + 193 in category 6).
inline constexpr u32 kDdeErrAdvAckTimeout = 0x4000;
inline constexpr u32 kDdeErrExecAckTimeout = 0x4003;
inline constexpr u32 kDdeErrNotInitialized = 0x4004;
inline constexpr u32 kDdeErrNotProcessed = 0x4005;
inline constexpr u32 kDdeErrUnadvAckTimeout = 0x4007;
inline constexpr u32 kDdeErrInvalidParameter = 0x4009;
inline constexpr u32 kDdeErrPokeAckTimeout = 0x400C;
inline constexpr u32 kDdeErrRequestTimeout = 0x400D;
inline constexpr u32 kDdeErrSysError = 0x400E;
inline constexpr u32 kDdeErrServerDied = 0x400F;
inline constexpr u32 kDdeErrNoConv = 0x4010;

// Instance kinds.
inline constexpr u32 kDdeServer = 0;      // serves and may also be a client
inline constexpr u32 kDdeClientOnly = 1;  // never offered a connection

// Transaction timeout that returns at once (asynchronous transaction).
inline constexpr u32 kDdeAsync = 0xFFFFFFFF;

// Longest service, topic or item name, and longest data of a transaction.
inline constexpr u32 kDdeNameMax = 255;
inline constexpr u32 kDdeDataMax = 65536;

// What a callback receives. `topic` and `item` are string ids (0 when the
// kind has none); `data` is valid when has_data.
struct HostDdeTransaction {
  u32 kind;
  u32 conv;
  u32 topic;
  u32 item;
  u32 service;
  bool has_data;
  std::string data;
};
// What it answers: the kind's code, and data for kDdeRequest / kDdeAdvReq
// (no data refuses the request).
struct HostDdeAnswer {
  u32 code = 0;
  bool has_data = false;
  std::string data;
};
using HostDdeCallback = HostDdeAnswer (*)(u32 instance, const HostDdeTransaction& t);

// A new instance of the kind with its callback; its id (non-zero), or 0 when
// the callback is null.
u32 host_dde_initialize(HostDdeCallback callback, u32 kind);
// Ends every conversation of the instance (the peers are told), withdraws its
// services and forgets it. false for an unknown instance.
bool host_dde_uninitialize(u32 instance);

// The string id of a name (case-insensitive: equal names give the same id),
// counted for the instance; 0 (last error kDdeErrInvalidParameter) for an
// empty or too long name or an unknown instance.
u32 host_dde_string(u32 instance, const char* name);
// Drops one count of the id; false when it is not counted.
bool host_dde_free_string(u32 instance, u32 id);
// The name of a live id ("" otherwise).
std::string host_dde_string_text(u32 id);

// Offers (on) or withdraws a service of a server instance. A service name is
// not a path: one holding '/', '\\' or NUL, "." or "..", or too long for a
// socket name is refused (kDdeErrInvalidParameter). false on refusal, with the
// instance's last error set.
bool host_dde_name_service(u32 instance, u32 service, bool on);

// Connects to the topic of a service; the conversation id, or 0 when nobody
// offers it or the server refuses (last error kDdeErrNoConv).
u32 host_dde_connect(u32 instance, u32 service, u32 topic);
// Ends a conversation (the peer is told); false for an unknown one.
bool host_dde_disconnect(u32 conv);

// A client transaction (kDdeRequest, kDdePoke, kDdeExecute, kDdeAdvStart,
// kDdeAdvStop) on the item, with data for a poke; `no_data` asks a warm
// advise loop. Waits up to timeout_ms for the answer (kDdeAsync: returns at
// once and the end comes as kDdeXactComplete). true when the server took it,
// with a request's data in *out; false with the instance's last error set
// (timeout, not processed, conversation ended, bad conversation).
bool host_dde_transaction(u32 conv, u32 kind, u32 item, const std::string* data, u32 timeout_ms,
                          bool no_data, std::string* out);

// Sends the advise data of (topic, item) to every conversation of the server
// instance with an advise loop on it (hot: the data asked of its callback
// with kDdeAdvReq; warm: no data). false for an unknown instance.
bool host_dde_post_advise(u32 instance, u32 topic, u32 item);

// The instance's last error (0 none), cleared by reading.
u32 host_dde_last_error(u32 instance);

// Takes every pending incoming frame (in-process inbox and sockets, without
// waiting) and runs the callbacks. Reentrant.
void host_dde_pump();
// true while a socket of this process may bring work (the loop may wait).
bool host_dde_watching();
// Waits up to timeout_ms (negative: without limit) for a socket to become
// readable; true when one is (the caller then posts kMsgDde).
bool host_dde_wait_readable(i32 timeout_ms);

// ---- test controls ----

// The directory of the service sockets ("" restores the default:
// $XDG_RUNTIME_DIR/qel-dde, else $TMPDIR/qel-dde-<uid>, /tmp when TMPDIR is
// unset).
void host_dde_set_directory(const std::string& dir);
// Called by a wait that has nothing to do under a virtual clock.
void host_dde_set_idle_hook(void (*hook)());
// true when the peer of a connected Unix socket runs as this process's user.
bool host_dde_peer_same_user(int fd);
// Conversations alive in this process (both ends counted).
u32 host_dde_conversations();
// Ends everything without telling peers and forgets all state.
void host_dde_reset();
