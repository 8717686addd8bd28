// What the bank-file tests share: a fresh directory for the files a test
// writes, and the bytes of a file read or written whole.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

// The bytes of the file at path (none when it cannot be read).
inline std::string lit(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the file at path by bytes.
inline void ecrit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A fixture's directory of bank files: made by cree_dossier, removed with
// everything in it by supprime_dossier.
class DossierBanques {
 protected:
  // Makes /tmp/<prefix>-XXXXXX; a fatal failure when it cannot.
  void cree_dossier(const char* prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dossier_ = tmpl;
  }
  void supprime_dossier() {
    std::string cmd = "rm -rf '" + dossier_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  // The path of a file of the directory.
  std::string chemin(const char* name) const { return dossier_ + "/" + name; }

 private:
  std::string dossier_;
};
