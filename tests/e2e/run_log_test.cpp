// The run log that VLUPDATE_LOG names: the lines of a complete run and of runs that fail at a
// library call, at a local call and at the archive check, what a log that cannot be written
// changes (nothing), the rotation, and that no value of the configuration or network files but
// the versions reaches it.
#include <time.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// How long a run may take, for the time stamps' check.
constexpr long kRunSeconds = 120;

const char* LineEnd() {
  return IsWindowsTarget() ? "\r\n" : "\n";
}

class RunLogTest : public EndToEndTest {
 protected:
  std::string LogPath() const { return root() + "/vlupdate.log"; }

  RunOptions Silent(const std::map<std::string, std::string>& environment = {}) const {
    RunOptions options;
    options.arguments = SilentArguments();
    options.environment = environment;
    options.input = "";
    return options;
  }

  RunOptions Interactive() const {
    RunOptions options;
    options.arguments = InteractiveArguments();
    options.input = "y\n";
    options.keys = {{"x"}, {"x"}};
    return options;
  }

  RunResult RunLogged(RunOptions options, const std::string& logPath) {
    options.environment["VLUPDATE_LOG"] = ProgramPath(logPath);
    return Run(options);
  }

  // The events of the log's lines after its first skippedBytes, each line checked for its
  // form: the target's line end, a time stamp in UTC close to now, and one process id for all.
  std::vector<std::string> LogEvents(std::size_t skippedBytes = 0) const {
    const std::string bytes = FileBytesOrEmpty(LogPath()).substr(skippedBytes);
    static const std::regex kLine(
        R"(^(\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.\d{3}Z ([1-9]\d*) ([^\r\n\x01-\x1f]*)$)");
    std::vector<std::string> events;
    std::string processId;
    const std::string end = LineEnd();
    std::size_t at = 0;
    while (at < bytes.size()) {
      const std::size_t lineEnd = bytes.find(end, at);
      if (lineEnd == std::string::npos) {
        ADD_FAILURE() << "a line without its line end: " << Escaped(bytes.substr(at));
        break;
      }
      const std::string line = bytes.substr(at, lineEnd - at);
      at = lineEnd + end.size();
      std::smatch parts;
      if (!std::regex_match(line, parts, kLine)) {
        ADD_FAILURE() << "a line out of form: " << Escaped(line);
        continue;
      }
      struct tm stamp = {};
      stamp.tm_year = std::stoi(parts[1]) - 1900;
      stamp.tm_mon = std::stoi(parts[2]) - 1;
      stamp.tm_mday = std::stoi(parts[3]);
      stamp.tm_hour = std::stoi(parts[4]);
      stamp.tm_min = std::stoi(parts[5]);
      stamp.tm_sec = std::stoi(parts[6]);
      const long age = static_cast<long>(time(nullptr) - timegm(&stamp));
      EXPECT_TRUE(age >= -2 && age <= kRunSeconds) << "not the time in UTC: " << line;
      if (processId.empty()) processId = parts[7];
      EXPECT_EQ(processId, parts[7].str()) << "another process id: " << line;
      events.push_back(parts[8]);
    }
    return events;
  }

  std::string StagedPath(const std::string& name) const {
    return ProgramPath(StagingPath()) + (IsWindowsTarget() ? "\\" : "/") + name;
  }

  std::string StartEvent(bool silent) const {
    return std::string("start: vlupdate ") + VLUPDATE_PROJECT_VERSION + ", silent " +
           (silent ? "yes" : "no") + ", source directory \"" + SourceDirArgument() + "\"";
  }

  static std::string FaultyProgram() {
    return BuildBinDir() + (IsWindowsTarget() ? "/vlupdate_faulty.exe" : "/vlupdate_faulty");
  }
};

// Every event of a complete update over an installed version.
std::vector<std::string> CompleteUpdateEvents(const std::string& start) {
  return {start,
          "open the partition library: done",
          "probe the partition: state 0, a version is installed",
          "introduction: go on",
          "take the update lock: taken",
          "remove the stale staging tree: done",
          "archive tool: exit code 0",
          "expand the package: done",
          "probe the partition: state 0, a version is installed",
          "read the installed version: \"1.4.2\"",
          "read the package version: \"2.1.0\"",
          "ask before overwriting: yes",
          "carry the partition's network file over: carried",
          "identification tool: exit code 0; Use_Net NO",
          "make the configuration files, package version: \"2.1.0\"",
          "prepare the partition: result 0, not examined",
          "upload the interim configuration file: done",
          "upload the network file: done",
          "upload the final configuration file: done",
          "install the staging tree: done",
          "commit the configuration: done",
          "create \\Persist, drop the set-aside network file, clean up: done",
          "exit code 0"};
}

// The last events equal tail.
void ExpectEndsWith(const std::vector<std::string>& tail, const std::vector<std::string>& events) {
  ASSERT_GE(events.size(), tail.size()) << ::testing::PrintToString(events);
  EXPECT_EQ(tail,
            std::vector<std::string>(events.end() - static_cast<long>(tail.size()), events.end()))
      << ::testing::PrintToString(events);
}

// The log changes nothing the program writes: the console's bytes, the exit code and the
// partition are those of the same run without a log.
TEST_F(RunLogTest, CompleteRunsLogEveryStepAndChangeNothingElse) {
  MakePackage(fixture::PackageTree());
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "interactive");
    ResetPartition(fixture::InstalledPartition());
    RemovePackageLeftovers();
    fs::remove(LogPath());
    const RunResult plain = Run(silent ? Silent() : Interactive());
    ASSERT_EQ(0, plain.exitCode) << Describe(plain);
    const TreeContents updated = PartitionContents();

    ResetPartition(fixture::InstalledPartition());
    RemovePackageLeftovers();
    const RunResult logged = RunLogged(silent ? Silent() : Interactive(), LogPath());
    EXPECT_EQ(0, logged.exitCode) << Describe(logged);
    EXPECT_BYTES_EQ(plain.output, logged.output);
    EXPECT_EQ(updated, PartitionContents());
    EXPECT_EQ(CompleteUpdateEvents(StartEvent(silent)), LogEvents());
  }
}

// A failed library call is named with its arguments, the partition's paths among them.
struct LibraryFailureCase {
  const char* name;
  const char* failure;  // VALD_FAIL
  int exitCode;
  std::vector<std::string> tail;
};

const LibraryFailureCase kLibraryFailures[] = {
    {"Open",
     "ValdOpen:1",
     3,
     {"failed library call: ValdOpen() gave 0", "open the partition library: failed",
      "exit code 3"}},
    {"NetworkFileOpen",
     "ValdFileOpen:4",
     1,
     {"failed library call: ValdFileOpen(\"#:\\network.ini\", \"r\") gave 0",
      "carry the partition's network file over: failed", "clean up the staging tree: done",
      "exit code 1"}},
};

void PrintTo(const LibraryFailureCase& testCase, std::ostream* stream) {
  *stream << testCase.name;
}

class LibraryFailureTest : public RunLogTest,
                           public ::testing::WithParamInterface<LibraryFailureCase> {};

TEST_P(LibraryFailureTest, NamesTheFailedCall) {
  const LibraryFailureCase& testCase = GetParam();
  MakePackage(fixture::PackageTree());
  MakePartition(fixture::InstalledPartition());
  const RunResult result = RunLogged(Silent({{"VALD_FAIL", testCase.failure}}), LogPath());
  EXPECT_EQ(testCase.exitCode, result.exitCode) << Describe(result);
  EXPECT_BYTES_EQ(std::string(), result.output);
  const std::vector<std::string> events = LogEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(StartEvent(true), events.front());
  ExpectEndsWith(testCase.tail, events);
}

INSTANTIATE_TEST_SUITE_P(Cases, LibraryFailureTest, ::testing::ValuesIn(kLibraryFailures),
                         CaseName<LibraryFailureCase>);

// A failed local call is named with its path and the system's own error number and text, and
// the console and exit code are those of the same fault without a log.
TEST_F(RunLogTest, FailedLocalCallIsNamedWithTheSystemsError) {
  MakePackage(fixture::PackageTree());
  MakePartition(fixture::InstalledPartition());
  RunOptions options = Interactive();
  options.program = FaultyProgram();
  options.environment = {{"VLUPDATE_LOCAL_FAIL", "WriteProfileString:1"}};
  const RunResult plain = Run(options);
  ASSERT_EQ(1, plain.exitCode) << Describe(plain);

  ResetPartition(fixture::InstalledPartition());
  RemovePackageLeftovers();
  const RunResult logged = RunLogged(options, LogPath());
  EXPECT_EQ(1, logged.exitCode) << Describe(logged);
  EXPECT_BYTES_EQ(plain.output, logged.output);

  // The fault point fails the call as access denied; its text is the system's own (Wine's
  // under Wine).
  const std::string error = IsWindowsTarget() ? "error 5, Access denied."
                                              : "error 13, " + std::string(std::strerror(EACCES));
  ExpectEndsWith(
      {"failed local call: WriteProfileString \"" + StagedPath("VALDCONF.INI") + "\": " + error,
       "make the configuration files, package version: failed", "clean up the staging tree: done",
       "exit code 1"},
      LogEvents());
}

// The archive check names the rule and the entry it refused; the tool is never started.
struct RefusedArchiveCase {
  const char* name;
  const char* entry;
  const char* rule;
};

const RefusedArchiveCase kRefusedArchives[] = {
    {"DeviceName", "DIAG/NUL.TXT", "a Windows device name"},
    {"ShortName", "DIAG/LONGFI~1.EXE",
     "a VMS version, or '~' and a letter or digit (a short name)"},
};

void PrintTo(const RefusedArchiveCase& testCase, std::ostream* stream) {
  *stream << testCase.name;
}

class RefusedArchiveTest : public RunLogTest,
                           public ::testing::WithParamInterface<RefusedArchiveCase> {};

TEST_P(RefusedArchiveTest, NamesTheRuleAndTheEntry) {
  const RefusedArchiveCase& testCase = GetParam();
  Tree package = fixture::PackageTree();
  package.push_back({testCase.entry, "refused"});
  MakePackage(package);
  MakePartition(fixture::InstalledPartition());
  const RunResult result = RunLogged(Silent(), LogPath());
  EXPECT_EQ(4, result.exitCode) << Describe(result);
  const std::vector<std::string> events = LogEvents();
  ExpectEndsWith(
      {std::string("archive check: refused the entry \"") + testCase.entry + "\": " + testCase.rule,
       "expand the package: failed", "clean up the staging tree: done", "exit code 4"},
      events);
  EXPECT_EQ(events.end(), std::find(events.begin(), events.end(), "archive tool: exit code 0"));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedArchiveTest, ::testing::ValuesIn(kRefusedArchives),
                         CaseName<RefusedArchiveCase>);

// A log that cannot be opened (a directory; one below two missing directories) is given up:
// the run ends as it would, with nothing made there.
TEST_F(RunLogTest, UnwritableLogChangesNothing) {
  MakePackage(fixture::PackageTree());
  const std::string missingDirectory = root() + "/missing";
  for (const std::string& logPath : {root(), missingDirectory + "/below/vlupdate.log"}) {
    SCOPED_TRACE(logPath);
    ResetPartition(fixture::InstalledPartition());
    RemovePackageLeftovers();
    const TreeContents before = PartitionContents();
    const RunResult result = RunLogged(Silent(), logPath);
    EXPECT_EQ(0, result.exitCode) << Describe(result);
    EXPECT_BYTES_EQ(std::string(), result.output);
    EXPECT_EQ(fixture::UpdatedPartition(before), PartitionContents());
    EXPECT_FALSE(PathExists(missingDirectory));
  }
}

// A log past 1 MiB goes to "<name>.1", replacing the one there; one of 1 MiB takes the run's
// lines after its own.
TEST_F(RunLogTest, LogPastOneMebibyteIsRenamedBeforeTheRunWrites) {
  MakePackage(fixture::PackageTree());
  for (const std::size_t size : {std::size_t{1} << 20, (std::size_t{1} << 20) + 1}) {
    SCOPED_TRACE(size);
    const bool rotated = size > (std::size_t{1} << 20);
    ResetPartition(fixture::InstalledPartition());
    RemovePackageLeftovers();
    std::string old;
    while (old.size() < size) old += "an earlier run's line\n";
    old.resize(size);
    WriteFileBytes(LogPath(), old);
    WriteFileBytes(LogPath() + ".1", "the generation before\n");

    const RunResult result = RunLogged(Silent(), LogPath());
    EXPECT_EQ(0, result.exitCode) << Describe(result);
    const std::string log = FileBytesOrEmpty(LogPath());
    EXPECT_EQ(rotated ? old : "the generation before\n", FileBytesOrEmpty(LogPath() + ".1"));
    EXPECT_EQ(rotated ? "" : old, log.substr(0, rotated ? 0 : old.size()));
    EXPECT_EQ(CompleteUpdateEvents(StartEvent(true)), LogEvents(rotated ? 0 : old.size()));
  }
}

// Nothing of the configuration and network files reaches the log but the versions, in a run
// that completes and in runs that fail while those files are read or written.
TEST_F(RunLogTest, NoValueOfTheConfigurationOrNetworkFilesIsLogged) {
  const std::string secret = "Sesame-4711";
  Tree package = fixture::PackageTree();
  Tree partition = fixture::InstalledPartition();
  for (Tree* tree : {&package, &partition}) {
    for (TreeEntry& entry : *tree) {
      if (entry.path == "valdconf.ini" || entry.path == "network.ini") {
        entry.content += "[Access]\r\nPassword=" + secret + "\r\n";
      }
    }
  }
  MakePackage(package);
  for (const char* failure : {"", "ValdFileOpen:4", "ValdFileWrite:4"}) {
    SCOPED_TRACE(failure);
    ResetPartition(partition);
    RemovePackageLeftovers();
    fs::remove(LogPath());
    const RunResult result = RunLogged(Silent({{"VALD_FAIL", failure}}), LogPath());
    EXPECT_EQ(std::string(failure).empty() ? 0 : 1, result.exitCode) << Describe(result);
    const std::string log = FileBytesOrEmpty(LogPath());
    EXPECT_NE(std::string::npos, log.find("read the installed version: \"1.4.2\"")) << log;
    EXPECT_EQ(std::string::npos, log.find(secret)) << log;
    EXPECT_EQ(std::string::npos, log.find("10.1.2.3")) << log;
  }
}

}  // namespace
}  // namespace e2e
