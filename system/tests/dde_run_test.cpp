// Whole-program DDE conversations: one Pelvorn that is its own server and
// client, and two Pelvorn processes, a server in window mode and a client in
// batch mode, whose rule scripts write every event they receive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "system/tests/program_run.h"

namespace {

constexpr int kAttenteMs = 60000;  // bound of every wait on the other process

int execute(const std::vector<std::string>& args) {
  return run_program(args[0], {args.begin() + 1, args.end()}, {}).status;
}

// The lines expected, each after the one before.
void dans_l_ordre(const std::string& texte, const std::vector<std::string>& lignes) {
  // Each search starts where the previous expected line was found, so a line repeated in the list
  // must appear that many times in order; a line not found leaves pos unchanged, and the remaining
  // lines are still checked after the last match. A match needs only to end a trace line, so
  // "deconnexion: mesures" is also satisfied by "serveur: deconnexion: mesures".
  size_t pos = 0;
  for (const std::string& l : lignes) {
    size_t trouve = texte.find(l + "\n", pos);
    EXPECT_NE(trouve, std::string::npos) << "missing in order: " << l << "\n" << texte;
    // pos lands on the newline that ends the match, so the next search cannot find the same line
    // again.
    if (trouve != std::string::npos) pos = trouve + l.size();
  }
}

// Starts a program without waiting for it; its process id.
pid_t demarre(const std::vector<std::string>& args, const std::string& cwd,
              const std::vector<std::string>& env_in) {
  std::vector<std::string> env = env_in;
  // execve passes only the environment it is given, so the sanitizer settings of the test run are
  // forwarded by hand.
  if (const char* asan = getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
  // argv and envp point into the strings of args and env, which stay alive in the child until
  // execve replaces it.
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // In the child, any setup failure exits with 126 and a failed execve with 127, so the parent
  // sees a status and never a second copy of the test.
  pid_t pid = fork();
  if (pid == 0) {
    // Standard input comes from /dev/null, so the started program cannot wait on the test's
    // terminal.
    int nul = open("/dev/null", O_RDONLY);
    if (chdir(cwd.c_str()) != 0 || nul < 0 || dup2(nul, 0) < 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // In the parent this is the child's id, or -1 when fork failed.
  return pid;
}

// The exit status of a started process, waiting at most ms; the process is
// killed and -1 given when it does not end in time.
int attend_fin(pid_t pid, int ms) {
  // A pidfd becomes readable when the process ends, which gives a bounded wait without polling
  // waitpid in a loop.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  pollfd p{pidfd, POLLIN, 0};
  // A failed pidfd_open counts as not finished, so the process is then killed.
  bool fini = pidfd >= 0 && poll(&p, 1, ms) == 1;
  if (pidfd >= 0) close(pidfd);
  // After a kill the process is still reaped by waitpid, so no zombie is left behind.
  if (!fini) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!fini) return -1;
  // Statuses follow the shell's convention: exit 3 gives 3, and death by SIGKILL (9) gives 128 + 9
  // = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits at most ms for the file name to appear in the directory.
bool attend_fichier(const std::string& dir, const std::string& name, int ms) {
  // The watch is set up before the first lstat, so a name created between the check and the watch
  // still wakes the poll. IN_MOVED_TO also catches a name renamed into the directory.
  int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MOVED_TO) < 0) return false;
  struct stat st {};
  bool vu = lstat((dir + "/" + name).c_str(), &st) == 0;
  pollfd p{fd, POLLIN, 0};
  // Each poll may wait the full ms, so unrelated events in the directory can stretch the total
  // wait beyond ms.
  while (!vu && poll(&p, 1, ms) == 1) {
    char buf[4096];
    // The events are read only to clear them, so that poll blocks again; their content is ignored
    // and the name is checked anew with lstat, which also sees a socket.
    if (read(fd, buf, sizeof buf) <= 0) break;
    vu = lstat((dir + "/" + name).c_str(), &st) == 0;
  }
  close(fd);
  return vu;
}

// Each test gets its own root directory, plus a private runtime directory that both processes
// share as XDG_RUNTIME_DIR, so a server and a client of the same test find each other's sockets
// and no one else's.
class DdeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* t = getenv("TMPDIR");
    // mkdtemp replaces the XXXXXX in the buffer in place, which is why base is copied into racine_
    // only after it succeeds.
    std::string base = std::string(t && *t ? t : "/tmp") + "/qel-dde-run-XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    racine_ = base;
    runtime_ = racine_ + "/run";
    ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
  }

  // A program directory holding the script's start image and the messages.
  std::string application(const char* nom, const char* script) {
    // The program directory holds the compiled start image pelvorn.qvo and a copy of pelvorn.qts;
    // its tmp subdirectory becomes TMPDIR, which is where the run leaves pelvorn.txt.
    const std::string prog = racine_ + "/" + nom;
    EXPECT_EQ(mkdir(prog.c_str(), 0700), 0);
    EXPECT_EQ(mkdir((prog + "/tmp").c_str(), 0700), 0);
    EXPECT_EQ(execute({QEL_QVO_TOOL, QEL_CATALOGUE, prog + "/pelvorn.qvo",
                       std::string(QEL_TEST_SCRIPTS) + "/" + script}),
              0);
    EXPECT_EQ(execute({"/bin/cp", std::string(QEL_EXAMPLE_DIR) + "/pelvorn.qts", prog}), 0);
    return prog;
  }
  std::vector<std::string> env(const std::string& prog) const {
    // LANG=C and a fixed PATH keep the traces the same whatever the test machine's locale and
    // tools.
    return {"TMPDIR=" + prog + "/tmp", "XDG_RUNTIME_DIR=" + runtime_, "LANG=C",
            "PATH=/usr/bin:/bin"};
  }

  std::string racine_, runtime_;
};

TEST_F(DdeRun, OneProcessServesItsOwnClient) {
  const std::string prog = application("local", "dde_local.txt");
  const ProgramExit fin =
      run_program(QEL_PELVORN_BINARY, {"-d", prog, "-b", "x"}, {.cwd = prog, .env = env(prog)});
  EXPECT_EQ(fin.status, 0);
  const std::string trace = read_file(prog + "/tmp/pelvorn.txt");
  dans_l_ordre(trace,
               {
                   "client: connexion absente: false",
                   "DdeCallback serveur. Reception du message: XTYP_CONNECT",
                   "DdeCallback serveur. XTYP_CONNECT: Reponse: 1",
                   "DdeCallback serveur. XTYP_CONNECT_CONFIRM; Reponse: NULL",
                   "client: connexion: true",
                   "Envoi du message: XTYP_REQUEST",
                   "DdeCallback serveur. XTYP_ADVREQ ou XTYP_REQUEST: Reponse: 0",
                   "last error 16389: DDE: application failure",
                   "Envoi du message: XTYP_REQUEST",
                   "serveur: demande: temperature",
                   "DdeCallback serveur. XTYP_ADVREQ ou XTYP_REQUEST: Valeur renvoye: 97",
                   "client: demande: \"97\"",
                   "DdeCallback serveur. XTYP_ADVREQ ou XTYP_REQUEST: Valeur renvoye: Erreur",
                   "client: demande refusee: \"Erreur\"",
                   "Envoi du message: XTYP_POKE",
                   "serveur: poke: [[mesures,consigne],\"21\"]",
                   "DdeCallback serveur. XTYP_POKE: Reponse: 32768",
                   "Envoi du message: XTYP_EXECUTE",
                   "serveur: execute: mesures",
                   "Envoi du message: CF_TEXT",
                   "serveur: lien: [mesures,temperature]",
                   "DdeCallback serveur. XTYP_ADVSTART: Reponse: 1",
                   "serveur: lien: [mesures,consigne]",
                   "serveur: poke: [[mesures,consigne],\"publie\"]",
                   "client: avis: [[mesures,temperature],\"97\"]",
                   "client: avis: [[mesures,consigne],_]",
                   "Envoi du message: XTYP_ADVSTOP",
                   "serveur: poke: [[mesures,consigne],\"22\"]",
                   "serveur: fin de lien: [mesures,temperature]",
                   "client: fin asynchrone: [mesures,consigne]",
                   "serveur: fin de lien: [mesures,consigne]",
                   "DdeCallback serveur. Reception du message: XTYP_DISCONNECT",
                   "deconnexion: mesures",
                   "DdeCallback serveur. XTYP_DISCONNECT: Reponse: NULL",
                   "client: fin",
               });
  // No line of the trace may contain "malgre".
  EXPECT_EQ(trace.find("malgre"), std::string::npos) << trace;
}

TEST_F(DdeRun, TwoProcessesHoldAConversation) {
  const std::string serveur = application("serveur", "dde_serveur.txt");
  const std::string client = application("client", "dde_client.txt");
  // The socket directory is made beforehand inside the shared runtime directory, and the server's
  // service appears in it under the name "atelier".
  const std::string sockets = runtime_ + "/qel-dde";
  ASSERT_EQ(mkdir(sockets.c_str(), 0700), 0);
  // The server runs without -b, in window mode, and is not waited for here.
  pid_t pid = demarre({QEL_PELVORN_BINARY, "-d", serveur}, serveur, env(serveur));
  // The client starts only once the server's socket exists, so its connection cannot come before
  // the service is listening.
  ASSERT_TRUE(attend_fichier(sockets, "atelier", kAttenteMs));
  const ProgramExit fin = run_program(QEL_PELVORN_BINARY, {"-d", client, "-b", "rapport.txt"},
                                      {.cwd = client, .env = env(client)});
  EXPECT_EQ(fin.status, 0);
  // The server must end on its own with status 0 once the conversation is over; otherwise it is
  // killed after kAttenteMs and -1 fails the check.
  EXPECT_EQ(attend_fin(pid, kAttenteMs), 0);

  // The client's trace lines go to its current output, the report.
  EXPECT_EQ(read_file(client + "/rapport.txt"),
            "client: connexion: true\n"
            "Envoi du message: XTYP_REQUEST\n"
            "client: demande: \"97\"\n"
            "Envoi du message: XTYP_REQUEST\n"
            "client: demande refusee: \"Erreur\"\n"
            "Envoi du message: XTYP_POKE\n"
            "Envoi du message: XTYP_EXECUTE\n"
            "Envoi du message: CF_TEXT\n"
            "Envoi du message: CF_TEXT\n"
            "Envoi du message: XTYP_POKE\n"
            "client: avis: [[mesures,temperature],\"97\"]\n"
            "client: avis: [[mesures,consigne],_]\n"
            "Envoi du message: XTYP_ADVSTOP\n"
            "Envoi du message: XTYP_ADVSTOP\n"
            "client: fin\n");
  const std::string trace = read_file(serveur + "/tmp/pelvorn.txt");
  dans_l_ordre(trace, {
                          "serveur: pret",
                          "DdeCallback serveur. XTYP_CONNECT: Topic recu: atommesures",
                          "serveur: demande: temperature",
                          "serveur: poke: [[mesures,consigne],\"21\"]",
                          "serveur: execute: mesures",
                          "serveur: lien: [mesures,temperature]",
                          "serveur: lien: [mesures,consigne]",
                          "serveur: poke: [[mesures,consigne],\"publie\"]",
                          "serveur: fin de lien: [mesures,temperature]",
                          "serveur: fin de lien: [mesures,consigne]",
                          "serveur: deconnexion: mesures",
                      });
  struct stat st {};
  // On its exit the server removes its socket from the directory.
  EXPECT_NE(lstat((sockets + "/atelier").c_str(), &st), 0) << "the service's socket is removed";
}

}  // namespace
