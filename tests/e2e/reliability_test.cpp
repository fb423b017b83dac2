// Reliability of the reference update: every library call of a complete run, in turn, fails
// or is where the power is cut, and every local call of it fails in turn; the run ends in
// order and the next complete run finishes the update. The program also runs clean under
// valgrind.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <tuple>

#include "harness.h"
#include "outside_check.h"
#include "reference_update.h"
#include "targets.h"
#include "text_lines.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kBlockSize = 9216;
// Every sweep is cut into this many CTest cases: point k goes to shard k mod kShards.
constexpr int kShards = 8;
constexpr int kRunSeconds = 30;

const char kInterimOpen[] = "ValdFileOpen\t\\VALDCONF.INI\tw";

std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int BlocksOf(std::size_t size) {
  return static_cast<int>((size + kBlockSize - 1) / kBlockSize);
}

// The progress lines of the files that go up before the tree: the interim file, the
// partition's network file, the final file.
std::string ConfigUploads() {
  return text::Progress("VALDCONF.INI", 1) +
         text::Progress("network.ini", BlocksOf(std::strlen(reference::kNetworkFile))) +
         text::Progress("VALDCONF.TXT", 1);
}

// The progress lines of every file that the tree installation uploads, in any order.
std::vector<std::string> TreeUploads() {
  std::vector<std::string> uploads;
  for (const TreeEntry& entry : reference::PackageTree()) {
    if (entry.path.back() == '/' || entry.path == "valdconf.ini" || entry.path == "network.ini") {
      continue;
    }
    uploads.push_back(text::Progress(LastComponent(entry.path), BlocksOf(entry.content.size())));
  }
  return uploads;
}

class ReliabilityTest : public EndToEndTest {
 protected:
  ReliabilityTest() { MakePackage(reference::PackageTree()); }

  // The partition, the package directory, the journal and TEMP as before the first run.
  void Reset(const Tree& partition = reference::InstalledPartition()) {
    ResetPartition(partition);
    RemovePackageLeftovers();
    ClearJournal();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root() + "/temp", error)) {
      fs::remove_all(entry.path(), error);
    }
  }

  static RunOptions Silent(const std::map<std::string, std::string>& environment) {
    RunOptions options;
    options.arguments = {};
    options.environment = environment;
    options.input = "";
    options.timeoutSeconds = kRunSeconds;
    return options;
  }

  // An interactive run that answers the question with Yes and presses a key at the
  // introduction and at the closing message.
  static RunOptions Interactive(const std::map<std::string, std::string>& environment,
                                const std::string& answer = "y\n") {
    RunOptions options = Silent(environment);
    options.input = answer;
    options.keys = {{"x"}, {"x"}};
    return options;
  }

  RunResult RunSilent(const std::map<std::string, std::string>& environment) {
    RunOptions options = Silent(environment);
    options.arguments = SilentArguments();
    return Run(options);
  }

  RunResult RunInteractive(const std::map<std::string, std::string>& environment,
                           const std::string& answer = "y\n") {
    RunOptions options = Interactive(environment, answer);
    options.arguments = InteractiveArguments();
    return Run(options);
  }

  bool JournalHas(const std::string& prefix) const {
    for (const std::string& line : JournalLines()) {
      if (StartsWith(line, prefix)) return true;
    }
    return false;
  }

  // The interim configuration file is whole on the partition: the stand-in writes every block
  // through before its call returns, and the interim file is one block, so it is whole once its
  // write is in the journal.
  bool InterimUploaded() const {
    bool opened = false;
    for (const std::string& line : JournalLines()) {
      if (StartsWith(line, kInterimOpen)) opened = true;
      if (opened && StartsWith(line, "ValdFileWrite\t")) return true;
    }
    return false;
  }

  // A run that ended by itself: one of the sequence's codes, in time, with no sanitizer
  // report and no call that breaks the library's contract.
  void ExpectOrderlyEnding(const RunResult& result) const {
    EXPECT_FALSE(result.timedOut) << Describe(result);
    EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1 || result.exitCode == 3 ||
                result.exitCode == 4 || result.exitCode == 6)
        << Describe(result);
    ExpectNoSanitizerReport(result);
    ExpectNoBreach();
  }

  static void ExpectNoSanitizerReport(const RunResult& result) {
    EXPECT_EQ(std::string::npos, result.errors.find("Sanitizer")) << result.errors;
    EXPECT_EQ(std::string::npos, result.errors.find("runtime error")) << result.errors;
  }

  // The partition holds the complete update, and nothing of the run is left locally; TEMP
  // holds only what was there before the run (a temporary copy that a cut run left).
  void ExpectUpdated(const TreeContents& expected, const TreeContents& tempBefore = {}) const {
    EXPECT_EQ(std::vector<std::string>{}, DifferingPaths(expected, PartitionContents()))
        << "differences on the partition";
    ExpectOnlyThePackage();
    EXPECT_EQ(std::vector<std::string>{}, DifferingPaths(tempBefore, TempContents()))
        << "left in TEMP";
  }

  TreeContents TempContents() const { return ReadTree(root() + "/temp"); }

  // Paths whose content differs, that are missing ("-") or that are there in addition ("+").
  static std::vector<std::string> DifferingPaths(const TreeContents& expected,
                                                 const TreeContents& actual) {
    std::vector<std::string> paths;
    for (const auto& [path, content] : expected) {
      const auto found = actual.find(path);
      if (found == actual.end()) {
        paths.push_back("-" + path);
      } else if (found->second != content) {
        paths.push_back(path + " (" + std::to_string(found->second.size()) + " bytes: \"" +
                        Escaped(found->second.substr(0, 60)) + "\")");
      }
    }
    for (const auto& [path, content] : actual) {
      if (expected.count(path) == 0) paths.push_back("+" + path);
    }
    return paths;
  }

  // A clean silent run finishes what the run before it left.
  void ExpectCompletedBySilentRun(const std::map<std::string, std::string>& environment,
                                  const TreeContents& expected) {
    const TreeContents tempBefore = TempContents();
    ClearJournal();
    const RunResult result = RunSilent(environment);
    EXPECT_EQ(0, result.exitCode) << Describe(result);
    EXPECT_BYTES_EQ(std::string(), result.output);
    ExpectNoSanitizerReport(result);
    ExpectNoBreach();
    ExpectUpdated(expected, tempBefore);
  }

  // A clean silent run from the reference partition: it must give the expected partition.
  // Returns its number of library calls.
  int CleanReferenceRun(const std::string& prepare, const TreeContents& expected) {
    Reset();
    const RunResult result = RunSilent({{"VALD_PREPARE", prepare}});
    EXPECT_EQ(0, result.exitCode) << Describe(result);
    ExpectUpdated(expected);
    return CallCount();
  }
};

enum class Sweep { kFailSilent, kFailInteractive, kCrash };

struct SweepCase {
  const char* name;
  Sweep sweep;
  const char* prepare;  // VALD_PREPARE of every run
};

const SweepCase kSweeps[] = {
    {"FailSilent", Sweep::kFailSilent, ""},
    {"FailInteractive", Sweep::kFailInteractive, ""},
    {"CrashKept", Sweep::kCrash, ""},
    {"CrashWiped", Sweep::kCrash, "wipe"},
};

void PrintTo(const SweepCase& sweepCase, std::ostream* stream) {
  *stream << sweepCase.name;
}

class SweepTest : public ReliabilityTest,
                  public ::testing::WithParamInterface<std::tuple<SweepCase, int>> {
 protected:
  const SweepCase& sweepCase() const { return std::get<0>(GetParam()); }
  std::string prepare() const { return sweepCase().prepare; }

  // The k-th call fails: the run ends in order, and when it says it installed, it did.
  void FailAt(int k, bool interactive, const TreeContents& expected) {
    Reset();
    const std::map<std::string, std::string> environment = {
        {"VALD_FAIL", "*:" + std::to_string(k)}};
    const RunResult result = interactive ? RunInteractive(environment) : RunSilent(environment);
    ExpectOrderlyEnding(result);
    EXPECT_EQ(std::vector<std::string>{}, DifferingPaths({}, TempContents())) << "left in TEMP";
    if (result.exitCode == 0) {
      SCOPED_TRACE("the failed run reported success");
      ExpectUpdated(WithoutDirectoryOfFailedCall(CallLine(k), expected));
    }
    ExpectCompletedBySilentRun({}, expected);
  }

  // What a run that reports success may lack when its failed call made a directory: the
  // library's result for a directory that may exist tells nothing, so it is not examined,
  // and an empty directory the library did not make is missing until the next run.
  TreeContents WithoutDirectoryOfFailedCall(const std::string& callLine,
                                            TreeContents expected) const {
    const std::string makeDir = "ValdMakeDir\t\\";
    if (!StartsWith(callLine, makeDir)) return expected;
    std::string path =
        callLine.substr(makeDir.size(), callLine.find('\t', makeDir.size()) - makeDir.size());
    for (char& c : path) c = c == '\\' ? '/' : c;
    if (PartitionContents().count(path + "/") == 0) expected.erase(path + "/");
    return expected;
  }

  // The power is cut at the k-th call, which may leave any prefix of the file being written:
  // from the state the cut leaves, a silent run and an interactive one each complete the
  // update; the interactive one asks only where the partition still shows an installed version.
  void CrashAt(int k, const TreeContents& expected) {
    const std::map<std::string, std::string> crash = {{"VALD_PREPARE", prepare()},
                                                      {"VALD_CRASH", std::to_string(k)}};
    Reset();
    const RunResult broken = RunSilent(crash);
    ASSERT_EQ(99, broken.exitCode) << Describe(broken);
    ExpectNoSanitizerReport(broken);
    const std::string question = QuestionAfterCut();
    SaveCutState();

    ExpectCompletedBySilentRun({{"VALD_PREPARE", prepare()}}, expected);

    RestoreCutState();
    ClearJournal();
    const TreeContents tempBefore = TempContents();
    const RunResult result = RunInteractive({{"VALD_PREPARE", prepare()}});
    EXPECT_EQ(0, result.exitCode) << Describe(result);
    ExpectOutputWithBlocks(std::string(text::kIntroduction) + "\n" + question + ConfigUploads(),
                           TreeUploads(), text::kSuccess, result.output);
    ExpectNoSanitizerReport(result);
    ExpectNoBreach();
    ExpectUpdated(expected, tempBefore);
  }

  // The question an interactive run asks after the cut run whose calls the journal holds:
  // what the partition's configuration file says then.
  std::string QuestionAfterCut() const {
    if (JournalHas("ValdFileRename\t")) {
      // Committed: the package's version is installed.
      return text::Question(reference::kPackageVersion, reference::kPackageVersion);
    }
    if (InterimUploaded()) return "";
    if (JournalHas(kInterimOpen)) {
      // Opened for writing, cut before its one write: an empty file, with no version.
      return text::Question("", reference::kPackageVersion);
    }
    if (prepare() == "wipe" && JournalHas("ValdPrepare\t")) {
      // Nothing but the system files left: a bare Utility Partition.
      return "";
    }
    return text::Question(reference::kInstalledVersion, reference::kPackageVersion);
  }

  // The directories a run changes: the partition, the package directory, the machine's state
  // directory and TEMP.
  std::vector<std::string> RunDirectories() const {
    return {partitionDir(), packageDir(), stateDir(), root() + "/temp"};
  }
  std::string CutCopy(std::size_t index) const { return root() + "/cut/" + std::to_string(index); }

  // Keeps a copy of what the cut run left in each of them (a directory it left missing stays
  // missing), to start the second run from the same state.
  void SaveCutState() const {
    const std::vector<std::string> directories = RunDirectories();
    for (std::size_t i = 0; i < directories.size(); ++i) {
      fs::remove_all(CutCopy(i));
      if (!fs::exists(directories[i])) continue;
      fs::create_directories(CutCopy(i));
      fs::copy(directories[i], CutCopy(i),
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
  }

  void RestoreCutState() const {
    const std::vector<std::string> directories = RunDirectories();
    for (std::size_t i = 0; i < directories.size(); ++i) {
      fs::remove_all(directories[i]);
      if (!fs::exists(CutCopy(i))) continue;
      fs::create_directories(directories[i]);
      fs::copy(CutCopy(i), directories[i],
               fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
  }
};

TEST_P(SweepTest, EveryCallInTurn) {
  const SweepCase& testCase = sweepCase();
  const int shard = std::get<1>(GetParam());
  const TreeContents before = ContentsOf(reference::InstalledPartition());
  const TreeContents expected =
      reference::UpdatedPartition(prepare() == "wipe" ? fixture::Wiped(before) : before);

  const int calls = CleanReferenceRun(prepare(), expected);
  ASSERT_FALSE(HasFailure()) << "the clean reference update fails";
  ASSERT_GT(calls, 50);
  int points = calls;
  if (testCase.sweep == Sweep::kFailInteractive) {
    // Only the calls up to the question: a run that declines makes no others.
    Reset();
    const RunResult declined = RunInteractive({}, "n\n");
    ASSERT_EQ(6, declined.exitCode) << Describe(declined);
    points = CallCount();
    ASSERT_GT(points, 5);
  }

  int covered = 0;
  for (int k = 1 + shard; k <= points; k += kShards) {
    SCOPED_TRACE(std::string(testCase.name) + " at call " + std::to_string(k));
    if (testCase.sweep == Sweep::kCrash) {
      CrashAt(k, expected);
    } else {
      FailAt(k, testCase.sweep == Sweep::kFailInteractive, expected);
    }
    ++covered;
    if (HasFailure()) break;
  }
  RecordProperty("calls", calls);
  RecordProperty("points", points);
  RecordProperty("covered", covered);
  std::cout << "[ sweep    ] " << testCase.name << " shard " << shard << "/" << kShards
            << ": complete run " << calls << " calls, sweep " << points << " points, " << covered
            << " covered here\n";
}

INSTANTIATE_TEST_SUITE_P(Sweeps, SweepTest,
                         ::testing::Combine(::testing::ValuesIn(kSweeps),
                                            ::testing::Range(0, kShards)),
                         [](const ::testing::TestParamInfo<std::tuple<SweepCase, int>>& caseInfo) {
                           return std::string(std::get<0>(caseInfo.param).name) + "_" +
                                  std::to_string(std::get<1>(caseInfo.param));
                         });

// A partition without a network file of its own receives the package's. The power cut at any
// call of that file's upload, the next run still puts the package's file up whole, not what
// the cut left.
TEST_F(ReliabilityTest, PackageNetworkFileCutOnAPartitionWithoutOneGoesUpWhole) {
  const Tree withoutNetworkFile = {{"IO.SYS", "io"}, {"MSDOS.SYS", "msdos"}};
  Reset(withoutNetworkFile);
  ASSERT_EQ(0, RunSilent({}).exitCode);
  const TreeContents expected = PartitionContents();
  ASSERT_EQ("[Network]\r\nDHCP=YES\r\n", expected.at("network.ini"));
  const std::vector<std::string> calls = CallsSinceOpen();
  int first = 0;
  int last = 0;
  for (int k = 1; k <= static_cast<int>(calls.size()) && last == 0; ++k) {
    const std::string& call = calls[k - 1];
    if (StartsWith(call, "ValdFileOpen\t\\network.ini\tw")) first = k;
    if (first != 0 && StartsWith(call, "ValdFileClose\t")) last = k;
  }
  ASSERT_NE(0, last) << "the network file's upload is not in the journal";

  for (int k = first; k <= last + 1; ++k) {
    SCOPED_TRACE("cut at call " + std::to_string(k) + ": " + calls[k - 1]);
    Reset(withoutNetworkFile);
    const RunResult broken = RunSilent({{"VALD_CRASH", std::to_string(k)}});
    ASSERT_EQ(99, broken.exitCode) << Describe(broken);
    ExpectCompletedBySilentRun({}, expected);
    if (HasFailure()) break;
  }
}

// ---- Local faults --------------------------------------------------------------------------

// The reference world with a sentinel tree beside the package, run by the faulty program.
class LocalFaultWorld : public ReliabilityTest {
 protected:
  LocalFaultWorld() { WriteTree(SentinelDir(), kSentinel); }

  // The program built with the injecting fault point: VLUPDATE_LOCAL_FAIL makes local calls
  // fail, VLUPDATE_LOCAL_JOURNAL receives a line for every local call.
  static std::string FaultyProgram() {
    return BuildBinDir() + (IsWindowsTarget() ? "/vlupdate_faulty.exe" : "/vlupdate_faulty");
  }
  std::string SentinelDir() const { return root() + "/sentinel"; }
  std::string LocalJournal() const { return root() + "/local-journal.txt"; }

  // Also the machine's state directory and the local journal as before the first run.
  void ResetAll() {
    Reset();
    std::error_code error;
    fs::remove_all(stateDir(), error);
    fs::remove(LocalJournal(), error);
  }

  // A run of the faulty program that makes the local calls fail that failures names.
  RunResult RunFaulty(bool interactive, const std::string& failures) {
    const std::map<std::string, std::string> environment = {
        {"VLUPDATE_LOCAL_FAIL", failures}, {"VLUPDATE_LOCAL_JOURNAL", ProgramPath(LocalJournal())}};
    RunOptions options = interactive ? Interactive(environment) : Silent(environment);
    options.arguments = interactive ? InteractiveArguments() : SilentArguments();
    options.program = FaultyProgram();
    return Run(options);
  }

  // The local journal's lines: number, operation and, for a call made to fail, "fail".
  std::vector<std::string> LocalCalls() const {
    return test_support::LinesOf(FileBytesOrEmpty(LocalJournal()));
  }

  // The operation of the call that failed, or "" when none did.
  std::string FailedOperation() const {
    for (const std::string& line : LocalCalls()) {
      const std::size_t tab = line.find('\t');
      const std::size_t failMark = line.rfind("\tfail");
      if (tab != std::string::npos && failMark != std::string::npos && failMark > tab) {
        return line.substr(tab + 1, failMark - tab - 1);
      }
    }
    return "";
  }

  void ExpectSentinelUnchanged(const std::map<std::string, ObjectState>& before) const {
    EXPECT_EQ(before, Snapshot(SentinelDir())) << "the tree beside the package changed";
  }

  // After a clean run the machine's state directory holds nothing of the run but the lock
  // file, which stays for the next run to lock (a lock file removed could be locked twice).
  void ExpectStateDirectoryEmpty() const {
    EXPECT_EQ(std::vector<std::string>{},
              DifferingPaths({{"vlupdate.lock", ""}}, ReadTree(stateDir())))
        << "left in the state directory";
  }
};

// The local sweep has about twice as many points as the library's: twice as many shards keep
// each CTest case as short, under Wine too.
constexpr int kLocalShards = 2 * kShards;

class LocalFaultTest : public LocalFaultWorld,
                       public ::testing::WithParamInterface<std::tuple<bool, int>> {};

// Failed removals whose results the program does not examine, by design: a staged file or
// directory that stays after its upload, a temporary copy of the partition's configuration or
// a set-aside network file that stays behind, and a read-only staged file whose attribute
// could not be cleared, which then cannot be removed. What they leave locally goes with the
// next run; the partition is complete all the same.
const std::set<std::string> kUnexaminedRemovals = {
    "RemoveLocalFile", "CloseAndRemoveLocalFile", "RemoveLocalDirectory", "ClearReadOnlyAttribute"};

TEST_P(LocalFaultTest, EveryLocalCallInTurn) {
  const bool interactive = std::get<0>(GetParam());
  const int shard = std::get<1>(GetParam());
  const TreeContents expected =
      reference::UpdatedPartition(ContentsOf(reference::InstalledPartition()));
  const auto sentinel = Snapshot(SentinelDir());

  // A clean run of the faulty program counts the local calls.
  ResetAll();
  const RunResult clean = RunFaulty(interactive, "");
  ASSERT_EQ(0, clean.exitCode) << Describe(clean);
  ExpectUpdated(expected);
  const std::vector<std::string> calls = LocalCalls();
  ASSERT_GT(calls.size(), 50u) << "the local journal holds too few calls";
  ASSERT_FALSE(HasFailure()) << "the clean reference update fails";

  int covered = 0;
  for (int k = 1 + shard; k <= static_cast<int>(calls.size()); k += kLocalShards) {
    SCOPED_TRACE(std::string(interactive ? "interactive" : "silent") + ", local call " +
                 calls[static_cast<std::size_t>(k - 1)]);
    ResetAll();
    const RunResult result = RunFaulty(interactive, "*:" + std::to_string(k));
    ExpectOrderlyEnding(result);
    const std::string failed = FailedOperation();
    EXPECT_NE("", failed) << "no call failed";
    ExpectSentinelUnchanged(sentinel);
    if (result.exitCode == 0) {
      SCOPED_TRACE("the failed run reported success");
      if (failed == "RunProgramAndWait") {
        // The identification tool (the second program) that cannot be started answers "YES",
        // as one that is missing does.
        TreeContents withYes = expected;
        std::string& configuration = withYes["valdconf.ini"];
        configuration.replace(configuration.find("Use_Net=NO"), 10, "Use_Net=YES");
        ExpectUpdated(withYes);
      } else if (kUnexaminedRemovals.count(failed) == 0) {
        ExpectUpdated(expected);
      } else {
        EXPECT_EQ(std::vector<std::string>{}, DifferingPaths(expected, PartitionContents()))
            << "differences on the partition";
      }
    }
    ExpectCompletedBySilentRun({}, expected);
    ExpectStateDirectoryEmpty();
    ExpectSentinelUnchanged(sentinel);
    ++covered;
    if (HasFailure()) break;
  }
  RecordProperty("calls", static_cast<int>(calls.size()));
  RecordProperty("covered", covered);
  std::cout << "[ sweep    ] local " << (interactive ? "interactive" : "silent") << " shard "
            << shard << "/" << kLocalShards << ": complete run " << calls.size() << " local calls, "
            << covered << " covered here\n";
}

INSTANTIATE_TEST_SUITE_P(Sweeps, LocalFaultTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Range(0, kLocalShards)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, int>>& caseInfo) {
                           return std::string(std::get<0>(caseInfo.param) ? "Interactive"
                                                                          : "Silent") +
                                  "_" + std::to_string(std::get<1>(caseInfo.param));
                         });

// One local fault at a chosen call, found in the local journal of a clean run: the run ends
// with the copy error before it claims an installation it did not make, and the next run
// completes the update.
struct LocalFaultCase {
  const char* name;
  // The VLUPDATE_LOCAL_FAIL of the faulty run, from the clean run's local calls ("" when the
  // call is not found).
  std::string (*failure)(const std::vector<std::string>& calls);
  bool partitionUntouched;  // the run ends before anything is written to the partition
};

std::string OperationOf(const std::string& call) {
  const std::size_t tab = call.find('\t');
  return tab == std::string::npos ? "" : call.substr(tab + 1);
}

const LocalFaultCase kLocalFaultCases[] = {
    // The package's configuration file copied short into the final file, which would lack the
    // package's keys when the commit makes it the partition's configuration. The preparation
    // clears the attributes of both files, then copies one into the other.
    {"ShortCopyOfThePackagesConfiguration",
     [](const std::vector<std::string>& calls) {
       for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
         if (OperationOf(calls[i]) != "ClearReadOnlyAttribute" ||
             OperationOf(calls[i + 1]) != "ClearReadOnlyAttribute") {
           continue;
         }
         for (std::size_t k = i + 2; k < calls.size(); ++k) {
           if (OperationOf(calls[k]) == "WriteLocalFile") return "*:" + std::to_string(k + 1);
         }
       }
       return std::string();
     },
     true},
    // The identification tool's answer not written into the final file: the committed
    // configuration would lack it. The third profile write is that one.
    {"UseNetNotWritten",
     [](const std::vector<std::string>&) { return std::string("WriteProfileString:3"); }, true},
    // A staged subdirectory that cannot be listed: its files would never go up. The
    // installation lists the tree once the configuration files are made (the last profile
    // write of a clean run) and their upload has opened the first of them; a run that asked
    // the question compares the tree in between. The installation's second listing is the
    // first subdirectory's.
    {"SubdirectoryThatCannotBeListed",
     [](const std::vector<std::string>& calls) {
       std::size_t lastProfileCall = calls.size();
       for (std::size_t i = 0; i < calls.size(); ++i) {
         if (OperationOf(calls[i]) == "WriteProfileString") lastProfileCall = i;
       }
       int listingNumber = 0;
       bool uploading = false;
       int installListings = 0;
       for (std::size_t i = 0; i < calls.size(); ++i) {
         const std::string operation = OperationOf(calls[i]);
         if (i > lastProfileCall && lastProfileCall < calls.size() &&
             operation == "OpenLocalFileToMove") {
           uploading = true;
         }
         if (operation != "OpenListing") continue;
         ++listingNumber;
         if (uploading && ++installListings == 2) {
           return "OpenListing:" + std::to_string(listingNumber);
         }
       }
       return std::string();
     },
     false},
};

void PrintTo(const LocalFaultCase& testCase, std::ostream* stream) {
  *stream << testCase.name;
}

class LocalFaultCaseTest : public LocalFaultWorld,
                           public ::testing::WithParamInterface<LocalFaultCase> {};

TEST_P(LocalFaultCaseTest, EndsWithTheCopyErrorAndTheNextRunCompletes) {
  const LocalFaultCase& testCase = GetParam();
  const TreeContents before = ContentsOf(reference::InstalledPartition());
  const TreeContents expected = reference::UpdatedPartition(before);
  const auto sentinel = Snapshot(SentinelDir());
  for (const bool interactive : {false, true}) {
    // The calls of a clean run of the same kind: a run that asks the question compares the
    // staged tree once more before the preparation.
    ResetAll();
    const RunResult clean = RunFaulty(interactive, "");
    ASSERT_EQ(0, clean.exitCode) << Describe(clean);
    const std::string failure = testCase.failure(LocalCalls());
    ASSERT_NE("", failure) << "the call is not in the clean run";
    SCOPED_TRACE(std::string(interactive ? "interactive" : "silent") + ", " + failure);
    ResetAll();
    const RunResult result = RunFaulty(interactive, failure);
    EXPECT_EQ(1, result.exitCode) << Describe(result);
    EXPECT_NE("", FailedOperation()) << "no call failed";
    if (interactive) {
      EXPECT_NE(std::string::npos, result.output.find(Console(text::kCopyError)))
          << Describe(result);
    } else {
      EXPECT_BYTES_EQ(std::string(), result.output);
    }
    if (testCase.partitionUntouched) {
      EXPECT_EQ(std::vector<std::string>{}, DifferingPaths(before, PartitionContents()))
          << "the partition changed";
    }
    ExpectNoBreach();
    ExpectSentinelUnchanged(sentinel);
    ExpectCompletedBySilentRun({}, expected);
    ExpectStateDirectoryEmpty();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalFaultCaseTest, ::testing::ValuesIn(kLocalFaultCases),
                         CaseName<LocalFaultCase>);

// Another program (a virus scanner, the search indexer) holds files for a moment: every local
// call that deletes a file, removes a directory or a tree, opens a file, writes a profile or
// replaces a file meets a holder at its first attempt, and the run ends exactly as without
// one. A stale staging tree makes the tree removal meet one too.
TEST_F(LocalFaultWorld, FilesHeldForAMomentAreWaitedFor) {
  const TreeContents expected =
      reference::UpdatedPartition(ContentsOf(reference::InstalledPartition()));
  const auto sentinel = Snapshot(SentinelDir());
  const std::vector<std::string> operations = {
      "RemoveLocalFile",     "CloseAndRemoveLocalFile", "RemoveLocalDirectory", "OpenLocalFile",
      "OpenLocalFileToMove", "WriteProfileString",      "ReplaceLocalFile"};
  // The tree removal's first call is the stale tree's; the second one's spelling may name
  // nothing to remove.
  std::string plan = "RemoveWholeTree:1:held";
  for (const std::string& operation : operations) plan += "," + operation + ":*:held";
  for (const bool interactive : {false, true}) {
    SCOPED_TRACE(interactive ? "interactive" : "silent");
    ResetAll();
    WriteFileBytes(StagingPath() + "/DIAG/STALE.EXE", "stale");
    const RunResult clean = RunFaulty(interactive, "");
    ASSERT_EQ(0, clean.exitCode) << Describe(clean);

    ResetAll();
    WriteFileBytes(StagingPath() + "/DIAG/STALE.EXE", "stale");
    const RunResult result = RunFaulty(interactive, plan);
    EXPECT_EQ(0, result.exitCode) << Describe(result);
    EXPECT_BYTES_EQ(clean.output, result.output);
    ExpectUpdated(expected);
    ExpectStateDirectoryEmpty();
    ExpectSentinelUnchanged(sentinel);

    // Every call that was to meet a holder met it, and each kind of call was among them.
    const std::vector<std::string> calls = LocalCalls();
    std::set<std::string> heldOperations;
    std::vector<std::string> unmet;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const std::size_t mark = calls[i].rfind("\theld");
      if (mark == std::string::npos) continue;
      heldOperations.insert(OperationOf(calls[i].substr(0, mark)));
      if (i + 1 == calls.size() || calls[i + 1] != "met") unmet.push_back(calls[i]);
    }
    EXPECT_EQ(std::vector<std::string>{}, unmet) << "held calls that never met their holder";
    std::set<std::string> expectedHeld(operations.begin(), operations.end());
    expectedHeld.insert("RemoveWholeTree");
    EXPECT_EQ(expectedHeld, heldOperations);
  }
}

// A plan that names an operation the seam does not list (a misspelt one, a call renamed since)
// would make nothing fail and let a sweep or case pass for nothing: the faulty program refuses
// it at its first local call, before anything is touched, with a code of none of its own.
TEST_F(LocalFaultWorld, PlanNamingNoListedCallIsRefused) {
  const TreeContents installed = ContentsOf(reference::InstalledPartition());
  for (const char* plan : {"OpenLocalFle:1", "OpenLocalFile:1,Removelink:*:held"}) {
    SCOPED_TRACE(plan);
    ResetAll();
    const auto sentinel = Snapshot(SentinelDir());
    const RunResult result = RunFaulty(false, plan);
    EXPECT_EQ(125, result.exitCode) << Describe(result);
    const std::string misspelt = std::string(plan).substr(std::string(plan).rfind(',') + 1);
    EXPECT_NE(std::string::npos, result.errors.find("VLUPDATE_LOCAL_FAIL names \"" +
                                                    misspelt.substr(0, misspelt.find(':')) + "\""))
        << Describe(result);
    EXPECT_EQ(std::vector<std::string>{}, LocalCalls()) << "a local call was counted";
    EXPECT_EQ(std::vector<std::string>{}, DifferingPaths(installed, PartitionContents()))
        << "differences on the partition";
    ExpectSentinelUnchanged(sentinel);
  }
}

// Valgrind does not run the Windows program, and the sanitizers already watch their own build.
#ifndef VLUPDATE_SANITIZED_BUILD
bool ValgrindFound() {
  return std::system("command -v valgrind >/dev/null 2>&1") == 0;
}

[[maybe_unused]] const bool kValgrindIsNative =
    OnlyOn(TargetKind::kNative, "ReliabilityTest.ReferenceUpdateRunsCleanUnderValgrind");

TEST_F(ReliabilityTest, ReferenceUpdateRunsCleanUnderValgrind) {
  if (!ValgrindFound()) GTEST_SKIP() << "valgrind is not installed";
  const TreeContents expected =
      reference::UpdatedPartition(ContentsOf(reference::InstalledPartition()));
  const std::vector<std::string> valgrind = {"valgrind", "--error-exitcode=97", "--leak-check=full",
                                             "--errors-for-leak-kinds=definite", "-q"};
  for (const bool interactive : {false, true}) {
    SCOPED_TRACE(interactive ? "interactive" : "silent");
    Reset();
    RunOptions options = interactive ? Interactive({}) : Silent({});
    options.arguments = interactive ? InteractiveArguments() : SilentArguments();
    options.wrapper = valgrind;
    options.timeoutSeconds = 120;
    const RunResult result = Run(options);
    EXPECT_EQ(0, result.exitCode) << Describe(result);
    EXPECT_BYTES_EQ(std::string(), result.errors);
    ExpectUpdated(expected);
  }
}
#endif

}  // namespace
}  // namespace e2e
