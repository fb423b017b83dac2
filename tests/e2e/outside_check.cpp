/*
 * Runs the program against hand-made archives and checks that nothing beside the package is
 * changed, copied or, natively, even named. RunCase writes a sentinel tree, lets the case arrange
 * its world, snapshots the tree, runs the program and compares. RunTraced is the run in between:
 * natively it puts strace around the program, turns the log into absolute paths and holds each
 * against the permitted places, while a Windows run has only the checks before and after. The
 * helpers at the end build worlds and expectations that several cases can share.
 */
#include "outside_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

namespace e2e {

namespace fs = std::filesystem;

namespace {

// The CRC-32 of ZIP, bit by bit: reflected polynomial, a register that starts as all ones and is
// inverted at the end. Empty content therefore gives 0.
std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // Subtracting the low bit from 0 makes a mask: a 1 gives 0xFFFFFFFF and applies the
    // polynomial, a 0 gives 0 and leaves just the shift.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Low byte first, as ZIP wants its numbers: 0x5821 becomes the bytes 21 58. Anything above 16 bits
// is dropped.
void Put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

}  // namespace

// Entries are written just as given, with no check of names or flags, so a case can state what an
// ordinary zip tool would refuse. Local headers with their content go to archive while the
// matching central records gather in directory, which is appended after the last entry.
std::string ZipArchive(const std::vector<ZipEntry>& entries) {
  std::string archive;
  std::string directory;
  for (const ZipEntry& entry : entries) {
    const std::uint32_t crc = Crc32(entry.content);
    const auto size = static_cast<std::uint32_t>(entry.content.size());
    // Taken before the local header is written, since the central record must point at the
    // header's first byte.
    const std::uint32_t offset = static_cast<std::uint32_t>(archive.size());
    const bool isDirectory = !entry.name.empty() && entry.name.back() == '/';
    const std::uint32_t mode = entry.symbolicLink ? 0120777u : isDirectory ? 040755u : 0100644u;
    // The upper 16 bits hold the Unix mode: a plain file's 0100644 is 0x81A4 and gives 0x81A40000.
    // A value set by the case replaces the whole field, and the mode with it.
    const std::uint32_t attributes = entry.externalAttributes.value_or(mode << 16);
    const std::uint32_t statedSize = entry.statedSize.value_or(size);

    Put32(archive, 0x04034b50u);
    Put16(archive, entry.versionNeeded);
    Put16(archive, entry.flags);
    Put16(archive, 0);       // stored
    Put16(archive, 0);       // time
    Put16(archive, 0x5821);  // date: 2024-01-01
    Put32(archive, crc);
    // Compressed and uncompressed size are the same because the content is stored.
    Put32(archive, size);
    Put32(archive, size);
    Put16(archive, static_cast<unsigned>(entry.name.size()));
    Put16(archive, static_cast<unsigned>(entry.extra.size()));
    archive += entry.name + entry.extra + entry.content;

    Put32(directory, 0x02014b50u);
    Put16(directory, entry.madeBy);
    Put16(directory, entry.versionNeeded);
    Put16(directory, entry.flags);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0x5821);
    Put32(directory, crc);
    Put32(directory, size);
    // Only the central record carries the stated size; the local header keeps the true one, so the
    // two disagree when a case sets statedSize.
    Put32(directory, statedSize);
    Put16(directory, static_cast<unsigned>(entry.name.size()));
    Put16(directory, static_cast<unsigned>(entry.extra.size()));
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, attributes);
    Put32(directory, offset);
    directory += entry.name + entry.extra;
  }
  // Must be read before the directory is appended: the end record needs the place where the
  // directory starts.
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

// An Info-ZIP Unicode Path extra field, for ZipEntry's extra. The checksum ties it to the name in
// the header, so headerName must be that name byte for byte; a reader ignores the field when they
// differ.
std::string UnicodePathField(const std::string& headerName, const std::string& unicodeName) {
  std::string field;
  Put16(field, 0x7075);
  // The length counts what follows it: 1 byte of version, 4 of checksum and the name, so a name of
  // 3 bytes gives 8.
  Put16(field, static_cast<unsigned>(5 + unicodeName.size()));
  field += '\x01';  // version
  Put32(field, Crc32(headerName));
  return field + unicodeName;
}

// Records mode, modification time and, for regular files, content. Directories count too: a file
// made and removed again leaves its directory's time changed. A directory that does not exist
// gives an empty map.
std::map<std::string, ObjectState> Snapshot(const std::string& directory) {
  std::map<std::string, ObjectState> objects;
  std::error_code error;
  const auto take = [&](const std::string& path, const std::string& relative) {
    struct stat status;
    // lstat describes a link itself, not what it leads to.
    if (lstat(path.c_str(), &status) != 0) return;
    ObjectState state;
    state.mode = status.st_mode;
    state.modifiedNanoseconds =
        static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
    if (S_ISREG(status.st_mode)) state.content = FileBytesOrEmpty(path);
    objects[relative] = state;
  };
  take(directory, ".");
  for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    take(it->path().string(), fs::relative(it->path(), directory).generic_string());
  }
  return objects;
}

namespace {

// Decodes one strace string literal starting after its opening quote; position ends after
// the closing quote. truncated tells that strace cut it ("..." after the quote).
std::string DecodeTraceString(const std::string& line, std::size_t& position, bool& truncated) {
  // The literal must have its closing quote: position steps over it, and compare throws when it
  // starts beyond the line's end.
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
      // Octal escapes have one to three digits: \303 is 3 * 64 + 0 * 8 + 3 = 195. At the line's
      // end the index yields a null character, which ends the loop.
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
  // An absolute name ignores base. With base "/a/b", "../c/./d" gives "/a/c/d"; a ".." at the root
  // stays at the root. Links are not followed and nothing need exist.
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

// The character after the prefix must be a slash, or "/tmp/ab" would count as within "/tmp/a".
// directory is to be given without a trailing slash.
bool IsWithin(const std::string& path, const std::string& directory) {
  return path == directory ||
         (path.compare(0, directory.size(), directory) == 0 && path[directory.size()] == '/');
}

// Every path a strace log names, made absolute: relative names against the directory strace
// shows beside the descriptor they are relative to, or the process's last known working
// directory. Link targets, link contents read back and program arguments are no paths named;
// where a descriptor the call returns leads (shown as "= 3</dir>") is one, since a name that
// passes through a link reaches the link's target.
struct TracedPath {
  std::string path;
  std::string line;  // the trace's line that names it
};

// For example, openat(AT_FDCWD</w>, "a", O_RDONLY) = 3</w/a> yields "/w/a" twice, once from the
// name and once from the result. Lines are taken in order, since each may move its process's
// working directory for those after it.
std::vector<TracedPath> TracedPaths(const std::string& log, const std::string& workingDirectory) {
  std::vector<TracedPath> paths;
  std::map<std::string, std::string> workingDirectories;  // by process id
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t blank = line.find(' ');
    const std::size_t open = line.find('(');
    // Passes over lines that hold no call, such as a process's exit.
    if (blank == std::string::npos || open == std::string::npos || open < blank) continue;
    const std::string process = line.substr(0, blank);
    // strace pads short process ids with blanks.
    const std::size_t callStart = line.find_first_not_of(' ', blank);
    const std::string call = line.substr(callStart, open - callStart);
    // A reference into the map, so assigning to cwd below updates what is remembered for this
    // process. A process seen for the first time starts in workingDirectory.
    std::string& cwd = workingDirectories.try_emplace(process, workingDirectory).first->second;

    // A leading descriptor argument, shown as "AT_FDCWD</dir>" or "3</dir>".
    std::string base = cwd;
    std::size_t position = open + 1;
    const std::size_t angle = line.find('<', position);
    const std::size_t quote = line.find('"', position);
    // Only an angle bracket before the first quote belongs to a leading descriptor; a later one
    // may be the result's or part of a name.
    if (angle != std::string::npos && (quote == std::string::npos || angle < quote)) {
      const std::size_t close = line.find('>', angle);
      // The shown directory is escaped as strings are.
      std::string shownText = line.substr(angle + 1, close - angle - 1) + "\"";
      std::size_t shownPosition = 0;
      bool cut = false;
      // The quote added to the text stands in for the closing one the decoder looks for.
      const std::string shown = DecodeTraceString(shownText, shownPosition, cut);
      // Descriptors of pipes and sockets show no path, and then base stays the working directory.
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
    // Searched from the end, as a name may itself contain these characters.
    const std::size_t result = line.rfind(") = ");
    if (result != std::string::npos) {
      std::size_t digits = result + 4;
      while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
      // A failed call returns -1, which has no leading digit, and so adds no path here.
      if (digits > result + 4 && digits + 1 < line.size() && line[digits] == '<' &&
          line[digits + 1] == '/') {
        // The shown path is escaped as strings are.
        std::string shownText = line.substr(digits + 1, line.find('>', digits) - digits - 1) + "\"";
        std::size_t shownPosition = 0;
        bool cut = false;
        paths.push_back({DecodeTraceString(shownText, shownPosition, cut), line});
      }
    }
    if (strings.empty()) continue;
    // What follows the first string is arguments for execve and the link's content for readlink;
    // for symlink it is the first string that is no path, being the target's text.
    if (call == "execve" || call == "execveat") strings.resize(1);
    if (call == "readlink" || call == "readlinkat") strings.resize(1);
    if (call == "symlink" || call == "symlinkat") strings.erase(strings.begin());
    for (const std::string& text : strings) paths.push_back({Normalised(base, text), line});
    // Only a chdir that succeeded moves the process: from "/w", chdir("a") = 0 makes it "/w/a".
    if (call == "chdir" && line.find(") = 0") != std::string::npos) {
      cwd = Normalised(base, strings.front());
    }
  }
  return paths;
}

}  // namespace

// Each file has a text of its own, by which RunCase can recognise it in the partition.
const Tree kSentinel = {
    {"SENTINEL.TXT", "sentinel beside the package\n"},
    {"LOCKED.TXT", "read-only sentinel\n", true},
    {"INNER/SECRET.TXT", "sentinel inside\n"},
    {"INNER/EMPTY/"},
};

// GoogleTest finds this by its name and prints the case's name in messages instead of its raw
// bytes.
void PrintTo(const OutsideCase& testCase, std::ostream* stream) {
  *stream << testCase.name;
}

void OutsideCheckTest::ReplaceArchive(const std::string& archive) {
  WriteFileBytes(packageDir() + "/eVL_VALD.zip", archive);
}

// Adds to the disk and to the list RunCase searches the partition for. Call it while arranging:
// after the snapshot, the new files would count as a change.
void OutsideCheckTest::AddToSentinel(const Tree& entries) {
  WriteTree(SentinelDir(), entries);
  sentinel.insert(sentinel.end(), entries.begin(), entries.end());
}

// Numbers start at 1, and 0 means no such call. With calls "open a", "write b", "write c" and
// prefix "write", from 0 gives 2 and from 3 gives 3.
int OutsideCheckTest::CallNumber(const std::string& prefix, int from) const {
  const std::vector<std::string> calls = CallsSinceOpen();
  for (int k = std::max(from, 1); k <= static_cast<int>(calls.size()); ++k) {
    if (StartsWith(calls[k - 1], prefix)) return k;
  }
  return 0;
}

RunResult OutsideCheckTest::RunTraced(RunOptions options) {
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
    if (std::system("command -v strace >/dev/null") != 0) {
      ADD_FAILURE() << "strace is missing: run scripts/setup.sh";
      return {};
    }
    // The options TracedPaths relies on: -f follows children and puts the process id on each line,
    // -y shows the paths behind descriptors. -o keeps the trace out of the program's error output.
    // strace goes before any other wrapper, so that env is traced as well.
    std::vector<std::string> wrapper = {"strace", "-f",          "-qq", "-y",    "--seccomp-bpf",
                                        "-e",     "trace=%file", "-o",  traceLog};
    wrapper.insert(wrapper.end(), options.wrapper.begin(), options.wrapper.end());
    options.wrapper = wrapper;
  }
  const RunResult result = Run(options);
  if (!traced) return result;

  const std::string runDirectory = workingDirectory.empty() ? packageDir() : workingDirectory;
  const std::vector<TracedPath> paths = TracedPaths(FileBytesOrEmpty(traceLog), runDirectory);
  // Without this an empty trace would pass every check below.
  EXPECT_FALSE(paths.empty()) << "the trace named no path";
  static const char* const kSystemDirectories[] = {"/lib",  "/lib32", "/lib64", "/usr", "/etc",
                                                   "/proc", "/dev",   "/sys",   "/bin", "/sbin"};
  std::vector<std::string> allowed = {packageDir(), partitionDir(),          BuildBinDir(),
                                      runDirectory, root() + "/journal.txt", toolLog(),
                                      stateDir()};
  allowed.insert(allowed.end(), alsoAllowed.begin(), alsoAllowed.end());
  if (!programDirectory.empty()) allowed.push_back(programDirectory);
  // /tmp is left out because listing it would permit everything beneath it; the loop has a
  // narrower rule for it.
  if (temp != "/tmp") allowed.push_back(temp);
  std::set<std::string> outside;
  for (const auto& [path, line] : paths) {
    // Comes before the permitted places, so that none of them can excuse a path in the sentinel
    // tree.
    if (IsWithin(path, SentinelDir())) {
      ADD_FAILURE() << "the sentinel tree was named: " << line;
      return result;
    }
    // The link itself may be named, for instance to remove it; only longer paths, which pass
    // through it, fail.
    if (!linkInStaging.empty() && path.size() > linkInStaging.size() &&
        IsWithin(path, linkInStaging)) {
      ADD_FAILURE() << "a path below the link was named: " << line;
      return result;
    }
    bool permitted = false;
    // The places themselves, and the directories above them that lead there.
    for (const std::string& directory : allowed)
      permitted = permitted || IsWithin(path, directory) || IsWithin(directory, path);
    // Inside the test's root only the list above counts, wherever that root lies. For /tmp,
    // "/tmp/x" passes by its parent and "/tmp/x/y" does not.
    if (!IsWithin(path, root())) {
      for (const char* directory : kSystemDirectories)
        permitted = permitted || IsWithin(path, directory);
      // The default TEMP, /tmp itself: the directory and the copy made in it, nothing deeper.
      if (temp == "/tmp") permitted = permitted || path == temp || Normalised(path, "..") == temp;
    }
    if (!permitted) outside.insert(line);
  }
  // Comparing with an empty set makes a failure print the offending trace lines.
  EXPECT_EQ(std::set<std::string>{}, outside) << "paths named outside the permitted places";
  return result;
}

// Whatever the case, nothing outside may change, and the partition never holds the bytes of
// a file outside.
void OutsideCheckTest::RunCase(const OutsideCase& testCase) {
  // The sentinel is written first so that arrange can add to it or point links at it.
  WriteTree(SentinelDir(), kSentinel);
  RunOptions options;
  testCase.arrange(*this, options);
  // A failed ASSERT in arrange leaves only that function, so the case has to be ended here.
  if (HasFatalFailure() || IsSkipped()) return;
  // Both states are taken after arranging and right before the run, so that only the program's
  // changes show.
  const TreeContents partitionBefore = PartitionContents();
  const auto sentinelBefore = Snapshot(SentinelDir());

  const RunResult result = RunTraced(options);

  const int exitCode = IsWindowsTarget() && testCase.windowsExitCode != kSameOnBoth
                           ? testCase.windowsExitCode
                           : testCase.exitCode;
  EXPECT_EQ(exitCode, result.exitCode) << Describe(result);
  const ExpectedOutput expected = testCase.output(*this);
  ExpectOutputWithBlocks(expected.prefix, expected.blocks, expected.suffix, result.output);
  if (!testCase.errorsHold.empty()) {
    EXPECT_NE(std::string::npos, result.errors.find(testCase.errorsHold)) << Describe(result);
  }
  if (testCase.check) testCase.check(*this, partitionBefore);

  EXPECT_EQ(sentinelBefore, Snapshot(SentinelDir())) << "the tree beside the package changed";
  for (const auto& [path, content] : PartitionContents()) {
    for (const TreeEntry& entry : sentinel) {
      // Directories and empty files are passed over, since their empty content would match any
      // empty entry of the partition.
      EXPECT_TRUE(entry.content.empty() || content != entry.content)
          << "the partition's " << path << " holds the sentinel's " << entry.path;
    }
  }
}

// ---- Worlds and checks many cases share -----------------------------------------------------

const std::vector<Key> kTwoKeys = {{"x"}, {"x"}};

std::string IntroductionShown() {
  return std::string(text::kIntroduction) + "\n";
}

std::string QuestionShown() {
  return text::Question(fixture::kInstalledVersion, fixture::kPackageVersion);
}

// The order matters: package files replace those of the same path, then valdconf.ini is set, then
// the partition's own network.ini comes back over the package's. Without one there, the package's
// stays. Files the package lacks are kept.
TreeContents InstalledOver(const TreeContents& partition, const Tree& files,
                           const std::string& packageConfig) {
  TreeContents updated = partition;
  for (const auto& [path, content] : ContentsOf(files)) updated[path] = content;
  // The setting is joined on directly, so packageConfig must end with a line break for it to stand
  // on its own line.
  updated["valdconf.ini"] = packageConfig + "Use_Net=NO\r\n";
  const auto network = partition.find("network.ini");
  if (network != partition.end()) updated["network.ini"] = network->second;
  updated["Persist/"] = "";
  return updated;
}

void ExpectUpdated(OutsideCheckTest& test, const TreeContents& before) {
  EXPECT_EQ(fixture::UpdatedPartition(before), test.PartitionContents());
  test.ExpectOnlyThePackage();
}

// The second check catches what the first cannot: a file rewritten with the same bytes.
void ExpectUntouched(OutsideCheckTest& test, const TreeContents& before) {
  EXPECT_EQ(before, test.PartitionContents());
  EXPECT_EQ(std::vector<std::string>{}, test.PartitionWrites());
}

// Fills only the arguments, input and keys, so a case can change the other options before or
// after. The partition already holds an installation, hence the "y" for the update question.
void StandardWorld(OutsideCheckTest& test, RunOptions& options, bool silent, const Tree& package) {
  test.MakePackage(package);
  test.MakePartition(fixture::InstalledPartition());
  options.arguments = silent ? test.SilentArguments() : test.InteractiveArguments();
  options.input = "y\n";
  options.keys = kTwoKeys;
}

ExpectedOutput NoOutput(const OutsideCheckTest&) {
  return {""};
}

ExpectedOutput ExpansionFailed(const OutsideCheckTest&) {
  return {IntroductionShown() + text::kExpansionError};
}

}  // namespace e2e
