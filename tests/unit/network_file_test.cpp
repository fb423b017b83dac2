// Carrying the partition's network file into a real staging tree, with the copy set aside
// beside the package for a run that is broken off.
#include "driver/network_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/run_context.h"
#include "platform/platform.h"
#include "unit_support.h"

namespace {

using Names = std::vector<std::string>;

// More than one transfer block, with line ends and zero bytes.
std::string NetworkBytes() {
  std::string bytes = "[Network]\r\nAddress=10.0.0.7\r\n";
  bytes += std::string("\0\x01\xff", 3);
  while (bytes.size() < 9216 + 100) bytes += "Padding=0123456789\r\n";
  return bytes;
}

// A package directory with an existing staging directory, set into runContext.
class NetworkFileTest : public testing::Test {
 protected:
  void SetUp() override { unit::MakeDirectories(runContext.stagingDir); }

  std::string Staged() const { return source_.Join("expanded/network.ini"); }
  std::string SetAside() const { return source_.Join("network.ini.saved"); }

  unit::PackageContext package_{1};
  const unit::TempDir& source_ = package_.directory();
};

TEST_F(NetworkFileTest, PartitionFileIsCarriedOverAndSetAside) {
  unit::StandInPartition partition;
  const std::string bytes = NetworkBytes();
  unit::WriteFileBytes(partition.File("network.ini"), bytes);
  unit::WriteFileBytes(Staged(), "package's own");

  EXPECT_EQ(CarryNetworkFileOver(), kNetworkCarried);

  EXPECT_EQ(unit::ReadFileBytes(Staged()), bytes);
  EXPECT_EQ(unit::ReadFileBytes(SetAside()), bytes);
  EXPECT_EQ(unit::DirectoryNames(source_.path()), (Names{"expanded", "network.ini.saved"}));
  // Downloaded twice: the set-aside copy is a second download that must match the first.
  EXPECT_EQ(partition.Calls("ValdFileOpen"),
            (Names{"ValdFileOpen #:\\network.ini r", "ValdFileOpen #:\\network.ini r"}));
  EXPECT_EQ(unit::ReadFileBytes(partition.File("network.ini")), bytes);

  DropSetAsideNetworkFile();
  EXPECT_EQ(unit::DirectoryNames(source_.path()), Names{"expanded"});
  EXPECT_EQ(unit::ReadFileBytes(Staged()), bytes);
  DropSetAsideNetworkFile();  // nothing left to drop
  EXPECT_EQ(unit::DirectoryNames(source_.path()), Names{"expanded"});
}

TEST_F(NetworkFileTest, WithoutAPartitionFileThePackageFileStays) {
  for (const bool packageHasOne : {false, true}) {
    SCOPED_TRACE(packageHasOne ? "package has one" : "package has none");
    unit::StandInPartition partition;
    if (packageHasOne) unit::WriteFileBytes(Staged(), "package's own");

    EXPECT_EQ(CarryNetworkFileOver(), kNetworkNone);

    EXPECT_EQ(unit::DirectoryNames(runContext.stagingDir),
              packageHasOne ? Names{"network.ini"} : Names{});
    if (packageHasOne) {
      EXPECT_EQ(unit::ReadFileBytes(Staged()), "package's own");
    }
    EXPECT_EQ(unit::DirectoryNames(source_.path()), Names{"expanded"});
  }
}

// A run broken off after the partition was prepared leaves the set-aside copy; the partition
// may by then hold a cut upload of the file, which must not win.
TEST_F(NetworkFileTest, SetAsideCopyWinsOverWhatThePartitionHoldsNow) {
  unit::StandInPartition partition;
  const std::string bytes = NetworkBytes();
  unit::WriteFileBytes(SetAside(), bytes);
  unit::WriteFileBytes(partition.File("network.ini"), bytes.substr(0, 9216));
  unit::WriteFileBytes(Staged(), "package's own");

  EXPECT_EQ(CarryNetworkFileOver(), kNetworkCarried);

  EXPECT_EQ(unit::ReadFileBytes(Staged()), bytes);
  EXPECT_EQ(unit::ReadFileBytes(SetAside()), bytes);
  EXPECT_EQ(partition.Calls(), Names{});
}

TEST_F(NetworkFileTest, CopyThatCannotBeMadeWholeFails) {
  {
    SCOPED_TRACE("the staging directory is missing");
    unit::StandInPartition partition;
    unit::WriteFileBytes(partition.File("network.ini"), NetworkBytes());
    std::string staging = runContext.stagingDir;
    std::snprintf(runContext.stagingDir, sizeof runContext.stagingDir, "%s",
                  source_.Join("missing").c_str());

    EXPECT_EQ(CarryNetworkFileOver(), kNetworkCopyFailed);

    EXPECT_EQ(unit::DirectoryNames(source_.path()), Names{"expanded"});
    std::snprintf(runContext.stagingDir, sizeof runContext.stagingDir, "%s", staging.c_str());
  }
  {
    SCOPED_TRACE("the copy cannot be set aside");
    unit::StandInPartition partition;
    unit::WriteFileBytes(partition.File("network.ini"), NetworkBytes());
    unit::MakeDirectories(SetAside());  // a directory stands where the copy goes

    EXPECT_EQ(CarryNetworkFileOver(), kNetworkCopyFailed);

    EXPECT_EQ(unit::DirectoryNames(source_.path()), (Names{"expanded", "network.ini.saved"}));
    EXPECT_EQ(unit::DirectoryNames(SetAside()), Names{});
  }
  {
    SCOPED_TRACE("the paths do not fit");
    unit::StandInPartition partition;
    unit::WriteFileBytes(partition.File("network.ini"), NetworkBytes());
    const std::string longSource =
        source_.path() + platform::kPathSeparator + std::string(240, 'S');
    const std::string longStaging = longSource + platform::kPathSeparator + "expanded";
    runContext.sourceDir = longSource.c_str();
    std::snprintf(runContext.stagingDir, sizeof runContext.stagingDir, "%s",
                  longStaging.substr(0, platform::kMaxLocalPath).c_str());

    EXPECT_EQ(CarryNetworkFileOver(), kNetworkCopyFailed);

    EXPECT_EQ(partition.Calls(), Names{});
    runContext.sourceDir = source_.path().c_str();
  }
}

}  // namespace
