// Moving single files between the stand-in partition and real local files: the bytes, the
// blocks the library sees, and the progress printed on the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "partition/file_transfer.h"
#include "partition/vald_library.h"
#include "platform/platform.h"
#include "run_context.h"
#include "unit_support.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

// Bytes that tell each position apart, line ends and zero bytes included.
std::string PatternBytes(std::size_t size, char seed = 0) {
  // 7 and 251 share no factor, so the values pass through all 251 remainders before repeating.
  // 9216 is no multiple of 251: with seed 0 the first block starts with 0 and the second with
  // (9216 * 7) % 251 = 5, so a block that is repeated, dropped or misplaced shows up in a
  // comparison.
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 251);
  return bytes;
}

// Runs an operation with standard output captured and gives what it printed.
template <typename Operation>
std::string Printed(Operation operation) {
  // Only one capture of standard output may be open at a time, so the operation must not call
  // Printed itself. Taking the text also ends the capture.
  testing::internal::CaptureStdout();
  operation();
  return testing::internal::GetCapturedStdout();
}

// The two lines that announce an upload.
std::string Heading(const std::string& shownName) {
  return "\rMoving to vald \n\rprocessing file " + shownName + "\n";
}

// A package directory with its staging directory, set into runContext for the test.
class TransferTest : public testing::Test {
 protected:
  // Starts with silent at 0, so output is on unless a test changes it. It stands before source_,
  // which refers into it and is initialised after it.
  unit::PackageContext package_{0};
  const unit::TempDir& source_ = package_.directory();
};

struct UploadCase {
  const char* title;
  const char* relative;  // local path below the package directory
  std::size_t size;      // bytes of the local file
  int silent;
  // Operation and call number: "ValdFileWrite:2" makes the second write fall one byte short,
  // "ValdFileOpen:1" refuses the first open. Empty lets everything succeed.
  const char* failSpec;
  int expectedResult;
  std::string expectedOutput;       // exact bytes printed
  const char* partitionPath;        // where the file lands ("" when no file is opened)
  std::vector<int> expectedWrites;  // counts handed to ValdFileWrite, in order
  long partitionBytes;              // bytes of the local file now on the partition; -1: untouched
};

// At 56 bytes it outlasts the empty upload, so the Empty row would find its tail if opening for
// writing did not cut the old file.
const std::string kStale = "stale content of an older file, longer than some uploads";

class UploadTest : public TransferTest, public testing::WithParamInterface<UploadCase> {};

// Seeds the local file and an older partition file, moves once, then checks from four sides: the
// result, the printed bytes, the journal of library calls, and what each file holds.
TEST_P(UploadTest, MovesBlocksAndPrintsProgress) {
  const UploadCase& c = GetParam();
  unit::StandInPartition partition(c.failSpec);
  const std::string local = source_.Join(c.relative);
  const bool makeLocal = c.size != std::string::npos;
  const std::string bytes = makeLocal ? PatternBytes(c.size) : "";
  if (makeLocal) unit::WriteFileBytes(local, bytes);
  const std::string target = partition.File("DIAG/TARGET.BIN");
  // Written straight to disk, not through the library, so it leaves no entry in the journal. It is
  // there for every row, so a refused upload can be shown to leave it alone.
  unit::WriteFileBytes(target, kStale);
  runContext.silent = c.silent;

  // Neither 0 nor 1, so a result that was never assigned cannot pass.
  int result = -1;
  const std::string output = Printed([&] { result = MoveStagedFile(local.c_str()); });

  EXPECT_EQ(result, c.expectedResult);
  EXPECT_EQ(output, c.expectedOutput);

  std::vector<std::string> expectedCalls;
  if (*c.partitionPath != '\0') {
    expectedCalls.push_back(std::string("ValdFileOpen ") + c.partitionPath + " w");
    for (int count : c.expectedWrites) {
      expectedCalls.push_back("ValdFileWrite " + std::to_string(count) + " 1");
    }
    // A refused open is journalled but leaves nothing to close, while a short write must still be
    // followed by a close. The std::string makes this a comparison of text rather than of
    // pointers.
    if (c.failSpec != std::string("ValdFileOpen:1")) expectedCalls.push_back("ValdFileClose 1");
  }
  EXPECT_EQ(partition.Calls(), expectedCalls);

  // -1 asks for the old content, which differs from 0: the Empty row opens the target and must
  // leave it with no bytes.
  if (c.partitionBytes < 0) {
    EXPECT_EQ(unit::ReadFileBytes(target), kStale);
  } else {
    // After a short write the prefix that arrived stays on the partition: in
    // ShortSecondWriteStopsTheCopy 9216 + 9215 = 18431 of the 18437 bytes.
    EXPECT_EQ(unit::ReadFileBytes(target), bytes.substr(0, c.partitionBytes));
  }
  // The local file goes once it is on the partition whole, and stays otherwise.
  if (makeLocal && c.expectedResult == 1) {
    EXPECT_FALSE(unit::PathExists(local));
  } else if (makeLocal) {
    EXPECT_EQ(unit::ReadFileBytes(local), bytes);
  }
}

// A read-only staged file goes up and is deleted all the same.
TEST_F(TransferTest, ReadOnlyStagedFileGoesUpAndIsDeleted) {
  unit::StandInPartition partition;
  const std::string local = source_.Join("expanded/KEPT.BIN");
  unit::WriteFileBytes(local, "kept");
  // Comes after the write, which could not open a read-only file. Windows refuses to delete a file
  // with the read-only attribute, whereas POSIX asks for write permission on its directory.
  unit::SetReadOnly(local);
  runContext.silent = true;
  EXPECT_EQ(MoveStagedFile(local.c_str()), 1);
  EXPECT_EQ(unit::ReadFileBytes(partition.File("KEPT.BIN")), "kept");
  EXPECT_FALSE(unit::PathExists(local));
}

const std::string kTargetHeading = Heading("TARGET.BIN");

// Blocks hold 9216 bytes and each attempted write prints one dot, a short one included: 9217 bytes
// give writes of 9216 and 1 and two dots, and exactly 9216 give one write with no empty one after
// it. The rows also fix the order of steps: the heading comes first, a path outside the staging
// directory ends there without a line end, a missing local file ends before the partition file is
// opened, and a refused open prints the line end but no dot.
INSTANTIATE_TEST_SUITE_P(Cases, UploadTest,
                         testing::Values(UploadCase{"Empty",
                                                    "expanded/DIAG/TARGET.BIN",
                                                    0,
                                                    0,
                                                    "",
                                                    1,
                                                    kTargetHeading + "\n",
                                                    "\\DIAG\\TARGET.BIN",
                                                    {},
                                                    0},
                                         UploadCase{"OneBlock",
                                                    "expanded/DIAG/TARGET.BIN",
                                                    9216,
                                                    0,
                                                    "",
                                                    1,
                                                    kTargetHeading + ".\n",
                                                    "\\DIAG\\TARGET.BIN",
                                                    {9216},
                                                    9216},
                                         UploadCase{"OneByteMore",
                                                    "expanded/DIAG/TARGET.BIN",
                                                    9217,
                                                    0,
                                                    "",
                                                    1,
                                                    kTargetHeading + "..\n",
                                                    "\\DIAG\\TARGET.BIN",
                                                    {9216, 1},
                                                    9217},
                                         UploadCase{"ThreeBlocks",
                                                    "expanded/DIAG/TARGET.BIN",
                                                    2 * 9216 + 5,
                                                    0,
                                                    "",
                                                    1,
                                                    kTargetHeading + "...\n",
                                                    "\\DIAG\\TARGET.BIN",
                                                    {9216, 9216, 5},
                                                    2 * 9216 + 5},
                                         UploadCase{"SilentPrintsNothing",
                                                    "expanded/DIAG/TARGET.BIN",
                                                    9217,
                                                    1,
                                                    "",
                                                    1,
                                                    "",
                                                    "\\DIAG\\TARGET.BIN",
                                                    {9216, 1},
                                                    9217},
                                         UploadCase{"OutsideStagingDirectory",
                                                    "elsewhere/DIAG/TARGET.BIN",
                                                    10,
                                                    0,
                                                    "",
                                                    0,
                                                    kTargetHeading,
                                                    "",
                                                    {},
                                                    -1},
                                         UploadCase{"StagingDirectoryInOtherCase",
                                                    "EXPANDED/DIAG/TARGET.BIN",
                                                    10,
                                                    0,
                                                    "",
                                                    0,
                                                    kTargetHeading,
                                                    "",
                                                    {},
                                                    -1},
                                         UploadCase{"MissingLocalFile",
                                                    "expanded/DIAG/TARGET.BIN",
                                                    std::string::npos,
                                                    0,
                                                    "",
                                                    0,
                                                    kTargetHeading + "\n",
                                                    "",
                                                    {},
                                                    -1},
                                         UploadCase{"PartitionFileCannotBeOpened",
                                                    "expanded/DIAG/TARGET.BIN",
                                                    10,
                                                    0,
                                                    "ValdFileOpen:1",
                                                    0,
                                                    kTargetHeading + "\n",
                                                    "\\DIAG\\TARGET.BIN",
                                                    {},
                                                    -1},
                                         UploadCase{"SilentFailurePrintsNothing",
                                                    "expanded/DIAG/TARGET.BIN",
                                                    10,
                                                    1,
                                                    "ValdFileOpen:1",
                                                    0,
                                                    "",
                                                    "\\DIAG\\TARGET.BIN",
                                                    {},
                                                    -1},
                                         UploadCase{"ShortWrite",
                                                    "expanded/DIAG/TARGET.BIN",
                                                    100,
                                                    0,
                                                    "ValdFileWrite:1",
                                                    0,
                                                    kTargetHeading + ".\n",
                                                    "\\DIAG\\TARGET.BIN",
                                                    {100},
                                                    99},
                                         UploadCase{"ShortSecondWriteStopsTheCopy",
                                                    "expanded/DIAG/TARGET.BIN",
                                                    2 * 9216 + 5,
                                                    0,
                                                    "ValdFileWrite:2",
                                                    0,
                                                    kTargetHeading + "..\n",
                                                    "\\DIAG\\TARGET.BIN",
                                                    {9216, 9216},
                                                    2 * 9216 - 1}),
                         [](const testing::TestParamInfo<UploadCase>& testInfo) {
                           // The title becomes part of the test's name, so it must be unique in
                           // the suite and hold only letters, digits and underscores.
                           return testInfo.param.title;
                         });

// The progress line shows the last component, its base name cut to 11 characters and its
// extension (dot included) to 7.
TEST_F(TransferTest, ProgressNameIsCutAtTheLastDot) {
  // Only the last dot splits the name: "archive.tar.gz" has the base "archive.tar", exactly 11
  // characters, and keeps it whole. ".profile" has an empty base, so all of it counts as extension
  // and is cut to the 7 characters ".profil".
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"README", "README"},
      {"CONFIG.SYS", "CONFIG.SYS"},
      {"averylongbasename.extension", "averylongba.extens"},
      {"exactly11ch.ext456", "exactly11ch.ext456"},
      {"twelve_chars.x", "twelve_char.x"},
      {"archive.tar.gz", "archive.tar.gz"},
      {".profile", ".profil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unit::StandInPartition partition;
    const std::string local = source_.Join(std::string("expanded/") + c.name);
    unit::WriteFileBytes(local, "x");
    int result = 0;
    EXPECT_EQ(Printed([&] { result = MoveStagedFile(local.c_str()); }), Heading(c.shown) + ".\n");
    EXPECT_EQ(result, 1);
    // The cut is for display alone: the file arrives under its full name.
    EXPECT_EQ(unit::ReadFileBytes(partition.File(c.name)), "x");
  }
}

// Checks the mapping on its own, without a library: the text after the staging directory, with
// separators turned into backslashes, and 0 when there is no match or no room.
TEST_F(TransferTest, PartitionPathIsTheRestAfterTheStagingDirectory) {
  char path[260];
  const std::string staged = source_.Join("expanded/DIAG/SUB/TEST.EXE");
  ASSERT_NE(PartitionPathOf(staged.c_str(), path, sizeof path), 0);
  EXPECT_STREQ(path, "\\DIAG\\SUB\\TEST.EXE");

  // The staging directory itself is a match with nothing after it: an empty path with a nonzero
  // result, which is not the same as a refusal.
  ASSERT_NE(PartitionPathOf(runContext.stagingDir, path, sizeof path), 0);
  EXPECT_STREQ(path, "");

  // The first occurrence counts, wherever it stands.
  const std::string twice = "prefix" + std::string(runContext.stagingDir) +
                            platform::kPathSeparator + "A" + runContext.stagingDir;
  // The match ends after the first staging directory, so the second one stays in the result as
  // ordinary text, its separators converted as well.
  ASSERT_NE(PartitionPathOf(twice.c_str(), path, sizeof path), 0);
  std::string again = runContext.stagingDir;
  std::replace(again.begin(), again.end(), platform::kPathSeparator[0], '\\');
  EXPECT_EQ(path, "\\A" + again);

  // Letter case counts in the match, on Windows as well.
  EXPECT_EQ(PartitionPathOf(source_.Join("EXPANDED/A").c_str(), path, sizeof path), 0);
  EXPECT_EQ(PartitionPathOf(source_.Join("other/A").c_str(), path, sizeof path), 0);

  // "\A\B" needs five bytes with its terminator.
  const std::string short_path = source_.Join("expanded/A/B");
  EXPECT_NE(PartitionPathOf(short_path.c_str(), path, 5), 0);
  EXPECT_STREQ(path, "\\A\\B");
  // Overwrites the terminator left by the last call, as a marker just past the four bytes offered
  // next. If it survives, the refused call did not write beyond its buffer.
  path[4] = 'x';
  EXPECT_EQ(PartitionPathOf(short_path.c_str(), path, 4), 0);
  EXPECT_EQ(path[4], 'x');
}

struct DownloadCase {
  const char* title;
  std::size_t size;  // bytes of the partition file
  const char* failSpec;
  std::size_t expectedBytes;  // bytes that arrive locally
  // Includes the last read that brings nothing: 9216 bytes take 2 reads, 9217 take 3, since the
  // 1-byte read does not end the copy by itself. With the second read failing, the copy stops
  // after 2.
  int reads;                  // calls of ValdFileRead
};

class DownloadTest : public TransferTest, public testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadTest, CopiesBlocksIntoAFreshLocalFile) {
  const DownloadCase& c = GetParam();
  unit::StandInPartition partition(c.failSpec);
  // Seed 3 here and 5 for the old local file make the two differ at every position, so bytes left
  // over from the old file cannot pass for downloaded ones.
  const std::string bytes = PatternBytes(c.size, 3);
  unit::WriteFileBytes(partition.File("DIAG/DATA.BIN"), bytes);
  const std::string local = source_.Join("copy.bin");
  // 27648 bytes, more than any row downloads, so a file that was not emptied would keep a tail.
  unit::WriteFileBytes(local, PatternBytes(3 * 9216, 5));  // emptied and rewritten

  int result = -1;
  EXPECT_EQ(Printed([&] { result = DownloadPartitionFile("\\DIAG\\DATA.BIN", local.c_str()); }),
            "");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(unit::ReadFileBytes(local), bytes.substr(0, c.expectedBytes));

  std::vector<std::string> expectedCalls{"ValdFileOpen \\DIAG\\DATA.BIN r"};
  for (int i = 0; i < c.reads; ++i) expectedCalls.push_back("ValdFileRead 9216 1");
  expectedCalls.push_back("ValdFileClose 1");
  EXPECT_EQ(partition.Calls(), expectedCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadTest,
    testing::Values(DownloadCase{"Empty", 0, "", 0, 1}, DownloadCase{"OneBlock", 9216, "", 9216, 2},
                    DownloadCase{"OneByteMore", 9217, "", 9217, 3},
                    // A failing library read looks like the end of the file.
                    DownloadCase{"FailedReadEndsTheCopy", 9217, "ValdFileRead:2", 9216, 2}),
    [](const testing::TestParamInfo<DownloadCase>& testInfo) { return testInfo.param.title; });

// The partition file is opened before the local one is created, so a refusal leaves no empty local
// file behind. FetchPartitionFile tells the reason; DownloadPartitionFile gives just 0.
TEST_F(TransferTest, PartitionFileThatCannotBeOpenedCreatesNothing) {
  const std::string local = source_.Join("copy.bin");
  {
    // The braces end this partition before the next one begins: its destructor clears the VALD_
    // variables, which would otherwise undo the second one's settings.
    unit::StandInPartition partition;
    EXPECT_EQ(FetchPartitionFile("\\MISSING.BIN", local.c_str()), kFetchNoPartitionFile);
    EXPECT_EQ(DownloadPartitionFile("\\MISSING.BIN", local.c_str()), 0);
    EXPECT_FALSE(unit::PathExists(local));
  }
  {
    unit::StandInPartition partition("ValdFileOpen:1");
    unit::WriteFileBytes(partition.File("DATA.BIN"), "there");
    EXPECT_EQ(FetchPartitionFile("\\DATA.BIN", local.c_str()), kFetchNoPartitionFile);
    EXPECT_FALSE(unit::PathExists(local));
    EXPECT_EQ(partition.Calls(), std::vector<std::string>{"ValdFileOpen \\DATA.BIN r"});
  }
}

TEST_F(TransferTest, LocalFileThatCannotBeCreatedClosesThePartitionFile) {
  unit::StandInPartition partition;
  unit::WriteFileBytes(partition.File("DATA.BIN"), "there");
  // The parent directories are missing and the fetch does not make them, so creating the local
  // file fails after the partition file is open.
  const std::string local = source_.Join("no/such/directory/copy.bin");

  EXPECT_EQ(FetchPartitionFile("\\DATA.BIN", local.c_str()), kFetchLocalFailed);
  // No read stands between open and close: the failure is noticed before any block is fetched.
  EXPECT_EQ(partition.Calls(),
            (std::vector<std::string>{"ValdFileOpen \\DATA.BIN r", "ValdFileClose 1"}));
  EXPECT_FALSE(unit::PathExists(local));
}

// A staged file that is a link is never read through, even to a file that reads: nothing goes
// to the partition.
TEST_F(TransferTest, LinkIsNeverUploadedThrough) {
#if defined(_WIN32)
  GTEST_SKIP() << "Wine shows no links to a Windows program";
#else
  unit::StandInPartition partition;
  const std::string outside = source_.Join("outside.txt");
  unit::WriteFileBytes(outside, "outside the staging tree");
  const std::string link = source_.Join("expanded/LINKED.TXT");
  unit::MakeDirectories(source_.Join("expanded"));
  ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);

  // The output equals that of a missing local file: heading and line end, no dot. The link's
  // target is readable, so the refusal is due to the link.
  EXPECT_EQ(Printed([&] { EXPECT_EQ(MoveStagedFile(link.c_str()), 0); }),
            Heading("LINKED.TXT") + "\n");
  EXPECT_EQ(partition.Calls("ValdFileOpen"), std::vector<std::string>{});
#endif
}

// A local copy that falls short is removed rather than left as a cut file.
TEST_F(TransferTest, ShortLocalWriteRemovesThePartialCopy) {
#if defined(_WIN32)
  GTEST_SKIP() << "no way to make a local write fall short here";
#else
  unit::StandInPartition partition;
  unit::WriteFileBytes(partition.File("DATA.BIN"), PatternBytes(3 * 9216));
  const std::string local = source_.Join("copy.bin");

  // A limit on the size of files this process writes makes the local write fall short.
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write fail with an error the fetch can handle.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = previous;
  // Only the soft limit goes down; with the hard limit unchanged, an unprivileged process may
  // raise it again. 5000 lies inside the first 9216-byte block.
  limited.rlim_cur = 5000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const FetchResult result = FetchPartitionFile("\\DATA.BIN", local.c_str());
  // Put back before the checks, because the limit holds for the whole process, test reports
  // written to a file included.
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_EQ(result, kFetchLocalFailed);
  EXPECT_FALSE(unit::PathExists(local));
  // Only closes are compared, since the number of reads before the failure shows can depend on how
  // local output is buffered.
  EXPECT_EQ(partition.Calls("ValdFileClose"), std::vector<std::string>{"ValdFileClose 1"});
#endif
}

}  // namespace
