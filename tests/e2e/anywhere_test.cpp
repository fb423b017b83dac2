// Started from anywhere: deployment agents, scheduled tasks and services rarely start the
// program in its package directory, and a package may lie on a read-only medium. Every run
// ends with the package installed, and nothing is written in the package directory or the
// working directory; the outside tools come from the package directory only.
#include <sys/mount.h>

#include <cstdio>
#include <filesystem>

#include "harness.h"
#include "outside_check.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class AnywhereTest : public EndToEndTest {
 protected:
  ~AnywhereTest() override {
    if (mounted_) umount2(packageDir().c_str(), MNT_DETACH);
  }

  // Makes the package directory read-only, as a CD or a read-only share is: a read-only bind
  // mount of itself. False where the system does not let the test mount (needs root).
  bool MountPackageReadOnly() {
    const char* path = packageDir().c_str();
    if (mount(path, path, nullptr, MS_BIND, nullptr) != 0) return false;
    mounted_ = true;
    return mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }

  // One silent update over an installed partition from workingDirectory ("" for the package
  // directory): it ends 0 with exactly the package on the partition, and neither the package
  // directory nor the working directory changed.
  void ExpectUpdateFrom(const std::string& workingDirectory, const std::string& useNet) {
    MakePartition(fixture::InstalledPartition());
    const TreeContents before = PartitionContents();
    const TreeContents packageBefore = PackageContents();
    const TreeContents workingBefore =
        workingDirectory.empty() ? TreeContents{} : ReadTree(workingDirectory);
    RunOptions options;
    options.arguments = SilentArguments();
    options.workingDirectory = workingDirectory;
    const RunResult result = Run(options);

    EXPECT_EQ(0, result.exitCode) << Describe(result);
    EXPECT_BYTES_EQ(std::string(), result.output);
    EXPECT_EQ(fixture::UpdatedPartition(before, useNet), PartitionContents());
    EXPECT_EQ(packageBefore, PackageContents());
    if (!workingDirectory.empty()) {
      EXPECT_EQ(workingBefore, ReadTree(workingDirectory));
    }
    EXPECT_FALSE(PathExists(StagingPath()));
    ExpectNoBreach();
  }

 private:
  bool mounted_ = false;
};

// A working directory with an archive and an identification tool of its own: neither is used.
// The package has no identification tool, so Use_Net is YES; the one in the working directory
// would have said NO, and left its line in the tool log.
TEST_F(AnywhereTest, AnotherArchiveAndToolInTheWorkingDirectoryAreNeverUsed) {
  MakePackage(fixture::PackageTree(), false);
  const std::string working = root() + "/elsewhere";
  fs::create_directories(working);
  WriteFileBytes(working + "/eVL_VALD.zip",
                 ZipArchive({{"valdconf.ini", "[VorLink]\r\nVersion=6.6.6\r\n"},
                             {"PLANTED.EXE", "not the package's"}}));
  fs::copy_file(BuildBinDir() + (IsWindowsTarget() ? "/fake_tool.exe" : "/fake_tool"),
                working + "/idostrim.exe");
  fs::permissions(working + "/idostrim.exe", fs::perms(0755));

  ExpectUpdateFrom(working, "YES");
  EXPECT_EQ("", FileBytesOrEmpty(toolLog()));
}

// An empty working directory: the package's own identification tool runs, once.
TEST_F(AnywhereTest, AnEmptyWorkingDirectoryIsNoObstacle) {
  MakePackage(fixture::PackageTree());
  const std::string working = root() + "/empty";
  fs::create_directories(working);

  ExpectUpdateFrom(working, "NO");
  EXPECT_EQ("idostrim.exe\n", FileBytesOrEmpty(toolLog()));
}

TEST_F(AnywhereTest, AReadOnlyPackageDirectoryIsInstalledFromItself) {
  MakePackage(fixture::PackageTree());
  if (!MountPackageReadOnly()) GTEST_SKIP() << "a read-only bind mount needs root";
  std::FILE* probe = std::fopen((packageDir() + "/probe").c_str(), "wb");
  if (probe != nullptr) std::fclose(probe);
  ASSERT_EQ(nullptr, probe) << "the package directory is not read-only";

  ExpectUpdateFrom("", "NO");
  EXPECT_EQ("idostrim.exe\n", FileBytesOrEmpty(toolLog()));
}

}  // namespace
}  // namespace e2e
