// End-to-end harness: starts the built program as a process, natively or through Wine, with a
// package made at test time, a stand-in partition, a pseudo-terminal as its console (where
// keys are pressed) and standard output captured exactly through a pipe.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// Which program the run starts: chosen by VLUPDATE_E2E_TARGET ("native", "windows", or
// "windows-stdcall": the Windows program beside the stand-in built with __stdcall).
bool IsWindowsTarget();

// Puts the Wine prefix of this case in the process's environment, for everything it starts
// under Wine: the prefix of the pool that CTest allocated to the case, else the environment's.
void UseTheCasesWinePrefix();

// Expected console text written with "\n"; on Windows the C runtime writes "\r\n".
std::string Console(const std::string& text);

// The program's texts, exactly as the user reads them (each written with "\n").
namespace text {
std::string Banner();  // both lines, with the project's version
extern const char kNote[];
extern const char kIntroduction[];  // up to "...ESC to quit...", without the "\n" after the key
extern const char kSuccess[];
extern const char kNoUpdate[];
extern const char kNotFound[];
extern const char kCopyError[];
extern const char kExpansionError[];
std::string Question(const std::string& installedVersion, const std::string& packageVersion);
// The two progress lines and the dots of one uploaded file.
std::string Progress(const std::string& displayedName, int blocks);
}  // namespace text

// Names a parameterised test by its case's name field.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& caseInfo) {
  return std::string(caseInfo.param.name);
}

bool StartsWith(const std::string& text, const std::string& prefix);

// Escapes a byte string for a failure message: printable bytes stay, the rest as \r, \n, \xNN.
std::string Escaped(const std::string& bytes);

// A file of a tree, by its path relative to the tree's root written with '/'. A path ending in
// '/' is a directory.
struct TreeEntry {
  std::string path;
  std::string content = {};
  bool readOnly = false;
};
using Tree = std::vector<TreeEntry>;

// Contents of a local directory tree: relative path with '/' to content; directories appear
// as "path/" with an empty content.
using TreeContents = std::map<std::string, std::string>;
TreeContents ReadTree(const std::string& directory);
// Writes the entries below directory, making parent directories.
void WriteTree(const std::string& directory, const Tree& tree);
// The contents a tree describes, with every parent directory listed.
TreeContents ContentsOf(const Tree& tree);

// The bytes of a file; "" when it is missing (unlike the unit tests' ReadFileBytes, which fails
// the test then).
std::string FileBytesOrEmpty(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);

// A key pressed on the console, as soon as the console is ready for keys and every condition
// given holds. Natively the console is ready from the start, so a key without conditions is
// pressed before the program starts (the terminal keeps it for the first key read); under
// Wine it is ready once the console has taken the terminal, at the program's first console
// read. The program flushes its output only on a console, so its output cannot tell when it
// waits; these conditions can:
// - whenReading: the console is switched to reading single keys (natively only during a key
//   wait; under Wine from its first console read on);
// - afterJournal: the partition's journal holds this text (afterJournalTimes times), then
//   delayMilliseconds have passed.
struct Key {
  std::string bytes;
  bool whenReading = false;
  std::string afterJournal = {};
  int delayMilliseconds = 0;
  int afterJournalTimes = 1;
};

struct RunOptions {
  std::vector<std::string> arguments;  // after the program's own name
  // Added to the harness's base environment. Under Wine an empty TEMP starts the program
  // without one.
  std::map<std::string, std::string> environment;
  // Standard input: these bytes, then end of input; without a value the pseudo-terminal.
  std::optional<std::string> input;
  // Standard input instead: a pipe that the harness holds open and never writes to until the
  // run ends, as a caller gives it that neither types nor closes (under Wine the launcher's,
  // passed on as it is, or through a pipe of the launcher's with standard handles "pipe").
  bool inputFromOpenEmptyPipe = false;
  std::vector<Key> keys;
  std::string program;  // "" for the built program
  // A command the program runs under, before it and its arguments (valgrind, strace); its
  // first word is looked up on PATH. Under Wine it comes before "wine".
  std::vector<std::string> wrapper;
  std::string workingDirectory;  // "" for the package directory
  int timeoutSeconds = 60;
  // Under Wine, how the launcher starts the program: CreateProcessA's creation flags in hex
  // ("" for 0), and its standard handles: "" or "inherit" (the launcher's), "nul", "pipe" or
  // "file" (these two feed it input; the launcher keeps the terminal as its console).
  std::string creationFlags;
  std::string standardHandles;
  // Under Wine, the launcher sends Ctrl+C to the console's processes once a file exists at
  // this path (as a caller that breaks off what it started); "" never.
  std::string controlCWhen;
  // Under Wine, the launcher holds a file open the way a virus scanner does (its options
  // --hold...): from as soon as it can be opened until milliseconds after the journal holds
  // after and, after it, then (each when not empty). The report file says "held" once the
  // file is held, then "released".
  struct FileHold {
    std::string path;           // as the test sees it
    std::string sharing = "r";  // "r" or "rwd"
    int milliseconds = 500;
    std::string after;
    std::string then;
    std::string report;  // as the test sees it
  };
  std::optional<FileHold> hold;
  // Under Wine, started from a batch file by the command interpreter instead of the launcher.
  bool throughBatchFile = false;
  // Once a file at this path exists, the program itself is ended at once (as a technician ends
  // it, or a power cut), not its launcher nor its children.
  std::string endProgramWhen;
};

struct RunResult {
  std::string output;          // standard output, exactly
  std::string errors;          // standard error, for failure messages
  int exitCode = -1;           // the exit code, or 128 + signal when a signal ended it
  bool endedBySignal = false;  // the process the harness started (under Wine the launcher)
  bool timedOut = false;       // the run was killed after the time limit
  long inputConsumed = 0;      // bytes of the given input the program took from standard input
  int keysPressed = 0;         // keys written to the console
  // Bytes of them the program did not take: held by the console when the program ended, or
  // never pressed because the console was never ready for them.
  int keysLeft = 0;
  bool programEnded = false;  // endProgramWhen ended the program
  // The outside programs still running a few seconds after endProgramWhen ended the program,
  // looked at while whatever started it still runs ("pid command line").
  std::vector<std::string> toolsLeft;
};

struct RunTerminal;

// Which keys of a run are pressed so far.
struct KeyPressing {
  std::size_t next = 0;
  std::optional<std::chrono::steady_clock::time_point> journalSeenAt;
};

// The package and partition most tests use.
namespace fixture {
extern const char kPackageVersion[];
extern const char kInstalledVersion[];
extern const char kPackageConfig[];    // the package's valdconf.ini
extern const char kInstalledConfig[];  // the partition's valdconf.ini
extern const char kNetworkFile[];      // the partition's own network.ini
extern const char kPackageNetworkFile[];
// valdconf.ini, DIAG/DIAG.EXE (two blocks and a part), DIAG/HELP/README.TXT, an empty TOOLS/,
// a network.ini of its own.
Tree PackageTree();
// IO.SYS, MSDOS.SYS, the installed valdconf.ini, network.ini, an older DIAG/DIAG.EXE and a
// file the package does not hold.
Tree InstalledPartition();
// A partition whose root holds the system files alone (IO.SYS, MSDOS.SYS): no configuration
// file, so an update installs without asking.
Tree BarePartition();
// The partition after a complete update over partition (what the preparation left of it):
// the package's tree over it, the network.ini of InstalledPartition(), "Persist" and the
// package's valdconf.ini with Use_Net set to useNet.
TreeContents UpdatedPartition(const TreeContents& partition, const std::string& useNet = "NO");
// What the preparation with VALD_PREPARE=wipe leaves of a partition.
TreeContents Wiped(const TreeContents& partition);
// The progress lines of every file of PackageTree() in the update: the interim configuration
// file, the network file, the final configuration file, then the tree.
std::string ConfigUploads();
std::vector<std::string> TreeUploads();
}  // namespace fixture

// Checks that output is prefix, then the blocks in any order (the platform lists a directory
// in an order of its own), then suffix; every text written with "\n".
void ExpectOutputWithBlocks(const std::string& prefix, std::vector<std::string> blocks,
                            const std::string& suffix, const std::string& output);

// One test's world: a temporary directory with the package directory, the partition's root,
// a journal, TEMP and a scratch area; removed when the test ends.
class EndToEndTest : public ::testing::Test {
 protected:
  EndToEndTest();
  ~EndToEndTest() override;

  // Makes the package directory: eVL_VALD.zip made with zip from tree, the archive tool as
  // unzip.exe, and, when withIdentificationTool, the test double as idostrim.exe.
  void MakePackage(const Tree& tree, bool withIdentificationTool = true);
  // Writes files onto the partition's root.
  void MakePartition(const Tree& tree);
  // Empties the partition's root, then writes tree onto it.
  void ResetPartition(const Tree& tree);
  // Removes everything from the package directory but the archive and the two tools.
  void RemovePackageLeftovers();
  // The package directory holds only what MakePackage put there.
  void ExpectOnlyThePackage() const;

  // The package directory as the program sees it: the source directory argument.
  std::string SourceDirArgument() const;
  // The two accepted command lines.
  std::vector<std::string> InteractiveArguments() const;
  std::vector<std::string> SilentArguments() const;

  // Runs the program in the package directory with the partition's settings (VALD_ROOT,
  // VALD_JOURNAL, TEMP), the identification tool's settings and options.environment.
  RunResult Run(RunOptions options);
  // Runs without VALD_ROOT: no partition.
  RunResult RunWithoutPartition(RunOptions options);

  // A Unix path as the program under test names it ("Z:" and backslashes under Wine).
  static std::string ProgramPath(const std::string& unixPath);

  // The journal's lines so far; the journal is emptied by ClearJournal.
  std::vector<std::string> JournalLines() const;
  void ClearJournal();
  // The journal's lines since the last ValdOpen, which is the first of them: line k is the
  // library's call k.
  std::vector<std::string> CallsSinceOpen() const;
  int CallCount() const { return static_cast<int>(CallsSinceOpen().size()); }
  // The line of call k, or "" when there is none.
  std::string CallLine(int k) const;
  // The journal records no call that breaks the library's contract.
  void ExpectNoBreach() const;
  // The next run, silent and clean, completes what the last one left: it ends with 0 and shows
  // nothing, the partition holds expected and the package directory only the package.
  void ExpectTheNextRunCompletes(const TreeContents& expected);
  // Journal lines of calls that change the partition (writes, deletes, renames, directories,
  // preparation, opening a file for writing).
  std::vector<std::string> PartitionWrites() const;

  TreeContents PartitionContents() const { return ReadTree(partitionDir_); }
  TreeContents PackageContents() const { return ReadTree(packageDir_); }

  const std::string& root() const { return root_; }
  const std::string& packageDir() const { return packageDir_; }
  const std::string& partitionDir() const { return partitionDir_; }
  const std::string& toolLog() const { return toolLog_; }
  // The directory the program is given for what it keeps for the machine (the set-aside
  // network file).
  const std::string& stateDir() const { return stateDir_; }
  // The staging directory as the test sees it: "expanded" in the state directory.
  std::string StagingPath() const { return stateDir_ + "/expanded"; }
  // Directory of the built programs and the stand-in library of the target.
  static std::string BuildBinDir();
  static std::string StandInLibraryName();  // libQvVald.so or QvVald.dll
  static std::string ProgramFileName();     // vlupdate or vlupdate.exe

  // Every test's package directory name; a test may choose another (with a blank, say)
  // before MakePackage.
  void SetPackageDirName(const std::string& name);

  // Processes this test started that still run (the program, its launcher, the tools, or any
  // naming the package directory), as "pid command line", after a few seconds' grace for the
  // system to end them (without withGrace at once).
  std::vector<std::string> ProcessesLeft(bool withGrace = true) const;

 private:
  // One run, step by step: its environment, its command line, its terminal and streams, the
  // process, and what it wrote until it ended.
  RunResult Start(RunOptions options, bool withPartition);
  std::vector<std::string> RunEnvironment(const RunOptions& options, bool withPartition,
                                          std::string* temp) const;
  std::vector<std::string> RunArguments(const RunOptions& options, const std::string& temp,
                                        const std::string& exitCodeReport) const;
  bool OpenRunTerminal(const RunOptions& options, RunTerminal* terminal) const;
  pid_t SpawnRun(const RunOptions& options, std::vector<std::string>& arguments,
                 std::vector<std::string>& environment, const RunTerminal& terminal) const;
  void CollectRun(const RunOptions& options, pid_t child, RunTerminal& terminal, KeyPressing& keys,
                  RunResult* result) const;
  void PressDueKeys(const std::vector<Key>& toPress, int master, KeyPressing& keys,
                    RunResult* result) const;
  // The file of a run's standard input. With standard handles "pipe" or "file" the launcher
  // gives it to the program and keeps the terminal as its own standard input, and so its
  // console.
  std::string InputPath() const;
  static bool LauncherTakesInput(const RunOptions& options);
  // The environment entry that marks this test's processes.
  std::string JournalSetting() const;
  // Where the launcher writes the exit code it got from the program: a new file for each run
  // (the runs of a test may go at the same time).
  std::string NewExitCodeReportPath() const;
  // Under Wine, fails the run when its exit code may be Wine's rather than the program's.
  void ExpectExitCodeFromTheProgram(const RunOptions& options, const RunResult& result,
                                    pid_t wineServerBefore,
                                    const std::string& exitCodeReport) const;

  std::string root_;
  std::string packageDir_;
  std::string partitionDir_;
  std::string tempDir_;
  std::string stateDir_;
  std::string journal_;
  std::string toolLog_;
};

// Fails the test, printing both byte strings escaped, when they differ.
#define EXPECT_BYTES_EQ(expected, actual)                                             \
  EXPECT_EQ(expected, actual) << "expected: \"" << ::e2e::Escaped(expected) << "\"\n" \
                              << "  actual: \"" << ::e2e::Escaped(actual) << "\""

// A run's outcome with its output and errors, for the failure message of a check.
std::string Describe(const RunResult& result);

}  // namespace e2e
