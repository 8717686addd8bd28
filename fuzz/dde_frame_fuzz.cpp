// libFuzzer target of DDE frames from another process: each input is the
// byte stream a peer writes into the socket of a service this process
// offers. The server reads it frame by frame (connect, transactions,
// replies, advise data, disconnect, anything else), answers through its
// callback and posts advise data; no stream may make it read outside a
// frame, lose a conversation's state or wait on the peer.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/private_dir.h"
#include "host/dde.h"

namespace {

constexpr const char* kService = "FuzzService";
// Conversations left by inputs that never ended them are dropped past this.
constexpr u32 kMaxLeftOver = 8;
constexpr int kPumpRounds = 32;

std::string g_dir;
u32 g_instance = 0;
u32 g_topic = 0;
u32 g_item = 0;

HostDdeAnswer answer(u32, const HostDdeTransaction& t) {
  HostDdeAnswer a;
  switch (t.kind) {
    case kDdeConnect:
    case kDdeAdvStart:
      a.code = kDdeTrue;
      break;
    case kDdeRequest:
    case kDdeAdvReq:
      a.has_data = true;
      a.data = "answer:" + t.data;
      break;
    case kDdePoke:
    case kDdeExecute:
      a.code = kDdeAck;
      break;
    default:
      break;
  }
  return a;
}

bool serve() {
  g_instance = host_dde_initialize(answer, kDdeServer);
  const u32 service = host_dde_string(g_instance, kService);
  g_topic = host_dde_string(g_instance, "Topic");
  g_item = host_dde_string(g_instance, "Item");
  return g_instance && service && host_dde_name_service(g_instance, service, true);
}

bool prepare() {
  g_dir = fuzz::private_dir("dde-fuzz");
  if (g_dir.empty()) return false;
  host_dde_set_directory(g_dir);
  return serve();
}

int connect_peer() {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string path = g_dir + "/" + kService;
  if (path.size() >= sizeof a.sun_path) return -1;
  memcpy(a.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads and drops what the server sent back, so its sends never wait.
void drain(int fd) {
  char buf[4096];
  while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = prepare();
  if (!ready) __builtin_trap();
  const int fd = connect_peer();
  if (fd < 0) __builtin_trap();
  // What the socket does not take at once is left out: the server reads a
  // stream in pieces either way.
  size_t done = 0;
  while (done < size) {
    const ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  for (int round = 0; round < kPumpRounds; ++round) {
    host_dde_pump();
    drain(fd);
  }
  host_dde_post_advise(g_instance, g_topic, g_item);
  shutdown(fd, SHUT_WR);
  host_dde_pump();
  drain(fd);
  close(fd);
  host_dde_pump();
  if (host_dde_conversations() > kMaxLeftOver) {
    host_dde_reset();
    host_dde_set_directory(g_dir);
    if (!serve()) __builtin_trap();
  }
  return 0;
}
