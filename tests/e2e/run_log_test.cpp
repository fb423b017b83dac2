// The run log that VLUPDATE_LOG names: the lines of a complete run and of runs that fail at a
// library call, at a local call and at the archive check, what a log that cannot be written
// changes (nothing), the rotation, and that no value of the configuration or network files but
// the versions reaches it.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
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

  // The log's first lines of a run of the built program with arguments in the package
  // directory, up to the command line's verdict.
  std::vector<std::string> StartEvents(const std::vector<std::string>& arguments,
                                       const std::string& verdict,
                                       const std::string& program = "") const {
    const std::string programFile =
        program.empty() ? BuildBinDir() + "/" + ProgramFileName() : program;
    std::string commandLine = "\"" + ArgumentZero(programFile) + "\"";
    for (const std::string& argument : arguments) commandLine += " \"" + argument + "\"";
    return {std::string("start: vlupdate ") + VLUPDATE_PROJECT_VERSION + ", program \"" +
                ProgramPath(fs::canonical(programFile).string()) + "\"",
            "command line: " + commandLine, "working directory: \"" + SourceDirArgument() + "\"",
            Privilege(), verdict};
  }

  std::vector<std::string> StartEvents(bool silent) const {
    return StartEvents(silent ? SilentArguments() : InteractiveArguments(),
                       std::string("command line accepted: silent ") + (silent ? "yes" : "no") +
                           ", source directory \"" + SourceDirArgument() + "\"");
  }

  // The program's name as its own command line gives it: natively the path the harness
  // started, under Wine the launcher's (its path as the program names it).
  static std::string ArgumentZero(const std::string& program) { return ProgramPath(program); }

  // Natively the effective user (the suite runs as root or not); under Wine the token's
  // elevation, which Wine gives its one user.
  static std::string Privilege() {
    if (IsWindowsTarget()) return "elevated: yes";
    return geteuid() == 0 ? "effective user: root"
                          : "effective user: id " + std::to_string(geteuid());
  }

  static std::string FaultyProgram() {
    return BuildBinDir() + (IsWindowsTarget() ? "/vlupdate_faulty.exe" : "/vlupdate_faulty");
  }
};

// Every event of a complete update over an installed version.
std::vector<std::string> CompleteUpdateEvents(std::vector<std::string> start) {
  std::vector<std::string> events = std::move(start);
  for (const char* event : {"open the partition library: done",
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
                            "exit code 0"}) {
    events.push_back(event);
  }
  return events;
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
    EXPECT_EQ(CompleteUpdateEvents(StartEvents(silent)), LogEvents());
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
  const std::vector<std::string> start = StartEvents(true);
  ASSERT_GE(events.size(), start.size());
  EXPECT_EQ(start, std::vector<std::string>(events.begin(), events.begin() + 5));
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

// A log that cannot be opened (a directory; a path longer than every local path of a run) is
// given up: the run ends as it would, with nothing made there.
TEST_F(RunLogTest, UnwritableLogChangesNothing) {
  MakePackage(fixture::PackageTree());
  const std::string missingDirectory = root() + "/missing";
  const std::string tooLong = missingDirectory + "/" + std::string(260, 'l') + "/vlupdate.log";
  for (const std::string& logPath : {root(), tooLong}) {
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
    EXPECT_EQ(CompleteUpdateEvents(StartEvents(true)), LogEvents(rotated ? 0 : old.size()));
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

// ---- Why a run failed, and where the log goes ------------------------------------------------

// What a row sets up and what the log then says.
struct Explained {
  std::vector<std::string> tail;  // the events the log ends with; none: no log is written
  std::string logPath = {};       // "" for the test's usual log
};

class ExplainedTest;

// One row: a run set up so, with and without a log, ends with the same console bytes and exit
// code, and the log ends with the row's events (exact: the texts are the program's own, the
// system's error texts taken from the system).
struct ExplainedCase {
  const char* name;
  std::function<Explained(ExplainedTest&, RunOptions&)> setUp;
  int exitCode;
  int nativeExitCode = -1;     // where it differs
  bool sameOutput = true;      // false where the output depends on when an event came
  bool barePartition = false;  // a partition without a version: no question
};

void PrintTo(const ExplainedCase& testCase, std::ostream* stream) {
  *stream << testCase.name;
}

class ExplainedTest : public RunLogTest, public ::testing::WithParamInterface<ExplainedCase> {
 public:
  using EndToEndTest::BuildBinDir;
  using EndToEndTest::MakePackage;
  using EndToEndTest::packageDir;
  using EndToEndTest::ProgramFileName;
  using EndToEndTest::ProgramPath;
  using EndToEndTest::root;
  using EndToEndTest::SourceDirArgument;
  using EndToEndTest::StagingPath;
  using EndToEndTest::StandInLibraryName;
  using EndToEndTest::stateDir;
  using RunLogTest::StagedPath;
  using RunLogTest::StartEvents;

  // The program alone in a directory of its own, with file (when not empty) copied beside it as
  // the partition library. Gives the library's path as the program names it.
  std::string ProgramAloneWith(RunOptions& options, const std::string& file) {
    const std::string directory = root() + "/program";
    fs::create_directories(directory);
    fs::copy_file(BuildBinDir() + "/" + ProgramFileName(), directory + "/" + ProgramFileName(),
                  fs::copy_options::overwrite_existing);
    const std::string library = directory + "/" + StandInLibraryName();
    if (!file.empty()) fs::copy_file(file, library, fs::copy_options::overwrite_existing);
    options.program = directory + "/" + ProgramFileName();
    return ProgramPath(library);
  }

  // The package's archive tool replaced by the test tool, which ends with exitCode.
  void ArchiveToolEndsWith(RunOptions& options, int exitCode) {
    fs::copy_file(BuildBinDir() + (IsWindowsTarget() ? "/fake_tool.exe" : "/fake_tool"),
                  packageDir() + "/unzip.exe", fs::copy_options::overwrite_existing);
    options.environment["FAKE_TOOL_EXIT"] = std::to_string(exitCode);
  }
};

// The events of a refused command line, after the start.
std::vector<std::string> Refused(ExplainedTest& test, const std::vector<std::string>& arguments,
                                 const std::string& verdict) {
  std::vector<std::string> events = test.StartEvents(arguments, "command line refused: " + verdict);
  events.push_back("exit code 1");
  return events;
}

std::vector<std::string> ArchiveToolTail(int exitCode, const std::string& meaning) {
  return {"archive tool: exit code " + std::to_string(exitCode) + ", " + meaning,
          "expand the package: failed", "clean up the staging tree: done", "exit code 4"};
}

const ExplainedCase kExplainedCases[] = {
    // The library: its full path and the system's error; the operation that it lacks.
    {"LibraryMissing",
     [](ExplainedTest& test, RunOptions& options) {
       const std::string library = test.ProgramAloneWith(options, "");
       return Explained{{"failed to load the partition library \"" + library + "\": " +
                             (IsWindowsTarget() ? std::string("error 126, Module not found.")
                                                : library + ": cannot open shared object file: No "
                                                            "such file or directory"),
                         "open the partition library: failed", "exit code 3"}};
     },
     3},
    {"LibraryCorrupt",
     [](ExplainedTest& test, RunOptions& options) {
       const std::string garbage = test.root() + "/garbage";
       WriteFileBytes(garbage, std::string(4096, 'G'));
       const std::string library = test.ProgramAloneWith(options, garbage);
       return Explained{{"failed to load the partition library \"" + library + "\": " +
                             (IsWindowsTarget() ? std::string("error 193, Bad EXE format for %1.")
                                                : library + ": invalid ELF header"),
                         "open the partition library: failed", "exit code 3"}};
     },
     3},
    {"LibraryWithoutTheOperations",
     [](ExplainedTest& test, RunOptions& options) {
       // A library of another program's: none of the operations is there.
       const std::string library = test.ProgramAloneWith(
           options, ExplainedTest::BuildBinDir() +
                        (IsWindowsTarget() ? "/fake_tool.exe" : "/libforeign_library.so"));
       return Explained{{"the partition library \"" + library + "\" lacks ordinal 1 (ValdOpen)",
                         "open the partition library: failed", "exit code 3"}};
     },
     3},
    // The partition's calls: which file a failed upload was working on.
    {"UploadWriteFails",
     [](ExplainedTest& test, RunOptions& options) {
       options.environment["VALD_FAIL"] = "ValdFileWrite:4";
       // The staging directory cannot go while the walk has left files in it.
       const std::string notEmpty = IsWindowsTarget()
                                        ? "error 145, Directory is not empty."
                                        : "error 39, " + std::string(std::strerror(ENOTEMPTY));
       return Explained{
           {"failed library call: ValdFileWrite((buffer), 1, 9216, 1) gave 9215",
            "failed upload: \"" + test.StagedPath("DIAG") + (IsWindowsTarget() ? "\\" : "/") +
                "DIAG.EXE\" to \"\\DIAG\\DIAG.EXE\"",
            "failed local call: RemoveLocalDirectory \"" + test.ProgramPath(test.stateDir()) +
                (IsWindowsTarget() ? "\\" : "/") + "Expanded\": " + notEmpty,
            "install the staging tree: failed", "clean up the staging tree: done", "exit code 1"}};
     },
     1},
    {"DeleteFails",
     [](ExplainedTest&, RunOptions& options) {
       options.environment["VALD_FAIL"] = "ValdFileDelete:1";
       // The rename then meets the file that is still there.
       return Explained{{"failed library call: ValdFileDelete(\"\\valdconf.ini\") gave -1",
                         "failed library call: ValdFileRename(\"\\valdconf.txt\", "
                         "\"valdconf.ini\") gave -1",
                         "commit the configuration: failed", "clean up the staging tree: done",
                         "exit code 1"}};
     },
     1},
    {"RenameFails",
     [](ExplainedTest&, RunOptions& options) {
       options.environment["VALD_FAIL"] = "ValdFileRename:1";
       return Explained{
           // The read-back then finds no configuration file.
           {"failed library call: ValdFileRename(\"\\valdconf.txt\", \"valdconf.ini\") gave -1",
            "failed library call: ValdFileOpen(\"\\valdconf.ini\", \"r\") gave 0",
            "commit the configuration: failed", "clean up the staging tree: done", "exit code 1"}};
     },
     1},
    // The command line: which rule refused it.
    {"CommandLineWithoutTheMarker",
     [](ExplainedTest& test, RunOptions& options) {
       options.arguments = {"-s", test.SourceDirArgument(), "-VorLink"};
       return Explained{
           Refused(test, options.arguments, "silent yes, the last argument is not -VorLink_Setup")};
     },
     1},
    {"CommandLineOfAnotherForm",
     [](ExplainedTest& test, RunOptions& options) {
       options.arguments = {test.SourceDirArgument()};
       return Explained{Refused(test, options.arguments,
                                "silent no, 1 arguments after the program's name, the interactive "
                                "form takes 2")};
     },
     1},
    {"CommandLineWithAnEmptySourceDirectory",
     [](ExplainedTest& test, RunOptions& options) {
       options.arguments = {"/S", "", "-VorLink_Setup"};
       return Explained{
           Refused(test, options.arguments, "silent yes, the source directory is empty")};
     },
     1},
    {"CommandLineWithTooLongASourceDirectory",
     [](ExplainedTest& test, RunOptions& options) {
       options.arguments = {"-s", test.SourceDirArgument() + std::string(240, 'x'),
                            "-VorLink_Setup"};
       return Explained{Refused(test, options.arguments,
                                "silent yes, the source directory has " +
                                    std::to_string(test.SourceDirArgument().size() + 240) +
                                    " characters, more than 237")};
     },
     1},
    // The outside programs: UnZip's code with its meaning, the identification tool's Use_Net.
    {"ArchiveToolErrorInTheArchive",
     [](ExplainedTest& test, RunOptions& options) {
       test.ArchiveToolEndsWith(options, 2);
       return Explained{ArchiveToolTail(2, "a generic error in the archive's format")};
     },
     4},
    {"ArchiveToolArchiveNotFound",
     [](ExplainedTest& test, RunOptions& options) {
       test.ArchiveToolEndsWith(options, 9);
       return Explained{ArchiveToolTail(9, "the archive was not found")};
     },
     4},
    {"ArchiveToolDiskFull",
     [](ExplainedTest& test, RunOptions& options) {
       test.ArchiveToolEndsWith(options, 50);
       return Explained{ArchiveToolTail(50, "the disk is or was full during the expansion")};
     },
     4},
    {"ArchiveToolInterrupted",
     [](ExplainedTest& test, RunOptions& options) {
       test.ArchiveToolEndsWith(options, 80);
       return Explained{ArchiveToolTail(80, "interrupted (Ctrl+C or similar)")};
     },
     4},
    {"IdentificationToolCode",
     [](ExplainedTest&, RunOptions& options) {
       options.environment["FAKE_TOOL_EXIT"] = "3";
       return Explained{
           {"identification tool: exit code 3; Use_Net YES",
            "make the configuration files, package version: \"2.1.0\"",
            "prepare the partition: result 0, not examined",
            "upload the interim configuration file: done", "upload the network file: done",
            "upload the final configuration file: done", "install the staging tree: done",
            "commit the configuration: done",
            "create \\Persist, drop the set-aside network file, clean up: done", "exit code 0"}};
     },
     0},
    // The log's place: its missing directories made; none in the staging directory or on the
    // partition.
    {"LogBelowMissingDirectories",
     [](ExplainedTest& test, RunOptions&) {
       std::vector<std::string> events = CompleteUpdateEvents(test.StartEvents(true));
       return Explained{events, test.root() + "/logs/machine/today/vlupdate.log"};
     },
     0},
    {"LogInTheStagingDirectory",
     [](ExplainedTest& test, RunOptions&) {
       return Explained{{}, test.StagingPath() + "/vlupdate.log"};
     },
     0},
    {"LogInTheStagingDirectoryOtherwiseSpelt",
     [](ExplainedTest& test, RunOptions&) {
       return Explained{{}, test.stateDir() + "/TOOLS/../EXPANDED/DIAG/vlupdate.log"};
     },
     0},
    {"LogOnThePartition",
     [](ExplainedTest&, RunOptions&) {
       return Explained{{}, IsWindowsTarget() ? "#:\\vlupdate.log" : "#:/vlupdate.log"};
     },
     0},
    // An event that ends the run: the last line says so.
    {"CtrlCDuringTheRun",
     [](ExplainedTest&, RunOptions& options) {
       options.arguments = {};
       options.input.reset();
       // Typed while the identification tool waits: under Wine a console event, natively the
       // terminal's signal.
       options.environment["FAKE_TOOL_WAIT"] = "10";
       options.keys = {{"x"}, {"\x03", false, "ValdOpen", 3000}};
       return Explained{
           {IsWindowsTarget() ? "ended by Ctrl+C: exit code 1" : "ended by SIGINT: exit code 130"}};
     },
     1, 130, false, true},
};

TEST_P(ExplainedTest, TheLogSaysWhyAndNothingElseChanges) {
  const ExplainedCase& testCase = GetParam();
  const Tree partition =
      testCase.barePartition ? fixture::BarePartition() : fixture::InstalledPartition();
  MakePackage(fixture::PackageTree());
  MakePartition(partition);
  RunOptions options = Silent();
  Explained explained = testCase.setUp(*this, options);
  if (options.arguments.empty()) options.arguments = InteractiveArguments();
  const std::string logPath = explained.logPath.empty() ? LogPath() : explained.logPath;
  const int exitCode = !IsWindowsTarget() && testCase.nativeExitCode >= 0 ? testCase.nativeExitCode
                                                                          : testCase.exitCode;

  const RunResult plain = Run(options);
  EXPECT_EQ(exitCode, plain.exitCode) << Describe(plain);
  ResetPartition(partition);
  RemovePackageLeftovers();
  ClearJournal();

  // The log's path as the program is given it: a Unix path is named as the program names it.
  options.environment["VLUPDATE_LOG"] = logPath[0] == '/' ? ProgramPath(logPath) : logPath;
  const RunResult logged = Run(options);
  EXPECT_EQ(exitCode, logged.exitCode) << Describe(logged);
  if (testCase.sameOutput) {
    EXPECT_BYTES_EQ(plain.output, logged.output);
  }

  if (explained.tail.empty()) {
    EXPECT_FALSE(PathExists(logPath)) << logPath;
    EXPECT_FALSE(PathExists(packageDir() + "/#:"));
    ExpectOnlyThePackage();
    return;
  }
  const std::string bytes = FileBytesOrEmpty(logPath);
  if (logPath != LogPath()) WriteFileBytes(LogPath(), bytes);
  ExpectEndsWith(explained.tail, LogEvents());
}

INSTANTIATE_TEST_SUITE_P(Cases, ExplainedTest, ::testing::ValuesIn(kExplainedCases),
                         CaseName<ExplainedCase>);

}  // namespace
}  // namespace e2e
