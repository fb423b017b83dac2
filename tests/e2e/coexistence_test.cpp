// The program is not alone on the machine: a setup started twice runs one update at a time.
// Runs started together over one partition, sharing the machine's state directory: exactly
// one installs, every other ends at once with 1 having touched nothing, and the partition is
// exactly the new version.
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

}  // namespace
}  // namespace e2e
