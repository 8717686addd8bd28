// The program's arguments scanned one by one: values keep their blanks, the
// other switches read as on the command-line text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/tests/support.h"
#include "system/startup.h"

namespace {

qel_res scan(std::vector<const char*> args, StartContext* ctx) {
  args.insert(args.begin(), "Pelvorn");
  return qel_analyse_arguments(static_cast<int>(args.size()), args.data(), ctx);
}

TEST(StartupArguments, ValuesKeepTheirBlanks) {
  reset_engine();
  qel_reglages_defaut();
  StartContext ctx{};
  EXPECT_EQ(
      scan({"-d", "/x/app dir", "-b", "two  words", "-t", "/start dir", "-c", "c v", "-i", "i v"},
           &ctx),
      qel_res_ok);
  EXPECT_STREQ(ctx.repertoire_programme, "/x/app dir");
  EXPECT_EQ(ctx.batch, 1u);
  EXPECT_STREQ(ctx.argument_batch, "two  words");
  EXPECT_STREQ(ctx.depart_force, "/start dir");
  EXPECT_STREQ(ctx.valeur_c, "c v");
  EXPECT_STREQ(ctx.valeur_i, "i v");
}

// Written in one argument, a value starts after the character that follows
// the letter, as on the command-line text; a value may start with '-'.
TEST(StartupArguments, AttachedValuesAndOtherSwitches) {
  reset_engine();
  qel_reglages_defaut();
  StartContext ctx{};
  EXPECT_EQ(scan({"-b:mot", "-r", "-g", "10", "20", "300", "200", "-d", "-tiret"}, &ctx),
            qel_res_ok);
  EXPECT_STREQ(ctx.argument_batch, "mot");
  EXPECT_EQ(ctx.copies_temporaires, 1u);
  const QelGeometrie& g = qel_geometrie_fenetre();
  EXPECT_EQ(g.x, 10);
  EXPECT_EQ(g.hauteur, 200);
  EXPECT_STREQ(ctx.repertoire_programme, "-tiret");

  StartContext vide{};
  EXPECT_EQ(scan({"plain", "-b"}, &vide), qel_res_ok);
  EXPECT_EQ(vide.batch, 1u);
  EXPECT_STREQ(vide.argument_batch, "");
  EXPECT_EQ(scan({"-g", "x"}, &vide), qel_res_echec);
}

}  // namespace
