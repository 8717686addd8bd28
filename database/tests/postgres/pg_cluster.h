// A private PostgreSQL cluster (initdb and pg_ctl, as the postgres account
// when run as root) in a 0700 directory, reached by its socket only with a
// password made for the run. Shared by the PostgreSQL tests and the
// database benchmarks; it needs nothing of the test framework.
#pragma once
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

inline constexpr const char* kPilotePg = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";
inline constexpr const char* kUtilisateur = "qel";

// A started cluster: its directory (socket and data), password and binaries.
struct Grappe {
  std::string dossier, motdepasse, bin;
  bool demarre = false;
};

// Runs a command line, as the postgres account when the process is root.
inline int pg_lance(const std::string& commande) {
  const std::string c = geteuid() == 0 ? "runuser -u postgres -- " + commande : commande;
  return system((c + " >/dev/null 2>&1").c_str());
}

// The newest installed server's binary directory; "" when there is none.
inline std::string pg_binaires() {
  std::string out;
  if (FILE* p = popen("ls -d /usr/lib/postgresql/*/bin 2>/dev/null | tail -1", "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return access((out + "/initdb").c_str(), X_OK) == 0 ? out : std::string();
}

// Makes and starts a cluster into g: "" on success, else what failed (g
// keeps what must be cleaned up by pg_arrete).
inline std::string pg_demarre(Grappe* g) {
  g->bin = pg_binaires();
  if (g->bin.empty()) return "no PostgreSQL server binaries under /usr/lib/postgresql";
  std::string d = "/tmp/qel-pg-XXXXXX";
  if (!mkdtemp(d.data())) return "mkdtemp failed";
  g->dossier = d;
  std::random_device alea;
  g->motdepasse.clear();
  for (int i = 0; i < 4; ++i) g->motdepasse += std::to_string(alea());
  const std::string pw = d + "/pw";
  std::ofstream(pw) << g->motdepasse << "\n";
  chmod(pw.c_str(), 0600);
  if (geteuid() == 0) {
    const passwd* pg = getpwnam("postgres");
    if (!pg) return "no postgres account (the postgresql package makes it)";
    if (chown(d.c_str(), pg->pw_uid, pg->pw_gid) != 0 ||
        chown(pw.c_str(), pg->pw_uid, pg->pw_gid) != 0)
      return "chown to postgres failed";
  }
  if (pg_lance(g->bin + "/initdb -D " + d + "/data -A scram-sha-256 --pwfile=" + pw + " -U " +
               kUtilisateur + " --no-sync -E UTF8") != 0)
    return "initdb failed";
  if (pg_lance(g->bin + "/pg_ctl -D " + d + "/data -w -l " + d + "/log -o \"-k " + d +
               " -c listen_addresses= -c fsync=off\" start") != 0)
    return "pg_ctl start failed";
  g->demarre = true;
  return "";
}

// Stops the cluster and removes its directory.
inline void pg_arrete(Grappe* g) {
  if (g->demarre) pg_lance(g->bin + "/pg_ctl -D " + g->dossier + "/data -m immediate -w stop");
  g->demarre = false;
  if (!g->dossier.empty() && system(("rm -rf '" + g->dossier + "'").c_str()) != 0)
    std::fprintf(stderr, "could not remove %s\n", g->dossier.c_str());
  g->dossier.clear();
}
