// Whole updates over the stand-in partition: what the partition, the package directory and
// the console show after complete, declined, failed and broken-off runs.
#include <algorithm>
#include <filesystem>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using fixture::ConfigUploads;
using fixture::TreeUploads;

// Keys for an interactive run: one for the introduction, one for the closing message.
const std::vector<Key> kTwoKeys = {{"x"}, {"x"}};

std::string IntroductionShown() {
  return std::string(text::kIntroduction) + "\n";
}

std::string QuestionShown() {
  return text::Question(fixture::kInstalledVersion, fixture::kPackageVersion);
}

class UpdateTest : public EndToEndTest {
 protected:
  // Number of the first call since the last ValdOpen (which is 1) whose journal line begins
  // with prefix; 0 when there is none.
  int CallNumber(const std::string& prefix) const {
    const std::vector<std::string> calls = CallsSinceOpen();
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (StartsWith(calls[i], prefix)) return static_cast<int>(i) + 1;
    }
    return 0;
  }
};

TEST_F(UpdateTest, WithoutPartitionShowsNotFoundAndWaitsForAKey) {
  MakePackage(fixture::PackageTree());
  RunOptions options;
  options.arguments = InteractiveArguments();
  options.keys = {{"x"}};
  const RunResult result = RunWithoutPartition(options);
  EXPECT_BYTES_EQ(Console(text::kNotFound), result.output);
  EXPECT_EQ(3, result.exitCode) << Describe(result);
  if (!IsWindowsTarget()) {
    EXPECT_EQ(0, result.keysLeft) << "the key was not read";
  }
  ExpectOnlyThePackage();
}

struct CompleteUpdateCase {
  const char* name;
  bool silent;
  const char* prepare;  // VALD_PREPARE
  bool withIdentificationTool;
  const char* toolExit;  // FAKE_TOOL_EXIT
  const char* useNet;    // the value the partition's configuration file gets
};

const CompleteUpdateCase kCompleteUpdates[] = {
    {"Interactive", false, "", true, "0", "NO"},
    {"InteractiveWiped", false, "wipe", true, "0", "NO"},
    {"Silent", true, "", true, "255", "NO"},
    {"SilentWiped", true, "wipe", true, "1", "YES"},
    {"SilentWithoutIdentificationTool", true, "", false, "0", "YES"},
};

class CompleteUpdateTest : public UpdateTest,
                           public ::testing::WithParamInterface<CompleteUpdateCase> {};

TEST_P(CompleteUpdateTest, InstallsThePackageAndKeepsTheNetworkFile) {
  const CompleteUpdateCase& testCase = GetParam();
  MakePackage(fixture::PackageTree(), testCase.withIdentificationTool);
  MakePartition(fixture::InstalledPartition());
  const TreeContents before = PartitionContents();

  RunOptions options;
  options.arguments = testCase.silent ? SilentArguments() : InteractiveArguments();
  options.environment = {{"VALD_PREPARE", testCase.prepare}, {"FAKE_TOOL_EXIT", testCase.toolExit}};
  options.input = "y\n";
  options.keys = kTwoKeys;
  const RunResult result = Run(options);

  EXPECT_EQ(0, result.exitCode) << Describe(result);
  if (testCase.silent) {
    EXPECT_BYTES_EQ(std::string(), result.output);
  } else {
    ExpectOutputWithBlocks(IntroductionShown() + QuestionShown() + ConfigUploads(), TreeUploads(),
                           text::kSuccess, result.output);
  }
  const TreeContents prepared =
      std::string(testCase.prepare) == "wipe" ? fixture::Wiped(before) : before;
  EXPECT_EQ(fixture::UpdatedPartition(prepared, testCase.useNet), PartitionContents());
  EXPECT_BYTES_EQ(std::string(fixture::kNetworkFile),
                  FileBytesOrEmpty(partitionDir() + "/network.ini"));
  ExpectOnlyThePackage();
  EXPECT_TRUE(ReadTree(root() + "/temp").empty()) << "the temporary copy was left";
  EXPECT_EQ(testCase.withIdentificationTool ? "idostrim.exe\n" : "", FileBytesOrEmpty(toolLog()));
  if (!IsWindowsTarget() && !testCase.silent) {
    EXPECT_EQ(0, result.keysLeft) << "a key wait was left out";
  }
  ExpectNoBreach();
}

INSTANTIATE_TEST_SUITE_P(Cases, CompleteUpdateTest, ::testing::ValuesIn(kCompleteUpdates),
                         CaseName<CompleteUpdateCase>);

TEST_F(UpdateTest, DecliningKeepsThePartitionAndRemovesTheExpandedPackage) {
  MakePackage(fixture::PackageTree());
  MakePartition(fixture::InstalledPartition());
  const TreeContents before = PartitionContents();
  RunOptions options;
  options.arguments = InteractiveArguments();
  options.input = "n\n";
  options.keys = kTwoKeys;
  const RunResult result = Run(options);

  EXPECT_BYTES_EQ(Console(IntroductionShown() + QuestionShown() + text::kNoUpdate), result.output);
  EXPECT_EQ(6, result.exitCode) << Describe(result);
  EXPECT_EQ(before, PartitionContents());
  EXPECT_TRUE(PartitionWrites().empty()) << PartitionWrites().front();
  ExpectOnlyThePackage();
}

TEST_F(UpdateTest, BareUtilityPartitionIsInstalledWithoutAsking) {
  MakePackage(fixture::PackageTree());
  MakePartition({{"io.sys", ""}, {"msdos.sys", ""}});
  const TreeContents before = PartitionContents();
  RunOptions options;
  options.arguments = InteractiveArguments();
  options.input = "n\n";  // would decline, were it asked
  options.keys = kTwoKeys;
  const RunResult result = Run(options);

  EXPECT_EQ(0, result.exitCode) << Describe(result);
  std::vector<std::string> uploads = TreeUploads();
  // Without a network file of the partition's own, the package's is installed.
  TreeContents expected = fixture::UpdatedPartition(before);
  expected["network.ini"] = fixture::kPackageNetworkFile;
  ExpectOutputWithBlocks(IntroductionShown() + ConfigUploads(), uploads, text::kSuccess,
                         result.output);
  EXPECT_EQ(expected, PartitionContents());
}

struct RootCase {
  const char* name;
  Tree partition;
  bool silent;
  const char* output;  // before the not-found message, which only an interactive run shows
};

const RootCase kRootCases[] = {
    {"ThreeEntriesWithAnother", {{"IO.SYS"}, {"MSDOS.SYS"}, {"OTHER.TXT"}}, false, ""},
    {"OnlyOneSystemFile", {{"IO.SYS"}, {"VADORIZ.AVA"}}, false, ""},
    {"Empty", {}, false, ""},
    // Listings stop at the fifth entry, once in the probe and once more in the sequence.
    {"FiveEntries", {{"IO.SYS"}, {"MSDOS.SYS"}, {"A"}, {"B"}, {"C/"}}, false, "Aborted\nAborted\n"},
    {"FiveEntriesSilent",
     {{"IO.SYS"}, {"MSDOS.SYS"}, {"A"}, {"B"}, {"C/"}},
     true,
     "Aborted\nAborted\n"},
};

class RootTest : public UpdateTest, public ::testing::WithParamInterface<RootCase> {};

TEST_P(RootTest, RootThatDoesNotQualifyEndsWithNotFound) {
  const RootCase& testCase = GetParam();
  MakePackage(fixture::PackageTree());
  MakePartition(testCase.partition);
  const TreeContents before = PartitionContents();
  RunOptions options;
  options.arguments = testCase.silent ? SilentArguments() : InteractiveArguments();
  options.keys = {{"x"}};
  const RunResult result = Run(options);

  EXPECT_BYTES_EQ(Console(std::string(testCase.output) + (testCase.silent ? "" : text::kNotFound)),
                  result.output);
  EXPECT_EQ(3, result.exitCode) << Describe(result);
  EXPECT_EQ(before, PartitionContents());
  ExpectOnlyThePackage();
}

INSTANTIATE_TEST_SUITE_P(Cases, RootTest, ::testing::ValuesIn(kRootCases), CaseName<RootCase>);

TEST_F(UpdateTest, RunBrokenOffAfterTheInterimUploadIsFinishedWithoutAsking) {
  MakePackage(fixture::PackageTree());
  MakePartition(fixture::InstalledPartition());
  const TreeContents before = PartitionContents();
  RunOptions silent;
  silent.arguments = SilentArguments();
  // A complete run tells which call opens the final configuration file for writing.
  ASSERT_EQ(0, Run(silent).exitCode);
  const int crashAt = CallNumber("ValdFileOpen\t\\VALDCONF.TXT\tw");
  ASSERT_GT(crashAt, 0);
  ResetPartition(fixture::InstalledPartition());
  RemovePackageLeftovers();
  ClearJournal();

  silent.environment = {{"VALD_CRASH", std::to_string(crashAt)}};
  const RunResult broken = Run(silent);
  ASSERT_EQ(99, broken.exitCode) << Describe(broken);

  RunOptions interactive;
  interactive.arguments = InteractiveArguments();
  interactive.input = "n\n";  // would decline, were it asked
  interactive.keys = kTwoKeys;
  const RunResult result = Run(interactive);
  EXPECT_EQ(0, result.exitCode) << Describe(result);
  ExpectOutputWithBlocks(IntroductionShown() + ConfigUploads(), TreeUploads(), text::kSuccess,
                         result.output);
  EXPECT_EQ(fixture::UpdatedPartition(before), PartitionContents());
  ExpectOnlyThePackage();
}

TEST_F(UpdateTest, FailedInstallationShowsCopyErrorAndTheNextRunInstallsWithoutAsking) {
  // One file in the tree, so the failing upload is known.
  const Tree package = {{"valdconf.ini", fixture::kPackageConfig}, {"DIAG/DIAG.EXE", "diag"}};
  MakePackage(package);
  MakePartition(fixture::InstalledPartition());
  const TreeContents before = PartitionContents();

  RunOptions options;
  options.arguments = InteractiveArguments();
  options.input = "y\n";
  options.keys = kTwoKeys;
  // The writes of the interim file, the network file and the final file, then DIAG.EXE's:
  // fail the last of the four.
  options.environment = {{"VALD_FAIL", "ValdFileWrite:4"}};
  const RunResult failed = Run(options);
  EXPECT_EQ(1, failed.exitCode) << Describe(failed);
  const std::string failedUpload = text::Progress("DIAG.EXE", 1);
  ExpectOutputWithBlocks(IntroductionShown() + QuestionShown() + ConfigUploads(), {failedUpload},
                         text::kCopyError, failed.output);
  // The package's tree is not left behind.
  EXPECT_FALSE(PathExists(StagingPath()));

  options.environment = {};
  options.input = "n\n";  // would decline, were it asked
  const RunResult result = Run(options);
  EXPECT_EQ(0, result.exitCode) << Describe(result);
  ExpectOutputWithBlocks(IntroductionShown() + ConfigUploads(), {text::Progress("DIAG.EXE", 1)},
                         text::kSuccess, result.output);
  TreeContents expected = before;
  expected["DIAG/DIAG.EXE"] = "diag";
  expected["valdconf.ini"] = std::string(fixture::kPackageConfig) + "Use_Net=NO\r\n";
  expected["Persist/"] = "";
  EXPECT_EQ(expected, PartitionContents());
  ExpectOnlyThePackage();
}

TEST_F(UpdateTest, FailedInstallationInSilentModeEndsWithCodeOneAndNoOutput) {
  MakePackage(fixture::PackageTree());
  MakePartition(fixture::InstalledPartition());
  RunOptions options;
  options.arguments = SilentArguments();
  // The first write of the tree, after those of the interim, network and final files.
  options.environment = {{"VALD_FAIL", "ValdFileWrite:4"}};
  const RunResult result = Run(options);
  EXPECT_EQ(1, result.exitCode) << Describe(result);
  EXPECT_BYTES_EQ(std::string(), result.output);
}

TEST_F(UpdateTest, LibraryInThePackageDirectoryIsNeverLoaded) {
  MakePackage(fixture::PackageTree());
  MakePartition(fixture::InstalledPartition());
  // The program alone, without the library beside it; the stand-in library in the working
  // directory, with a partition it would find.
  const std::string programDir = root() + "/program";
  fs::create_directories(programDir);
  fs::copy_file(BuildBinDir() + "/" + ProgramFileName(), programDir + "/" + ProgramFileName());
  fs::copy_file(BuildBinDir() + "/" + StandInLibraryName(),
                packageDir() + "/" + StandInLibraryName());

  RunOptions options;
  options.program = programDir + "/" + ProgramFileName();
  options.arguments = InteractiveArguments();
  options.keys = {{"x"}};
  const RunResult result = Run(options);
  EXPECT_BYTES_EQ(Console(text::kNotFound), result.output);
  EXPECT_EQ(3, result.exitCode) << Describe(result);
  EXPECT_TRUE(JournalLines().empty()) << JournalLines().front();
}

TEST_F(UpdateTest, StaleStagingTreeIsRemovedBeforeTheExpansion) {
  MakePackage(fixture::PackageTree());
  MakePartition(fixture::InstalledPartition());
  const TreeContents before = PartitionContents();
  WriteTree(StagingPath(), {{"valdconf.ini", "[VorLink]\r\nVersion=0.1\r\n"},
                            {"DIAG/DIAG.EXE", "stale", true},
                            {"STALE.TXT", "stale"},
                            {"LOCKED.TXT", "stale", true},
                            {"OLD/DEEP/X.TXT", "stale", true}});
  RunOptions options;
  options.arguments = SilentArguments();  // standard input is the terminal, where no one types
  options.timeoutSeconds = 30;
  const RunResult result = Run(options);
  EXPECT_EQ(0, result.exitCode) << Describe(result);
  EXPECT_BYTES_EQ(std::string(), result.output);
  EXPECT_EQ(fixture::UpdatedPartition(before), PartitionContents());
  ExpectOnlyThePackage();
}

// What an earlier run left at any depth, beyond the longest path the program builds and with
// read-only entries, is removed before the expansion: one bad package does not make its
// directory unusable for the next, good one.
TEST_F(UpdateTest, StaleStagingTreeOfAnyDepthIsRemovedBeforeTheExpansion) {
  MakePackage(fixture::PackageTree());
  MakePartition(fixture::InstalledPartition());
  const TreeContents before = PartitionContents();
  std::string deep = "DIAG/";
  for (int level = 0; level < 8; ++level)
    deep += "A_DIRECTORY_FAR_BELOW_THE_STAGING_ONE_" + std::to_string(level) + "/";
  ASSERT_GT((StagingPath() + "/" + deep).size(), 259u);
  WriteTree(StagingPath(),
            {{"DIAG/DIAG.EXE", "stale"}, {deep + "X.TXT", "stale", true}, {deep + "EMPTY/"}});

  RunOptions options;
  options.arguments = SilentArguments();  // standard input is the terminal, where no one types
  options.timeoutSeconds = 30;
  const RunResult result = Run(options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(0, result.exitCode) << Describe(result);
  EXPECT_BYTES_EQ(std::string(), result.output);
  EXPECT_EQ(fixture::UpdatedPartition(before), PartitionContents());
  ExpectOnlyThePackage();
}

TEST_F(UpdateTest, SourceDirectoryWithABlank) {
  SetPackageDirName("package dir");
  MakePackage(fixture::PackageTree());
  MakePartition(fixture::InstalledPartition());
  const TreeContents before = PartitionContents();
  RunOptions options;
  options.arguments = SilentArguments();
  const RunResult result = Run(options);
  EXPECT_EQ(0, result.exitCode) << Describe(result);
  EXPECT_BYTES_EQ(std::string(), result.output);
  EXPECT_EQ(fixture::UpdatedPartition(before), PartitionContents());
  ExpectOnlyThePackage();
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The partition's network file must reach the staging tree whole, or the run ends before the
// partition is touched; a package may carry its own network file read-only.
class NetworkFileTest : public UpdateTest {};

TEST_F(NetworkFileTest, ReadOnlyPackageNetworkFileIsReplacedByThePartitions) {
  Tree package = fixture::PackageTree();
  for (TreeEntry& entry : package) {
    if (entry.path == "network.ini") entry.readOnly = true;
  }
  MakePackage(package);
  MakePartition(fixture::InstalledPartition());
  const TreeContents before = PartitionContents();

  RunOptions options;
  options.arguments = SilentArguments();
  const RunResult result = Run(options);
  EXPECT_EQ(0, result.exitCode) << Describe(result);
  EXPECT_EQ(fixture::kNetworkFile, PartitionContents()["network.ini"]);
  EXPECT_EQ(fixture::UpdatedPartition(before), PartitionContents());
}

// The machine's state directory, which holds the lock and the set-aside copy, cannot be made:
// the run ends with the copy error at once, before anything is expanded.
TEST_F(NetworkFileTest, UnusableStateDirectoryEndsBeforeAnythingIsExpanded) {
  // A file where the directory of the set-aside copy has to go.
  MakePackage(fixture::PackageTree());
  MakePartition(fixture::InstalledPartition());
  const TreeContents before = PartitionContents();
  WriteFileBytes(stateDir(), "no directory\n");

  RunOptions options;
  options.arguments = InteractiveArguments();
  options.input = "y\n";
  options.keys = kTwoKeys;
  const RunResult result = Run(options);
  EXPECT_EQ(1, result.exitCode) << Describe(result);
  EXPECT_BYTES_EQ(Console(IntroductionShown() + text::kCopyError), result.output);
  EXPECT_EQ(before, PartitionContents());
  EXPECT_EQ(std::vector<std::string>{}, PartitionWrites());
  ExpectOnlyThePackage();
}

}  // namespace
}  // namespace e2e
