// A private PostgreSQL cluster started once per test binary run (initdb and
// pg_ctl, as the postgres account when run as root) in a 0700 directory,
// reached by its socket only with a password made for the run; psql on it is
// the tests' oracle.
#pragma once
#include <string>

#include "database/tests/odbc_support.h"
#include "database/tests/postgres/pg_cluster.h"

// The cluster of this run.
inline Grappe g_grappe;

class Cluster : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string echec = pg_demarre(&g_grappe);
    ASSERT_EQ(echec, "");
  }
  void TearDown() override { pg_arrete(&g_grappe); }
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
