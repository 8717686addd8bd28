// DDE conversations of the host layer: within the process on the virtual
// clock, and with a server in a child process over the socket transport
// (server killed, server silent, malformed frames, peer of another user).
#include "host/dde.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/tests/support.h"
#include "host/clock.h"
#include "host/tests/dde_child.h"
#include "host/window.h"

namespace {

// Also the limit on how long a request to a killed server may take: the test compares it with the
// difference of two host_tick_count readings.
constexpr int kAttenteMs = 30000;  // bound of every wait on a child process
// Time-out given to each synchronous transaction; on the virtual clock, where avance adds 1000
// ticks per idle call, 300 such calls are needed to reach it.
constexpr u32 kAttenteDde = 300000;
// User id that the forked peer takes with setuid, so that its socket credentials differ from the
// test's; only root can switch to it.
constexpr uid_t kPersonne = 65534;

// What the test's callbacks saw: kind, topic name, item name, data.
struct Vu {
  u32 kind;
  std::string topic, item, data;
  // Copied from the transaction, so a notice without data can be told apart from one that carries
  // empty bytes.
  bool has_data;
};
// Filled by both callbacks in call order and cleared in SetUp and before each step that inspects
// it; a forked server fills its own copy, so the parent only sees its client's callbacks.
std::vector<Vu> g_vus;
// What the request of a child server does: answer, die, or never answer.
char g_conduite = 'r';

// Server callback: records the transaction, then accepts a connection only on topic "mesures",
// answers requests and advise requests with "97" unless g_conduite says to die or block,
// acknowledges pokes and executes, accepts advise starts, and returns a zeroed answer for anything
// else.
HostDdeAnswer serveur(u32, const HostDdeTransaction& t) {
  g_vus.push_back(
      {t.kind, host_dde_string_text(t.topic), host_dde_string_text(t.item), t.data, t.has_data});
  HostDdeAnswer a{};
  switch (t.kind) {
    case kDdeConnect:
      // The match is exact and case-sensitive; any other topic gets code 0, which the client sees
      // as kDdeErrNoConv.
      a.code = host_dde_string_text(t.topic) == "mesures" ? kDdeTrue : 0;
      break;
    case kDdeRequest:
    case kDdeAdvReq:
      // The server process dies in the middle of the request, so the client is left waiting on a
      // socket whose peer is gone.
      if (g_conduite == 'k') raise(SIGKILL);
      // Blocks until the test's SIGKILL, so the request never gets an answer.
      if (g_conduite == 's') pause();
      a.has_data = true;
      a.data = "97";
      break;
    case kDdePoke:
    case kDdeExecute:
      a.code = kDdeAck;
      break;
    case kDdeAdvStart:
      a.code = kDdeTrue;
      break;
    default:
      break;
  }
  return a;
}

// Client callback: records each notice and acknowledges only advise data; every other kind gets
// code 0 and no data.
HostDdeAnswer client(u32, const HostDdeTransaction& t) {
  g_vus.push_back(
      {t.kind, host_dde_string_text(t.topic), host_dde_string_text(t.item), t.data, t.has_data});
  return HostDdeAnswer{t.kind == kDdeAdvData ? kDdeAck : 0, false, {}};
}

// Set by the silent-server test before avance is installed as the DDE idle hook; avance
// dereferences it without checking.
HostVirtualClock* g_horloge = nullptr;
void avance() { g_horloge->advance(1000); }

// Each test gets a fresh arena, empty records, the answering behaviour and a new private temporary
// directory as its DDE directory.
class HostDde : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_arena_init());
    g_vus.clear();
    g_conduite = 'r';
    const char* t = getenv("TMPDIR");
    // Falls back to /tmp when TMPDIR is unset or empty; mkdtemp rewrites the XXXXXX in place,
    // which is why the string's own buffer is passed.
    std::string base = std::string(t && *t ? t : "/tmp") + "/qel-dde-test-XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    dir_ = base;
    // Service sockets are created under this directory, so it has to be set before any service is
    // named.
    host_dde_set_directory(dir_);
  }
  void TearDown() override {
    // Children are not killed here, so each test that forks a server calls fin_enfants itself.
    host_dde_reset();
    host_set_clock(nullptr);
    host_window_reset();
  }

  // A child process serving "atelier" with the test's server callback; it
  // says when it is ready and then serves until killed.
  pid_t serveur_enfant() {
    bool pret = false;
    // Waits up to kAttenteMs for the child's ready byte; if the pipe or the fork fails, the pid is
    // -1 and pret stays false.
    const pid_t pid = fork_dde_server(dir_, serveur, "atelier", kAttenteMs, &pret);
    EXPECT_TRUE(pret) << "child server ready";
    // Only a child is killed at the end: kill(-1) would reach every process.
    if (pid > 0) enfants_.push_back(pid);
    return pid;
  }
  // SIGKILL followed by waitpid for each recorded child, so no server is left running or unreaped;
  // the client's conversations stay open until their next transaction finds the server gone.
  void fin_enfants() {
    for (pid_t pid : enfants_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    enfants_.clear();
  }

  std::string dir_;
  std::vector<pid_t> enfants_;
};

TEST_F(HostDde, ServiceNamesThatArePathsAreRefused) {
  u32 in = host_dde_initialize(serveur, kDdeServer);
  for (const char* nom : {"a/b", "..", ".", "a\\b", "../atelier"}) {
    SCOPED_TRACE(nom);
    EXPECT_FALSE(host_dde_name_service(in, host_dde_string(in, nom), true));
    EXPECT_EQ(host_dde_last_error(in), kDdeErrInvalidParameter);
  }
  // A name one byte longer than kDdeNameMax gets no string handle (0).
  EXPECT_EQ(host_dde_string(in, std::string(kDdeNameMax + 1, 'x').c_str()), 0u);
  EXPECT_FALSE(host_dde_name_service(in, host_dde_string(in, std::string(120, 'x').c_str()), true))
      << "longer than a socket name can be";
  ASSERT_TRUE(host_dde_name_service(in, host_dde_string(in, "atelier"), true));
  struct stat st {};
  // lstat checks the entry itself: a socket file named after the service in the DDE directory.
  ASSERT_EQ(lstat((dir_ + "/atelier").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  u32 client_only = host_dde_initialize(client, kDdeClientOnly);
  // A client-only instance cannot name a service.
  EXPECT_FALSE(host_dde_name_service(client_only, host_dde_string(client_only, "autre"), true));
  host_dde_uninitialize(in);
  EXPECT_NE(lstat((dir_ + "/atelier").c_str(), &st), 0) << "withdrawn with its instance";
}

TEST_F(HostDde, ADirectoryOpenToOthersIsRefused) {
  // A world-writable DDE directory makes service naming fail with kDdeErrSysError.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  u32 in = host_dde_initialize(serveur, kDdeServer);
  EXPECT_FALSE(host_dde_name_service(in, host_dde_string(in, "atelier"), true));
  EXPECT_EQ(host_dde_last_error(in), kDdeErrSysError);
}

// Client and server in one process; the asynchronous poke ends when the
// loop dispatches the DDE wake-up message, on the virtual clock.
TEST_F(HostDde, ConversationWithinTheProcess) {
  HostVirtualClock horloge;
  host_set_clock(&horloge);
  u32 s = host_dde_initialize(serveur, kDdeServer);
  u32 c = host_dde_initialize(client, kDdeClientOnly);
  ASSERT_TRUE(host_dde_name_service(s, host_dde_string(s, "Atelier"), true));
  // The service matches despite the different letter case, but serveur refuses topic "autre", so
  // no conversation is made.
  EXPECT_EQ(host_dde_connect(c, host_dde_string(c, "atelier"), host_dde_string(c, "autre")), 0u);
  EXPECT_EQ(host_dde_last_error(c), kDdeErrNoConv);
  u32 topic = host_dde_string(c, "mesures"), item = host_dde_string(c, "temperature");
  u32 conv = host_dde_connect(c, host_dde_string(c, "ATELIER"), topic);
  ASSERT_NE(conv, 0u);
  std::string out;
  ASSERT_TRUE(host_dde_transaction(conv, kDdeRequest, item, nullptr, kAttenteDde, false, &out));
  EXPECT_EQ(out, "97");
  // Eight bytes with a NUL inside; the length-taking constructor keeps the tail that a C string
  // would lose.
  const std::string poke("21\0reste", 8);
  EXPECT_TRUE(host_dde_transaction(conv, kDdePoke, item, &poke, kAttenteDde, false, nullptr));
  EXPECT_EQ(g_vus.back().data, poke) << "the bytes arrive as sent, embedded NUL included";
  EXPECT_TRUE(host_dde_transaction(conv, kDdeAdvStart, item, nullptr, kAttenteDde, true, nullptr));
  // Queues an advise notice for the linked item; like the asynchronous poke below, it only reaches
  // the client while the message loop runs.
  EXPECT_TRUE(host_dde_post_advise(s, topic, item));
  // kDdeAsync in place of a time-out: the call returns at once, and its completion comes later as
  // kDdeXactComplete.
  EXPECT_TRUE(host_dde_transaction(conv, kDdePoke, item, &poke, kDdeAsync, false, nullptr));
  g_vus.clear();
  HostMsg m{};
  while (host_get_message(&m) == kHostGetMessage) host_dispatch_message(&m);
  ASSERT_EQ(g_vus.size(), 3u);
  EXPECT_EQ(g_vus[0].kind, kDdeAdvData);
  EXPECT_FALSE(g_vus[0].has_data) << "a warm link brings no data";
  EXPECT_EQ(g_vus[1].kind, kDdePoke);
  EXPECT_EQ(g_vus[2].kind, kDdeXactComplete);
  EXPECT_EQ(g_vus[2].item, "temperature");
  g_vus.clear();
  // Disconnecting notifies the server once with the conversation's topic and leaves no
  // conversation; the old handle is refused afterwards.
  EXPECT_TRUE(host_dde_disconnect(conv));
  ASSERT_EQ(g_vus.size(), 1u);
  EXPECT_EQ(g_vus[0].kind, kDdeDisconnect);
  EXPECT_EQ(g_vus[0].topic, "mesures");
  EXPECT_EQ(host_dde_conversations(), 0u);
  EXPECT_FALSE(host_dde_transaction(conv, kDdeRequest, item, nullptr, kAttenteDde, false, &out));
}

TEST_F(HostDde, ConversationWithAnotherProcess) {
  serveur_enfant();
  u32 c = host_dde_initialize(client, kDdeClientOnly);
  u32 topic = host_dde_string(c, "mesures"), item = host_dde_string(c, "temperature");
  // No socket is named "personne", so connecting fails.
  EXPECT_EQ(host_dde_connect(c, host_dde_string(c, "personne"), topic), 0u);
  u32 conv = host_dde_connect(c, host_dde_string(c, "atelier"), topic);
  ASSERT_NE(conv, 0u);
  std::string out;
  ASSERT_TRUE(host_dde_transaction(conv, kDdeRequest, item, nullptr, kAttenteDde, false, &out));
  EXPECT_EQ(out, "97");
  ASSERT_TRUE(host_dde_transaction(conv, kDdeAdvStart, item, nullptr, kAttenteDde, false, nullptr));
  EXPECT_TRUE(host_dde_transaction(conv, kDdeExecute, 0, nullptr, kAttenteDde, false, nullptr));
  fin_enfants();
  g_vus.clear();
  // The server was killed, so this request fails with kDdeErrServerDied and the client callback
  // gets exactly one kDdeDisconnect.
  EXPECT_FALSE(host_dde_transaction(conv, kDdeRequest, item, nullptr, kAttenteDde, false, &out));
  EXPECT_EQ(host_dde_last_error(c), kDdeErrServerDied);
  ASSERT_EQ(g_vus.size(), 1u);
  EXPECT_EQ(g_vus[0].kind, kDdeDisconnect);
  EXPECT_EQ(host_dde_conversations(), 0u);
}

TEST_F(HostDde, ServerKilledMidTransactionEndsTheWaitAndTheClientGoesOn) {
  g_conduite = 'k';
  serveur_enfant();
  u32 c = host_dde_initialize(client, kDdeClientOnly);
  u32 topic = host_dde_string(c, "mesures"), item = host_dde_string(c, "temperature");
  u32 conv = host_dde_connect(c, host_dde_string(c, "atelier"), topic);
  ASSERT_NE(conv, 0u);
  std::string out;
  const u32 debut = host_tick_count();
  EXPECT_FALSE(host_dde_transaction(conv, kDdeRequest, item, nullptr, kAttenteDde, false, &out));
  EXPECT_LT(host_tick_count() - debut, static_cast<u32>(kAttenteMs)) << "ends long before its wait";
  EXPECT_EQ(host_dde_last_error(c), kDdeErrServerDied);
  fin_enfants();
  // Reset before the second fork so that the new child answers.
  g_conduite = 'r';
  serveur_enfant();
  conv = host_dde_connect(c, host_dde_string(c, "atelier"), topic);
  ASSERT_NE(conv, 0u) << "a stale socket of a dead server is replaced";
  EXPECT_TRUE(host_dde_transaction(conv, kDdeRequest, item, nullptr, kAttenteDde, false, &out));
  EXPECT_EQ(out, "97");
  fin_enfants();
}

// A server that never answers: the wait ends with the request's time-out once
// the virtual clock has passed it.
TEST_F(HostDde, SilentServerTimesOutOnTheVirtualClock) {
  g_conduite = 's';
  serveur_enfant();
  u32 c = host_dde_initialize(client, kDdeClientOnly);
  u32 topic = host_dde_string(c, "mesures"), item = host_dde_string(c, "temperature");
  u32 conv = host_dde_connect(c, host_dde_string(c, "atelier"), topic);
  ASSERT_NE(conv, 0u);
  // The virtual clock is installed only after the connection is made, so while the request waits,
  // time moves only through avance.
  HostVirtualClock horloge;
  g_horloge = &horloge;
  host_set_clock(&horloge);
  host_dde_set_idle_hook(avance);
  const u32 debut = horloge.ticks();
  EXPECT_FALSE(host_dde_transaction(conv, kDdeRequest, item, nullptr, kAttenteDde, false, nullptr));
  EXPECT_EQ(host_dde_last_error(c), kDdeErrRequestTimeout);
  EXPECT_GE(horloge.ticks() - debut, kAttenteDde);
  // A time-out ends the transaction but keeps the conversation.
  EXPECT_EQ(host_dde_conversations(), 1u) << "the conversation stays";
  fin_enfants();
}

// Bytes that are no frame end the connection; the server goes on serving.
TEST_F(HostDde, MalformedFramesEndTheConnection) {
  u32 s = host_dde_initialize(serveur, kDdeServer);
  ASSERT_TRUE(host_dde_name_service(s, host_dde_string(s, "atelier"), true));
  for (const std::string& bytes :
       {std::string(64, 'x'), std::string("DLEQ") + std::string(60, '\xff')}) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s/atelier", dir_.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Nothing else drives the in-process server here, so it only runs inside these pump calls.
    host_dde_pump();
    host_dde_pump();
    EXPECT_EQ(host_dde_conversations(), 0u);
    char c = 0;
    EXPECT_EQ(read(fd, &c, 1), 0) << "closed by the server";
    close(fd);
  }
  // Neither connection became a conversation, so no callback ran.
  EXPECT_TRUE(g_vus.empty());
}

// A socket's peer of another user is refused; one of this user is taken.
TEST_F(HostDde, PeerOfAnotherUserIsRefused) {
  int paire[2];
  // A socketpair's peer is this same process, so the check accepts it.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, paire), 0);
  EXPECT_TRUE(host_dde_peer_same_user(paire[0]));
  close(paire[0]);
  close(paire[1]);
  if (geteuid() != 0) GTEST_SKIP() << "running a peer as another user needs root";
  // The directory and the socket are opened to everyone so that the child, once it runs as
  // kPersonne, can connect.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  const std::string path = dir_ + "/ouvert";
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  int l = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(chmod(path.c_str(), 0777), 0);
  ASSERT_EQ(listen(l, 1), 0);
  pid_t pid = fork();
  // The child exits 0 only if setuid and connect succeed and its read then sees end of file, that
  // is, the test side closed without sending anything.
  if (pid == 0) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (setuid(kPersonne) != 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      _exit(1);
    char c = 0;
    _exit(read(fd, &c, 1) == 0 ? 0 : 1);
  }
  pollfd f{l, POLLIN, 0};
  ASSERT_EQ(poll(&f, 1, kAttenteMs), 1);
  int fd = accept(l, nullptr, nullptr);
  // The accepted peer runs as kPersonne, so the check refuses it; closing fd ends the child's
  // read.
  EXPECT_FALSE(host_dde_peer_same_user(fd));
  close(fd);
  close(l);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
