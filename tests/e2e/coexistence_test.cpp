// The program is not alone on the machine. A setup started twice runs one update at a time:
// runs started together over one partition, sharing the machine's state directory, and
// exactly one installs, every other ends at once with 1 having touched nothing, the partition
// exactly the new version. A console event (Ctrl+C typed or sent by a caller) never ends a
// run with 0, and the next run completes.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "harness.h"
#include "targets.h"

namespace e2e {
namespace {

// The rounds of runs started together, for each number of runs: CTest cases of a few rounds
// each, which spread over the parallel jobs.
constexpr int kRounds = 20;
constexpr int kRoundsPerCase = 5;

// The number of runs started together and the first round of the case.
using TogetherParameters = std::tuple<int, int>;

class OneUpdateAtATimeTest : public EndToEndTest,
                             public ::testing::WithParamInterface<TogetherParameters> {
 protected:
  // The file whose making lets a held run's identification tool end.
  std::string Release() const { return root() + "/release"; }

  // A silent run; a held one keeps the lock in its identification tool until Release() is
  // made, however slowly the machine starts the other runs.
  RunOptions SilentRun(bool held) const {
    RunOptions options;
    options.arguments = SilentArguments();
    if (held) options.environment["FAKE_TOOL_WAIT_FOR"] = ProgramPath(Release());
    options.timeoutSeconds = 180;
    return options;
  }

  // Starts held runs together, each from a thread of its own, and gives their results. The
  // run that takes the lock is let go once all the others have ended (or after 90 s, when
  // more than one holds on).
  std::vector<RunResult> RunTogether(int count) {
    std::remove(Release().c_str());
    const RunOptions run = SilentRun(true);
    std::vector<RunResult> results(static_cast<std::size_t>(count));
    std::atomic<int> ended{0};
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < results.size(); ++index) {
      threads.emplace_back([this, &run, &results, &ended, index] {
        results[index] = Run(run);
        ++ended;
      });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (ended < count - 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    WriteFileBytes(Release(), "");
    for (std::thread& thread : threads) thread.join();
    return results;
  }
};

TEST_P(OneUpdateAtATimeTest, ExactlyOneOfRunsStartedTogetherInstalls) {
  const auto [runs, firstRound] = GetParam();
  MakePackage(fixture::PackageTree());
  ResetPartition(fixture::InstalledPartition());
  const TreeContents before = PartitionContents();
  // What one update alone writes to this partition.
  ClearJournal();
  ASSERT_EQ(0, Run(SilentRun(false)).exitCode);
  const std::vector<std::string> writesOfOne = PartitionWrites();

  for (int round = firstRound; round < firstRound + kRoundsPerCase; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1) + " of " + std::to_string(runs) + " runs");
    ResetPartition(fixture::InstalledPartition());
    ClearJournal();
    const std::vector<RunResult> results = RunTogether(runs);
    int installed = 0;
    for (const RunResult& result : results) {
      EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1) << Describe(result);
      EXPECT_BYTES_EQ(std::string(), result.output);
      if (result.exitCode == 0) ++installed;
    }
    EXPECT_EQ(1, installed);
    EXPECT_EQ(fixture::UpdatedPartition(before), PartitionContents());
    // The others wrote nothing: the journal holds one update's writes, in its order.
    EXPECT_EQ(writesOfOne, PartitionWrites());
    ExpectOnlyThePackage();
    if (HasFailure()) break;
  }
}

// Named by the number of runs and the rounds of the case, as "8RunsRounds6To10".
std::string TogetherName(const ::testing::TestParamInfo<TogetherParameters>& caseInfo) {
  const int runs = std::get<0>(caseInfo.param);
  const int firstRound = std::get<1>(caseInfo.param);
  return std::to_string(runs) + "RunsRounds" + std::to_string(firstRound + 1) + "To" +
         std::to_string(firstRound + kRoundsPerCase);
}

INSTANTIATE_TEST_SUITE_P(Runs, OneUpdateAtATimeTest,
                         ::testing::Combine(::testing::Values(2, 8),
                                            ::testing::Range(0, kRounds, kRoundsPerCase)),
                         TogetherName);

// An interactive run while another holds the lock says so after the introduction's key, and
// ends with 1 having touched nothing; the run that holds the lock completes.
TEST_F(OneUpdateAtATimeTest, ASecondInteractiveRunSaysAnotherUpdateIsInProgress) {
  MakePackage(fixture::PackageTree());
  MakePartition(fixture::InstalledPartition());
  const TreeContents before = PartitionContents();
  RunResult first;
  std::remove(Release().c_str());
  std::thread holder([this, &first] { first = Run(SilentRun(true)); });
  // The first run holds the lock once its identification tool has started, until the second
  // run has ended.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (FileBytesOrEmpty(toolLog()).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  RunOptions second;
  second.arguments = InteractiveArguments();
  second.keys = {{"x"}};
  second.timeoutSeconds = 60;
  const RunResult refused = Run(second);
  WriteFileBytes(Release(), "");
  holder.join();

  EXPECT_EQ(1, refused.exitCode) << Describe(refused);
  EXPECT_BYTES_EQ(
      Console(std::string(text::kIntroduction) + "\nError: another update is in progress\n\n"),
      refused.output);
  EXPECT_EQ(0, first.exitCode) << Describe(first);
  EXPECT_EQ(fixture::UpdatedPartition(before), PartitionContents());
  ExpectOnlyThePackage();
}

// ---- Console events --------------------------------------------------------------------------

struct ControlEventCase {
  const char* name;
  bool installed;  // over an installed partition (the question comes), else a bare one
  bool silent;
  std::vector<Key> keys;
  // The caller's Ctrl+C, under Wine, once the identification tool has started.
  bool controlCFromCaller;
  std::string creationFlags;
  // Where the run is held until it is broken off, so that the Ctrl+C meets it there however
  // fast the machine runs it: "" nowhere; kHeldInTheTool: the identification tool waits until
  // the run has ended (the configuration files' making); else the library call of this journal
  // text (the stand-in holds it).
  std::string heldAt;
  bool windowsOnly;
  // Whether the run still installs (a caller that handed down "ignore Ctrl+C").
  bool installs = false;
};

void PrintTo(const ControlEventCase& testCase, std::ostream* stream) {
  *stream << testCase.name;
}

constexpr char kHeldInTheTool[] = "the identification tool";

// Under Wine a Ctrl+C typed at the terminal becomes a control event; natively the terminal
// sends the signal of its own, which ends the program with 128 + 2. Neither is ever 0.
const ControlEventCase kControlEventCases[] = {
    {"TypedDuringTheUpload",
     false,
     false,
     {{"x"}, {"\x03", false, "HOLD\tValdFileWrite", 0}},
     false,
     "",
     "ValdFileWrite",
     false},
    // The question follows the third download of the configuration file (the probe before the
    // introduction, the one after the expansion, the installed version's read) at once.
    {"TypedAtTheQuestion",
     true,
     false,
     {{"x"}, {"\x03", false, "ValdFileClose", 500, 3}},
     false,
     "",
     "",
     false},
    {"FromTheCallerWhileTheConfigurationIsMade", false, true, {}, true, "", kHeldInTheTool, true},
    {"FromTheCallerAfterTheIntroduction", false, false, {{"x"}}, true, "", kHeldInTheTool, true},
    // CREATE_NEW_PROCESS_GROUP: the program inherits "ignore Ctrl+C" and keeps it after the
    // introduction's key wait. This Wine gives such a child a session of its own that the
    // caller's Ctrl+C does not reach at all, so here the case shows only that the run
    // completes; on Windows it shows the setting kept. Its tool waits four seconds, for the
    // Ctrl+C to come meanwhile: one that comes later meets a program that ignores it all the
    // same.
    {"CallerThatHandsDownIgnoreCtrlC",
     false,
     false,
     {{"x"}, {"x", true}},
     true,
     "00000200",
     "",
     true,
     true},
};

class ControlEventTest : public EndToEndTest,
                         public ::testing::WithParamInterface<ControlEventCase> {};

TEST_P(ControlEventTest, NeverEndsWithZeroAndTheNextRunCompletes) {
  const ControlEventCase& testCase = GetParam();
  const Tree partition =
      testCase.installed ? fixture::InstalledPartition() : fixture::BarePartition();
  MakePackage(fixture::PackageTree());
  // What an update that nothing breaks off leaves.
  ResetPartition(partition);
  RunOptions clean;
  clean.arguments = SilentArguments();
  ASSERT_EQ(0, Run(clean).exitCode);
  const TreeContents updated = PartitionContents();
  ResetPartition(partition);
  ClearJournal();

  RunOptions options;
  options.arguments = testCase.silent ? SilentArguments() : InteractiveArguments();
  options.keys = testCase.keys;
  // The clean run's tool left its line: the caller's Ctrl+C waits for this run's tool.
  std::remove(toolLog().c_str());
  if (testCase.controlCFromCaller) options.controlCWhen = toolLog();
  options.creationFlags = testCase.creationFlags;
  // Nothing ever makes this file: the held run waits until the Ctrl+C ends it (or the case's
  // time runs out, which fails it).
  const std::string never = ProgramPath(root() + "/never-released");
  if (testCase.installs) {
    options.environment["FAKE_TOOL_WAIT"] = "4";
  } else if (testCase.heldAt == kHeldInTheTool) {
    options.environment["FAKE_TOOL_WAIT_FOR"] = never;
  } else if (!testCase.heldAt.empty()) {
    options.environment["VALD_HOLD"] = testCase.heldAt;
    options.environment["VALD_HOLD_UNTIL"] = never;
  }
  options.timeoutSeconds = 60;
  const RunResult result = Run(options);
  EXPECT_FALSE(result.timedOut) << Describe(result);
  if (testCase.installs) {
    EXPECT_EQ(0, result.exitCode) << Describe(result);
    EXPECT_EQ(updated, PartitionContents());
    return;
  }
  EXPECT_EQ(IsWindowsTarget() ? 1 : 128 + 2, result.exitCode) << Describe(result);
  EXPECT_NE(updated, PartitionContents()) << "the run was not broken off";

  const RunResult next = Run(clean);
  EXPECT_EQ(0, next.exitCode) << Describe(next);
  EXPECT_EQ(updated, PartitionContents());
  ExpectOnlyThePackage();
}

INSTANTIATE_TEST_SUITE_P(Events, ControlEventTest,
                         ::testing::ValuesIn(RowsForThisTarget(kControlEventCases)),
                         CaseName<ControlEventCase>);

// ---- Files that another program holds ---------------------------------------------------------

// A virus scanner or the search indexer holds a file of the package directory open for a
// while: with read sharing (no one may write or delete it) or with read, write and delete
// sharing (a deletion stays pending until it lets go). Wine honours share modes between its
// processes, so the launcher is the holder; natively no program can hold a file so.
struct HeldFileCase {
  const char* name;
  const char* file;  // below the state directory
  // The journal texts after which the hold lasts its time ("" none): the later one comes
  // just before the program's call that meets the holder. The program is held at the library
  // call of the first (the stand-in's VALD_HOLD) until the file is held, so the holder is
  // there in time however slowly the machine runs the launcher.
  const char* after;
  const char* then;
  const char* sharing;
  // How a run ends whose file is held for longer than the program waits.
  int exitCodeHeldLonger;
};

void PrintTo(const HeldFileCase& testCase, std::ostream* stream) {
  *stream << testCase.name;
}

const char kStaleFile[] = "expanded/DIAG/STALE.EXE";
const char kBigProgram[] = "expanded/DIAG/BIG.EXE";
const char kBigProgramUpload[] = "ValdFileOpen\t\\DIAG\\BIG.EXE\tw";
const char kNetworkFileDownload[] = "ValdFileOpen\t#:\\network.ini\tr";

const HeldFileCase kHeldFileCases[] = {
    // Left by an earlier run, held before this one starts; the program removes it first,
    // just after its first calls.
    {"StaleFileForReading", kStaleFile, "ValdOpen", "", "r", 4},
    {"StaleFileWithDeleteSharing", kStaleFile, "ValdOpen", "", "rwd", 4},
    // Opened by the holder once the archive tool has written it; its deletion after its
    // upload's close meets the holder.
    {"StagedProgramForReading", kBigProgram, kBigProgramUpload, "ValdFileClose", "r", 0},
    {"StagedProgramWithDeleteSharing", kBigProgram, kBigProgramUpload, "ValdFileClose", "rwd", 0},
    // The package's configuration file, which becomes the interim file: its profile writes
    // just after the network file's download, and its deletion, meet the holder.
    {"StagedConfigurationForReading", "expanded/valdconf.ini", kNetworkFileDownload, "", "r", 1},
    {"StagedConfigurationWithDeleteSharing", "expanded/valdconf.ini", kNetworkFileDownload, "",
     "rwd", 0},
    // The update lock's file, which stays in the state directory after the clean run: taking
    // the lock opens it just after the introduction.
    {"UpdateLockForReading", "vlupdate.lock", "ValdOpen", "", "r", 1},
};

class HeldFileTest : public EndToEndTest, public ::testing::WithParamInterface<HeldFileCase> {
 protected:
  std::string Report() const { return root() + "/hold-report.txt"; }

  RunResult RunHeld(int milliseconds) {
    const HeldFileCase& testCase = GetParam();
    if (std::string(testCase.file) == kStaleFile) {
      WriteFileBytes(stateDir() + "/" + kStaleFile, "left by an earlier run");
    }
    std::remove(Report().c_str());
    RunOptions options;
    options.arguments = SilentArguments();
    options.hold = RunOptions::FileHold{stateDir() + "/" + testCase.file,
                                        testCase.sharing,
                                        milliseconds,
                                        testCase.after,
                                        testCase.then,
                                        Report()};
    options.environment["VALD_HOLD"] = testCase.after;
    options.environment["VALD_HOLD_UNTIL"] = ProgramPath(Report());
    options.timeoutSeconds = 60;
    return Run(options);
  }
};

TEST_P(HeldFileTest, HeldForAMomentTheRunEndsAsWithoutAHolder) {
  const HeldFileCase& testCase = GetParam();
  Tree package = fixture::PackageTree();
  // Large enough that its upload outlasts the holder's start.
  package.push_back({"DIAG/BIG.EXE", std::string(4 << 20, 'B')});
  MakePackage(package);
  ResetPartition(fixture::InstalledPartition());
  RunOptions clean;
  clean.arguments = SilentArguments();
  ASSERT_EQ(0, Run(clean).exitCode);
  const TreeContents updated = PartitionContents();

  {
    SCOPED_TRACE("held for half a second");
    ResetPartition(fixture::InstalledPartition());
    const RunResult result = RunHeld(500);
    EXPECT_EQ(0, result.exitCode) << Describe(result);
    EXPECT_BYTES_EQ(std::string(), result.output);
    EXPECT_EQ("held\nreleased\n", FileBytesOrEmpty(Report()));
    EXPECT_EQ(updated, PartitionContents());
    ExpectOnlyThePackage();
  }
  {
    SCOPED_TRACE("held for longer than the program waits");
    ResetPartition(fixture::InstalledPartition());
    const RunResult result = RunHeld(4000);
    EXPECT_EQ(testCase.exitCodeHeldLonger, result.exitCode) << Describe(result);
    EXPECT_EQ("held\n", FileBytesOrEmpty(Report()).substr(0, 5));
    // The holder has let go: the next run completes.
    ExpectTheNextRunCompletes(updated);
  }
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldFileTest, ::testing::ValuesIn(kHeldFileCases),
                         CaseName<HeldFileCase>);
// Only Windows holds a file against others; natively the local fault point's ":held" plan.
[[maybe_unused]] const bool kHeldFilesAreWindows =
    OnlyOn(TargetKind::kWindows, "Holders/HeldFileTest.*");

}  // namespace
}  // namespace e2e
