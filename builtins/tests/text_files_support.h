// Shared set-up of the text-file tests: a private directory for fixtures,
// Debian's python3 (with its dbfread and pyshp) as the oracle, and a plain
// text form of Values to compare with what the oracle prints.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "builtins/tests/values_fixture.h"
#include "host/tests/oracle_text.h"

// Debian's interpreter: its packages hold the oracles.
inline constexpr char kDebianPython[] = "/usr/bin/python3";

// The standard output of a program run by Debian's python3 with arg as its
// first argument.
inline std::string debian_python(const std::string& program, const std::string& arg) {
  return python(program, kDebianPython, arg);
}

// U free, I:n short, L:n long, R:%.17g real, S:hex string, A:name atom,
// [a,b] list.
inline std::string montre(const Value* v0) {
  Value* v = nullptr;
  deref_value(const_cast<Value*>(v0), &v);
  char b[64];
  switch (v->tag) {
    case qel_tag_entier:
      return "I:" + std::to_string(static_cast<i16>(v->data));
    case qel_tag_long:
      return "L:" + std::to_string(static_cast<i32>(v->data));
    case qel_tag_reel: {
      double* d = nullptr;
      qel_acces_reel(v, &d);
      snprintf(b, sizeof b, "R:%.17g", *d);
      return b;
    }
    case qel_tag_chaine:
      return "S:" + hex_of(string_text(*v));
    case qel_tag_atome:
      return std::string("A:") + atom_name(v->data);
    case qel_tag_liste: {
      std::string out = "[";
      const ListBlock* l = list_block(*v);
      for (u32 i = 0; i < l->count; ++i) out += (i ? "," : "") + montre(cell(l->cells[i]));
      return out + "]";
    }
    default:
      return est_libre(*v) ? "U" : "?";
  }
}

// A fresh private directory for one test's files, removed with them.
class FixtureDir {
 public:
  FixtureDir() {
    char t[] = "/tmp/qel-textfiles-XXXXXX";
    path_ = mkdtemp(t);
  }
  ~FixtureDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string path_;
};
