// Shared set-up of the values-as-text tests: the whole system brought up on
// the catalogue, Value builders, and python3 run as the oracle.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/tests/support.h"
#include "engine/text/print.h"
#include "engine/values/atoms.h"
#include "engine/values/lists.h"
#include "engine/values/unify.h"
#include "system/engine_init.h"

// Brings the system up once per engine life.
inline void ensure_system() {
  ensure_engine();
  static u32 fait = 0;
  static qel_res r = qel_res_echec;
  if (premiere_fois(&fait)) {
    std::ifstream in(QEL_CATALOGUE, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    r = qel_charge_catalogue(ss.str().c_str());
    if (r == qel_res_ok) r = qel_init_dico();
  }
  ASSERT_EQ(r, qel_res_ok);
}

// The standard output of a python3 program given as text (run by the
// interpreter named, the first python3 of PATH by default), with arg, when
// not empty, as its first argument.
inline std::string python(const std::string& program, const char* interpreter = "python3",
                          const std::string& arg = std::string()) {
  char path[] = "/tmp/qel-oracle-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  FILE* f = fdopen(fd, "w");
  fputs(program.c_str(), f);
  fclose(f);
  std::string out;
  std::string commande = interpreter;
  commande += ' ';
  commande += path;
  if (!arg.empty()) commande += " '" + arg + "'";
  FILE* p = popen(commande.c_str(), "r");
  EXPECT_NE(p, nullptr);
  char buf[65536];
  size_t n = 0;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) {
    EXPECT_EQ(pclose(p), 0) << program;
  }
  unlink(path);
  return out;
}

class ValuesTest : public ::testing::Test {
 protected:
  void SetUp() override { ensure_system(); }
  void TearDown() override {
    for (Value& v : owned_) release_value(&v);
  }
  // A Value the test owns (released at its end); the pointer stays valid.
  Value* keep(Value v) {
    owned_.push_back(v);
    return &owned_.back();
  }
  Value* free_value() { return keep(kFreeValue); }
  Value* str(const std::string& s) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_chaine_depuis_octets(kCtxEngine, &v, static_cast<u32>(s.size()), s.data()),
              qel_res_ok);
    return keep(v);
  }
  Value* real(double d) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_unifie_reel(kCtxEngine, &v, d), qel_res_ok);
    return keep(v);
  }
  Value* atom(const char* name) {
    Value v = kFreeValue;
    EXPECT_EQ(qel_atome_depuis_texte(&v, name), qel_res_ok);
    return keep(v);
  }
  Value* list(std::vector<Value*> items) {
    Value l = kFreeValue;
    EXPECT_EQ(make_list(kCtxEngine, &l, static_cast<u32>(items.size())), qel_res_ok);
    for (size_t i = 0; i < items.size(); ++i)
      EXPECT_EQ(copy_into_free(items[i], cell(list_block(l)->cells[i])), qel_res_ok);
    return keep(l);
  }
  static std::string text(const Value* v) {
    return v->tag == qel_tag_chaine ? std::string(string_text(*v)) : std::string("<not a string>");
  }
  std::deque<Value> owned_;
};
