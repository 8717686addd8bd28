// A private PostgreSQL cluster started once per test binary run (initdb and
// pg_ctl, as the postgres account when run as root) in a 0700 directory,
// reached by its socket only with a password made for the run; psql on it is
// the tests' oracle.
#pragma once
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>

#include "database/tests/odbc_support.h"

inline constexpr const char* kPilotePg = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";
inline constexpr const char* kUtilisateur = "qel";

// The cluster of this run.
struct Grappe {
  std::string dossier, motdepasse, bin;
  bool demarre = false;
};
inline Grappe g_grappe;

// Runs a command line, as the postgres account when the process is root.
inline int lance(const std::string& commande) {
  const std::string c = geteuid() == 0 ? "runuser -u postgres -- " + commande : commande;
  return system((c + " >/dev/null 2>&1").c_str());
}

class Cluster : public ::testing::Environment {
 public:
  void SetUp() override {
    Grappe& g = g_grappe;
    g.bin = command_output("ls -d /usr/lib/postgresql/*/bin | tail -1");
    while (!g.bin.empty() && g.bin.back() == '\n') g.bin.pop_back();
    std::string d = "/tmp/qel-pg-XXXXXX";
    ASSERT_NE(mkdtemp(d.data()), nullptr);
    g.dossier = d;
    std::random_device alea;
    for (int i = 0; i < 4; ++i) g.motdepasse += std::to_string(alea());
    write_file(d + "/pw", g.motdepasse + "\n");
    chmod((d + "/pw").c_str(), 0600);
    if (geteuid() == 0) {
      const passwd* pg = getpwnam("postgres");
      ASSERT_NE(pg, nullptr) << "the postgresql package makes the postgres account";
      ASSERT_EQ(chown(d.c_str(), pg->pw_uid, pg->pw_gid), 0);
      ASSERT_EQ(chown((d + "/pw").c_str(), pg->pw_uid, pg->pw_gid), 0);
    }
    ASSERT_EQ(lance(g.bin + "/initdb -D " + d + "/data -A scram-sha-256 --pwfile=" + d + "/pw -U " +
                    kUtilisateur + " --no-sync -E UTF8"),
              0);
    ASSERT_EQ(lance(g.bin + "/pg_ctl -D " + d + "/data -w -l " + d + "/log -o \"-k " + d +
                    " -c listen_addresses= -c fsync=off\" start"),
              0);
    g.demarre = true;
  }
  void TearDown() override {
    Grappe& g = g_grappe;
    if (g.demarre) lance(g.bin + "/pg_ctl -D " + g.dossier + "/data -m immediate -w stop");
    g.demarre = false;
    if (!g.dossier.empty()) command_output("rm -rf '" + g.dossier + "'");
  }
};
inline const auto* const kGrappe = ::testing::AddGlobalTestEnvironment(new Cluster);

// psql on the cluster: its unaligned output.
inline std::string psql(const std::string& sql) {
  const Grappe& g = g_grappe;
  write_file(dossier_odbc() + "/pg.sql", sql);
  return command_output("PGPASSWORD=" + g.motdepasse + " " + g.bin + "/psql -X -q -A -t -h " +
                        g.dossier + " -U " + kUtilisateur + " -d postgres -f " + dossier_odbc() +
                        "/pg.sql 2>&1");
}

// A data source of the private odbc.ini naming the cluster, so that a run's
// credentials stay off the command line: its connection string.
inline std::string source_privee(const char* nom) {
  const std::string ini = dossier_odbc() + "/odbc.ini";
  write_file(ini, read_file(ini) + "[" + nom + "]\nDriver=" + kPilotePg + "\nServername=" +
                      g_grappe.dossier + "\nDatabase=postgres\nUsername=" + kUtilisateur +
                      "\nPassword=" + g_grappe.motdepasse + "\n");
  return std::string("DSN=") + nom;
}

// A test fixture (an OdbcTest) whose connection object, base_, is connected
// to the run's cluster by connect().
template <class Fixture>
class OnCluster : public Fixture {
 protected:
  void connect(const char* name) {
    ASSERT_TRUE(g_grappe.demarre);
    const std::string source = std::string("DRIVER=") + kPilotePg +
                               ";Servername=" + g_grappe.dossier + ";Database=postgres";
    Value* o = this->atom(name);
    Value forme = *qel_odbc_atome(kOdbcFormeB);
    ASSERT_EQ(qel_odbc_connexion(kCtxEngine, o, this->str(source), this->str(kUtilisateur),
                                 this->str(g_grappe.motdepasse), &forme),
              qel_res_ok);
    base_ = o;
  }
  Value* base_ = nullptr;
};
