// Private temporary files: made exclusively as checked handles, reopened and
// deleted only inside the private directory, never through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "host/files.h"
#include "host/output_files.h"

namespace {

std::string contenu(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TempFiles, MadeWrittenAndReopenedForReading) {
  const u32 ouverts = host_file_open_count();
  char nom[512];
  host_file f = 0;
  ASSERT_EQ(host_temp_file(nom, sizeof nom, &f), 0);
  struct stat st;
  ASSERT_EQ(lstat(nom, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(host_private_temp_dir(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  u32 n = 0;
  ASSERT_EQ(host_file_write(f, "donnees", 7, &n), 0);
  ASSERT_EQ(host_file_close(f), 0);

  host_file g = 0;
  ASSERT_EQ(host_temp_reopen(nom, &g), 0);
  char buf[8] = {};
  ASSERT_EQ(host_file_read(g, buf, 7, &n), 0);
  EXPECT_STREQ(buf, "donnees");
  uint64_t taille = 0;
  EXPECT_EQ(host_file_size(g, &taille), 0);
  EXPECT_EQ(taille, 7u);
  EXPECT_EQ(host_file_write(g, "x", 1, &n), kHostErrAccessDenied);  // opened for reading
  EXPECT_EQ(host_file_close(g), 0);
  EXPECT_EQ(host_file_size(g, &taille), kHostErrInvalidHandle);
  EXPECT_EQ(host_temp_remove(nom), 0);
  EXPECT_NE(access(nom, F_OK), 0);
  EXPECT_EQ(host_file_open_count(), ouverts);
}

// Names that are not direct entries of the private directory are refused
// with 5 before any system call, and the files they name stay as they are.
TEST(TempFiles, NamesOutsideThePrivateDirectoryAreRefused) {
  const std::string dir = host_private_temp_dir();
  const std::string sous = dir + "/sous";
  ASSERT_EQ(mkdir(sous.c_str(), 0700), 0);
  const std::string dehors = sous + "/dehors.txt";
  { std::ofstream(dehors) << "intact"; }
  const std::string noms[] = {dehors,      dir + "/../x", dir,           dir + "/",
                              dir + "/..", dir + "x/y",   "/etc/passwd", "relatif.tmp"};
  for (const std::string& nom : noms) {
    host_file h = 0;
    EXPECT_EQ(host_temp_reopen(nom.c_str(), &h), kHostErrAccessDenied) << nom;
    EXPECT_EQ(host_temp_remove(nom.c_str()), kHostErrAccessDenied) << nom;
  }
  EXPECT_EQ(contenu(dehors), "intact");
  EXPECT_EQ(unlink(dehors.c_str()), 0);
  EXPECT_EQ(rmdir(sous.c_str()), 0);
}

// A link planted in the private directory is not followed by a reopen; a
// directory entry is not taken for a file.
TEST(TempFiles, LinksAndDirectoriesAreNotReopened) {
  const std::string dir = host_private_temp_dir();
  const std::string cible = dir + "/cible";
  { std::ofstream(cible) << "secret"; }
  const std::string lien = dir + "/lien.tmp";
  ASSERT_EQ(symlink(cible.c_str(), lien.c_str()), 0);
  const std::string dossier = dir + "/dossier.tmp";
  ASSERT_EQ(mkdir(dossier.c_str(), 0700), 0);
  host_file h = 0;
  EXPECT_EQ(host_temp_reopen(lien.c_str(), &h), kHostErrBadName);
  EXPECT_EQ(host_temp_reopen(dossier.c_str(), &h), kHostErrAccessDenied);
  EXPECT_EQ(host_temp_remove(lien.c_str()), 0);  // the link goes, its target stays
  EXPECT_EQ(contenu(cible), "secret");
  EXPECT_EQ(unlink(cible.c_str()), 0);
  EXPECT_EQ(rmdir(dossier.c_str()), 0);
}

}  // namespace

namespace {

// What is left of an output that could not be written whole is removed only
// when it is a regular file: a link is left, and so is what it points to; a
// directory or a device is never touched.
TEST(PartialOutput, OnlyARegularFileIsRemoved) {
  const std::string dir = std::string(host_private_temp_dir()) + "/partiel";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string fichier = dir + "/rapport.txt", cible = dir + "/cible.txt",
                    lien = dir + "/lien.txt", sous = dir + "/sous";
  { std::ofstream(fichier) << "moitie"; }
  { std::ofstream(cible) << "intact"; }
  ASSERT_EQ(symlink(cible.c_str(), lien.c_str()), 0);
  ASSERT_EQ(mkdir(sous.c_str(), 0700), 0);
  EXPECT_EQ(host_remove_partial_output(fichier.c_str()), 0);
  EXPECT_NE(access(fichier.c_str(), F_OK), 0);
  EXPECT_EQ(host_remove_partial_output(lien.c_str()), kHostErrAccessDenied);
  EXPECT_EQ(contenu(lien), "intact");
  EXPECT_EQ(host_remove_partial_output(sous.c_str()), kHostErrAccessDenied);
  EXPECT_EQ(access(sous.c_str(), F_OK), 0);
  EXPECT_EQ(host_remove_partial_output("/dev/null"), kHostErrAccessDenied);
  EXPECT_EQ(access("/dev/null", F_OK), 0);
  EXPECT_EQ(host_remove_partial_output((dir + "/absent").c_str()), kHostErrFileNotFound);
  for (const std::string& p : {cible, lien}) unlink(p.c_str());
  rmdir(sous.c_str());
  rmdir(dir.c_str());
}

}  // namespace
