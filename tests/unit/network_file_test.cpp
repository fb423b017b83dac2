// Carrying the partition's network file into a real staging tree, with the copy set aside in
// the machine's one place for a run that is broken off.
#include "driver/network_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "partition/state_probe.h"
#include "platform/platform.h"
#include "run_context.h"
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

// A package directory with an existing staging directory, set into runContext, and a state
// directory of the test's own.
class NetworkFileTest : public testing::Test {
 protected:
  void SetUp() override { unit::MakeDirectories(runContext.stagingDir); }

  std::string Staged() const { return source_.Join("expanded/network.ini"); }
  std::string SetAside() const { return state_.Join("network.ini.saved"); }

  unit::PackageContext package_{1};
  const unit::TempDir& source_ = package_.directory();
  unit::TempDir state_;
  unit::ScopedEnvironment stateSetting_{"VLUPDATE_STATE_DIR", state_.path().c_str()};
};

TEST_F(NetworkFileTest, PartitionFileIsCarriedOverAndSetAsideOutsideThePackage) {
  unit::StandInPartition partition;
  const std::string bytes = NetworkBytes();
  unit::WriteFileBytes(partition.File("network.ini"), bytes);
  unit::WriteFileBytes(Staged(), "package's own");
  std::snprintf(runContext.installedVersion, sizeof runContext.installedVersion, "2.4.1");

  EXPECT_EQ(CarryNetworkFileOver(kStateInstalled), kNetworkCarried);

  EXPECT_EQ(unit::ReadFileBytes(Staged()), bytes);
  EXPECT_EQ(unit::ReadFileBytes(SetAside()), bytes);
  EXPECT_EQ(unit::DirectoryNames(source_.path()), Names{"expanded"});
  EXPECT_EQ(unit::DirectoryNames(state_.path()), Names{"network.ini.saved"});
  // Downloaded twice: the set-aside copy is a second download that must match the first.
  EXPECT_EQ(partition.Calls("ValdFileOpen"),
            (Names{"ValdFileOpen #:\\network.ini r", "ValdFileOpen #:\\network.ini r"}));
  EXPECT_EQ(unit::ReadFileBytes(partition.File("network.ini")), bytes);

  DropSetAsideNetworkFile();
  EXPECT_EQ(unit::DirectoryNames(state_.path()), Names{});
  EXPECT_EQ(unit::ReadFileBytes(Staged()), bytes);
  DropSetAsideNetworkFile();  // nothing left to drop
  EXPECT_EQ(unit::DirectoryNames(state_.path()), Names{});
}

// Which file the staging tree receives, by the partition's state, what the partition holds and
// whether an earlier run set a copy aside.
struct ChoiceCase {
  const char* name;
  int state;
  const char* installedVersion;
  const std::string* partitionFile;  // nullptr: none on the partition
  bool setAside;
  NetworkCarryResult result;
  const std::string* staged;  // nullptr: nothing staged
  const std::string* setAsideAfter;
  const std::string* packageFile = nullptr;  // the package's own network file, staged
};

void PrintTo(const ChoiceCase& choice, std::ostream* stream) {
  *stream << choice.name;
}

const std::string kSaved = NetworkBytes();
const std::string kCut = kSaved.substr(0, 9216);
const std::string kOwn = "[Network]\r\nOwn=1\r\n";
const std::string kEmptied;

const ChoiceCase kChoiceCases[] = {
    // An unfinished update or a partition the preparation left bare: the set-aside copy is
    // the partition's file from before.
    {"UnfinishedWithoutFile", kStateInstallFreely, "", nullptr, true, kNetworkCarried, &kSaved,
     &kSaved},
    {"UnfinishedWithACutUpload", kStateInstallFreely, "", &kCut, true, kNetworkCarried, &kSaved,
     &kSaved},
    {"UnfinishedWithAnEmptiedFile", kStateInstallFreely, "", &kEmptied, true, kNetworkCarried,
     &kSaved, &kSaved},
    // The partition's own file wins wherever it is not a part of the set-aside copy.
    {"UnfinishedWithAFileOfItsOwn", kStateInstallFreely, "", &kOwn, true, kNetworkCarried, &kOwn,
     &kOwn},
    {"InstalledWithACutLookingFile", kStateInstalled, "2.4.1", &kCut, true, kNetworkCarried, &kCut,
     &kCut},
    // A partition with an installed version and no file never takes a copy set aside.
    {"InstalledWithoutFile", kStateInstalled, "2.4.1", nullptr, true, kNetworkNone, nullptr,
     &kSaved},
    // An interim file whose upload was cut reads as an installed version that is empty.
    {"CutInterimFileWithoutNetworkFile", kStateInstalled, "", nullptr, true, kNetworkCarried,
     &kSaved, &kSaved},
    {"UnfinishedWithoutFileOrCopy", kStateInstallFreely, "", nullptr, false, kNetworkNone, nullptr,
     nullptr},
    // With nothing set aside, the partition had no file of its own: a part of the package's
    // own file is an earlier upload of it, cut, and the package's file stays.
    {"UnfinishedWithTheCutPackageFile", kStateInstallFreely, "", &kCut, false, kNetworkNone,
     &kSaved, nullptr, &kSaved},
    {"UnfinishedWithTheEmptyPackageFile", kStateInstallFreely, "", &kEmptied, false, kNetworkNone,
     &kSaved, nullptr, &kSaved},
    {"CutInterimFileWithTheCutPackageFile", kStateInstalled, "", &kCut, false, kNetworkNone,
     &kSaved, nullptr, &kSaved},
    {"UnfinishedWithTheWholePackageFile", kStateInstallFreely, "", &kSaved, false, kNetworkCarried,
     &kSaved, &kSaved, &kSaved},
    {"UnfinishedWithAnotherFileThanThePackages", kStateInstallFreely, "", &kOwn, false,
     kNetworkCarried, &kOwn, &kOwn, &kSaved},
    {"InstalledWithAPartOfThePackageFile", kStateInstalled, "2.4.1", &kCut, false, kNetworkCarried,
     &kCut, &kCut, &kSaved},
};

class NetworkChoiceTest : public NetworkFileTest, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(NetworkChoiceTest, PartitionsOwnFileWinsUnlessAnUnfinishedUpdateCutIt) {
  const ChoiceCase& c = GetParam();
  unit::StandInPartition partition;
  std::snprintf(runContext.installedVersion, sizeof runContext.installedVersion, "%s",
                c.installedVersion);
  if (c.partitionFile != nullptr) {
    unit::WriteFileBytes(partition.File("network.ini"), *c.partitionFile);
  }
  if (c.setAside) unit::WriteFileBytes(SetAside(), kSaved);
  if (c.packageFile != nullptr) unit::WriteFileBytes(Staged(), *c.packageFile);

  EXPECT_EQ(CarryNetworkFileOver(c.state), c.result);

  EXPECT_EQ(unit::DirectoryNames(runContext.stagingDir),
            c.staged != nullptr ? Names{"network.ini"} : Names{});
  if (c.staged != nullptr) {
    EXPECT_TRUE(unit::ReadFileBytes(Staged()) == *c.staged);
  }
  if (c.setAsideAfter != nullptr) {
    EXPECT_TRUE(unit::ReadFileBytes(SetAside()) == *c.setAsideAfter);
  } else {
    EXPECT_FALSE(unit::PathExists(SetAside()));
  }
  EXPECT_EQ(unit::DirectoryNames(source_.path()), Names{"expanded"});
  // No temporary file is left in the state directory.
  EXPECT_EQ(unit::DirectoryNames(state_.path()),
            c.setAsideAfter != nullptr ? Names{"network.ini.saved"} : Names{});
  EXPECT_TRUE(c.partitionFile == nullptr ||
              unit::ReadFileBytes(partition.File("network.ini")) == *c.partitionFile);
}

INSTANTIATE_TEST_SUITE_P(Table, NetworkChoiceTest, testing::ValuesIn(kChoiceCases),
                         [](const testing::TestParamInfo<ChoiceCase>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(NetworkFileTest, WithoutAPartitionFileThePackageFileStays) {
  unit::StandInPartition partition;
  unit::WriteFileBytes(Staged(), "package's own");

  EXPECT_EQ(CarryNetworkFileOver(kStateInstallFreely), kNetworkNone);

  EXPECT_EQ(unit::ReadFileBytes(Staged()), "package's own");
  EXPECT_EQ(unit::DirectoryNames(state_.path()), Names{});
}

TEST_F(NetworkFileTest, CarriedFileGoesUpAndLeavesTheStagingTree) {
  unit::StandInPartition partition;
  unit::WriteFileBytes(Staged(), NetworkBytes());

  UploadCarriedNetworkFile();

  EXPECT_EQ(unit::ReadFileBytes(partition.File("network.ini")), NetworkBytes());
  EXPECT_EQ(unit::DirectoryNames(runContext.stagingDir), Names{});
}

TEST_F(NetworkFileTest, CarriedFileThatCannotGoUpStaysForTheTree) {
  unit::StandInPartition partition("ValdFileWrite:1");
  unit::WriteFileBytes(Staged(), NetworkBytes());

  UploadCarriedNetworkFile();

  EXPECT_EQ(unit::DirectoryNames(runContext.stagingDir), Names{"network.ini"});
  EXPECT_EQ(unit::ReadFileBytes(Staged()), NetworkBytes());
}

TEST_F(NetworkFileTest, CopyThatCannotBeMadeWholeFails) {
  {
    SCOPED_TRACE("the staging directory is missing");
    unit::StandInPartition partition;
    unit::WriteFileBytes(partition.File("network.ini"), NetworkBytes());
    std::string staging = runContext.stagingDir;
    std::snprintf(runContext.stagingDir, sizeof runContext.stagingDir, "%s",
                  source_.Join("missing").c_str());

    EXPECT_EQ(CarryNetworkFileOver(kStateInstalled), kNetworkCopyFailed);

    EXPECT_EQ(unit::DirectoryNames(source_.path()), Names{"expanded"});
    std::snprintf(runContext.stagingDir, sizeof runContext.stagingDir, "%s", staging.c_str());
  }
  {
    SCOPED_TRACE("the copy cannot be set aside");
    unit::StandInPartition partition;
    unit::WriteFileBytes(partition.File("network.ini"), NetworkBytes());
    unit::MakeDirectories(SetAside());  // a directory stands where the copy goes

    EXPECT_EQ(CarryNetworkFileOver(kStateInstalled), kNetworkCopyFailed);

    EXPECT_EQ(unit::DirectoryNames(state_.path()), (Names{"network.ini.saved"}));
    EXPECT_EQ(unit::DirectoryNames(SetAside()), Names{});
  }
  {
    SCOPED_TRACE("the state directory cannot be made");
    unit::StandInPartition partition;
    unit::WriteFileBytes(partition.File("network.ini"), NetworkBytes());
    const std::string blocked = state_.Join("file");
    unit::WriteFileBytes(blocked, "a file where the directory goes");
    unit::ScopedEnvironment setting("VLUPDATE_STATE_DIR", blocked.c_str());

    EXPECT_EQ(CarryNetworkFileOver(kStateInstalled), kNetworkCopyFailed);

    EXPECT_EQ(unit::ReadFileBytes(blocked), "a file where the directory goes");
  }
  {
    SCOPED_TRACE("the paths do not fit");
    unit::StandInPartition partition;
    unit::WriteFileBytes(partition.File("network.ini"), NetworkBytes());
    const std::string longStaging = source_.path() + platform::kPathSeparator +
                                    std::string(250, 'S') + platform::kPathSeparator + "expanded";
    std::string staging = runContext.stagingDir;
    std::snprintf(runContext.stagingDir, sizeof runContext.stagingDir, "%s",
                  longStaging.substr(0, platform::kMaxLocalPath).c_str());

    EXPECT_EQ(CarryNetworkFileOver(kStateInstalled), kNetworkCopyFailed);

    EXPECT_EQ(partition.Calls(), Names{});
    std::snprintf(runContext.stagingDir, sizeof runContext.stagingDir, "%s", staging.c_str());
  }
}

}  // namespace
