// Whole-program run of a reliability rule script: a two-out-of-three
// supply prepared, reduced in an interruptible block with reports, and its
// measures written to a report, checked against closed forms and the
// Markov model of its disjoint products.
#include <cmath>
#include <map>
#include <sstream>

#include "reasoning/tests/reliability_support.h"
#include "system/tests/report_run.h"

namespace {

std::map<std::string, std::string> lignes(const std::string& rapport) {
  std::map<std::string, std::string> out;
  std::istringstream in(rapport);
  for (std::string l; std::getline(in, l);) {
    const size_t p = l.find(": ");
    if (p != std::string::npos) out[l.substr(0, p)] = l.substr(p + 2);
  }
  return out;
}

TEST(ReliabilityRun, TwoOutOfThreeSupplyMeasures) {
  const RunDirs dirs = make_run_dirs("fiabilite");
  ASSERT_FALSE(dirs.base.empty());
  const std::string rapport = run_report_script(dirs, QEL_POLY_SCRIPTS "/fiabilite.txt");
  auto v = lignes(rapport);
  const auto reel = [&](const std::string& k) { return std::stod(v.at(k)); };
  ASSERT_EQ(v.count("sejour"), 1u) << rapport << read_file(dirs.tmp + "/pelvorn.txt");
  EXPECT_EQ(v["composants"], "[pompe,vanne,capteur]");
  EXPECT_EQ(v["reduction"], "finie");
  EXPECT_EQ(v["faits"], "[produits_disjoints]");
  const double q = 0.1;
  EXPECT_NEAR(reel("disponibilite"), 1 - (3 * q * q * (1 - q) + q * q * q), 1e-6);
  // The states with two down leave the failed set by either repair.
  EXPECT_NEAR(reel("frequence"), 3 * q * q * (1 - q) * 2 * 9.0, 1e-6);
  EXPECT_NEAR(reel("temps de marche"), 1.0 / 3 + 1.0 / 2, 1e-6);
  EXPECT_NEAR(reel("birnbaum pompe"), 2 * q * (1 - q), 1e-6);
  const std::vector<std::string> termes = {"--0", "+--", "-+-"};
  const Matrice r = taux(termes, {1, 1, 1}, {9, 9, 9});
  EXPECT_NEAR(reel("survie"), survie(r, 0.5), 1e-6);
  EXPECT_NEAR(reel("sejour"), trace_inverse(r), 1e-6);
  EXPECT_EQ(v["apres"], "rien_prepare");
}

}  // namespace

namespace {

// The limits of the module from a rule script: each line fails before the
// matching mend (a division by zero, an infinite availability, a certain
// failure, a refused preparation, a 4000-component series system whose
// availability waited for its disjoint products).
TEST(ReliabilityRun, EmptyNegativeFixedAndLargeSystems) {
  const RunDirs dirs = make_run_dirs("fiabilite_limites");
  ASSERT_FALSE(dirs.base.empty());
  const std::string rapport = run_report_script(dirs, QEL_POLY_SCRIPTS "/fiabilite_limites.txt");
  auto v = lignes(rapport);
  ASSERT_EQ(v.count("grande serie birnbaum"), 1u)
      << rapport << read_file(dirs.tmp + "/pelvorn.txt");
  EXPECT_EQ(v["sans composant"], "[]");
  EXPECT_EQ(std::stod(v["sans composant disponibilite"]), 1.0);
  EXPECT_EQ(v["taux negatif"], "refuse");
  EXPECT_EQ(v["reparation negative"], "refuse");
  EXPECT_NEAR(std::stod(v["taux valables"]), 0.75, 1e-12);
  // Either layout: 0.9 * 0.8.
  EXPECT_NEAR(std::stod(v["disposition_0"]), 0.72, 1e-12);
  EXPECT_NEAR(std::stod(v["disposition_1"]), 0.72, 1e-12);
  EXPECT_EQ(v["grande serie dernier"], "c8999");
  EXPECT_NEAR(std::stod(v["grande serie disponibilite"]), std::pow(0.9999, 9000), 1e-7);
  EXPECT_NEAR(std::stod(v["grande serie birnbaum"]), std::pow(0.9999, 8999), 1e-7);
  // 4000 products of one component each: up when all are up; repaired when
  // the only component down is.
  const double q = 0.0001 / 0.1001;
  EXPECT_NEAR(std::stod(v.at("pannes en serie disponibilite")), std::pow(1 - q, 4000), 1e-7);
  EXPECT_NEAR(std::stod(v.at("pannes en serie frequence")), 4000 * 0.1 * q * std::pow(1 - q, 3999),
              1e-7);
}

}  // namespace
