// What lands on the partition is exactly what the archive check accepted, whatever happens to
// the staged tree after the archive tool: a file taken away, added or rewritten while the
// question waits, and an archive tool that rewrites a file's bytes after expanding and still
// ends with 0. No such run ends with 0, none leaves other bytes than the archive's on the
// partition, and an honest run afterwards completes the update.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kChangedMark[] = "# the test changed the staged tree";

class StagedBytesTest : public EndToEndTest {
 protected:
  void SetUp() override {
    MakePackage(fixture::PackageTree());
    MakePartition(fixture::InstalledPartition());
    before_ = PartitionContents();
  }

  // Runs interactively and answers Yes only after change has been made to the staged tree while
  // the question waits: once the journal holds as many calls as a run that declines makes (the
  // calls up to the question), the change is made, the journal marked, and the answer typed.
  RunResult RunChangingAtTheQuestion(int callsUpToTheQuestion,
                                     const std::function<void()>& change) {
    RunOptions options;
    options.arguments = InteractiveArguments();
    // A console under Wine sends Enter as a carriage return.
    options.keys = {{"x"}, {IsWindowsTarget() ? "y\r" : "y\n", false, kChangedMark, 0}, {"x"}};
    RunResult result;
    std::thread run([&] { result = Run(options); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (CallCount() < callsUpToTheQuestion && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A moment more, for a call past the question to show were the run not waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int callsAtTheQuestion = CallCount();
    change();
    std::ofstream(JournalPath(), std::ios::app) << kChangedMark << "\n";
    run.join();
    EXPECT_EQ(callsAtTheQuestion, callsUpToTheQuestion) << "the run did not wait at the question";
    return result;
  }

  // The calls a run that declines makes, the partition untouched and the package left clean.
  int CallsUpToTheQuestion() {
    RunOptions options;
    options.arguments = InteractiveArguments();
    options.input = "n\n";
    options.keys = {{"x"}, {"x"}};
    const RunResult declined = Run(options);
    EXPECT_EQ(6, declined.exitCode) << Describe(declined);
    const int calls = CallCount();
    ClearJournal();
    RemovePackageLeftovers();
    return calls;
  }

  // An honest silent run afterwards completes the update.
  void ExpectTheNextRunCompletes() {
    RemovePackageLeftovers();
    RunOptions options;
    options.arguments = SilentArguments();
    const RunResult next = Run(options);
    EXPECT_EQ(0, next.exitCode) << Describe(next);
    EXPECT_EQ(fixture::UpdatedPartition(before_), PartitionContents());
    ExpectOnlyThePackage();
  }

  std::string JournalPath() const { return root() + "/journal.txt"; }

  TreeContents before_;
};

struct QuestionCase {
  const char* name;
  std::function<void(const std::string& staging)> change;
  int exitCode;  // 4: the comparison before the preparation; 1: the upload's check
  bool partitionUntouched;
};

void FlipFirstByte(const std::string& path) {
  std::string bytes = FileBytesOrEmpty(path);
  ASSERT_FALSE(bytes.empty()) << path;
  bytes[0] = static_cast<char>(bytes[0] ^ 0x20);
  WriteFileBytes(path, bytes);
}

const QuestionCase kQuestionCases[] = {
    {"FileRemoved",
     [](const std::string& staging) { fs::remove(staging + "/DIAG/HELP/README.TXT"); }, 4, true},
    {"FileAdded",
     [](const std::string& staging) { WriteFileBytes(staging + "/DIAG/EXTRA.EXE", "extra"); }, 4,
     true},
    {"DirectoryAdded", [](const std::string& staging) { fs::create_directories(staging + "/NEW"); },
     4, true},
    {"FileResized",
     [](const std::string& staging) { WriteFileBytes(staging + "/DIAG/HELP/README.TXT", "x"); }, 4,
     true},
    {"FileRewrittenWithTheSameSize",
     [](const std::string& staging) { FlipFirstByte(staging + "/DIAG/DIAG.EXE"); }, 1, false},
};

void PrintTo(const QuestionCase& testCase, std::ostream* stream) {
  *stream << testCase.name;
}

class QuestionTest : public StagedBytesTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(QuestionTest, ChangeWhileTheQuestionWaitsNeverLandsAndTheNextRunCompletes) {
  const QuestionCase& testCase = GetParam();
  const int calls = CallsUpToTheQuestion();
  ASSERT_GT(calls, 5);
  const RunResult result = RunChangingAtTheQuestion(calls, [&] { testCase.change(StagingPath()); });

  EXPECT_EQ(testCase.exitCode, result.exitCode) << Describe(result);
  const std::string ending = testCase.exitCode == 4 ? text::kExpansionError : text::kCopyError;
  EXPECT_NE(std::string::npos, result.output.find(Console(ending))) << Describe(result);
  if (testCase.partitionUntouched) {
    EXPECT_EQ(before_, PartitionContents());
    EXPECT_TRUE(PartitionWrites().empty()) << PartitionWrites().front();
  } else {
    // The rewritten file is not on the partition with its other bytes: its old version was
    // replaced and the bytes found other than the archive's deleted again.
    const TreeContents partition = PartitionContents();
    EXPECT_EQ(0u, partition.count("DIAG/DIAG.EXE"));
  }
  ExpectTheNextRunCompletes();
}

INSTANTIATE_TEST_SUITE_P(Changes, QuestionTest, ::testing::ValuesIn(kQuestionCases),
                         CaseName<QuestionCase>);

// The package's archive tool expands the archive, then rewrites the first bytes of a staged
// file and ends with 0: names and sizes are the archive's, the bytes are not. The upload finds
// it by the CRC, ends with the copy error and 1, and leaves those bytes nowhere on the
// partition; the package's own tool then completes the update.
TEST_F(StagedBytesTest, ArchiveToolThatRewritesBytesNeverLands) {
  const std::string real = packageDir() + "/real-unzip.exe";
  fs::rename(packageDir() + "/unzip.exe", real);
  if (IsWindowsTarget()) {
    fs::copy_file(BuildBinDir() + "/rewriting_tool.exe", packageDir() + "/unzip.exe");
  } else {
    WriteFileBytes(packageDir() + "/unzip.exe",
                   "#!/bin/sh\n./real-unzip.exe \"$@\" || exit $?\n"
                   "printf XX | dd of=\"$REWRITE_FILE\" bs=1 count=2 conv=notrunc 2>/dev/null\n"
                   "exit 0\n");
  }
  fs::permissions(packageDir() + "/unzip.exe", fs::perms::owner_all, fs::perm_options::add);

  RunOptions options;
  options.arguments = SilentArguments();
  options.environment["REWRITE_FILE"] = ProgramPath(StagingPath() + "/DIAG/DIAG.EXE");
  const RunResult result = Run(options);

  EXPECT_EQ(1, result.exitCode) << Describe(result);
  const TreeContents partition = PartitionContents();
  EXPECT_EQ(0u, partition.count("DIAG/DIAG.EXE"));
  for (const auto& [path, bytes] : partition) EXPECT_NE(0u, bytes.rfind("XX", 0)) << path;

  fs::remove(packageDir() + "/unzip.exe");
  fs::rename(real, packageDir() + "/unzip.exe");
  ExpectTheNextRunCompletes();
}

}  // namespace
}  // namespace e2e
