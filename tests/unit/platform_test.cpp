// The platform seam's contract, as the rest of the program relies on it. The same source runs
// natively over the POSIX layer and, cross-built, over the Win32 layer under Wine, so every
// expectation here is one that Windows itself meets.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/local_path.h"
#include "platform/control_events.h"
#include "platform/log_line.h"
#include "platform/missing_directories.h"
#include "unit_support.h"

namespace {

using unit::TempDir;

// Reported attributes are cut to these three bits before they are compared, so a further bit that
// a target sets for itself, such as Windows' archive bit on a newly written file, does not upset
// an expected 0u.
constexpr unsigned kKnownAttributes =
    platform::kAttributeReadOnly | platform::kAttributeDirectory | platform::kAttributeLink;

// The lambda takes its character as unsigned char because std::tolower is undefined for the
// negative values a plain char can hold. The text comes by value, so the caller's string keeps its
// letters.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Every entry of a listing, in order, with the attributes the program looks at.
std::vector<std::pair<std::string, unsigned>> ListAll(const std::string& directory) {
  std::vector<std::pair<std::string, unsigned>> entries;
  const std::string pattern = directory + platform::kPathSeparator + "*.*";
  platform::ListingEntry entry;
  // OpenListing fills the entry with the first one found, hence the loop that records before it
  // advances; a plain while on NextListingEntry would lose ".".
  platform::ListingHandle listing = platform::OpenListing(pattern.c_str(), &entry);
  // A directory that cannot be opened comes back as an empty vector, which differs from an empty
  // directory: that one still gives its two dot entries.
  if (listing == nullptr) return entries;
  do {
    entries.emplace_back(entry.name, entry.attributes & kKnownAttributes);
  } while (platform::NextListingEntry(listing, &entry));
  platform::CloseListing(listing);
  return entries;
}

// Reads from the file's present position until a read gives zero or less. A read error therefore
// ends the text early and shows up as a mismatch in the caller's comparison. The file stays open;
// closing it is left to the caller.
std::string ReadThrough(platform::LocalFile* file) {
  std::string content;
  char block[256];
  long count;
  while ((count = platform::ReadLocalFile(file, block, sizeof block)) > 0) {
    // Appended by count, since the block carries no terminating null and may hold zero bytes.
    content.append(block, static_cast<std::size_t>(count));
  }
  return content;
}

// ---- Listings ------------------------------------------------------------------------------

TEST(PlatformListing, DotEntriesFirstThenEveryEntryWithItsAttributes) {
  TempDir dir;
  unit::MakeDirectories(dir.Join("sub"));
  unit::WriteFileBytes(dir.Join("plain.txt"), "p");
  unit::WriteFileBytes(dir.Join("locked.txt"), "l");
  // The attribute is set after the content is written, because a read-only file refuses to be
  // opened for writing.
  unit::SetReadOnly(dir.Join("locked.txt"));

  const auto entries = ListAll(dir.path());
  // Two dot entries and the three made above. The assertion ends the test on a shorter list, which
  // keeps the indexing and the begin() + 2 below within the vector.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].first, ".");
  EXPECT_EQ(entries[1].first, "..");
  EXPECT_NE(entries[0].second & platform::kAttributeDirectory, 0u);
  EXPECT_NE(entries[1].second & platform::kAttributeDirectory, 0u);
  // The order after the dot entries is left open, so the rest is compared as a map. An entry
  // listed twice in place of another would leave two keys where three are expected.
  const std::map<std::string, unsigned> rest(entries.begin() + 2, entries.end());
  const std::map<std::string, unsigned> expected = {
      {"sub", platform::kAttributeDirectory},
      {"plain.txt", 0u},
      {"locked.txt", platform::kAttributeReadOnly},
  };
  EXPECT_EQ(rest, expected);
}

// What each detail of a listing gives of a directory, a file and a read-only file: the same on
// both targets, the kinds always, the sizes and the read-only attribute only when asked for.
TEST(PlatformListing, EachDetailGivesKindsAndOnlyWhenAskedSizes) {
  TempDir dir;
  unit::MakeDirectories(dir.Join("sub"));
  unit::WriteFileBytes(dir.Join("plain.txt"), "plain");
  unit::WriteFileBytes(dir.Join("locked.txt"), "locked!");
  unit::SetReadOnly(dir.Join("locked.txt"));
  using Listed = std::map<std::string, std::pair<unsigned, std::uint64_t>>;
  // The two files differ in length, 5 bytes for "plain" and 7 for "locked!", so a size given to
  // the wrong entry fails. With kKindsOnly the same files must give size 0, and the read-only one
  // must give no attribute.
  const struct {
    platform::ListingDetail detail;
    Listed expected;
  } cases[] = {
      {platform::ListingDetail::kKindsAndSizes,
       {{"sub", {platform::kAttributeDirectory, 0}},
        {"plain.txt", {0u, 5}},
        {"locked.txt", {platform::kAttributeReadOnly, 7}}}},
      {platform::ListingDetail::kKindsOnly,
       {{"sub", {platform::kAttributeDirectory, 0}},
        {"plain.txt", {0u, 0}},
        {"locked.txt", {0u, 0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail == platform::ListingDetail::kKindsOnly ? "kinds only" : "with sizes");
    const std::string pattern = dir.path() + platform::kPathSeparator + "*.*";
    platform::ListingEntry entry;
    platform::ListingHandle listing = platform::OpenListing(pattern.c_str(), &entry, c.detail);
    ASSERT_NE(listing, nullptr);
    Listed listed;
    // The first call overwrites the "." that OpenListing put into the entry, so that name is not
    // recorded and ".." is the one left to skip.
    while (platform::NextListingEntry(listing, &entry)) {
      if (std::string(entry.name) == "..") continue;
      listed[entry.name] = {entry.attributes & kKnownAttributes, entry.size};
    }
    platform::CloseListing(listing);
    EXPECT_EQ(listed, c.expected);
  }
}

TEST(PlatformListing, EmptyDirectoryHasOnlyDotEntriesAndMissingOneCannotBeListed) {
  TempDir dir;
  const auto entries = ListAll(dir.path());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, ".");
  EXPECT_EQ(entries[1].first, "..");

  // OpenListing is called directly here because ListAll would turn its null handle into an empty
  // vector.
  platform::ListingEntry entry;
  const std::string missing = dir.Join("absent/*.*");
  EXPECT_EQ(platform::OpenListing(missing.c_str(), &entry), nullptr);
}

TEST(PlatformListing, DirectoryNamedInOtherLetterCaseIsListed) {
  TempDir dir;
  // The directory exists as "expanded" and is listed as "Expanded". A POSIX file system usually
  // tells the two apart, so there the layer itself has to find the existing spelling.
  unit::WriteFileBytes(dir.Join("expanded/valdconf.ini"), "x");
  const auto entries = ListAll(dir.Join("Expanded"));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].first, "valdconf.ini");
}

// ---- Local files ---------------------------------------------------------------------------

TEST(PlatformFiles, ReadOnlyFileIsNeitherDeletedNorWrittenUntilTheAttributeIsCleared) {
  TempDir dir;
  const std::string path = dir.Join("locked.bin");
  unit::WriteFileBytes(path, "original");
  unit::SetReadOnly(path);

  unsigned attributes = 0;
  // ReadLocalAttributes returns non-zero on success and puts the attributes into its second
  // argument; without that success the comparison below would say nothing.
  ASSERT_NE(platform::ReadLocalAttributes(path.c_str(), &attributes), 0);
  EXPECT_EQ(attributes & kKnownAttributes, platform::kAttributeReadOnly);
  // Under POSIX, removing a file depends on the permissions of its directory, not of the file, so
  // a bare unlink would succeed here. The refusal is Windows' rule, which both layers must keep.
  EXPECT_EQ(platform::RemoveLocalFile(path.c_str()), 0);
  platform::LocalFile* writing = platform::OpenLocalFile(path.c_str(), "wb");
  EXPECT_EQ(writing, nullptr) << "a read-only file was opened for writing";
  // Reached when the expectation above has failed. Closing the file then lets the remaining checks
  // and the directory's clean-up run without a handle in the way.
  if (writing != nullptr) platform::CloseLocalFile(writing);
  // Opening with "wb" empties a file at once, so the intact content shows that the refused open
  // did not get that far.
  EXPECT_EQ(unit::ReadFileBytes(path), "original");

  ASSERT_NE(platform::ClearReadOnlyAttribute(path.c_str()), 0);
  ASSERT_NE(platform::ReadLocalAttributes(path.c_str(), &attributes), 0);
  EXPECT_EQ(attributes & kKnownAttributes, 0u);
  EXPECT_NE(platform::RemoveLocalFile(path.c_str()), 0);
  EXPECT_FALSE(unit::PathExists(path));
}

// A file read to its end and removed as it is closed, opened either way: under any spelling of
// its name, read-only or not, and only the file that was opened.
TEST(PlatformFiles, FileReadIsRemovedAtItsClose) {
  // Both ways of opening are brought to one signature. The lambda captures nothing, so it converts
  // to a plain function pointer, and it supplies the mode that OpenLocalFileToMove does not take.
  const struct {
    const char* open;
    platform::LocalFile* (*opened)(const char* path);
  } cases[] = {
      {"to move", platform::OpenLocalFileToMove},
      {"to read", [](const char* path) { return platform::OpenLocalFile(path, "rb"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open);
    TempDir dir;
    unit::WriteFileBytes(dir.Join("expanded/Sub/moved.bin"), "moved");
    unit::WriteFileBytes(dir.Join("expanded/Sub/other.bin"), "other");
    unit::SetReadOnly(dir.Join("expanded/Sub/moved.bin"));
    // Each directory level and the file's name are spelled in other letters than on disk, so
    // removal at the close has to reach the file that was opened, not a name taken literally.
    const std::string spelling = dir.Join("EXPANDED/sub/MOVED.BIN");
    platform::LocalFile* reading = c.opened(spelling.c_str());
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(ReadThrough(reading), "moved");
    // The file is read-only, which makes RemoveLocalFile refuse, yet this call must remove it. It
    // also ends the use of the handle, so no CloseLocalFile follows.
    EXPECT_NE(platform::CloseAndRemoveLocalFile(reading), 0);
    EXPECT_EQ(unit::DirectoryNames(dir.Join("expanded/Sub")),
              std::vector<std::string>{"other.bin"});
  }
}

// A file that another program has open (here the seam's own reading open, which shares
// everything) is still opened to move, read and, once the other has closed it, removed.
TEST(PlatformFiles, FileOpenElsewhereIsStillMoved) {
  TempDir dir;
  const std::string path = dir.Join("held.bin");
  unit::WriteFileBytes(path, "held");
  // This open comes first, so that the open to move is the one that has to cope with a handle
  // already there.
  platform::LocalFile* other = platform::OpenLocalFile(path.c_str(), "rb");
  ASSERT_NE(other, nullptr);
  platform::LocalFile* moving = platform::OpenLocalFileToMove(path.c_str());
  ASSERT_NE(moving, nullptr);
  EXPECT_EQ(ReadThrough(moving), "held");
  // The other handle is closed before the removal because Windows may keep a deleted file's name
  // until its last handle is gone, and the check below looks for the name.
  EXPECT_EQ(platform::CloseLocalFile(other), 0);
  EXPECT_NE(platform::CloseAndRemoveLocalFile(moving), 0);
  EXPECT_FALSE(unit::PathExists(path));
}

// ---- The system's error of a failed call ---------------------------------------------------

const bool kWindows = platform::kPathSeparator[0] == '\\';
// Windows' own numbers for the same failures.
constexpr int kWindowsFileNotFound = 2;
// Two of the rows below share this number: a directory opened as a file and a read-only file
// opened for writing. The POSIX side tells them apart as EISDIR and EACCES.
constexpr int kWindowsAccessDenied = 5;

// One row of PlatformErrorTest. The test runs prepare on a path in a new directory, then fails on
// the same path, and compares the error with the one of the two numbers that kWindows selects.
struct FailedCallCase {
  // Also becomes the name of the test instance, so it must be unique among the rows and made of
  // characters that gtest accepts in a name, without blanks.
  const char* title;
  void (*prepare)(const std::string& path);  // what stands at path before the call
  bool (*fails)(const std::string& path);    // makes the call; true when it reported a failure
  int posixError;
  int windowsError;
};

// A file that does open is closed again at once, so the helper leaves no handle behind and serves
// for calls expected to succeed as well. With mode "wb" a successful open still creates or empties
// the file.
bool OpenFails(const std::string& path, const char* mode) {
  platform::LocalFile* file = platform::OpenLocalFile(path.c_str(), mode);
  if (file == nullptr) return true;
  platform::CloseLocalFile(file);
  return false;
}

class PlatformErrorTest : public testing::TestWithParam<FailedCallCase> {};

// The failing call's own error stays readable, through later calls that succeed, and the
// system has a text for it.
TEST_P(PlatformErrorTest, FailedCallLeavesTheSystemsErrorForTheCaller) {
  const FailedCallCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.Join("target.bin");
  const std::string other = dir.Join("other.bin");
  unit::WriteFileBytes(other, "readable");
  // Runs after other.bin is written, so that between the failing call and LastLocalError no
  // further file work takes place.
  c.prepare(path);

  ASSERT_TRUE(c.fails(path));
  // Copied at once, to be compared again after the successful open below: an error that a success
  // resets, or that was a by-product of it, would differ there.
  const int error = platform::LastLocalError();
  EXPECT_EQ(error, kWindows ? c.windowsError : c.posixError);
  EXPECT_FALSE(OpenFails(other, "rb"));
  EXPECT_EQ(platform::LastLocalError(), error);

  char text[256];
  platform::LocalErrorText(error, text, sizeof text);
  const std::size_t length = std::strlen(text);
  // An empty text ends the test here; otherwise length - 1 would wrap around and index far outside
  // the array. Windows' own message texts usually end in a line break, which must be gone for use
  // within a line.
  ASSERT_GT(length, 0u);
  EXPECT_NE(text[length - 1], '\n');
  EXPECT_NE(text[length - 1], '\r');
  char cut[5];
  // Five bytes hold four characters and the null. A text that starts "No such file" must come back
  // as "No s", cut and still terminated.
  platform::LocalErrorText(error, cut, sizeof cut);
  EXPECT_EQ(std::string(cut), std::string(text).substr(0, sizeof cut - 1));
}

// The two rows about missing files prepare nothing, as the new directory has no target.bin. The
// directory row asks more of the POSIX layer than fopen gives: on Linux that opens a directory for
// reading and fails at the first read, while here the open itself must fail.
INSTANTIATE_TEST_SUITE_P(
    Calls, PlatformErrorTest,
    testing::Values(FailedCallCase{"MissingFileOpenedForReading", [](const std::string&) {},
                                   [](const std::string& path) { return OpenFails(path, "rb"); },
                                   ENOENT, kWindowsFileNotFound},
                    FailedCallCase{"DirectoryOpenedAsAFile",
                                   [](const std::string& path) { unit::MakeDirectories(path); },
                                   [](const std::string& path) { return OpenFails(path, "rb"); },
                                   EISDIR, kWindowsAccessDenied},
                    FailedCallCase{"ReadOnlyFileOpenedForWriting",
                                   [](const std::string& path) {
                                     // Content first, then the attribute; in the other order this
                                     // write would itself be refused.
                                     unit::WriteFileBytes(path, "kept");
                                     unit::SetReadOnly(path);
                                   },
                                   [](const std::string& path) { return OpenFails(path, "wb"); },
                                   EACCES, kWindowsAccessDenied},
                    FailedCallCase{"MissingFileRemoved", [](const std::string&) {},
                                   [](const std::string& path) {
                                     // RemoveLocalFile gives zero for a failure, which is turned
                                     // into the true that a row's fails function must return.
                                     return platform::RemoveLocalFile(path.c_str()) == 0;
                                   },
                                   ENOENT, kWindowsFileNotFound}),
    [](const testing::TestParamInfo<FailedCallCase>& row) { return row.param.title; });

TEST(PlatformFiles, NameInOtherLetterCaseAddressesTheExistingFile) {
  TempDir dir;
  const std::string actual = dir.Join("valdconf.ini");
  const std::string upper = dir.Join("VALDCONF.INI");
  unit::WriteFileBytes(actual, "package");

  EXPECT_NE(platform::LocalFileExists(upper.c_str()), 0);
  unsigned attributes = 1234;
  EXPECT_NE(platform::ReadLocalAttributes(upper.c_str(), &attributes), 0);
  EXPECT_EQ(attributes & kKnownAttributes, 0u);

  // Existence, attributes and opening are checked one after the other because each call takes the
  // path itself; a spelling resolved in one would not help the others.
  platform::LocalFile* reading = platform::OpenLocalFile(upper.c_str(), "rb");
  ASSERT_NE(reading, nullptr);
  EXPECT_EQ(ReadThrough(reading), "package");
  platform::CloseLocalFile(reading);

  // Writing through the other spelling changes the one file; no second file appears.
  platform::LocalFile* writing = platform::OpenLocalFile(upper.c_str(), "wb");
  ASSERT_NE(writing, nullptr);
  // The 7 is the length of "changed" without its null. The close that follows must come before the
  // content is read back, as written bytes may still be buffered until then.
  platform::WriteLocalFile(writing, "changed", 7);
  platform::CloseLocalFile(writing);
  // The listing shows the old lower-case name, so writing through the upper-case path has neither
  // made a second file nor renamed the first.
  EXPECT_EQ(unit::DirectoryNames(dir.path()), std::vector<std::string>{"valdconf.ini"});
  EXPECT_EQ(unit::ReadFileBytes(actual), "changed");

  unit::SetReadOnly(actual);
  // The attribute is cleared before the removal, since RemoveLocalFile refuses a read-only file
  // under any spelling.
  EXPECT_NE(platform::ClearReadOnlyAttribute(upper.c_str()), 0);
  EXPECT_NE(platform::RemoveLocalFile(upper.c_str()), 0);
  EXPECT_FALSE(unit::PathExists(actual));

  unit::MakeDirectories(dir.Join("expanded"));
  const std::string directoryOtherCase = dir.Join("EXPANDED");
  EXPECT_NE(platform::RemoveLocalDirectory(directoryOtherCase.c_str()), 0);
  EXPECT_FALSE(unit::PathExists(dir.Join("expanded")));
}

// With no existing file to match, the letters must reach the directory unchanged. This is the
// counterpart of the test above, where the existing spelling wins.
TEST(PlatformFiles, NewFileKeepsTheNameAsWritten) {
  TempDir dir;
  const std::string path = dir.Join("VALDCONF.TXT");
  platform::LocalFile* file = platform::OpenLocalFile(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  platform::CloseLocalFile(file);
  EXPECT_EQ(unit::DirectoryNames(dir.path()), std::vector<std::string>{"VALDCONF.TXT"});
}

TEST(PlatformPaths, JoinedPathFitsTheBufferOrIsRefused) {
  // Directory, separator and name: a path of 259 characters fits, one of 260 is refused.
  const std::string directory(200, 'd');
  // The lengths add up as 200 for the directory, 1 for the separator and the name: 58 gives 259,
  // which with the null takes 260 bytes, and 59 gives 260 and is refused.
  const struct {
    std::size_t nameLength;
    bool fits;
  } cases[] = {{1, true}, {58, true}, {59, false}};
  for (const auto& [nameLength, fits] : cases) {
    SCOPED_TRACE(nameLength);
    const std::string name(nameLength, 'n');
    // The start text shows that a refusal leaves the buffer as it was, with no part of the joined
    // path in it.
    LocalPathBuffer path = "untouched";
    EXPECT_EQ(JoinLocalPath(path, directory.c_str(), name.c_str()) != 0, fits);
    EXPECT_EQ(std::string(path),
              fits ? directory + platform::kPathSeparator + name : std::string("untouched"));
  }
}

TEST(PlatformFiles, BlockReadsGiveEveryByteInFullBlocksUntilTheLast) {
  constexpr std::size_t kBlock = 9216;
  constexpr std::size_t kMegabyte = 1024 * 1024;
  TempDir dir;
  // The sizes lie at and next to the edges of a block and of a megabyte. The largest, 2124805
  // bytes, is read as 230 blocks of 9216 and a last one of 5125.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock, kBlock + 1, kMegabyte - 1,
                                 kMegabyte, kMegabyte + 1, 2 * kMegabyte + 3 * kBlock + 5}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    // The pattern repeats every 2048 bytes, and a block of 9216 is four and a half times that. A
    // block skipped or read twice therefore puts the bytes after it out by 128 instead of letting
    // them match by chance.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7919) >> 3);
    const std::string path = dir.Join("file" + std::to_string(size) + ".bin");
    unit::WriteFileBytes(path, content);

    platform::LocalFile* file = platform::OpenLocalFile(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string read;
    std::vector<char> block(kBlock);
    long count;
    // At each check, read holds the bytes before the present block. For a size of 9217 the first
    // round sees 0 + 9216 <= 9217 and demands a full block; the second sees 18432 > 9217 and
    // demands a short one, here of 1 byte.
    while ((count = platform::ReadLocalFile(file, block.data(), kBlock)) > 0) {
      // Only the end of the file gives fewer bytes than asked for.
      EXPECT_EQ(read.size() + kBlock <= size, count == static_cast<long>(kBlock));
      read.append(block.data(), static_cast<std::size_t>(count));
    }
    // The loop also ends on a negative count, so the end of the file is told from an error here,
    // and the next line checks that reading on at the end stays at 0.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(platform::ReadLocalFile(file, block.data(), kBlock), 0);
    // CloseLocalFile reports success as 0, unlike the calls in these tests that report it as
    // non-zero, CloseAndRemoveLocalFile among them.
    EXPECT_EQ(platform::CloseLocalFile(file), 0);
    // Compared inside EXPECT_TRUE so that a failure prints a byte count and not two strings of up
    // to two million bytes.
    EXPECT_TRUE(read == content) << "read " << read.size() << " bytes";
  }
}

TEST(PlatformFiles, EverySpellingOfAPathReachesTheOneFileAtAnyDepth) {
  TempDir dir;
  unit::WriteFileBytes(dir.Join("expanded/Sub/deep/file.txt"), "deep");
  // The first spelling is the exact one. The next three change one part each, the outer directory,
  // the inner one and the file's name, and the last changes all of them, so a failure points to
  // the level that was not matched.
  for (const char* spelling :
       {"expanded/Sub/deep/file.txt", "EXPANDED/Sub/deep/file.txt", "expanded/SUB/deep/file.txt",
        "expanded/Sub/deep/FILE.TXT", "Expanded/sub/DEEP/File.Txt"}) {
    SCOPED_TRACE(spelling);
    const std::string path = dir.Join(spelling);
    EXPECT_NE(platform::LocalFileExists(path.c_str()), 0);
    platform::LocalFile* reading = platform::OpenLocalFile(path.c_str(), "rb");
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(ReadThrough(reading), "deep");
    platform::CloseLocalFile(reading);
  }

  // A new file goes into the existing directories under the name as written; below a
  // directory that no spelling names, nothing is made.
  const std::string created = dir.Join("EXPANDED/sub/DEEP/New.txt");
  platform::LocalFile* writing = platform::OpenLocalFile(created.c_str(), "wb");
  ASSERT_NE(writing, nullptr);
  platform::CloseLocalFile(writing);
  // Found under the original directory names, so no second tree "EXPANDED" took the new file. The
  // expected names stand in byte order, where "N" comes before "f".
  EXPECT_EQ(unit::DirectoryNames(dir.Join("expanded/Sub/deep")),
            (std::vector<std::string>{"New.txt", "file.txt"}));
  const std::string beyond = dir.Join("EXPANDED/absent/deep/file.txt");
  EXPECT_EQ(platform::LocalFileExists(beyond.c_str()), 0);
  // Opening for writing creates a file but not the directories above it, in contrast to
  // OpenLogFile, which does make them.
  EXPECT_EQ(platform::OpenLocalFile(beyond.c_str(), "wb"), nullptr);
}

TEST(PlatformFiles, ExistenceAndRemovalTellFilesFromDirectories) {
  TempDir dir;
  unit::WriteFileBytes(dir.Join("file"), "f");
  unit::MakeDirectories(dir.Join("full/inner"));
  const std::string file = dir.Join("file");
  const std::string full = dir.Join("full");
  const std::string missing = dir.Join("missing");

  EXPECT_NE(platform::LocalFileExists(file.c_str()), 0);
  // A directory does not count as an existing file, so a zero from LocalFileExists does not mean
  // that the name is free.
  EXPECT_EQ(platform::LocalFileExists(full.c_str()), 0);
  EXPECT_EQ(platform::LocalFileExists(missing.c_str()), 0);
  unsigned attributes = 0;
  EXPECT_EQ(platform::ReadLocalAttributes(missing.c_str(), &attributes), 0);
  EXPECT_EQ(platform::RemoveLocalFile(missing.c_str()), 0);
  // Each kind needs its own call: the file call must refuse a directory, even before the question
  // whether it is empty.
  EXPECT_EQ(platform::RemoveLocalFile(full.c_str()), 0);
  EXPECT_EQ(platform::RemoveLocalDirectory(full.c_str()), 0);  // not empty
  EXPECT_EQ(platform::OpenLocalFile(missing.c_str(), "rb"), nullptr);
  // None of the refused removals above may have taken a part of the tree with it.
  EXPECT_TRUE(unit::PathExists(dir.Join("full/inner")));
}

TEST(PlatformFiles, ReplaceLocalFileTakesThePlaceOfTheTarget) {
  TempDir dir;
  const std::string from = dir.Join("new.tmp");
  const std::string to = dir.Join("target.ini");
  unit::WriteFileBytes(from, "new content");
  // The old content is the longer one, so writing over it in place without cutting it would leave
  // a tail that the comparison finds.
  unit::WriteFileBytes(to, "old content that is longer");

  // The target exists already. POSIX rename replaces it, while the rename of Windows' C runtime
  // refuses to, so callers rely on this call for one behaviour on both.
  ASSERT_NE(platform::ReplaceLocalFile(from.c_str(), to.c_str()), 0);
  EXPECT_EQ(unit::ReadFileBytes(to), "new content");
  EXPECT_EQ(unit::DirectoryNames(dir.path()), std::vector<std::string>{"target.ini"});

  // Without a target the file simply moves; a missing source fails.
  const std::string other = dir.Join("other.ini");
  ASSERT_NE(platform::ReplaceLocalFile(to.c_str(), other.c_str()), 0);
  EXPECT_EQ(unit::ReadFileBytes(other), "new content");
  // The first replacement used up new.tmp, which makes it the missing source here. The target must
  // survive the failed call with its content.
  EXPECT_EQ(platform::ReplaceLocalFile(from.c_str(), other.c_str()), 0);
  EXPECT_EQ(unit::ReadFileBytes(other), "new content");
}

TEST(PlatformFiles, CreateUniqueFileMakesANewEmptyFileEachTime) {
  TempDir dir;
  unit::WriteFileBytes(dir.Join("existing"), "keep");
  std::set<std::string> made;
  for (int round = 0; round < 3; ++round) {
    // One byte more than the longest local path, for the terminating null.
    char path[platform::kMaxLocalPath + 1];
    ASSERT_NE(platform::CreateUniqueFile(dir.path().c_str(), path, sizeof path), 0);
    // rfind with position 0 can match at the start alone, so this asks whether the path begins
    // with the directory and a separator.
    EXPECT_EQ(std::string(path).rfind(dir.path() + platform::kPathSeparator, 0), 0u) << path;
    EXPECT_TRUE(unit::PathExists(path));
    EXPECT_EQ(unit::ReadFileBytes(path), "");
    EXPECT_TRUE(made.insert(path).second) << "name given twice: " << path;
  }
  EXPECT_EQ(unit::ReadFileBytes(dir.Join("existing")), "keep");
  // The three files made and "existing". They stay in place through the rounds, so each call has
  // to avoid the names given before it.
  EXPECT_EQ(unit::DirectoryNames(dir.path()).size(), 4u);

  // A buffer too small for the path: nothing is made and nothing written past the buffer.
  char small[8];
  std::memset(small, 'z', sizeof small);
  // The call is told of 6 of the 8 bytes. The last two keep their 'z' unless it writes past the
  // size it was given.
  EXPECT_EQ(platform::CreateUniqueFile(dir.path().c_str(), small, sizeof small - 2), 0);
  EXPECT_EQ(small[sizeof small - 1], 'z');
  EXPECT_EQ(small[sizeof small - 2], 'z');
  EXPECT_EQ(unit::DirectoryNames(dir.path()).size(), 4u);
}

// ---- Profile files -------------------------------------------------------------------------

constexpr char kProfile[] =
    "[VorLink]\r\n"
    "Version = 3.1.4 \r\n"
    "Long=abcdefghijklmnopqrstuvwxy\r\n"
    "Empty=\r\n"
    "\r\n"
    "[Valdconf]\r\n"
    "timeout=30\r\n"
    "Use_Net=NO\r\n"
    "[Other]\r\n"
    "name=kept\r\n";

// bufferSize counts the terminating null, so expected has at most bufferSize - 1 characters.
struct ProfileRead {
  const char* section;
  const char* key;
  int bufferSize;
  const char* expected;
};

// Reads one value and checks on the way what holds for any read: nothing is written past the
// buffer, and the count returned is the length of the text without its null. A caller passes
// result when it wants the count as well.
std::string ReadProfile(const std::string& path, const char* section, const char* key,
                        int bufferSize = 20, const char* defaultValue = "", int* result = nullptr) {
  // Four guard bytes follow the part the call is told of; the first of them, at index bufferSize,
  // must still be '#' afterwards.
  std::vector<char> buffer(static_cast<std::size_t>(bufferSize) + 4, '#');
  const int count = platform::ReadProfileString(section, key, defaultValue, buffer.data(),
                                                bufferSize, path.c_str());
  EXPECT_EQ(buffer[static_cast<std::size_t>(bufferSize)], '#') << "written past the buffer";
  const std::string value(buffer.data());
  EXPECT_EQ(count, static_cast<int>(value.size())) << section << "/" << key;
  if (result != nullptr) *result = count;
  return value;
}

// ---- Failed local calls told as they fail, and the run log's own calls -------------------

std::vector<std::string> gObservedFailures;

// The observer is a plain function pointer with no room for a context, which is why it records
// into a variable of the namespace. A null path is written as an empty one, since adding a null
// pointer to a std::string is undefined.
void ObserveFailure(const char* operation, const char* path, int error) {
  gObservedFailures.push_back(std::string(operation) + " " + (path != nullptr ? path : "") + " " +
                              std::to_string(error));
}

// The run log's calls, failing or not, leave the failure of the run's last local call as it
// was and tell no observer; the run's own calls are told with their path and error.
TEST(PlatformLog, LogCallsLeaveTheRunsFailureAsTheyFoundIt) {
  TempDir dir;
  const std::string missing = dir.Join("missing.bin");
  // The list outlives a single test, so it is emptied before the observer is set.
  gObservedFailures.clear();
  platform::ObserveLocalFailures(&ObserveFailure);
  ASSERT_TRUE(OpenFails(missing, "rb"));
  // Both the seam's error and errno are copied straight after the failure, before a log call can
  // change either; the expectations at the end compare against these copies.
  const int error = platform::LastLocalError();
  const int errnoAfterFailure = errno;

  // A directory, and a path longer than every local path of a run.
  for (const std::string& logPath : {dir.path(), dir.Join(std::string(260, 'l') + ".log")}) {
    // The limit of 1 << 20 bytes is far above what this test writes, so no rename plays a part in
    // it.
    EXPECT_EQ(nullptr, platform::OpenLogFile(logPath.c_str(), 1 << 20)) << logPath;
  }
  // Its missing directories are made, every level.
  for (const std::string& logPath : {dir.Join("run.log"), dir.Join("no/such/dir.log")}) {
    platform::LogFile* log = platform::OpenLogFile(logPath.c_str(), 1 << 20);
    ASSERT_NE(nullptr, log) << logPath;
    EXPECT_NE(0, platform::AppendToLogFile(log, "line\n", 5));
    platform::CloseLogFile(log);
  }
  // Taken off before the results are checked, so that failures of later tests do not reach the
  // list.
  platform::ObserveLocalFailures(nullptr);

  EXPECT_EQ(error, platform::LastLocalError());
  EXPECT_EQ(errnoAfterFailure, errno);
  // A single entry is expected: the two log opens that failed above must not have added theirs.
  EXPECT_EQ(std::vector<std::string>{"OpenLocalFile " + missing + " " + std::to_string(error)},
            gObservedFailures);
}

// Each open appends after what is there, whoever wrote it, and makes a missing file and the
// directory that holds it; a file past the size given is renamed to "<name>.1" first,
// replacing it.
TEST(PlatformLog, OpenAppendsAndRotatesPastTheSizeGiven) {
  TempDir dir;
  platform::LogFile* made = platform::OpenLogFile(dir.Join("made/new.log").c_str(), 8);
  ASSERT_NE(nullptr, made);
  platform::CloseLogFile(made);
  EXPECT_EQ("", unit::ReadFileBytes(dir.Join("made/new.log")));

  const std::string path = dir.Join("run.log");
  // Five bytes against a limit of 8. The first open finds 5 and appends to 7, the second finds 7
  // and appends to 9. Neither renames, so the older ".1" stays.
  unit::WriteFileBytes(path, "12345");
  unit::WriteFileBytes(path + ".1", "older");
  for (const char* line : {"a\n", "b\n"}) {
    platform::LogFile* log = platform::OpenLogFile(path.c_str(), 8);
    ASSERT_NE(nullptr, log);
    EXPECT_NE(0, platform::AppendToLogFile(log, line, 2));
    platform::CloseLogFile(log);
  }
  // The file now holds 9 bytes, more than the limit: the size is looked at when the log is opened,
  // not at each append.
  EXPECT_EQ("12345a\nb\n", unit::ReadFileBytes(path));
  EXPECT_EQ("older", unit::ReadFileBytes(path + ".1"));

  // This open finds 9 bytes, more than 8, so the file becomes run.log.1 in place of "older" and
  // the line goes into a new run.log.
  platform::LogFile* log = platform::OpenLogFile(path.c_str(), 8);
  ASSERT_NE(nullptr, log);
  EXPECT_NE(0, platform::AppendToLogFile(log, "c\n", 2));
  platform::CloseLogFile(log);
  EXPECT_EQ("c\n", unit::ReadFileBytes(path));
  EXPECT_EQ("12345a\nb\n", unit::ReadFileBytes(path + ".1"));
}

TEST(PlatformProfile, ReadsMatchNamesWithoutCaseAndCutToTheBuffer) {
  TempDir dir;
  const std::string path = dir.Join("valdconf.ini");
  unit::WriteFileBytes(path, kProfile);

  // The blanks around " 3.1.4 " are not part of the value. "Long" has 25 letters: 20 bytes hold 19
  // of them, up to "s", and 26 hold them all with the null. A buffer of 1 has room for the null
  // alone.
  const ProfileRead cases[] = {
      {"VorLink", "Version", 20, "3.1.4"},
      {"Vorlink", "version", 20, "3.1.4"},
      {"VORLINK", "VERSION", 20, "3.1.4"},
      {"VorLink", "Long", 20, "abcdefghijklmnopqrs"},
      {"VorLink", "Long", 26, "abcdefghijklmnopqrstuvwxy"},
      {"VorLink", "Version", 3, "3."},
      {"VorLink", "Version", 1, ""},
      {"VorLink", "Empty", 20, ""},
      {"VorLink", "timeout", 20, ""},  // a key of another section
      {"VorLink", "Missing", 20, ""},
      {"Missing", "Version", 20, ""},
      {"valdconf", "USE_NET", 20, "NO"},
      {"Other", "name", 20, "kept"},
  };
  for (const ProfileRead& read : cases) {
    EXPECT_EQ(ReadProfile(path, read.section, read.key, read.bufferSize), read.expected)
        << read.section << "/" << read.key << " in " << read.bufferSize << " bytes";
  }
}

TEST(PlatformProfile, MissingFileSectionOrKeyGivesTheDefault) {
  TempDir dir;
  const std::string path = dir.Join("valdconf.ini");
  unit::WriteFileBytes(path, kProfile);
  const std::string missingFile = dir.Join("absent.ini");

  const std::pair<std::string, std::pair<const char*, const char*>> cases[] = {
      {missingFile, {"VorLink", "Version"}},
      {path, {"Missing", "Version"}},
      {path, {"VorLink", "Missing"}},
  };
  for (const auto& [file, names] : cases) {
    // Starts at -1, a value no read here returns, so a count that was not stored cannot pass for
    // 0.
    int result = -1;
    EXPECT_EQ(ReadProfile(file, names.first, names.second, 20, "", &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadProfile(file, names.first, names.second, 20, "fallback", &result), "fallback");
    EXPECT_EQ(result, 8);
    // The default is cut in the same way as a value found in the file: 5 bytes take "fall" and the
    // null, and the count is 4, not the 8 of the whole text.
    EXPECT_EQ(ReadProfile(file, names.first, names.second, 5, "fallback", &result), "fall");
    EXPECT_EQ(result, 4);
  }
  // Reading from a missing file must not create it.
  EXPECT_FALSE(unit::PathExists(missingFile));
}

struct ProfileWrite {
  const char* section;
  const char* key;
  const char* value;
};

TEST(PlatformProfile, WriteSetsItsKeyAndKeepsEveryOtherKey) {
  // The keys of kProfile that carry a value, by section and key.
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> baseKeys = {
      {{"VorLink", "Version"}, "3.1.4"}, {{"VorLink", "Long"}, "abcdefghijklmnopqrs"},
      {{"Valdconf", "timeout"}, "30"},   {{"Valdconf", "Use_Net"}, "NO"},
      {{"Other", "name"}, "kept"},
  };
  // The rows cover a replaced value, names in other letters, a new key in an old section and a new
  // section. The last uses a key name that [Valdconf] also has, to show that a key is looked up
  // within its section.
  const ProfileWrite cases[] = {
      {"Vorlink", "version", "empty"},  // replaces, other spelling of both names
      {"Valdconf", "timeout", "0"},     // replaces
      {"VALDCONF", "USE_NET", "YES"},   // replaces, no second key
      {"Valdconf", "Extra", "1"},       // adds a key to a section
      {"Added", "Use_Net", "YES"},      // adds a section at the end
  };
  for (const ProfileWrite& write : cases) {
    SCOPED_TRACE(std::string(write.section) + "/" + write.key + "=" + write.value);
    // Each row starts again from kProfile in a directory of its own, so its result does not depend
    // on the rows before it.
    TempDir dir;
    const std::string path = dir.Join("valdconf.ini");
    unit::WriteFileBytes(path, kProfile);

    ASSERT_NE(platform::WriteProfileString(write.section, write.key, write.value, path.c_str()), 0);
    EXPECT_EQ(ReadProfile(path, write.section, write.key), write.value);
    for (const auto& [names, value] : baseKeys) {
      const bool written =
          Lower(names.first) == Lower(write.section) && Lower(names.second) == Lower(write.key);
      // The default buffer of 20 bytes applies here, which is why baseKeys lists "Long" with 19
      // letters. The key just written must give the new value; the others must give their old one.
      EXPECT_EQ(ReadProfile(path, names.first.c_str(), names.second.c_str()),
                written ? std::string(write.value) : value)
          << names.first << "/" << names.second;
    }
    // The key is in its section once; the other section's key of the same name is untouched.
    const std::string content = Lower(unit::ReadFileBytes(path));
    // This is a plain text search, not a parse, so a row's key name must not turn up within
    // another name or value of the file, or the count below no longer means keys.
    const std::string keyText = Lower(write.key);
    std::size_t occurrences = 0;
    for (std::size_t at = content.find(keyText); at != std::string::npos;
         at = content.find(keyText, at + 1)) {
      ++occurrences;
    }
    const bool alsoInBase = std::any_of(baseKeys.begin(), baseKeys.end(), [&](const auto& base) {
      return Lower(base.first.second) == keyText && Lower(base.first.first) != Lower(write.section);
    });
    // For "Added/Use_Net" the name stands in two sections, so 2 is right. For "VALDCONF/USE_NET"
    // it stands in one, and 2 would mean that the replacement added a second line.
    EXPECT_EQ(occurrences, alsoInBase ? 2u : 1u) << content;
  }
}

TEST(PlatformProfile, WriteCreatesAMissingFileThatLaterWritesExtend) {
  TempDir dir;
  const std::string path = dir.Join("VALDCONF.TXT");
  ASSERT_NE(platform::WriteProfileString("Valdconf", "Use_Net", "YES", path.c_str()), 0);
  EXPECT_TRUE(unit::PathExists(path));
  EXPECT_EQ(ReadProfile(path, "valdconf", "use_net"), "YES");

  ASSERT_NE(platform::WriteProfileString("Vorlink", "version", "empty", path.c_str()), 0);
  // Goes into a section that is no longer the last one in the file, so it has to be inserted
  // before [Vorlink]; the reads below show that no earlier key was lost.
  ASSERT_NE(platform::WriteProfileString("Valdconf", "timeout", "0", path.c_str()), 0);
  EXPECT_EQ(ReadProfile(path, "VorLink", "Version"), "empty");
  EXPECT_EQ(ReadProfile(path, "Valdconf", "timeout"), "0");
  EXPECT_EQ(ReadProfile(path, "Valdconf", "Use_Net"), "YES");
}

// ---- Processes -----------------------------------------------------------------------------

TEST(PlatformProcess, ExitCodeOfTheProgramIsTheResult) {
  const std::string tool = unit::FakeToolPath();
  // The first element is the name the program sees as its own; the file to start is passed
  // separately. The list has no length, so it must end in a null pointer.
  const char* const arguments[] = {"fake_tool", nullptr};
  for (const int code : {0, 1, 255}) {
    unit::SetEnvironment("FAKE_TOOL_EXIT", std::to_string(code).c_str());
    // An exit code of 255 must come back as 255 and not as -1, which is the result for a program
    // that could not be started.
    EXPECT_EQ(platform::RunProgramAndWait(tool.c_str(), arguments), code);
  }
  // Removed again because programs started by later tests inherit this process's environment.
  unit::SetEnvironment("FAKE_TOOL_EXIT", nullptr);
}

TEST(PlatformProcess, ArgumentsAndEnvironmentReachTheProgram) {
  TempDir dir;
  const std::string log = dir.Join("log.txt");
  unit::SetEnvironment("FAKE_TOOL_LOG", log.c_str());
  const std::string tool = unit::FakeToolPath();
  const char* const arguments[] = {"unzip.exe", "-qq", "eVL_VALD.zip", "-d", ".", nullptr};
  EXPECT_EQ(platform::RunProgramAndWait(tool.c_str(), arguments), 0);
  unit::SetEnvironment("FAKE_TOOL_LOG", nullptr);
  // The line begins with "unzip.exe" although another file was started: the first argument is
  // passed on as given and not replaced by the path.
  EXPECT_EQ(unit::ReadFileBytes(log), "unzip.exe -qq eVL_VALD.zip -d .\n");
}

TEST(PlatformProcess, ProgramThatCannotBeStartedGivesMinusOne) {
  TempDir dir;
  const std::string missing = dir.Join("idostrim.exe");
  const char* const arguments[] = {"idostrim.exe", nullptr};
  EXPECT_EQ(platform::RunProgramAndWait(missing.c_str(), arguments), -1);
}

TEST(PlatformEnvironment, SetVariableIsSeenAndRemovedOneIsNot) {
  unit::SetEnvironment("VLUPDATE_PLATFORM_PROBE", "C:\\Temp");
  const char* value = platform::GetEnvironmentText("VLUPDATE_PLATFORM_PROBE");
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "C:\\Temp");
  unit::SetEnvironment("VLUPDATE_PLATFORM_PROBE", nullptr);
  EXPECT_EQ(platform::GetEnvironmentText("VLUPDATE_PLATFORM_PROBE"), nullptr);
}

// The one control handler's choice, for the events this Wine cannot deliver as well (Ctrl+Break,
// a closed console, logoff, shutdown): every event ends the run but Ctrl+C at a key wait and a
// logoff (anyone's, at any time).
TEST(ControlEvents, EveryEventEndsTheRunButCtrlCAtAKeyWaitAndALogoff) {
  // The key wait matters for Ctrl+C alone; the other events tried both ways give one answer. The
  // plain 7, an event with no named constant here, ends the run, so an event the handler does not
  // know is treated as an ending one.
  const struct {
    unsigned event;
    bool readingKey;
    bool ends;
  } cases[] = {
      {platform::kControlCEvent, true, false},        {platform::kControlCEvent, false, true},
      {platform::kControlBreakEvent, true, true},     {platform::kControlBreakEvent, false, true},
      {platform::kControlCloseEvent, true, true},     {platform::kControlCloseEvent, false, true},
      {platform::kControlLogoffEvent, false, false},  {platform::kControlLogoffEvent, true, false},
      {platform::kControlShutdownEvent, false, true}, {7, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ControlEventEndsRun(c.event, c.readingKey), c.ends)
        << "event " << c.event << (c.readingKey ? " at a key wait" : "");
  }
}

// The last line the handler writes for each event that ends a run, byte for byte: the events
// this Wine cannot send (Ctrl+Break, a closed console, shutdown) included. A logoff ends no run.
TEST(ControlEvents, EachEndingEventWritesItsLastLine) {
  // Single digits here show the padding: month 3 becomes "03", hour 9 "09" and 42 milliseconds
  // "042".
  const platform::UtcTime time = {2026, 3, 7, 9, 5, 1, 42};
  const struct {
    unsigned event;
    const char* line;
  } cases[] = {
      {platform::kControlCEvent, "2026-03-07T09:05:01.042Z 944 ended by Ctrl+C: exit code 1\r\n"},
      {platform::kControlBreakEvent,
       "2026-03-07T09:05:01.042Z 944 ended by Ctrl+Break: exit code 1\r\n"},
      {platform::kControlCloseEvent,
       "2026-03-07T09:05:01.042Z 944 ended by the console's closing: exit code 1\r\n"},
      {platform::kControlShutdownEvent,
       "2026-03-07T09:05:01.042Z 944 ended by shutdown: exit code 1\r\n"},
      {7, "2026-03-07T09:05:01.042Z 944 ended by a console event: exit code 1\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(platform::ControlEventEndsRun(c.event, false));
    char line[128];
    // The line's end is passed in by the caller and counts towards the length. The result is taken
    // by that length below, as the text need not be terminated.
    const std::size_t length = platform::FormatEndedLine(
        line, sizeof line, time, 944, platform::ControlEventName(c.event), 1, "\r\n");
    EXPECT_EQ(std::string(c.line), std::string(line, length)) << "event " << c.event;
  }
  // A buffer too small cuts the line, never writes past it.
  char small[12] = {};
  // Ten bytes are filled with ten characters, so no null is added. The array is zeroed and two
  // bytes larger than the size given, which is how small[10] shows that nothing went beyond.
  EXPECT_EQ(10u, platform::FormatEndedLine(small, 10, time, 944, "Ctrl+C", 1, "\n"));
  EXPECT_EQ(std::string("2026-03-07"), std::string(small, 10));
  EXPECT_EQ('\0', small[10]);
}

// The handler's calendar arithmetic gives the C runtime's date and time in UTC, over leap years,
// century years and the ends of months.
TEST(ControlEvents, EndedLineTimeIsTheCalendarsUtc) {
  // Several moments are the last second before midnight or the first after it, where a wrong carry
  // shows at once. They include both sides of the start of a leap day, and the last one lies at
  // the end of February in a century year that has no leap day.
  for (long long seconds : {0LL, 951782399LL, 951782400LL, 951868800LL, 1709164800LL, 1735689599LL,
                            1798761599LL, 2147483647LL, 4107542400LL - 1}) {
    const std::time_t moment = static_cast<std::time_t>(seconds);
    const std::tm* calendar = std::gmtime(&moment);
    if (calendar == nullptr) continue;  // a 32-bit runtime's end
    const platform::UtcTime time = platform::UtcTimeOfEpoch(seconds, 7);
    // The C library counts years from 1900 and months from 0, while UtcTime holds both as they are
    // written.
    EXPECT_EQ(calendar->tm_year + 1900, time.year) << seconds;
    EXPECT_EQ(calendar->tm_mon + 1, time.month) << seconds;
    EXPECT_EQ(calendar->tm_mday, time.day) << seconds;
    EXPECT_EQ(calendar->tm_hour, time.hour) << seconds;
    EXPECT_EQ(calendar->tm_min, time.minute) << seconds;
    EXPECT_EQ(calendar->tm_sec, time.second) << seconds;
    EXPECT_EQ(7, time.millisecond);
  }
}

// The log's directories are made below the deepest one that is there, outermost first; nothing
// at or above a share's root or a drive is ever made.
TEST(RunLogDirectories, MakesTheMissingLevelsBelowTheDeepestThere) {
  // A row gives the directories that exist and the ones that must be made, in order. The last part
  // of the path is the file and is not made, so "vlupdate.log" alone needs nothing. A doubled
  // separator stays in the level's name and does not add an empty level.
  const struct {
    const char* path;
    std::set<std::string> there;
    std::vector<std::string> made;
  } cases[] = {
      {"\\\\server\\logs\\PC-17\\vlupdate.log", {"\\\\server\\logs"}, {"\\\\server\\logs\\PC-17"}},
      {"C:\\ProgramData\\Vendor\\Logs\\eVL\\vlupdate.log",
       {"C:", "C:\\ProgramData"},
       {"C:\\ProgramData\\Vendor", "C:\\ProgramData\\Vendor\\Logs",
        "C:\\ProgramData\\Vendor\\Logs\\eVL"}},
      {"C:\\Logs\\\\double\\vlupdate.log", {"C:", "C:\\Logs"}, {"C:\\Logs\\\\double"}},
      {"C:\\vlupdate.log", {"C:"}, {}},
      {"vlupdate.log", {}, {}},
      {"logs\\today\\vlupdate.log", {}, {"logs", "logs\\today"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> made;
    // The separator test, the look-up and the making are all passed in, so Windows paths can be
    // tried on any target without touching a disk.
    const bool done = platform::MakeDirectoriesAbove(
        c.path, [](char character) { return character == '\\'; },
        [&](const std::string& level) { return c.there.count(level) != 0; },
        [&](const std::string& level) {
          // The level is recorded but not added to c.there, so a level asked for and made a second
          // time would appear twice and fail the comparison.
          made.push_back(level);
          return true;
        });
    EXPECT_TRUE(done) << c.path;
    EXPECT_EQ(c.made, made) << c.path;
  }
  // A level that cannot be made ends the making there.
  std::vector<std::string> tried;
  // Here no level exists and none can be made. The work starts at the outermost level, and the
  // false returned for it must stop the call before it tries "share" or "a", and become its
  // result.
  EXPECT_FALSE(platform::MakeDirectoriesAbove(
      "\\\\gone\\share\\a\\vlupdate.log", [](char character) { return character == '\\'; },
      [](const std::string&) { return false; },
      [&](const std::string& level) {
        tried.push_back(level);
        return false;
      }));
  EXPECT_EQ(std::vector<std::string>{"\\\\gone"}, tried);
}

}  // namespace
