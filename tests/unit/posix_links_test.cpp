// The POSIX layer's local files against symbolic links: no function follows a link at the
// last component of its path, and the removal of a stale tree reaches any depth without ever
// leaving the tree. (Wine shows no links to a Windows program, so these run natively only.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "unit_support.h"

namespace {

using Names = std::vector<std::string>;

// A directory outside with a file and a read-only file, links to them and a dangling link in
// a directory of their own.
class PosixLinks : public testing::Test {
 protected:
  void SetUp() override {
    unit::WriteFileBytes(outside_.Join("file.txt"), "outside\n");
    unit::WriteFileBytes(outside_.Join("locked.txt"), "locked\n");
    unit::SetReadOnly(outside_.Join("locked.txt"));
    ASSERT_EQ(symlink(outside_.Join("file.txt").c_str(), Link("to-file").c_str()), 0);
    ASSERT_EQ(symlink(outside_.Join("locked.txt").c_str(), Link("to-locked").c_str()), 0);
    ASSERT_EQ(symlink(outside_.Join("created.txt").c_str(), Link("dangling").c_str()), 0);
    ASSERT_EQ(symlink(outside_.path().c_str(), Link("to-directory").c_str()), 0);
  }

  std::string Link(const std::string& name) const { return links_.Join(name); }

  // The outside tree is as SetUp made it, modes included.
  void ExpectOutsideUnchanged() const {
    EXPECT_EQ(unit::DirectoryNames(outside_.path()), (Names{"file.txt", "locked.txt"}));
    EXPECT_EQ(unit::ReadFileBytes(outside_.Join("file.txt")), "outside\n");
    EXPECT_EQ(unit::ReadFileBytes(outside_.Join("locked.txt")), "locked\n");
    struct stat status;
    ASSERT_EQ(stat(outside_.Join("locked.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & S_IWUSR, 0u);
  }

  unit::TempDir outside_;
  unit::TempDir links_;
};

TEST_F(PosixLinks, NoLocalFileFunctionFollowsALinkAtTheLastComponent) {
  for (const char* name : {"to-file", "to-locked", "dangling", "TO-FILE", "Dangling"}) {
    SCOPED_TRACE(name);
    const std::string path = Link(name);
    for (const char* mode : {"rb", "wb", "ab", "r+b"}) {
      platform::LocalFile* file = platform::OpenLocalFile(path.c_str(), mode);
      EXPECT_EQ(file, nullptr) << mode;
      if (file != nullptr) platform::CloseLocalFile(file);
    }
    EXPECT_EQ(platform::LocalFileExists(path.c_str()), 0);
    EXPECT_EQ(platform::ClearReadOnlyAttribute(path.c_str()), 0);
    // Moving a link away, or a file onto a link's name, never touches what the link names.
    EXPECT_EQ(platform::ReplaceLocalFile(path.c_str(), links_.Join("moved").c_str()), 0);
  }
  unit::WriteFileBytes(links_.Join("new.txt"), "new\n");
  EXPECT_EQ(platform::ReplaceLocalFile(links_.Join("new.txt").c_str(), Link("to-file").c_str()), 1);
  EXPECT_EQ(unit::ReadFileBytes(Link("to-file")), "new\n");
  struct stat status;
  ASSERT_EQ(lstat(Link("to-file").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode)) << "the link itself was replaced";
  ExpectOutsideUnchanged();
}

TEST_F(PosixLinks, NoListingIsTakenThroughALink) {
  platform::ListingEntry entry;
  for (const char* name : {"to-directory", "TO-DIRECTORY"}) {
    const std::string pattern = Link(name) + "/*.*";
    EXPECT_EQ(platform::OpenListing(pattern.c_str(), &entry), nullptr) << name;
  }
  // The link itself is listed as a link to a directory.
  const std::string pattern = links_.path() + "/*.*";
  platform::ListingHandle listing = platform::OpenListing(pattern.c_str(), &entry);
  ASSERT_NE(listing, nullptr);
  unsigned linkAttributes = 0;
  while (platform::NextListingEntry(listing, &entry)) {
    if (std::string(entry.name) == "to-directory") linkAttributes = entry.attributes;
  }
  platform::CloseListing(listing);
  EXPECT_EQ(linkAttributes, platform::kAttributeLink | platform::kAttributeDirectory);
}

TEST_F(PosixLinks, WholeTreeRemovalRemovesLinksThemselvesAtAnyDepth) {
  // Deeper than any path the system takes whole, with links and read-only entries at the
  // bottom and a read-only directory on the way.
  unit::TempDir base;
  const std::string top = base.Join("stale");
  ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
  int directory = open(top.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  const std::string level(200, 'd');
  std::size_t depth = top.size();
  for (int index = 0; index < 40; ++index) {
    ASSERT_EQ(mkdirat(directory, level.c_str(), 0755), 0);
    const int below = openat(directory, level.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(below, 0);
    close(directory);
    directory = below;
    depth += 1 + level.size();
  }
  ASSERT_GT(depth, 4096u);
  ASSERT_EQ(symlinkat(outside_.path().c_str(), directory, "to-directory"), 0);
  ASSERT_EQ(symlinkat(outside_.Join("locked.txt").c_str(), directory, "to-locked"), 0);
  const int file = openat(directory, "read-only.txt", O_WRONLY | O_CREAT, 0444);
  ASSERT_GE(file, 0);
  close(file);
  fchmod(directory, 0555);
  close(directory);
  ASSERT_EQ(symlink(outside_.path().c_str(), (top + "/link-at-the-top").c_str()), 0);

  EXPECT_EQ(platform::RemoveWholeTree(top.c_str()), 1);

  EXPECT_EQ(unit::DirectoryNames(base.path()), Names{});
  ExpectOutsideUnchanged();
}

TEST_F(PosixLinks, WholeTreeRemovalOfALinkRemovesOnlyTheLink) {
  EXPECT_EQ(platform::RemoveWholeTree(Link("to-directory").c_str()), 1);
  EXPECT_EQ(platform::RemoveWholeTree(Link("to-locked").c_str()), 1);
  EXPECT_EQ(platform::RemoveWholeTree(Link("missing").c_str()), 1);
  EXPECT_EQ(unit::DirectoryNames(links_.path()), (Names{"dangling", "to-file"}));
  ExpectOutsideUnchanged();
}

}  // namespace
