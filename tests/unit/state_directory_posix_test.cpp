// The native state directory end to end: made 0700; an existing one that another account owns
// or may write to is made the program's own through one descriptor, or refused; a link is
// refused with nothing touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "unit_support.h"

namespace fs = std::filesystem;

namespace {

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status;
}

TEST(MakeOwnDirectory, MakesAMissingOneForTheOwnerOnly) {
  unit::TempDir base;
  const std::string path = base.Join("state");
  int madeSafe = -1;
  EXPECT_EQ(platform::MakeOwnDirectory(path.c_str(), &madeSafe), 1);
  EXPECT_EQ(madeSafe, 0);
  const struct stat status = StatusOf(path);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  EXPECT_EQ(status.st_uid, geteuid());
  // Once it is the program's own, it is used as it is.
  EXPECT_EQ(platform::MakeOwnDirectory(path.c_str(), &madeSafe), 1);
  EXPECT_EQ(madeSafe, 0);
}

TEST(MakeOwnDirectory, OthersWriteBitsAreTakenAway) {
  for (const unsigned mode : {0777u, 0770u, 0707u, 01777u}) {
    unit::TempDir base;
    const std::string path = base.Join("state");
    unit::MakeDirectories(path);
    unit::WriteFileBytes(path + "/network.ini.saved", "planted");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    int madeSafe = 0;
    EXPECT_EQ(platform::MakeOwnDirectory(path.c_str(), &madeSafe), 1) << std::oct << mode;
    EXPECT_EQ(madeSafe, 1) << std::oct << mode;
    EXPECT_EQ(StatusOf(path).st_mode & 022, 0u) << std::oct << mode;
    // What is in it is the caller's to remove: the seam only secures the directory.
    EXPECT_EQ(unit::ReadFileBytes(path + "/network.ini.saved"), "planted");
  }
}

TEST(MakeOwnDirectory, AnotherUsersDirectoryIsTakenOverOrRefused) {
  unit::TempDir base;
  const std::string path = base.Join("state");
  unit::MakeDirectories(path);
  ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  const uid_t other = geteuid() == 0 ? 65534 : 0;
  if (chown(path.c_str(), other, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "cannot give a directory to another user here";
  }
  int madeSafe = 0;
  EXPECT_EQ(platform::MakeOwnDirectory(path.c_str(), &madeSafe), 1);
  EXPECT_EQ(madeSafe, 1);
  EXPECT_EQ(StatusOf(path).st_uid, geteuid());
}

TEST(MakeOwnDirectory, ALinkOrAFileIsRefusedAndLeftAsItIs) {
  unit::TempDir base;
  const std::string target = base.Join("target");
  unit::MakeDirectories(target);
  ASSERT_EQ(chmod(target.c_str(), 0777), 0);
  const std::string link = base.Join("state");
  fs::create_directory_symlink(target, link);
  int madeSafe = 0;
  EXPECT_EQ(platform::MakeOwnDirectory(link.c_str(), &madeSafe), 0);
  EXPECT_EQ(madeSafe, 0);
  EXPECT_TRUE(S_ISLNK(StatusOf(link).st_mode));
  EXPECT_EQ(StatusOf(target).st_mode & 07777, 0777u);

  const std::string file = base.Join("file");
  unit::WriteFileBytes(file, "a file");
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  EXPECT_EQ(platform::MakeOwnDirectory(file.c_str(), &madeSafe), 0);
  EXPECT_EQ(StatusOf(file).st_mode & 07777, 0666u);
  EXPECT_EQ(unit::ReadFileBytes(file), "a file");
}

}  // namespace
