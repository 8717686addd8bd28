// Named locks within one process: recursion, releases that are not the
// caller's, and exclusion between threads; and the registry store's file.
#include "host/named_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "host/registry_store.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary directory, and QEL_LOCK_DIR points at a "locks" entry inside it
// that does not exist yet, so the lock code has to create it on the first open.
class HostNamedLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "named_lock_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer, so dir_ must be copied from tmpl
    // only after this call; a null result means no directory was made, and the test stops.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The overwrite flag 1 replaces any value a previous test left, such as the world-writable
    // directory that AnOpenDirectoryIsRefused installs.
    setenv("QEL_LOCK_DIR", (dir_ / "locks").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QEL_LOCK_DIR");
    // Clears the registry file that RegistryStoreRoundTrip points into dir_, so later code cannot
    // write into a directory that is about to be removed.
    host_registry_set_file(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(HostNamedLocks, RecursionAndForeignReleases) {
  // The name holds a backslash, a space, a slash and "..". The entry count checked below shows
  // that both opens of it map to exactly one entry directly inside locks.
  HostNamedLock* a = host_named_lock_open("Global\\odd name/../x");
  HostNamedLock* b = host_named_lock_open("Global\\odd name/../x");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "locks").c_str(), &st), 0);
  // The lock directory is created for its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "locks"), fs::directory_iterator()), 1);
  EXPECT_FALSE(host_named_lock_release(a));  // not held
  EXPECT_TRUE(host_named_lock_acquire(a));
  EXPECT_TRUE(host_named_lock_acquire(a));
  // b is a second open of the same name: while a holds the lock, releasing through b fails.
  EXPECT_FALSE(host_named_lock_release(b));  // held through another open
  bool other = true;
  // A release from another thread fails too, so holding is tied to the thread as well as the open.
  std::thread([&] { other = host_named_lock_release(a); }).join();
  EXPECT_FALSE(other);
  // Two acquires need two releases, and a third release returns false because the hold count is
  // back to zero.
  EXPECT_TRUE(host_named_lock_release(a));
  EXPECT_TRUE(host_named_lock_release(a));
  EXPECT_FALSE(host_named_lock_release(a));
  host_named_lock_close(a);
  host_named_lock_close(b);
  // An empty name gives no lock, and closing a null lock must simply return.
  EXPECT_EQ(host_named_lock_open(""), nullptr);
  host_named_lock_close(nullptr);
}

TEST_F(HostNamedLocks, ThreadsTakeTurns) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  auto worker = [&] {
    // All three threads open the same name separately, so the exclusion is between distinct opens
    // in one process.
    HostNamedLock* lock = host_named_lock_open("turns");
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(host_named_lock_acquire(lock));
      // inside counts the threads between acquire and release; finding it non-zero on entry means
      // two threads held the lock at once.
      if (inside.fetch_add(1) != 0) overlap = true;
      inside.fetch_sub(1);
      host_named_lock_release(lock);
    }
    host_named_lock_close(lock);
  };
  std::thread t1(worker), t2(worker), t3(worker);
  t1.join();
  t2.join();
  t3.join();
  EXPECT_FALSE(overlap);
}

TEST_F(HostNamedLocks, AnOpenDirectoryIsRefused) {
  fs::create_directory(dir_ / "open");
  chmod((dir_ / "open").c_str(), 0777);
  // A lock directory that everyone may write to is refused: the open fails and no lock directory
  // is reported.
  setenv("QEL_LOCK_DIR", (dir_ / "open").c_str(), 1);
  EXPECT_EQ(host_named_lock_open("x"), nullptr);
  EXPECT_STREQ(host_named_lock_dir(), "");
}

TEST_F(HostNamedLocks, RegistryStoreRoundTrip) {
  host_registry_set_file((dir_ / "reg.txt").c_str());
  HostRegValue v{"Unit\t0", kHostRegDword, {1, 0, 0, 0}};
  ASSERT_EQ(host_registry_set_value("Sys\\Key", v), 0);
  v.data = {2, 0, 0, 0};
  // The same key in another case is the same key, and setting an existing value name replaces its
  // data, so a single value with data 2 remains.
  ASSERT_EQ(host_registry_set_value("SYS\\KEY", v), 0);
  std::vector<HostRegValue> values;
  ASSERT_TRUE(host_registry_read_key("sys\\key", &values));
  ASSERT_EQ(values.size(), 1u);
  // A tab inside a value name survives the trip through the file.
  EXPECT_EQ(values[0].name, "Unit\t0");
  EXPECT_EQ(values[0].data, (std::vector<uint8_t>{2, 0, 0, 0}));
  EXPECT_FALSE(host_registry_read_key("other", &values));
  ASSERT_EQ(host_registry_delete_key("Sys\\Key"), 0);
  EXPECT_FALSE(host_registry_read_key("sys\\key", &values));
  const std::string junk = "zz\t00\t4\t00\n6b\t\t4\n6b\t61\tx\t00\n6b\t61\t4\t0102\n";
  // Of the malformed or partial lines in junk, only one yields a value, under key "k"; the others
  // are skipped without failing the whole parse.
  HostRegKeys keys = host_registry_parse(junk.data(), junk.size());
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys["k"].size(), 1u);
  host_registry_set_file(nullptr);
  unsetenv("QEL_REGISTRY_FILE");
  // With no file set and QEL_REGISTRY_FILE unset, a write has nowhere to go and returns an error.
  EXPECT_NE(host_registry_set_value("k", v), 0);
}

}  // namespace
