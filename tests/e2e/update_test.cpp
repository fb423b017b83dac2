// Whole updates over the stand-in partition: what the partition, the package directory and
// the console show after complete, declined, failed and broken-off runs.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>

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
 public:
  // For the table's cases, which arrange their world and check it.
  using EndToEndTest::BuildBinDir;
  using EndToEndTest::JournalLines;
  using EndToEndTest::packageDir;
  using EndToEndTest::ProgramFileName;
  using EndToEndTest::root;
  using EndToEndTest::SetPackageDirName;
  using EndToEndTest::StagingPath;
  using EndToEndTest::StandInLibraryName;
  using EndToEndTest::stateDir;

 protected:
  // The next interactive run finishes what the last one left without asking (it would
  // decline, were it asked): the introduction, the uploads of the tree (in any order) and the
  // success message, then expected on the partition and only the package beside it.
  void ExpectTheNextRunFinishesWithoutAsking(const std::vector<std::string>& treeUploads,
                                             const TreeContents& expected) {
    RunOptions next;
    next.arguments = InteractiveArguments();
    next.input = "n\n";
    next.keys = kTwoKeys;
    const RunResult result = Run(next);
    EXPECT_EQ(0, result.exitCode) << "the next run: " << Describe(result);
    ExpectOutputWithBlocks(IntroductionShown() + ConfigUploads(), treeUploads, text::kSuccess,
                           result.output);
    EXPECT_EQ(expected, PartitionContents()) << "after the next run";
    ExpectOnlyThePackage();
  }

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

// ---- Single runs ----------------------------------------------------------------------------

// What a run shows on the console.
enum class Shown {
  kNothing,                 // a silent run
  kNotFound,                // the not-found message alone
  kDeclined,                // the introduction, the question and the no-update message
  kInstalledWithoutAsking,  // the introduction, every upload and the success message
  kCopyErrorAtOnce,         // the introduction and the copy error
};

// What a run leaves of the partition it started from.
enum class Left {
  kUntouched,  // the partition as it was, and no call that changes it
  kUpdated,    // a complete update over it
  // A complete update over a partition without a network file of its own: the package's.
  kUpdatedWithThePackagesNetworkFile,
  kWhatTheNextRunCompletes,  // a failed run's remains, which the next clean run completes
};

// The world of a run before it is made: the package, the partition (none without a value) and
// the run's options, which a case may change, and may add to.
struct World {
  Tree package = fixture::PackageTree();
  std::optional<Tree> partition = fixture::InstalledPartition();
  RunOptions options;
};

// A run over the package and the installed partition, unless the case changes them. An
// interactive run gets a key for each key wait (the introduction's, unless the partition is
// not found, and the closing message's).
struct RunCase {
  const char* name;
  bool interactive;
  const char* answer;  // standard input, an answer to the question; none for the terminal
  int exitCode;
  Shown shown;
  Left left;
  std::function<void(UpdateTest&, World&)> arrange = {};
  // Checks beyond the table's, before the package directory is checked.
  std::function<void(UpdateTest&)> check = {};
};

const RunCase kRunCases[] = {
    {"WithoutPartitionShowsNotFoundAndWaitsForAKey", true, nullptr, 3, Shown::kNotFound,
     Left::kUntouched, [](UpdateTest&, World& world) { world.partition.reset(); }},
    {"DecliningKeepsThePartitionAndRemovesTheExpandedPackage", true, "n\n", 6, Shown::kDeclined,
     Left::kUntouched},
    {"BareUtilityPartitionIsInstalledWithoutAsking", true, "n\n" /* would decline, were it asked */,
     0, Shown::kInstalledWithoutAsking, Left::kUpdatedWithThePackagesNetworkFile,
     [](UpdateTest&, World& world) {
       world.partition = Tree{{"io.sys", ""}, {"msdos.sys", ""}};
     }},
    // The first write of the tree, after those of the interim, network and final files.
    {"FailedInstallationInSilentModeEndsWithCodeOneAndNoOutput", false, nullptr, 1, Shown::kNothing,
     Left::kWhatTheNextRunCompletes,
     [](UpdateTest&, World& world) {
       world.options.environment = {{"VALD_FAIL", "ValdFileWrite:4"}};
     }},
    // The program alone, without the library beside it; the stand-in library in the working
    // directory, with a partition it would find.
    {"LibraryInThePackageDirectoryIsNeverLoaded", true, nullptr, 3, Shown::kNotFound,
     Left::kUntouched,
     [](UpdateTest& test, World& world) {
       const std::string programDir = test.root() + "/program";
       fs::create_directories(programDir);
       fs::create_directories(test.packageDir());
       const std::string program = "/" + UpdateTest::ProgramFileName();
       fs::copy_file(UpdateTest::BuildBinDir() + program, programDir + program);
       fs::copy_file(UpdateTest::BuildBinDir() + "/" + UpdateTest::StandInLibraryName(),
                     test.packageDir() + "/" + UpdateTest::StandInLibraryName());
       world.options.program = programDir + program;
     },
     [](UpdateTest& test) {
       EXPECT_TRUE(test.JournalLines().empty()) << test.JournalLines().front();
       fs::remove(test.packageDir() + "/" + UpdateTest::StandInLibraryName());
     }},
    // Standard input is the terminal, where no one types.
    {"StaleStagingTreeIsRemovedBeforeTheExpansion", false, nullptr, 0, Shown::kNothing,
     Left::kUpdated,
     [](UpdateTest& test, World&) {
       WriteTree(test.StagingPath(), {{"valdconf.ini", "[VorLink]\r\nVersion=0.1\r\n"},
                                      {"DIAG/DIAG.EXE", "stale", true},
                                      {"STALE.TXT", "stale"},
                                      {"LOCKED.TXT", "stale", true},
                                      {"OLD/DEEP/X.TXT", "stale", true}});
     }},
    // What an earlier run left at any depth, beyond the longest path the program builds and
    // with read-only entries, is removed before the expansion: one bad package does not make
    // its directory unusable for the next, good one.
    {"StaleStagingTreeOfAnyDepthIsRemovedBeforeTheExpansion", false, nullptr, 0, Shown::kNothing,
     Left::kUpdated,
     [](UpdateTest& test, World&) {
       std::string deep = "DIAG/";
       for (int level = 0; level < 8; ++level)
         deep += "A_DIRECTORY_FAR_BELOW_THE_STAGING_ONE_" + std::to_string(level) + "/";
       ASSERT_GT((test.StagingPath() + "/" + deep).size(), 259u);
       WriteTree(test.StagingPath(),
                 {{"DIAG/DIAG.EXE", "stale"}, {deep + "X.TXT", "stale", true}, {deep + "EMPTY/"}});
     }},
    {"SourceDirectoryWithABlank", false, nullptr, 0, Shown::kNothing, Left::kUpdated,
     [](UpdateTest& test, World&) { test.SetPackageDirName("package dir"); }},
    // A package may carry its own network file read-only; the partition's replaces it (the
    // updated partition holds the partition's own).
    {"ReadOnlyPackageNetworkFileIsReplacedByThePartitions", false, nullptr, 0, Shown::kNothing,
     Left::kUpdated,
     [](UpdateTest&, World& world) {
       for (TreeEntry& entry : world.package) {
         if (entry.path == "network.ini") entry.readOnly = true;
       }
     }},
    // The machine's state directory, which holds the lock and the set-aside copy, cannot be
    // made (a file stands where it has to go): the run ends with the copy error at once, before
    // anything is expanded.
    {"UnusableStateDirectoryEndsBeforeAnythingIsExpanded", true, "y\n", 1, Shown::kCopyErrorAtOnce,
     Left::kUntouched,
     [](UpdateTest& test, World&) { WriteFileBytes(test.stateDir(), "no directory\n"); }},
};

void PrintTo(const RunCase& testCase, std::ostream* stream) {
  *stream << testCase.name;
}

class RunTest : public UpdateTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunTest, EndsAndLeavesThePartitionAsTheCaseSays) {
  const RunCase& testCase = GetParam();
  World world;
  if (testCase.arrange) testCase.arrange(*this, world);
  if (HasFatalFailure()) return;
  MakePackage(world.package);
  if (world.partition) MakePartition(*world.partition);
  const TreeContents before = PartitionContents();
  RunOptions& options = world.options;
  // After the case has arranged the world: it may have named another package directory.
  options.arguments = testCase.interactive ? InteractiveArguments() : SilentArguments();
  if (testCase.answer != nullptr) options.input = testCase.answer;
  if (testCase.interactive) {
    options.keys = testCase.shown == Shown::kNotFound ? std::vector<Key>{{"x"}} : kTwoKeys;
  }
  const RunResult result = world.partition ? Run(options) : RunWithoutPartition(options);

  EXPECT_EQ(testCase.exitCode, result.exitCode) << Describe(result);
  switch (testCase.shown) {
    case Shown::kNothing:
      EXPECT_BYTES_EQ(std::string(), result.output);
      break;
    case Shown::kNotFound:
      EXPECT_BYTES_EQ(Console(text::kNotFound), result.output);
      break;
    case Shown::kDeclined:
      EXPECT_BYTES_EQ(Console(IntroductionShown() + QuestionShown() + text::kNoUpdate),
                      result.output);
      break;
    case Shown::kInstalledWithoutAsking:
      ExpectOutputWithBlocks(IntroductionShown() + ConfigUploads(), TreeUploads(), text::kSuccess,
                             result.output);
      break;
    case Shown::kCopyErrorAtOnce:
      EXPECT_BYTES_EQ(Console(IntroductionShown() + text::kCopyError), result.output);
      break;
  }
  if (!IsWindowsTarget() && testCase.interactive) {
    EXPECT_EQ(0, result.keysLeft) << "a key wait was left out";
  }
  if (testCase.check) testCase.check(*this);
  switch (testCase.left) {
    case Left::kUntouched:
      EXPECT_EQ(before, PartitionContents());
      EXPECT_EQ(std::vector<std::string>{}, PartitionWrites());
      break;
    case Left::kUpdated:
      EXPECT_EQ(fixture::UpdatedPartition(before), PartitionContents());
      break;
    case Left::kUpdatedWithThePackagesNetworkFile: {
      TreeContents expected = fixture::UpdatedPartition(before);
      expected["network.ini"] = fixture::kPackageNetworkFile;
      EXPECT_EQ(expected, PartitionContents());
      break;
    }
    case Left::kWhatTheNextRunCompletes:
      EXPECT_FALSE(PathExists(StagingPath())) << "the package's tree was left";
      ExpectTheNextRunCompletes(fixture::UpdatedPartition(before));
      break;
  }
  ExpectOnlyThePackage();
}

INSTANTIATE_TEST_SUITE_P(Runs, RunTest, ::testing::ValuesIn(kRunCases), CaseName<RunCase>);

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

  ExpectTheNextRunFinishesWithoutAsking(TreeUploads(), fixture::UpdatedPartition(before));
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

  TreeContents expected = before;
  expected["DIAG/DIAG.EXE"] = "diag";
  expected["valdconf.ini"] = std::string(fixture::kPackageConfig) + "Use_Net=NO\r\n";
  expected["Persist/"] = "";
  ExpectTheNextRunFinishesWithoutAsking({text::Progress("DIAG.EXE", 1)}, expected);
}

}  // namespace
}  // namespace e2e
