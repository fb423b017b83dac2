// The program is not alone on the machine. A setup started twice runs one update at a time:
// runs started together over one partition, sharing the machine's state directory, and
// exactly one installs, every other ends at once with 1 having touched nothing, the partition
// exactly the new version. A console event (Ctrl+C typed or sent by a caller) never ends a
// run with 0, and the next run completes.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

// Every run's identification tool takes this long, so the run that gets the lock still holds
// it when the last of the others has started (Wine starts a program more slowly).
std::string HoldSeconds() {
  return IsWindowsTarget() ? "3" : "1";
}

class OneUpdateAtATimeTest : public EndToEndTest, public ::testing::WithParamInterface<int> {
 protected:
  RunOptions SilentRun() const {
    RunOptions options;
    options.arguments = SilentArguments();
    options.environment["FAKE_TOOL_WAIT"] = HoldSeconds();
    options.timeoutSeconds = 60;
    return options;
  }

  // Starts the runs together, each from a thread of its own, and gives their results.
  std::vector<RunResult> RunTogether(const std::vector<RunOptions>& runs) {
    std::vector<RunResult> results(runs.size());
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < runs.size(); ++index) {
      threads.emplace_back([this, &runs, &results, index] { results[index] = Run(runs[index]); });
    }
    for (std::thread& thread : threads) thread.join();
    return results;
  }
};

TEST_P(OneUpdateAtATimeTest, ExactlyOneOfRunsStartedTogetherInstalls) {
  const int runs = GetParam();
  MakePackage(fixture::PackageTree());
  ResetPartition(fixture::InstalledPartition());
  const TreeContents before = PartitionContents();
  // What one update alone writes to this partition.
  ClearJournal();
  ASSERT_EQ(0, Run(SilentRun()).exitCode);
  const std::vector<std::string> writesOfOne = PartitionWrites();

  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1) + " of " + std::to_string(runs) + " runs");
    ResetPartition(fixture::InstalledPartition());
    ClearJournal();
    const std::vector<RunResult> results =
        RunTogether(std::vector<RunOptions>(static_cast<std::size_t>(runs), SilentRun()));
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

INSTANTIATE_TEST_SUITE_P(Runs, OneUpdateAtATimeTest, ::testing::Values(2, 8));

// An interactive run while another holds the lock says so after the introduction's key, and
// ends with 1 having touched nothing; the run that holds the lock completes.
TEST_F(OneUpdateAtATimeTest, ASecondInteractiveRunSaysAnotherUpdateIsInProgress) {
  MakePackage(fixture::PackageTree());
  MakePartition(fixture::InstalledPartition());
  const TreeContents before = PartitionContents();
  RunResult first;
  std::thread holder([this, &first] { first = Run(SilentRun()); });
  // The first run holds the lock once its identification tool has started.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (FileBytesOrEmpty(toolLog()).empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  RunOptions second;
  second.arguments = InteractiveArguments();
  second.keys = {{"x"}};
  second.timeoutSeconds = 30;
  const RunResult refused = Run(second);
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
  int controlCAfterMilliseconds;  // the caller's Ctrl+C, under Wine; below 0 none
  std::string creationFlags;
  // The identification tool's wait, which keeps the run in the configuration files' making.
  std::string toolWait;
  bool windowsOnly;
  // Whether the run still installs (a caller that handed down "ignore Ctrl+C").
  bool installs = false;
};

void PrintTo(const ControlEventCase& testCase, std::ostream* stream) {
  *stream << testCase.name;
}

// Under Wine a Ctrl+C typed at the terminal becomes a control event; natively the terminal
// sends the signal of its own, which ends the program with 128 + 2. Neither is ever 0.
const ControlEventCase kControlEventCases[] = {
    {"TypedDuringTheUpload",
     false,
     false,
     {{"x"}, {"\x03", false, "ValdFileWrite", 0}},
     -1,
     "",
     "",
     false},
    {"TypedAtTheQuestion",
     true,
     false,
     {{"x"}, {"\x03", false, "ValdFileClose", 2500}},
     -1,
     "",
     "",
     false},
    {"FromTheCallerWhileTheConfigurationIsMade", false, true, {}, 1500, "", "4", true},
    {"FromTheCallerAfterTheIntroduction", false, false, {{"x"}}, 2500, "", "4", true},
    // CREATE_NEW_PROCESS_GROUP: the program inherits "ignore Ctrl+C" and keeps it after the
    // introduction's key wait. This Wine gives such a child a session of its own that the
    // caller's Ctrl+C does not reach at all, so here the case shows only that the run
    // completes; on Windows it shows the setting kept.
    {"CallerThatHandsDownIgnoreCtrlC",
     false,
     false,
     {{"x"}, {"x", true}},
     2500,
     "00000200",
     "4",
     true,
     true},
};

class ControlEventTest : public EndToEndTest,
                         public ::testing::WithParamInterface<ControlEventCase> {};

TEST_P(ControlEventTest, NeverEndsWithZeroAndTheNextRunCompletes) {
  const ControlEventCase& testCase = GetParam();
  if (testCase.windowsOnly && !IsWindowsTarget()) {
    GTEST_SKIP() << "a caller's console event is Windows'";
  }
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
  options.controlCAfterMilliseconds = testCase.controlCAfterMilliseconds;
  options.creationFlags = testCase.creationFlags;
  if (!testCase.toolWait.empty()) options.environment["FAKE_TOOL_WAIT"] = testCase.toolWait;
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

INSTANTIATE_TEST_SUITE_P(Events, ControlEventTest, ::testing::ValuesIn(kControlEventCases),
                         CaseName<ControlEventCase>);

}  // namespace
}  // namespace e2e
