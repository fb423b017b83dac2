// Removing the staging tree: what each ending of a run leaves, the stale tree of an earlier
// run, and links that point out of the tree.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "run_context.h"
#include "staging/staging_cleanup.h"
#include "unit_support.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// Everything below root, relative and written with '/', sorted: directories end in "/", links
// in "@" (and are not followed).
Names TreeBelow(const std::string& root) {
  Names names;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(fs::path(root), error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string name = it->path().lexically_relative(fs::path(root)).generic_string();
    if (fs::is_symlink(it->symlink_status())) {
      name += "@";
    } else if (it->is_directory()) {
      name += "/";
    }
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsReadOnly(const std::string& path) {
  unsigned attributes = 0;
  return platform::ReadLocalAttributes(path.c_str(), &attributes) &&
         (attributes & platform::kAttributeReadOnly) != 0;
}

// The clean-up calls of each ending of a run, and the removal of a stale tree before one.
struct Ending {
  const char* name;
  void (*run)();
};
const Ending kDeclinedOrFailed = {"DeleteTree, RemoveExpandedDirectory", [] {
                                    DeleteTree(runContext.stagingDir);
                                    RemoveExpandedDirectory();
                                  }};
const Ending kExpansionFailed = {"RemoveExpandedDirectory", [] { RemoveExpandedDirectory(); }};
const Ending kNoPartition = {"DeleteTree", [] { DeleteTree(runContext.stagingDir); }};
const Ending kStale = {"RemoveStaleStagingTree", [] { RemoveStaleStagingTree(); }};
const Ending kEveryEnding[] = {kDeclinedOrFailed, kExpansionFailed, kNoPartition, kStale};

// Keeps the run context as the test found it.
class CleanupTest : public ::testing::Test {
 protected:
  CleanupTest() : savedContext_(runContext) {}
  ~CleanupTest() override { runContext = savedContext_; }

 private:
  RunContext savedContext_;
};

// A directory that holds the staging directory "expanded" the run context names, beside a file
// that must stay (the state directory's other files, or a package's archive).
class Package {
 public:
  Package() : staging_(directory_.Join("expanded")) {
    runContext.sourceDir = directory_.path().c_str();
    std::snprintf(runContext.stateDir, sizeof runContext.stateDir, "%s", directory_.path().c_str());
    std::snprintf(runContext.stagingDir, sizeof runContext.stagingDir, "%s", staging_.c_str());
    unit::WriteFileBytes(directory_.Join("eVL_VALD.zip"), "archive");
  }

  // A small staging tree; with readOnly, one read-only file at its top and one below.
  void MakeStagingTree(bool readOnly) const {
    for (const char* file : {"top.txt", ".hidden", "top-ro.txt", "sub/a.txt", "sub/ro.txt",
                             "sub/deep/b.txt", "plain/c.txt"}) {
      unit::WriteFileBytes(Join(std::string("expanded/") + file), file);
    }
    unit::MakeDirectories(Join("expanded/plain/empty"));
    if (readOnly) {
      unit::SetReadOnly(Join("expanded/top-ro.txt"));
      unit::SetReadOnly(Join("expanded/sub/ro.txt"));
    }
  }

  std::string Join(const std::string& relative) const { return directory_.Join(relative); }
  Names Tree() const { return TreeBelow(directory_.path()); }
  const std::string& staging() const { return staging_; }

 private:
  unit::TempDir directory_;
  std::string staging_;
};

TEST_F(CleanupTest, EachEndingLeavesExactlyWhatItShould) {
  const struct {
    Ending ending;
    bool readOnly;
    Names remains;
  } cases[] = {
      // Only the read-only file below the top survives, with the directories that hold it.
      {kDeclinedOrFailed,
       true,
       {"eVL_VALD.zip", "expanded/", "expanded/sub/", "expanded/sub/ro.txt"}},
      {kDeclinedOrFailed, false, {"eVL_VALD.zip"}},
      // Every file at the top goes, read-only or not; subdirectories stay whole.
      {kExpansionFailed,
       true,
       {"eVL_VALD.zip", "expanded/", "expanded/plain/", "expanded/plain/c.txt",
        "expanded/plain/empty/", "expanded/sub/", "expanded/sub/a.txt", "expanded/sub/deep/",
        "expanded/sub/deep/b.txt", "expanded/sub/ro.txt"}},
      // The staging directory stays, with the read-only files and what holds them.
      {kNoPartition,
       true,
       {"eVL_VALD.zip", "expanded/", "expanded/sub/", "expanded/sub/ro.txt",
        "expanded/top-ro.txt"}},
      {kNoPartition, false, {"eVL_VALD.zip", "expanded/"}},
      // A stale tree goes wholly, read-only files included.
      {kStale, true, {"eVL_VALD.zip"}},
  };
  for (const auto& c : cases) {
    Package package;
    package.MakeStagingTree(c.readOnly);
    c.ending.run();
    EXPECT_EQ(package.Tree(), c.remains)
        << c.ending.name << (c.readOnly ? " with read-only files" : "");
    // What survives is left as it was.
    for (const char* file : {"expanded/sub/ro.txt", "expanded/top-ro.txt"}) {
      if (unit::PathExists(package.Join(file))) {
        EXPECT_TRUE(IsReadOnly(package.Join(file))) << c.ending.name << ": " << file;
        EXPECT_EQ(unit::ReadFileBytes(package.Join(file)), file + std::strlen("expanded/"));
      }
    }
  }
}

TEST_F(CleanupTest, AMissingStagingDirectoryChangesNothing) {
  for (const Ending& ending : kEveryEnding) {
    Package package;
    ending.run();
    EXPECT_EQ(package.Tree(), Names{"eVL_VALD.zip"}) << ending.name;
  }
}

// Each entry's path must fit 259 characters; one that does not is left alone, never cut to
// the name of another file.
TEST_F(CleanupTest, EntriesWhosePathsDoNotFitAreLeftAlone) {
  for (const Ending& ending : kEveryEnding) {
    Package package;
    const std::size_t fitting = platform::kMaxLocalPath - package.staging().size() - 1;
    const std::string tooLong(fitting + 1, 'b');
    unit::MakeDirectories(package.staging());
    std::error_code error;
    for (const std::string& name : {std::string(fitting, 'a'), tooLong}) {
      std::ofstream(fs::path(package.staging()) / name) << name;
      if (!fs::exists(fs::path(package.staging()) / name, error)) {
        GTEST_SKIP() << "cannot make a file at a path of "
                     << package.staging().size() + 1 + name.size() << " characters";
      }
    }
    ending.run();
    // The removal of a stale tree reaches any depth; the endings' walks stay within the
    // longest path.
    if (ending.run == kStale.run) {
      EXPECT_FALSE(unit::PathExists(package.staging()));
    } else {
      EXPECT_EQ(unit::DirectoryNames(package.staging()), Names{tooLong}) << ending.name;
    }
  }
}

// Links inside the staging tree, to a directory and a read-only file outside it: every ending
// and the removal of a stale tree take the links away and leave what they point at as it was.
TEST_F(CleanupTest, LinksAreRemovedAndNeverFollowed) {
  const Names outsideTree = {"inner/", "inner/deep.txt", "keep.txt", "ro.txt"};
  const struct {
    Ending ending;
    Names remains;
  } cases[] = {
      {kDeclinedOrFailed, {"eVL_VALD.zip"}},
      {kExpansionFailed,
       {"eVL_VALD.zip", "expanded/", "expanded/sub/", "expanded/sub/a.txt",
        "expanded/sub/dirlink@"}},
      {kNoPartition, {"eVL_VALD.zip", "expanded/"}},
      {kStale, {"eVL_VALD.zip"}},
  };
  for (const auto& c : cases) {
    unit::TempDir outside;
    for (const char* file : {"keep.txt", "ro.txt", "inner/deep.txt"}) {
      unit::WriteFileBytes(outside.Join(file), file);
    }
    unit::SetReadOnly(outside.Join("ro.txt"));
    Package package;
    unit::WriteFileBytes(package.Join("expanded/top.txt"), "top");
    unit::WriteFileBytes(package.Join("expanded/sub/a.txt"), "a");
    std::error_code error;
    fs::create_directory_symlink(outside.path(), package.Join("expanded/dirlink"), error);
    if (!error)
      fs::create_directory_symlink(outside.path(), package.Join("expanded/sub/dirlink"), error);
    if (!error)
      fs::create_symlink(outside.Join("ro.txt"), package.Join("expanded/filelink"), error);
    if (error) GTEST_SKIP() << "cannot make a link: " << error.message();

    c.ending.run();
    EXPECT_EQ(package.Tree(), c.remains) << c.ending.name;
    EXPECT_EQ(TreeBelow(outside.path()), outsideTree) << c.ending.name;
    EXPECT_TRUE(IsReadOnly(outside.Join("ro.txt"))) << c.ending.name;
    for (const char* file : {"keep.txt", "ro.txt", "inner/deep.txt"}) {
      EXPECT_EQ(unit::ReadFileBytes(outside.Join(file)), file) << c.ending.name;
    }
  }
}

// A staging directory that is itself a link: only the link goes.
TEST_F(CleanupTest, AStaleStagingDirectoryThatIsALinkIsRemovedAlone) {
  unit::TempDir outside;
  unit::WriteFileBytes(outside.Join("keep.txt"), "keep");
  unit::WriteFileBytes(outside.Join("inner/ro.txt"), "ro");
  unit::SetReadOnly(outside.Join("inner/ro.txt"));
  Package package;
  std::error_code error;
  fs::create_directory_symlink(outside.path(), package.staging(), error);
  if (error) GTEST_SKIP() << "cannot make a link: " << error.message();

  EXPECT_NE(RemoveStaleStagingTree(), 0);
  EXPECT_EQ(package.Tree(), Names{"eVL_VALD.zip"});
  EXPECT_EQ(TreeBelow(outside.path()), (Names{"inner/", "inner/ro.txt", "keep.txt"}));
  EXPECT_TRUE(IsReadOnly(outside.Join("inner/ro.txt")));
}

#ifndef _WIN32
// Every object below root with its bytes and its mode, as lstat sees them.
std::map<std::string, std::pair<std::string, unsigned>> ContentsAndModes(const std::string& root) {
  std::map<std::string, std::pair<std::string, unsigned>> objects;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(fs::path(root), error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    struct stat status;
    if (lstat(it->path().c_str(), &status) != 0) continue;
    const std::string content =
        S_ISREG(status.st_mode) ? unit::ReadFileBytes(it->path().string()) : std::string();
    objects[it->path().lexically_relative(fs::path(root)).generic_string()] = {
        content, static_cast<unsigned>(status.st_mode)};
  }
  return objects;
}

// The staging directory itself a link to a directory outside, under either spelling: no
// ending and no removal of a stale tree reaches what it points at.
TEST_F(CleanupTest, AStagingDirectoryThatIsALinkLeavesItsTargetAsItWas) {
  for (const char* spelling : {"expanded", "Expanded"}) {
    for (const Ending& ending : kEveryEnding) {
      unit::TempDir outside;
      for (const char* file : {"keep.txt", "ro.txt", "inner/deep.txt"}) {
        unit::WriteFileBytes(outside.Join(file), file);
      }
      unit::SetReadOnly(outside.Join("ro.txt"));
      const auto before = ContentsAndModes(outside.path());
      Package package;
      std::error_code error;
      fs::create_directory_symlink(outside.path(), package.Join(spelling), error);
      ASSERT_FALSE(error) << "cannot make a link: " << error.message();

      ending.run();
      EXPECT_EQ(ContentsAndModes(outside.path()), before) << spelling << ": " << ending.name;
    }
  }
}
#endif

}  // namespace
