#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/host.h"
#include "host/image/image_store.h"

namespace morv {
namespace {

// An image file of its own for each test, removed after it.
class PosixImageStore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "morv-store-XXXXXX").string();
    int fd = mkstemp(&name[0]);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "0123456789", 10), 10);
    close(fd);
    path_ = name;
  }
  void TearDown() override { std::remove(path_.c_str()); }

  std::string bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  int open(bool read_only, std::unique_ptr<ImageStore>* store) const {
    return open_image_store(path_, read_only, false, nullptr, nullptr, store);
  }

  std::string path_;
};

// A preview's store reads the image and cannot write it: the file is open
// for reading only, and what a run would meet is still told.
TEST_F(PosixImageStore, AReadOnlyStoreReadsAndCannotWrite) {
  std::unique_ptr<ImageStore> store;
  ASSERT_EQ(open(true, &store), 0);
  char got[4] = {};
  EXPECT_EQ(store->read_at(2, got, 3), 0);
  EXPECT_STREQ(got, "234");
  EXPECT_EQ(store->write_error(), 0);  // a run could write it
  EXPECT_EQ(store->write_at(0, "xx", 2), EBADF);
  EXPECT_EQ(bytes(), "0123456789");
}

// The shared lock of a preview keeps a run out, and a preview is kept out
// by a lock of either kind: a run's, another preview's, or one on a single
// byte, as an emulator holds its image.
TEST_F(PosixImageStore, AReadOnlyStoreIsKeptOutByAnyLockAndKeepsARunOut) {
  std::unique_ptr<ImageStore> preview, other;
  ASSERT_EQ(open(true, &preview), 0);
  EXPECT_EQ(open(false, &other), busy_error);
  EXPECT_EQ(open(true, &other), busy_error);
  preview.reset();
  ASSERT_EQ(open(false, &other), 0);
  EXPECT_EQ(open(true, &preview), busy_error);
  other.reset();

  int fd = ::open(path_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 5;
  lock.l_len = 1;
#ifdef F_OFD_SETLK
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  EXPECT_EQ(open(true, &preview), busy_error);
#endif
  close(fd);
  EXPECT_EQ(open(true, &preview), 0);
}

}  // namespace
}  // namespace morv
