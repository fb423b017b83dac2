// Runs of the program that must touch nothing outside the package directory and the partition:
// a sentinel tree beside the package (where "../" entries and links would reach) keeps its
// bytes, modes and times, and natively every path the program and its tools name, traced with
// strace, lies where it may. A table of cases gives each run's world, exit code and output.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "targets.h"

namespace e2e {

// ---- Archives written by hand: entries the zip tool would not make -------------------------

struct ZipEntry {
  std::string name;
  std::string content = {};
  bool symbolicLink = false;  // content is the link's target
  // The headers' fields where a case crafts them; by default those of a plain entry made on
  // Unix, with the mode's attributes.
  unsigned madeBy = (3u << 8) | 20;
  unsigned versionNeeded = 10;
  unsigned flags = 0;
  std::string extra = {};  // the extra fields of both headers
  std::optional<std::uint32_t> externalAttributes = {};
  std::optional<std::uint32_t> statedSize = {};  // the central directory's uncompressed size
};

// A zip archive of stored entries, made on Unix (so modes and links count); no entries gives
// the bare end record of an empty archive.
std::string ZipArchive(const std::vector<ZipEntry>& entries);

// The Info-ZIP Unicode Path extra field that gives the entry named headerName the name
// unicodeName (UTF-8), with the header name's CRC, as the tool takes it.
std::string UnicodePathField(const std::string& headerName, const std::string& unicodeName);

// ---- What a case expects -------------------------------------------------------------------

// The output: prefix, then the blocks in the platform's listing order, then suffix; all
// written with "\n".
struct ExpectedOutput {
  std::string prefix;
  std::vector<std::string> blocks = {};
  std::string suffix = {};
};

class OutsideCheckTest;

constexpr int kSameOnBoth = -1;

struct OutsideCase {
  const char* name;
  // Builds the case's world (package, partition, TEMP) and its run's options.
  std::function<void(OutsideCheckTest&, RunOptions&)> arrange;
  int exitCode;
  std::function<ExpectedOutput(const OutsideCheckTest&)> output;
  // Checks what the run left, given the partition before it; none for the checks every case
  // makes.
  std::function<void(OutsideCheckTest&, const TreeContents&)> check = {};
  // The Windows program's exit code, where the Windows archive tool treats the input
  // otherwise; kSameOnBoth when both targets end alike.
  int windowsExitCode = kSameOnBoth;
  // The case needs what Wine cannot show a Windows program (links, reparse points); each such
  // case says why.
  bool nativeOnly = false;
  // Text that standard error must hold (what an outside program complained of), when given.
  std::string errorsHold = {};
};

// A failure names the case, not its bytes.
void PrintTo(const OutsideCase& testCase, std::ostream* stream);

// The sentinel tree beside the package directory: files, a read-only file, a directory and an
// empty directory.
extern const Tree kSentinel;

// One file system object as lstat sees it, for the before-and-after comparison.
struct ObjectState {
  std::string content;
  unsigned mode = 0;
  long long modifiedNanoseconds = 0;
  bool operator==(const ObjectState& other) const {
    return content == other.content && mode == other.mode &&
           modifiedNanoseconds == other.modifiedNanoseconds;
  }
};

// Every object at and below directory, by its path relative to it ("." for itself).
std::map<std::string, ObjectState> Snapshot(const std::string& directory);

// The rows of a table that run on this run's target: natively every row, under Wine those it
// can show to a Windows program (no row is registered only to skip).
template <std::size_t N>
std::vector<OutsideCase> OutsideRowsForThisTarget(const OutsideCase (&rows)[N]) {
  const bool windows = IsWindowsTarget();
  return RowsThatRunHere(rows,
                         [windows](const OutsideCase& row) { return !windows || !row.nativeOnly; });
}

class OutsideCheckTest : public EndToEndTest {
 public:
  using EndToEndTest::BuildBinDir;
  using EndToEndTest::CallLine;
  using EndToEndTest::CallsSinceOpen;
  using EndToEndTest::ClearJournal;
  using EndToEndTest::ExpectOnlyThePackage;
  using EndToEndTest::InteractiveArguments;
  using EndToEndTest::JournalLines;
  using EndToEndTest::MakePackage;
  using EndToEndTest::MakePartition;
  using EndToEndTest::PackageContents;
  using EndToEndTest::packageDir;
  using EndToEndTest::PartitionContents;
  using EndToEndTest::partitionDir;
  using EndToEndTest::PartitionWrites;
  using EndToEndTest::ProgramFileName;
  using EndToEndTest::ProgramPath;
  using EndToEndTest::RemovePackageLeftovers;
  using EndToEndTest::ResetPartition;
  using EndToEndTest::root;
  using EndToEndTest::Run;
  using EndToEndTest::SetPackageDirName;
  using EndToEndTest::SilentArguments;
  using EndToEndTest::StagingPath;
  using EndToEndTest::StandInLibraryName;
  using EndToEndTest::stateDir;
  using EndToEndTest::toolLog;

  std::string SentinelDir() const { return root() + "/sentinel"; }
  std::string TempDir() const { return root() + "/temp"; }
  // The case's TEMP, when not the harness's own; tempUnset runs the program without one.
  std::string tempDirectory;
  bool tempUnset = false;
  // A link the archive tool may leave in the staging tree; nothing may be named below it.
  std::string linkInStaging;
  // The directory the program runs in, when not the package directory.
  std::string workingDirectory;
  // The directory of the program started, when not the build's.
  std::string programDirectory;
  // Further places the program may name (the package directory under another spelling).
  std::vector<std::string> alsoAllowed;
  // The sentinel tree as written; a case may add to it.
  Tree sentinel = kSentinel;

  // Replaces the package's archive by these bytes.
  void ReplaceArchive(const std::string& archive);
  // Writes entries into the sentinel tree and counts them as part of it.
  void AddToSentinel(const Tree& entries);
  // Number of the first call since the last ValdOpen (which is 1) whose journal line begins
  // with prefix, at or after call from; 0 when there is none.
  int CallNumber(const std::string& prefix, int from = 1) const;

  // Runs the program with the case's TEMP and, natively, under strace; then checks that every
  // path it named lies in a permitted place.
  RunResult RunTraced(RunOptions options);
  // A whole case: the sentinel tree, the case's world, the traced run, its exit code and
  // output, the case's checks, and the sentinel tree unchanged.
  void RunCase(const OutsideCase& testCase);
};

// ---- Worlds and checks many cases share -----------------------------------------------------

extern const std::vector<Key> kTwoKeys;

std::string IntroductionShown();
std::string QuestionShown();

// The partition after a complete update that installed files (paths as the partition holds
// them) over partition: the package's configuration file with Use_Net set, the partition's
// own network file kept, "Persist" made.
TreeContents InstalledOver(const TreeContents& partition, const Tree& files,
                           const std::string& packageConfig = fixture::kPackageConfig);

// The partition is the fixture's updated one and the package directory holds only the package.
void ExpectUpdated(OutsideCheckTest& test, const TreeContents& before);
// The partition is as before and no call changed it.
void ExpectUntouched(OutsideCheckTest& test, const TreeContents& before);

// An installed partition and the fixture's package, for the cases that vary one thing.
void StandardWorld(OutsideCheckTest& test, RunOptions& options, bool silent,
                   const Tree& package = fixture::PackageTree());

ExpectedOutput NoOutput(const OutsideCheckTest&);
// The archive tool's own complaints go to standard error, with Debian's UnZip and the
// Windows one alike; standard output holds the program's texts only.
ExpectedOutput ExpansionFailed(const OutsideCheckTest&);

}  // namespace e2e
