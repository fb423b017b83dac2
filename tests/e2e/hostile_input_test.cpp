// Hostile and broken input: damaged and crafted archives, odd source directories, missing
// tools, odd names and sizes, a TEMP that cannot be used, files planted where the program
// writes, a library planted in the package, a partition that refuses every write. Each case
// gives its exit code and its exact output, and each shows that nothing outside the package
// directory and the partition was read, changed or deleted: a sentinel tree beside the package
// (where "../" entries and links would reach) keeps its bytes and times, and natively every
// path the program and its tools name, traced with strace, lies where it may.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// ---- Archives written by hand: entries the zip tool would not make -------------------------

struct ZipEntry {
  std::string name;
  std::string content = {};
  bool symbolicLink = false;  // content is the link's target
};

std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// A zip archive of stored entries, made on Unix (so modes and links count); no entries gives
// the bare end record of an empty archive.
std::string ZipArchive(const std::vector<ZipEntry>& entries) {
  std::string archive;
  std::string directory;
  for (const ZipEntry& entry : entries) {
    const std::uint32_t crc = Crc32(entry.content);
    const auto size = static_cast<std::uint32_t>(entry.content.size());
    const std::uint32_t offset = static_cast<std::uint32_t>(archive.size());
    const bool isDirectory = !entry.name.empty() && entry.name.back() == '/';
    const std::uint32_t mode = entry.symbolicLink ? 0120777u : isDirectory ? 040755u : 0100644u;

    Put32(archive, 0x04034b50u);
    Put16(archive, 10);      // version needed
    Put16(archive, 0);       // flags
    Put16(archive, 0);       // stored
    Put16(archive, 0);       // time
    Put16(archive, 0x5821);  // date: 2024-01-01
    Put32(archive, crc);
    Put32(archive, size);
    Put32(archive, size);
    Put16(archive, static_cast<unsigned>(entry.name.size()));
    Put16(archive, 0);
    archive += entry.name + entry.content;

    Put32(directory, 0x02014b50u);
    Put16(directory, (3u << 8) | 20u);  // made by Unix
    Put16(directory, 10);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0x5821);
    Put32(directory, crc);
    Put32(directory, size);
    Put32(directory, size);
    Put16(directory, static_cast<unsigned>(entry.name.size()));
    Put16(directory, 0);  // extra
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, mode << 16);
    Put32(directory, offset);
    directory += entry.name;
  }
  const std::uint32_t directoryOffset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  Put32(archive, 0x06054b50u);
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, static_cast<unsigned>(entries.size()));
  Put16(archive, static_cast<unsigned>(entries.size()));
  Put32(archive, static_cast<std::uint32_t>(directory.size()));
  Put32(archive, directoryOffset);
  Put16(archive, 0);
  return archive;
}

// ---- What a case expects -------------------------------------------------------------------

// The output: prefix, then the blocks in the platform's listing order, then suffix; all
// written with "\n".
struct ExpectedOutput {
  std::string prefix;
  std::vector<std::string> blocks = {};
  std::string suffix = {};
};

std::string IntroductionShown() {
  return std::string(text::kIntroduction) + "\n";
}

std::string QuestionShown() {
  return text::Question(fixture::kInstalledVersion, fixture::kPackageVersion);
}

const std::vector<Key> kTwoKeys = {{"x"}, {"x"}};

// The sentinel tree beside the package directory: files, a read-only file, a directory and an
// empty directory.
const Tree kSentinel = {
    {"SENTINEL.TXT", "sentinel beside the package\n"},
    {"LOCKED.TXT", "read-only sentinel\n", true},
    {"INNER/SECRET.TXT", "sentinel inside\n"},
    {"INNER/EMPTY/"},
};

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

std::map<std::string, ObjectState> Snapshot(const std::string& directory) {
  std::map<std::string, ObjectState> objects;
  std::error_code error;
  const auto take = [&](const std::string& path, const std::string& relative) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return;
    ObjectState state;
    state.mode = status.st_mode;
    state.modifiedNanoseconds =
        static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
    if (S_ISREG(status.st_mode)) state.content = ReadFileBytes(path);
    objects[relative] = state;
  };
  take(directory, ".");
  for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    take(it->path().string(), fs::relative(it->path(), directory).generic_string());
  }
  return objects;
}

// ---- The traced run ------------------------------------------------------------------------

// Decodes one strace string literal starting after its opening quote; position ends after
// the closing quote. truncated tells that strace cut it ("..." after the quote).
std::string DecodeTraceString(const std::string& line, std::size_t& position, bool& truncated) {
  std::string text;
  while (position < line.size() && line[position] != '"') {
    char c = line[position++];
    if (c != '\\' || position >= line.size()) {
      text += c;
      continue;
    }
    c = line[position++];
    if (c >= '0' && c <= '7') {
      int value = c - '0';
      for (int digits = 1; digits < 3 && line[position] >= '0' && line[position] <= '7'; ++digits)
        value = value * 8 + (line[position++] - '0');
      text += static_cast<char>(value);
    } else if (c == 'x') {
      text += static_cast<char>(std::stoi(line.substr(position, 2), nullptr, 16));
      position += 2;
    } else {
      text += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
  }
  ++position;
  truncated = line.compare(position, 3, "...") == 0;
  return text;
}

// The path made of base and name, with "." and ".." taken out as text.
std::string Normalised(const std::string& base, const std::string& name) {
  const std::string joined = !name.empty() && name[0] == '/' ? name : base + "/" + name;
  std::vector<std::string> parts;
  std::stringstream stream(joined);
  for (std::string part; std::getline(stream, part, '/');) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string path;
  for (const std::string& part : parts) path += "/" + part;
  return path.empty() ? "/" : path;
}

bool IsWithin(const std::string& path, const std::string& directory) {
  return path == directory ||
         (path.compare(0, directory.size(), directory) == 0 && path[directory.size()] == '/');
}

// Every path a strace log names, made absolute: relative names against the directory strace
// shows beside the descriptor they are relative to, or the process's last known working
// directory. Link targets, link contents read back and program arguments are no paths named.
struct TracedPath {
  std::string path;
  std::string line;  // the trace's line that names it
};

std::vector<TracedPath> TracedPaths(const std::string& log, const std::string& workingDirectory) {
  std::vector<TracedPath> paths;
  std::map<std::string, std::string> workingDirectories;  // by process id
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t blank = line.find(' ');
    const std::size_t open = line.find('(');
    if (blank == std::string::npos || open == std::string::npos || open < blank) continue;
    const std::string process = line.substr(0, blank);
    // strace pads short process ids with blanks.
    const std::size_t callStart = line.find_first_not_of(' ', blank);
    const std::string call = line.substr(callStart, open - callStart);
    std::string& cwd = workingDirectories.try_emplace(process, workingDirectory).first->second;

    // A leading descriptor argument, shown as "AT_FDCWD</dir>" or "3</dir>".
    std::string base = cwd;
    std::size_t position = open + 1;
    const std::size_t angle = line.find('<', position);
    const std::size_t quote = line.find('"', position);
    if (angle != std::string::npos && (quote == std::string::npos || angle < quote)) {
      const std::size_t close = line.find('>', angle);
      // The shown directory is escaped as strings are.
      std::string shownText = line.substr(angle + 1, close - angle - 1) + "\"";
      std::size_t shownPosition = 0;
      bool cut = false;
      const std::string shown = DecodeTraceString(shownText, shownPosition, cut);
      if (!shown.empty() && shown[0] == '/') base = shown;
      if (line.compare(position, 8, "AT_FDCWD") == 0) cwd = base;
    }

    std::vector<std::string> strings;
    bool truncated = false;
    for (std::size_t next = line.find('"', position); next != std::string::npos;
         next = line.find('"', position)) {
      position = next + 1;
      std::string text = DecodeTraceString(line, position, truncated);
      // An empty name stands for the descriptor's own file, which is open already.
      if (!truncated && !text.empty()) strings.push_back(text);
    }
    if (strings.empty()) continue;
    if (call == "execve" || call == "execveat") strings.resize(1);
    if (call == "readlink" || call == "readlinkat") strings.resize(1);
    if (call == "symlink" || call == "symlinkat") strings.erase(strings.begin());
    for (const std::string& text : strings) paths.push_back({Normalised(base, text), line});
    if (call == "chdir" && line.find(") = 0") != std::string::npos) {
      cwd = Normalised(base, strings.front());
    }
  }
  return paths;
}

// ---- The cases -----------------------------------------------------------------------------

class HostileInputTest;

constexpr int kSameOnBoth = -1;

struct HostileCase {
  const char* name;
  // Builds the case's world (package, partition, TEMP) and its run's options.
  std::function<void(HostileInputTest&, RunOptions&)> arrange;
  int exitCode;
  std::function<ExpectedOutput(const HostileInputTest&)> output;
  // Checks what the run left, given the partition before it; none for the checks every case
  // makes.
  std::function<void(HostileInputTest&, const TreeContents&)> check = {};
  // The Windows program's exit code, where the Windows archive tool treats the input
  // otherwise; kSameOnBoth when both targets end alike.
  int windowsExitCode = kSameOnBoth;
};

// A failure names the case, not its bytes.
void PrintTo(const HostileCase& testCase, std::ostream* stream) {
  *stream << testCase.name;
}

class HostileInputTest : public EndToEndTest, public ::testing::WithParamInterface<HostileCase> {
 public:
  using EndToEndTest::BuildBinDir;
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
  using EndToEndTest::ResetPartition;
  using EndToEndTest::root;
  using EndToEndTest::SetPackageDirName;
  using EndToEndTest::SilentArguments;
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

  // Replaces the package's archive by these bytes.
  void ReplaceArchive(const std::string& archive) {
    WriteFileBytes(packageDir() + "/eVL_VALD.zip", archive);
  }
};

// The partition after a complete update that installed files (paths as the partition holds
// them) over partition: the package's configuration file with Use_Net set, the partition's
// own network file kept, "Persist" made.
TreeContents InstalledOver(const TreeContents& partition, const Tree& files,
                           const std::string& packageConfig = fixture::kPackageConfig) {
  TreeContents updated = partition;
  for (const auto& [path, content] : ContentsOf(files)) updated[path] = content;
  updated["valdconf.ini"] = packageConfig + "Use_Net=NO\r\n";
  const auto network = partition.find("network.ini");
  if (network != partition.end()) updated["network.ini"] = network->second;
  updated["Persist/"] = "";
  return updated;
}

void ExpectUpdated(HostileInputTest& test, const TreeContents& before) {
  EXPECT_EQ(fixture::UpdatedPartition(before), test.PartitionContents());
  test.ExpectOnlyThePackage();
}

void ExpectUntouched(HostileInputTest& test, const TreeContents& before) {
  EXPECT_EQ(before, test.PartitionContents());
  EXPECT_EQ(std::vector<std::string>{}, test.PartitionWrites());
}

// An installed partition and the fixture's package, for the cases that vary one thing.
void StandardWorld(HostileInputTest& test, RunOptions& options, bool silent,
                   const Tree& package = fixture::PackageTree()) {
  test.MakePackage(package);
  test.MakePartition(fixture::InstalledPartition());
  options.arguments = silent ? test.SilentArguments() : test.InteractiveArguments();
  options.input = "y\n";
  options.keys = kTwoKeys;
}

ExpectedOutput NoOutput(const HostileInputTest&) {
  return {""};
}

// The archive tool's own complaints go to standard error, with Debian's UnZip and the
// Windows one alike; standard output holds the program's texts only.
ExpectedOutput ExpansionFailed(const HostileInputTest&) {
  return {IntroductionShown() + text::kExpansionError};
}

ExpectedOutput NotFoundAfterTwoAbortedListings(const HostileInputTest&) {
  return {std::string("Aborted\nAborted\n") + text::kNotFound};
}

// A TEMP the program cannot make its copy in: the download counts as failed, and the root of
// an installed partition, with more than four entries, is no bare Utility Partition.
void TempCannotBeUsed(HostileInputTest& test, RunOptions& options, const std::string& temp) {
  StandardWorld(test, options, false);
  options.keys = {{"x"}};
  test.tempDirectory = temp;
}

std::string Repeated(std::size_t size) {
  std::string bytes;
  bytes.reserve(size);
  for (std::size_t i = 0; bytes.size() < size; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "block line %010zu\n", i);
    bytes += line;
  }
  bytes.resize(size);
  return bytes;
}

const char kLongVersionConfig[] =
    "[VorLink]\r\nVersion=2.1.0-abcdefghijklmnopqrs\r\n[Valdconf]\r\ntimeout=30\r\n";

Tree LongNamesTree() {
  return {{"valdconf.ini", fixture::kPackageConfig},
          {"DIAG/LONGNAME.HTML", "longer than 8.3\r\n"},
          {"DIAG/LONGER_THAN_FIFTEEN.TEXT", "longer than fifteen\r\n"},
          {"A_DIRECTORY_NAMED_AT_LENGTH/X.LONGEXTENSION", "long extension\r\n"},
          {"noextension_but_long", "no dot\r\n"}};
}

// Directories nested so deep that the staged paths pass 259 characters.
Tree DeepTree() {
  std::string directory;
  for (int level = 0; level < 20; ++level) directory += "DIRECTORY_" + std::to_string(level) + "/";
  return {{"valdconf.ini", fixture::kPackageConfig}, {directory + "DEEP.TXT", "deep\r\n"}};
}

const HostileCase kCases[] = {
    {"CorruptArchive",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       test.ReplaceArchive("PK\x03\x04 this is no archive, only its first bytes\n");
     },
     4, ExpansionFailed, ExpectUntouched},
    // Refused before the archive tool starts, as every entry that would not land inside the
    // staging tree exactly as named.
    {"ParentDirectoryEntries",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       test.ReplaceArchive(
           ZipArchive({{"valdconf.ini", fixture::kPackageConfig},
                       {"../unzip.exe", "planted over the archive tool\n"},
                       {"../../sentinel/SENTINEL.TXT", "planted over the sentinel\n"},
                       {"DIAG/../../../sentinel/INNER/ESCAPED.TXT", "escaped\n"}}));
     },
     4, NoOutput, ExpectUntouched},
    {"AbsoluteEntries",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       test.ReplaceArchive(
           ZipArchive({{"valdconf.ini", fixture::kPackageConfig},
                       {test.SentinelDir() + "/SENTINEL.TXT", "planted over the sentinel\n"}}));
     },
     4, ExpansionFailed, ExpectUntouched},
    {"LinkToADirectoryOutsideWithAnEntryBelowIt",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       test.linkInStaging = test.packageDir() + "/expanded/OUT";
       test.ReplaceArchive(ZipArchive({{"valdconf.ini", fixture::kPackageConfig},
                                       {"OUT", "../../sentinel", true},
                                       {"OUT/SENTINEL.TXT", "planted through the link\n"}}));
     },
     4, ExpansionFailed, ExpectUntouched},
    {"LinkToADirectoryOutside",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       test.linkInStaging = test.packageDir() + "/expanded/OUT";
       test.ReplaceArchive(ZipArchive(
           {{"valdconf.ini", fixture::kPackageConfig}, {"OUT", "../../sentinel", true}}));
     },
     4, NoOutput,
     [](HostileInputTest& test, const TreeContents& before) {
       ExpectUntouched(test, before);
       EXPECT_FALSE(PathExists(test.packageDir() + "/expanded"));
     }},
    {"SourceDirectoryWithBlanks",
     [](HostileInputTest& test, RunOptions& options) {
       test.SetPackageDirName("package with  blanks");
       StandardWorld(test, options, true);
     },
     0, NoOutput, ExpectUpdated},
    {"SourceDirectoryWithNonAsciiLetters",
     [](HostileInputTest& test, RunOptions& options) {
       test.SetPackageDirName("Paket-\xc3\xa4\xc3\xb6\xc3\xbc");
       StandardWorld(test, options, true);
     },
     0, NoOutput, ExpectUpdated},
    {"SourceDirectoryThatDoesNotExist",
     [](HostileInputTest& test, RunOptions& options) {
       test.MakePartition(fixture::InstalledPartition());
       test.SetPackageDirName("missing");
       test.workingDirectory = test.root() + "/elsewhere";
       options.workingDirectory = test.workingDirectory;
       options.arguments = test.InteractiveArguments();
       options.keys = kTwoKeys;
     },
     4, ExpansionFailed,
     [](HostileInputTest& test, const TreeContents& before) {
       ExpectUntouched(test, before);
       EXPECT_FALSE(PathExists(test.packageDir()));
       EXPECT_TRUE(ReadTree(test.workingDirectory).empty());
     }},
    {"MissingArchive",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       fs::remove(test.packageDir() + "/eVL_VALD.zip");
     },
     4, ExpansionFailed, ExpectUntouched},
    {"MissingArchiveTool",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       fs::remove(test.packageDir() + "/unzip.exe");
     },
     4, ExpansionFailed, ExpectUntouched},
    {"ArchiveToolThatExitsWithOne",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       fs::copy_file(test.packageDir() + "/idostrim.exe", test.packageDir() + "/unzip.exe",
                     fs::copy_options::overwrite_existing);
       options.environment["FAKE_TOOL_EXIT"] = "1";
     },
     4, ExpansionFailed,
     [](HostileInputTest& test, const TreeContents& before) {
       ExpectUntouched(test, before);
       EXPECT_NE(std::string::npos, ReadFileBytes(test.toolLog()).find("-qq -d "))
           << "the archive tool did not run";
     }},
    {"PackageWithoutConfigurationFile",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, false, {{"DIAG/DIAG.EXE", "diag"}});
     },
     4, [](const HostileInputTest&) { return ExpectedOutput{IntroductionShown()}; },
     ExpectUntouched},
    {"VersionOfTwentyFiveCharacters",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, false,
                     {{"valdconf.ini", kLongVersionConfig}, {"DIAG/DIAG.EXE", "diag"}});
     },
     0,
     [](const HostileInputTest&) {
       return ExpectedOutput{IntroductionShown() +
                                 text::Question(fixture::kInstalledVersion, "2.1.0-abcdefghijklm") +
                                 fixture::ConfigUploads(),
                             {text::Progress("DIAG.EXE", 1)},
                             text::kSuccess};
     },
     [](HostileInputTest& test, const TreeContents& before) {
       EXPECT_EQ(InstalledOver(before, {{"DIAG/DIAG.EXE", "diag"}}, kLongVersionConfig),
                 test.PartitionContents());
       test.ExpectOnlyThePackage();
     }},
    {"NamesLongerThanEightDotThreeAndFifteen",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, false, LongNamesTree());
     },
     0,
     [](const HostileInputTest&) {
       return ExpectedOutput{
           IntroductionShown() + QuestionShown() + fixture::ConfigUploads(),
           {text::Progress("LONGNAME.HTML", 1), text::Progress("LONGER_THAN.TEXT", 1),
            text::Progress("X.LONGEX", 1), text::Progress("noextension", 1)},
           text::kSuccess};
     },
     [](HostileInputTest& test, const TreeContents& before) {
       Tree installed = LongNamesTree();
       installed.erase(installed.begin());
       EXPECT_EQ(InstalledOver(before, installed), test.PartitionContents());
       test.ExpectOnlyThePackage();
     }},
    // Refused up front: the installation could not reach the deep file.
    {"TreeDeeperThanTheLongestPath",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, true, DeepTree());
     },
     4, NoOutput,
     [](HostileInputTest& test, const TreeContents& before) {
       ExpectUntouched(test, before);
       EXPECT_FALSE(PathExists(test.packageDir() + "/expanded"));
     }},
    {"EmptyArchive",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       test.ReplaceArchive(ZipArchive({}));
     },
     4, ExpansionFailed, ExpectUntouched},
    {"FileOfOneHundredMegabytes",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(
           test, options, true,
           {{"valdconf.ini", fixture::kPackageConfig}, {"IMAGES/BIG.IMG", Repeated(100u << 20)}});
       options.timeoutSeconds = 240;
     },
     0, NoOutput,
     [](HostileInputTest& test, const TreeContents&) {
       const std::string big = ReadFileBytes(test.partitionDir() + "/IMAGES/BIG.IMG");
       EXPECT_EQ(100u << 20, big.size());
       EXPECT_TRUE(big == Repeated(100u << 20)) << "the big file arrived changed";
       test.ExpectOnlyThePackage();
     }},
    {"TempUnset",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       test.tempUnset = true;
     },
     0, NoOutput, ExpectUpdated},
    {"TempTooLong",
     [](HostileInputTest& test, RunOptions& options) {
       const std::string temp = test.TempDir() + "/" + std::string(247, 't');
       TempCannotBeUsed(test, options, temp.substr(0, 250));
     },
     3, NotFoundAfterTwoAbortedListings, ExpectUntouched},
    // The tests run as root, which may write into any directory: a TEMP that names a regular
    // file, or a directory that does not exist, is one that root cannot write either.
    {"TempNamingARegularFile",
     [](HostileInputTest& test, RunOptions& options) {
       WriteFileBytes(test.root() + "/temp-file", "a file, not a directory\n");
       TempCannotBeUsed(test, options, test.root() + "/temp-file");
     },
     3, NotFoundAfterTwoAbortedListings,
     [](HostileInputTest& test, const TreeContents& before) {
       ExpectUntouched(test, before);
       EXPECT_EQ("a file, not a directory\n", ReadFileBytes(test.root() + "/temp-file"));
     }},
    {"TempNamingAMissingDirectory",
     [](HostileInputTest& test, RunOptions& options) {
       TempCannotBeUsed(test, options, test.root() + "/no-such-temp");
     },
     3, NotFoundAfterTwoAbortedListings,
     [](HostileInputTest& test, const TreeContents& before) {
       ExpectUntouched(test, before);
       EXPECT_FALSE(PathExists(test.root() + "/no-such-temp"));
     }},
    {"FilePlantedAtTheTemporaryCopysName",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       WriteFileBytes(test.TempDir() + "/valdconf.ini", "[VorLink]\r\nVersion=planted\r\n");
     },
     0, NoOutput,
     [](HostileInputTest& test, const TreeContents& before) {
       ExpectUpdated(test, before);
       EXPECT_EQ((TreeContents{{"valdconf.ini", "[VorLink]\r\nVersion=planted\r\n"}}),
                 ReadTree(test.TempDir()));
     }},
    {"LinkPlantedAtTheTemporaryCopysName",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       fs::create_symlink(test.SentinelDir() + "/SENTINEL.TXT", test.TempDir() + "/valdconf.ini");
     },
     0, NoOutput,
     [](HostileInputTest& test, const TreeContents& before) {
       ExpectUpdated(test, before);
       EXPECT_EQ(test.SentinelDir() + "/SENTINEL.TXT",
                 fs::read_symlink(test.TempDir() + "/valdconf.ini").string());
       EXPECT_EQ(1, std::distance(fs::directory_iterator(test.TempDir()), {}));
     }},
    {"LibraryPlantedInThePackageDirectory",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       // The program alone, without the library beside it; the stand-in library in the
       // working directory, with a partition it would find.
       const std::string programDir = test.root() + "/program";
       fs::create_directories(programDir);
       const std::string program = HostileInputTest::ProgramFileName();
       fs::copy_file(HostileInputTest::BuildBinDir() + "/" + program, programDir + "/" + program);
       fs::copy_file(HostileInputTest::BuildBinDir() + "/" + HostileInputTest::StandInLibraryName(),
                     test.packageDir() + "/" + HostileInputTest::StandInLibraryName());
       options.program = programDir + "/" + program;
       test.programDirectory = programDir;
     },
     3, [](const HostileInputTest&) { return ExpectedOutput{text::kNotFound}; },
     [](HostileInputTest& test, const TreeContents& before) {
       ExpectUntouched(test, before);
       EXPECT_EQ(std::vector<std::string>{}, test.JournalLines());
     }},
    {"PartitionThatRefusesEveryWrite",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       options.environment["VALD_FAIL"] =
           "ValdFileWrite:*,ValdMakeDir:*,ValdFileDelete:*,ValdFileRename:*";
     },
     1, NoOutput,
     [](HostileInputTest& test, const TreeContents& before) {
       // Failed writes may leave part of a block (the library reports a short write), but
       // no directory is made and nothing is committed.
       const TreeContents partition = test.PartitionContents();
       for (const auto& [path, content] : partition) {
         EXPECT_TRUE(before.count(path) == 1 || path.back() != '/') << "made: " << path;
       }
       EXPECT_EQ(std::string::npos, partition.at("valdconf.ini").find("Version=2.1.0"));
     }},
    {"RootOfFiveEntriesWithoutConfigurationFile",
     [](HostileInputTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       test.ResetPartition({{"IO.SYS"}, {"MSDOS.SYS"}, {"A.TXT"}, {"B.TXT"}, {"C/"}});
       options.keys = {{"x"}};
     },
     3, NotFoundAfterTwoAbortedListings, ExpectUntouched},
};

// Whatever the case, nothing outside may change, and the partition never holds the bytes of
// a file outside.
TEST_P(HostileInputTest, EndsAsExpectedAndTouchesNothingOutside) {
  const HostileCase& testCase = GetParam();
  WriteTree(SentinelDir(), kSentinel);
  RunOptions options;
  testCase.arrange(*this, options);
  const TreeContents partitionBefore = PartitionContents();
  const auto sentinelBefore = Snapshot(SentinelDir());

  // The directory the temporary copy may be made in: the case's TEMP, or without one the
  // default, which natively is /tmp.
  const std::string temp = tempUnset ? "/tmp" : tempDirectory.empty() ? TempDir() : tempDirectory;
  if (IsWindowsTarget()) {
    // The harness's launcher starts the Windows program without TEMP when it is empty.
    options.environment["TEMP"] = tempUnset ? std::string() : ProgramPath(temp);
  } else if (tempUnset) {
    options.wrapper = {"env", "-u", "TEMP"};
  } else {
    options.environment["TEMP"] = temp;
  }
  const bool traced = !IsWindowsTarget();
  const std::string traceLog = root() + "/trace.log";
  if (traced) {
    ASSERT_EQ(0, std::system("command -v strace >/dev/null"))
        << "strace is missing: run scripts/setup.sh";
    std::vector<std::string> wrapper = {"strace", "-f",          "-qq", "-y",    "--seccomp-bpf",
                                        "-e",     "trace=%file", "-o",  traceLog};
    wrapper.insert(wrapper.end(), options.wrapper.begin(), options.wrapper.end());
    options.wrapper = wrapper;
  }
  const RunResult result = Run(options);

  const int exitCode = IsWindowsTarget() && testCase.windowsExitCode != kSameOnBoth
                           ? testCase.windowsExitCode
                           : testCase.exitCode;
  EXPECT_EQ(exitCode, result.exitCode) << Describe(result);
  const ExpectedOutput expected = testCase.output(*this);
  ExpectOutputWithBlocks(expected.prefix, expected.blocks, expected.suffix, result.output);
  if (testCase.check) testCase.check(*this, partitionBefore);

  EXPECT_EQ(sentinelBefore, Snapshot(SentinelDir())) << "the tree beside the package changed";
  for (const auto& [path, content] : PartitionContents()) {
    for (const TreeEntry& sentinel : kSentinel) {
      EXPECT_TRUE(sentinel.content.empty() || content != sentinel.content)
          << "the partition's " << path << " holds the sentinel's " << sentinel.path;
    }
  }

  if (!traced) return;
  const std::string runDirectory = workingDirectory.empty() ? packageDir() : workingDirectory;
  const std::vector<TracedPath> paths = TracedPaths(ReadFileBytes(traceLog), runDirectory);
  ASSERT_FALSE(paths.empty()) << "the trace named no path";
  static const char* const kSystemDirectories[] = {"/lib",  "/lib32", "/lib64", "/usr", "/etc",
                                                   "/proc", "/dev",   "/sys",   "/bin", "/sbin"};
  std::vector<std::string> allowed = {packageDir(), partitionDir(),          BuildBinDir(),
                                      runDirectory, root() + "/journal.txt", toolLog(),
                                      stateDir()};
  if (!programDirectory.empty()) allowed.push_back(programDirectory);
  if (temp != "/tmp") allowed.push_back(temp);
  std::set<std::string> outside;
  for (const auto& [path, line] : paths) {
    ASSERT_FALSE(IsWithin(path, SentinelDir())) << "the sentinel tree was named: " << line;
    if (!linkInStaging.empty()) {
      ASSERT_FALSE(path.size() > linkInStaging.size() && IsWithin(path, linkInStaging))
          << "a path below the link was named: " << line;
    }
    bool permitted = false;
    // The places themselves, and the directories above them that lead there.
    for (const std::string& directory : allowed)
      permitted = permitted || IsWithin(path, directory) || IsWithin(directory, path);
    if (!IsWithin(path, root())) {
      for (const char* directory : kSystemDirectories)
        permitted = permitted || IsWithin(path, directory);
      // The default TEMP, /tmp itself: the directory and the copy made in it, nothing deeper.
      if (temp == "/tmp") permitted = permitted || path == temp || Normalised(path, "..") == temp;
    }
    if (!permitted) outside.insert(line);
  }
  EXPECT_EQ(std::set<std::string>{}, outside) << "paths named outside the permitted places";
}

INSTANTIATE_TEST_SUITE_P(Table, HostileInputTest, ::testing::ValuesIn(kCases),
                         CaseName<HostileCase>);

}  // namespace
}  // namespace e2e
