// Moving a real staging tree onto the stand-in partition, and the commit that follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "partition/tree_install.h"
#include "platform/platform.h"
#include "run_context.h"
#include "staging/archive_check.h"
#include "unit_support.h"

namespace {

using Names = std::vector<std::string>;

// Entries of a local directory in the order the platform lists them, "." and ".." left out.
Names ListedNames(const std::string& dir) {
  Names names;
  platform::ListingEntry entry;
  const std::string pattern = dir + platform::kPathSeparator + "*.*";
  platform::ListingHandle listing = platform::OpenListing(pattern.c_str(), &entry);
  if (listing == nullptr) return names;
  int index = 0;
  do {
    if (index++ >= 2) names.push_back(entry.name);
  } while (platform::NextListingEntry(listing, &entry));
  platform::CloseListing(listing);
  return names;
}

void Put(std::string* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

// What the archive check accepts of a stored archive of the tree at dir as it stands: every
// file and directory below it, the CRCs reckoned bit by bit here, apart from the program's.
CheckedArchive CheckedTreeOf(const std::string& dir) {
  namespace fs = std::filesystem;
  std::string local;
  std::string central;
  std::size_t count = 0;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::end(it);
       it.increment(error)) {
    std::string name = fs::relative(it->path(), dir).generic_string();
    std::string data;
    if (it->is_directory()) {
      name += '/';
    } else {
      data = unit::ReadFileBytes(it->path().string());
    }
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char character : data) {
      crc ^= static_cast<unsigned char>(character);
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    const std::size_t offset = local.size();
    Put(&local, 0x04034b50, 4);
    Put(&local, 20, 2);
    Put(&local, 0, 8);
    Put(&local, crc, 4);
    Put(&local, data.size(), 4);
    Put(&local, data.size(), 4);
    Put(&local, name.size(), 2);
    Put(&local, 0, 2);
    local += name + data;
    Put(&central, 0x02014b50, 4);
    Put(&central, 20, 2);
    Put(&central, 20, 2);
    Put(&central, 0, 8);
    Put(&central, crc, 4);
    Put(&central, data.size(), 4);
    Put(&central, data.size(), 4);
    Put(&central, name.size(), 2);
    Put(&central, 0, 8);
    Put(&central, name.back() == '/' ? 0x10 : 0, 4);
    Put(&central, offset, 4);
    central += name;
    ++count;
  }
  std::string archive = local + central;
  Put(&archive, 0x06054b50, 4);
  Put(&archive, 0, 4);
  Put(&archive, count, 2);
  Put(&archive, count, 2);
  Put(&archive, central.size(), 4);
  Put(&archive, local.size(), 4);
  Put(&archive, 0, 2);
  CheckedArchive checked;
  EXPECT_EQ(ArchiveBytesAreSafe(reinterpret_cast<const unsigned char*>(archive.data()),
                                archive.size(), 1000, &checked),
            1);
  return checked;
}

std::size_t IndexOf(const Names& calls, const std::string& call) {
  return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

// A package directory whose staging directory is set into runContext; the runs are silent.
class InstallTest : public testing::Test {
 protected:
  std::string Staged(const std::string& relative) const {
    return source_.Join("expanded/" + relative);
  }
  void Stage(const std::string& relative, const std::string& bytes) const {
    unit::WriteFileBytes(Staged(relative), bytes);
  }

  unit::PackageContext package_{1};
  const unit::TempDir& source_ = package_.directory();
};

TEST_F(InstallTest, DirectoriesAreMadeBeforeTheirContentsAndRemovedAfter) {
  unit::StandInPartition partition;
  Stage("A/B/F.TXT", "deep file");

  EXPECT_EQ(InstallTree(CheckedTreeOf(runContext.stagingDir)), 1);

  EXPECT_EQ(partition.Calls(),
            (Names{"ValdMakeDir \\A", "ValdMakeDir \\A\\B", "ValdFileOpen \\A\\B\\F.TXT w",
                   "ValdFileWrite 9 1", "ValdFileClose 1"}));
  EXPECT_EQ(unit::ReadFileBytes(partition.File("A/B/F.TXT")), "deep file");
  EXPECT_EQ(unit::DirectoryNames(source_.path()), Names{});
}

TEST_F(InstallTest, WholeTreeArrivesAndTheStagingDirectoryGoes) {
  unit::StandInPartition partition;
  Stage("ROOT.TXT", "root");
  Stage("A/ONE.TXT", "one");
  Stage("A/B/TWO.BIN", std::string("t\0w\r\no", 6));
  Stage("RO/LOCKED.TXT", "read-only");
  unit::SetReadOnly(Staged("RO/LOCKED.TXT"));
  unit::MakeDirectories(Staged("EMPTY"));
  // A directory the partition has already, with a file the package does not touch and one
  // the package replaces.
  unit::WriteFileBytes(partition.File("A/KEEP.TXT"), "kept");
  unit::WriteFileBytes(partition.File("A/ONE.TXT"), "older and longer");

  EXPECT_EQ(InstallTree(CheckedTreeOf(runContext.stagingDir)), 1);

  EXPECT_EQ(unit::ReadFileBytes(partition.File("ROOT.TXT")), "root");
  EXPECT_EQ(unit::ReadFileBytes(partition.File("A/ONE.TXT")), "one");
  EXPECT_EQ(unit::ReadFileBytes(partition.File("A/KEEP.TXT")), "kept");
  EXPECT_EQ(unit::ReadFileBytes(partition.File("A/B/TWO.BIN")), std::string("t\0w\r\no", 6));
  EXPECT_EQ(unit::ReadFileBytes(partition.File("RO/LOCKED.TXT")), "read-only");
  EXPECT_EQ(unit::DirectoryNames(partition.File("EMPTY")), Names{});
  EXPECT_TRUE(unit::PathExists(partition.File("EMPTY")));

  // Every directory is made before anything inside it is opened, in whatever order the
  // listing gives the entries.
  const Names calls = partition.Calls();
  EXPECT_EQ(partition.Calls("ValdMakeDir").size(), 4u);
  for (const auto& pair : std::vector<std::pair<std::string, std::string>>{
           {"ValdMakeDir \\A", "ValdMakeDir \\A\\B"},
           {"ValdMakeDir \\A", "ValdFileOpen \\A\\ONE.TXT w"},
           {"ValdMakeDir \\A\\B", "ValdFileOpen \\A\\B\\TWO.BIN w"},
           {"ValdMakeDir \\RO", "ValdFileOpen \\RO\\LOCKED.TXT w"}}) {
    EXPECT_LT(IndexOf(calls, pair.second), calls.size()) << pair.second;
    EXPECT_LT(IndexOf(calls, pair.first), IndexOf(calls, pair.second))
        << pair.first << " before " << pair.second;
  }
  EXPECT_EQ(unit::DirectoryNames(source_.path()), Names{});
}

// The second file of three in a subdirectory fails to upload: the walk stops there, at
// every level, and leaves everything not yet done in the staging tree.
TEST_F(InstallTest, FailedUploadStopsTheWholeWalk) {
  // Each file holds its own name.
  for (const char* name : {"A/F1.TXT", "A/F2.TXT", "A/F3.TXT", "P.TXT", "Q.TXT"}) {
    Stage(name, name);
  }
  const Names top = ListedNames(runContext.stagingDir);
  const Names inA = ListedNames(Staged("A"));
  ASSERT_EQ(inA.size(), 3u);
  const auto aAt = static_cast<std::size_t>(std::find(top.begin(), top.end(), "A") - top.begin());
  ASSERT_LT(aAt, top.size());
  // Files before A are opened first, then the first file of A; the next open fails.
  unit::StandInPartition partition("ValdFileOpen:" + std::to_string(aAt + 2));

  EXPECT_EQ(InstallTree(CheckedTreeOf(runContext.stagingDir)), 0);

  for (std::size_t i = 0; i < top.size(); ++i) {
    if (top[i] == "A") continue;
    SCOPED_TRACE(top[i]);
    EXPECT_EQ(unit::PathExists(partition.File(top[i])), i < aAt);
    EXPECT_EQ(unit::PathExists(Staged(top[i])), i > aAt);
  }
  EXPECT_EQ(unit::ReadFileBytes(partition.File("A/" + inA[0])), "A/" + inA[0]);
  EXPECT_FALSE(unit::PathExists(Staged("A/" + inA[0])));
  for (const std::string& name : {inA[1], inA[2]}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(unit::PathExists(partition.File("A/" + name)));
    EXPECT_TRUE(unit::PathExists(Staged("A/" + name)));
  }
  EXPECT_EQ(partition.Calls("ValdFileOpen").size(), aAt + 2);
  EXPECT_EQ(partition.Calls("ValdMakeDir"), Names{"ValdMakeDir \\A"});
}

TEST_F(InstallTest, EmptyOrMissingStagingDirectory) {
  {
    unit::StandInPartition partition;
    EXPECT_EQ(InstallTree(CheckedTreeOf(runContext.stagingDir)), 1);
    EXPECT_EQ(partition.Calls(), Names{});
    EXPECT_EQ(unit::DirectoryNames(source_.path()), Names{});
  }
  {
    unit::StandInPartition partition;
    unit::MakeDirectories(runContext.stagingDir);
    EXPECT_EQ(InstallTree(CheckedTreeOf(runContext.stagingDir)), 1);
    EXPECT_EQ(partition.Calls(), Names{});
    EXPECT_EQ(unit::DirectoryNames(source_.path()), Names{});
  }
}

// A subdirectory that cannot be listed fails the walk: it is made on the partition, and its
// files stay where they are.
TEST_F(InstallTest, UnlistableSubdirectoryFailsTheWalk) {
  unit::StandInPartition partition;
  Stage("LOCKED/INSIDE.TXT", "inside");
  Stage("OTHER.TXT", "other");
  namespace fs = std::filesystem;
  fs::permissions(Staged("LOCKED"), fs::perms::none);
  int installed = -1;
  {
    // Root, as the suite often runs, lists any directory otherwise.
    const unit::OrdinaryDirectoryPermissions asAnOrdinaryUser;
    // Its files would never reach the partition: the installation must not count as complete.
    if (ListedNames(Staged("LOCKED")).empty())
      installed = InstallTree(CheckedTreeOf(runContext.stagingDir));
  }
  fs::permissions(Staged("LOCKED"), fs::perms::owner_all);
  if (installed == -1) GTEST_SKIP() << "permissions do not make a directory unlistable here";
  EXPECT_EQ(installed, 0);

  EXPECT_EQ(partition.Calls("ValdMakeDir"), Names{"ValdMakeDir \\LOCKED"});
  EXPECT_FALSE(unit::PathExists(partition.File("LOCKED/INSIDE.TXT")));
  EXPECT_TRUE(unit::PathExists(Staged("LOCKED/INSIDE.TXT")));
}

// A link in the staging tree is never followed and never uploaded: the walk fails at it and
// leaves the link and what it points at alone.
TEST_F(InstallTest, LinkIsNeitherFollowedNorUploaded) {
  namespace fs = std::filesystem;
  for (const bool toDirectory : {true, false}) {
    SCOPED_TRACE(toDirectory ? "link to a directory" : "link to a file");
    unit::StandInPartition partition;
    unit::TempDir outside;
    unit::WriteFileBytes(outside.Join("SECRET.TXT"), "secret");
    unit::MakeDirectories(runContext.stagingDir);
    const std::string link = Staged("LINK");
    // The archive held a directory or a file of that name, with what the link leads to.
    if (toDirectory) {
      unit::WriteFileBytes(Staged("LINK/SECRET.TXT"), "secret");
    } else {
      unit::WriteFileBytes(link, "secret");
    }
    const CheckedArchive checked = CheckedTreeOf(runContext.stagingDir);
    std::filesystem::remove_all(link);
    std::error_code error;
    if (toDirectory) {
      fs::create_directory_symlink(outside.path(), link, error);
    } else {
      fs::create_symlink(outside.Join("SECRET.TXT"), link, error);
    }
    if (error) GTEST_SKIP() << "a link cannot be made here: " << error.message();

    EXPECT_EQ(InstallTree(checked), 0);

    EXPECT_TRUE(unit::PathExists(link));
    EXPECT_EQ(unit::DirectoryNames(outside.path()), Names{"SECRET.TXT"});
    EXPECT_EQ(unit::ReadFileBytes(outside.Join("SECRET.TXT")), "secret");
    EXPECT_EQ(partition.Calls(), Names{});
    EXPECT_EQ(unit::DirectoryNames(partition.root()), Names{});
    fs::remove(link, error);
  }
}

// A path that does not fit 259 characters fails the walk instead of being cut.
TEST_F(InstallTest, OverlongPathFailsTheWalk) {
  unit::StandInPartition partition;
  const std::size_t used = std::string(runContext.stagingDir).size() + 1;
  ASSERT_LT(used + 10, platform::kMaxLocalPath);
  // A directory whose listing pattern still fits, holding a file whose path does not.
  const std::string dirName(platform::kMaxLocalPath - used - 5, 'D');
  const std::string fileName(10, 'F');
  std::error_code error;
  std::filesystem::create_directories(Staged(dirName), error);
  if (!error) {
    unit::WriteFileBytes(Staged(dirName + "/" + fileName), "x");
  }
  if (error || !unit::PathExists(Staged(dirName + "/" + fileName))) {
    GTEST_SKIP() << "paths this long cannot be made here";
  }

  EXPECT_EQ(InstallTree(CheckedTreeOf(runContext.stagingDir)), 0);

  EXPECT_EQ(partition.Calls("ValdFileOpen"), Names{});
  EXPECT_TRUE(unit::PathExists(Staged(dirName + "/" + fileName)));
}

const char kPendingFile[] = "[VorLink]\r\nVersion=4.1.0\r\n[Valdconf]\r\nUse_Net=NO\r\n";

TEST_F(InstallTest, CommitPutsThePendingFileInPlace) {
  for (const bool currentExists : {true, false}) {
    SCOPED_TRACE(currentExists ? "with a current file" : "without a current file");
    unit::StandInPartition partition;
    unit::WriteFileBytes(partition.File("VALDCONF.TXT"), kPendingFile);
    if (currentExists) unit::WriteFileBytes(partition.File("VALDCONF.INI"), "interim");
    std::snprintf(runContext.packageVersion, sizeof runContext.packageVersion, "4.1.0");

    EXPECT_EQ(CommitConfiguration(), 1);

    // Read back: the current file holds the new version, and the pending one is gone.
    const Names calls = partition.Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(Names(calls.begin(), calls.begin() + 3),
              (Names{"ValdFileDelete \\valdconf.ini", "ValdFileRename \\valdconf.txt valdconf.ini",
                     "ValdFileOpen \\valdconf.ini r"}));
    EXPECT_EQ(calls.back(), "ValdFileOpen \\valdconf.txt r");
    EXPECT_EQ(unit::DirectoryNames(partition.root()), Names{"valdconf.ini"});
    EXPECT_EQ(unit::ReadFileBytes(partition.File("valdconf.ini")), kPendingFile);
  }
}

// A commit that did not make the new configuration current leaves an interim file at the
// configuration file's name, so the next run finds an unfinished update and installs again;
// the partition never stays without a configuration file it can classify.
TEST_F(InstallTest, CommitThatDidNotTakePlacePutsTheInterimFileBack) {
  const struct {
    const char* name;
    const char* failSpec;
    bool pendingIsDirectory;
    const char* expectedVersion;  // runContext.packageVersion
  } cases[] = {
      {"the rename fails after the delete", "ValdFileRename:1", false, "4.1.0"},
      {"the delete fails, so the name stays taken", "ValdFileDelete:1", false, "4.1.0"},
      {"a directory stands at the pending file's name", "", true, "4.1.0"},
      {"the committed file holds another version", "", false, "5.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unit::StandInPartition partition(c.failSpec);
    if (c.pendingIsDirectory) {
      unit::MakeDirectories(partition.File("VALDCONF.TXT"));
    } else {
      unit::WriteFileBytes(partition.File("VALDCONF.TXT"), kPendingFile);
    }
    unit::WriteFileBytes(partition.File("VALDCONF.INI"),
                         "[VorLink]\r\nVersion=empty\r\n[Valdconf]\r\ntimeout=0\r\n");
    std::snprintf(runContext.packageVersion, sizeof runContext.packageVersion, "%s",
                  c.expectedVersion);

    EXPECT_EQ(CommitConfiguration(), 0);

    const Names names = unit::DirectoryNames(partition.root());
    const auto current = std::find_if(names.begin(), names.end(), [](const std::string& name) {
      return name == "valdconf.ini" || name == "VALDCONF.INI";
    });
    ASSERT_NE(current, names.end()) << "no configuration file is left";
    std::string content = unit::ReadFileBytes(partition.File(*current));
    std::transform(content.begin(), content.end(), content.begin(),
                   [](unsigned char letter) { return static_cast<char>(std::tolower(letter)); });
    EXPECT_NE(content.find("version=empty"), std::string::npos) << content;
    EXPECT_NE(content.find("timeout=0"), std::string::npos) << content;
  }
}

TEST_F(InstallTest, PersistDirectoryIsMadeAndMayExist) {
  unit::StandInPartition partition;
  CreatePersistDirectory();
  EXPECT_TRUE(unit::PathExists(partition.File("Persist")));
  unit::WriteFileBytes(partition.File("Persist/KEPT.DAT"), "kept");
  CreatePersistDirectory();

  EXPECT_EQ(partition.Calls(), (Names{"ValdMakeDir \\Persist", "ValdMakeDir \\Persist"}));
  EXPECT_EQ(unit::DirectoryNames(partition.File("Persist")), Names{"KEPT.DAT"});
}

}  // namespace
