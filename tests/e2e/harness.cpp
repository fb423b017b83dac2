/*
 * Runs the update program as a separate process, natively or under Wine, inside a throwaway
 * directory tree, and reports its exit code, output, errors and unread keys. A test builds a
 * package and a partition first; a run then goes through Start, which settles environment and
 * arguments, opens a pseudo-terminal and pipes, presses the keys that are already due, forks, and
 * lets CollectRun pump output and keys until the child ends or the time limit passes. The runs of
 * one test share its directory, so the journal, the partition and leftovers carry over until a
 * test clears them. Expected texts are written with bare line feeds and put into the target's form
 * by Console just before they are compared.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "text_lines.h"

// The harness's own environment, a null-terminated array that RunEnvironment copies from; POSIX
// leaves its declaration to the program.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

// An unset variable gives an empty name. That matches neither Windows name, so the native program
// is the default, and an unknown name counts as native too.
std::string TargetName() {
  const char* target = std::getenv("VLUPDATE_E2E_TARGET");
  return target != nullptr ? target : "";
}

// The Windows program beside the stand-in built with __stdcall.
bool IsStdcallTarget() {
  return TargetName() == "windows-stdcall";
}

}  // namespace

// True for both Windows builds, which share paths, line ends and the use of Wine. They part only
// in BuildBinDir, where the directory of the binaries is chosen.
bool IsWindowsTarget() {
  return TargetName() == "windows" || IsStdcallTarget();
}

// Puts a carriage return before each line feed for a Windows target: "a\nb" becomes "a\r\nb". The
// text must hold bare line feeds, since "\r\n" would become "\r\r\n".
std::string Console(const std::string& text) {
  if (!IsWindowsTarget()) return text;
  std::string converted;
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

std::string Escaped(const std::string& bytes) {
  std::string escaped;
  // Taken as unsigned so that bytes from 0x80 up print as two hex digits; as a negative char, 0x80
  // would widen to ffffff80 and be cut off by the small buffer.
  for (unsigned char c : bytes) {
    switch (c) {
      case '\n':
        escaped += "\\n";
        break;
      case '\r':
        escaped += "\\r";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\\':
        escaped += "\\\\";
        break;
      case '"':
        escaped += "\\\"";
        break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          escaped += static_cast<char>(c);
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          escaped += hex;
        }
    }
  }
  return escaped;
}

// Builds the text that failure messages append. Mind the units: keysPressed counts entries of the
// key list and keysLeft counts bytes, so one unread key of two bytes shows as 1 pressed and 2
// left.
std::string Describe(const RunResult& result) {
  std::ostringstream description;
  description << "exit code " << result.exitCode << (result.timedOut ? " (timed out)" : "")
              << ", keys pressed " << result.keysPressed << " (bytes left " << result.keysLeft
              << ")\n  output: \"" << Escaped(result.output) << "\"\n  errors: \""
              << Escaped(result.errors) << "\"";
  return description.str();
}

// ---- The program's texts -------------------------------------------------------------------

namespace text {

std::string Banner() {
  return std::string("e-VorLink Utility Partition Update, version ") + VLUPDATE_PROJECT_VERSION +
         "\nCopyright (C) QV. All rights reserved.\n";
}

const char kNote[] = "This utility is a part of e-VorLink update process.\n\n";

// Spacing is part of these texts, down to the doubled space after "heading" and the missing final
// line feed, because outputs are compared byte by byte.
const char kIntroduction[] =
    "\nThis utility will restore or update the QV e-VorLink on your hard disk's\n"
    "Utility Partition.\n\n"
    "If your system does not have the Utility Partition, this program will not\n"
    "run.\n\n"
    "Please refer to www.example.com/support, www.example.net/support or\n"
    "www.example.org/support, heading  \"Hardware Diagnostics\".\n\n"
    "Press any key to proceed or ESC to quit...";

const char kSuccess[] =
    "\nA new version of e-VorLink was successfully installed in the Utility\n"
    "Partition.\n\n\nPress any key to quit...";

const char kNoUpdate[] =
    "\nNo update requested. Keeping the current version.\n\n\nPress any key to quit...";

const char kNotFound[] =
    "\nIt was not possible to install QV e-VorLink within the Utility Partition\n"
    "because this partition was not found on your system. Exiting...\n\n\n"
    "Press any key to quit...";

const char kCopyError[] =
    "\nError Copying files.\n"
    "It was not possible to install QV e-VorLink within the Utility Partition\n\n\n"
    "Press any key to quit...";

const char kExpansionError[] = "Error: expanding Orvane Image File\n\n";

// The second label is padded so that both versions start in the same column. There is no line feed
// at the end, as the answer follows on the same line.
std::string Question(const std::string& installedVersion, const std::string& packageVersion) {
  return "\nThe current version of e-VorLink in your system is: " + installedVersion +
         "\nThis utility is about to install version:           " + packageVersion +
         "\n\nDo you want to proceed with the update, overwriting the current version?\n"
         "Yes (Y) or No (N): ";
}

// Draws one dot for each block: 3 blocks give "...". The count must not be negative, since the
// cast would turn it into a huge length and the string's constructor would throw.
std::string Progress(const std::string& displayedName, int blocks) {
  return "\rMoving to vald \n\rprocessing file " + displayedName + "\n" +
         std::string(static_cast<std::size_t>(blocks), '.') + "\n";
}

}  // namespace text

// ---- Files and trees -----------------------------------------------------------------------

std::string FileBytesOrEmpty(const std::string& path) {
  // A missing or unreadable file gives an empty string, just as an empty file does; use PathExists
  // where the difference matters. Copying the stream's buffer up to its end needs no file size, so
  // this also reads files below /proc, which report a size of 0.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// Makes the parent directories and replaces an existing file. A stream that failed to open stays
// failed, so the one check after the write reports that case as well.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  if (!file) ADD_FAILURE() << "cannot write " << path;
}

// Uses lstat, which does not follow links, so a symbolic link whose target is gone still counts as
// existing.
bool PathExists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// Adds the entries to whatever the directory already holds. A path that ends in a slash, such as
// "TOOLS/", makes a directory and its content is ignored.
void WriteTree(const std::string& directory, const Tree& tree) {
  for (const TreeEntry& entry : tree) {
    const std::string path = directory + "/" + entry.path;
    if (!entry.path.empty() && entry.path.back() == '/') {
      fs::create_directories(path);
      continue;
    }
    WriteFileBytes(path, entry.content);
    // Done after the content is in place: a file that is already 0444 cannot be opened for writing
    // by an ordinary user.
    if (entry.readOnly) chmod(path.c_str(), 0444);
  }
}

// Gives the map that ReadTree would return for the tree once written, so the two can be compared
// directly. Directories appear with a trailing slash and empty content.
TreeContents ContentsOf(const Tree& tree) {
  TreeContents contents;
  for (const TreeEntry& entry : tree) {
    const bool isDirectory = !entry.path.empty() && entry.path.back() == '/';
    contents[entry.path] = isDirectory ? "" : entry.content;
    // Adds the parent directories that a path implies: "DIAG/HELP/README.TXT" also yields "DIAG/"
    // and "DIAG/HELP/". For "TOOLS/" this sets the same entry to the same empty value again.
    for (std::size_t slash = entry.path.find('/'); slash != std::string::npos;
         slash = entry.path.find('/', slash + 1)) {
      contents[entry.path.substr(0, slash + 1)] = "";
    }
  }
  return contents;
}

// Reads the tree back in the form ContentsOf builds. Errors of the iteration end it without a
// failure, so a directory that does not exist gives an empty map, equal to an empty tree.
TreeContents ReadTree(const std::string& directory) {
  TreeContents contents;
  std::error_code error;
  for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    const std::string relative = fs::relative(it->path(), directory).generic_string();
    if (it->is_directory()) {
      contents[relative + "/"] = "";
    } else {
      contents[relative] = FileBytesOrEmpty(it->path().string());
    }
  }
  return contents;
}

namespace {

// Gives the owner full rights before deleting, because entries cannot be removed from a directory
// that is not writable. An entry is changed before the iterator descends into it, so directories
// closed to reading can be entered too. A plain file may be passed as well: the iterator then
// reports an error, the loop is skipped and remove_all deletes the file.
void MakeWritableAndRemove(const std::string& directory) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    // Setting permissions follows a link, which would change a file outside the tree.
    if (!it->is_symlink()) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
  }
  fs::remove_all(directory, error);
}

// Makes one shell word of the text. A single quote cannot stand inside single quotes, so the
// quoting is closed, an escaped quote added and the quoting opened again: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void CopyExecutable(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  // A failed assertion leaves this helper only; the caller goes on, with the test already marked
  // as failed.
  ASSERT_FALSE(error) << "cannot copy " << from << ": " << error.message();
  chmod(to.c_str(), 0755);
}

}  // namespace

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// ---- The test's world ----------------------------------------------------------------------

EndToEndTest::EndToEndTest() {
  // Below TMPDIR, as every tool of the system makes its temporary files; /tmp without it.
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. The loop after this cuts trailing slashes, "/var/tmp//" to
  // "/var/tmp", but leaves a lone "/" as it is.
  std::string directory = base != nullptr && *base != '\0' ? base : "/tmp";
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  std::string pattern = directory + "/vlupdate-e2e-XXXXXX";
  // mkdtemp replaces the X characters in place and returns a pointer into pattern, so pattern must
  // live until root_ has taken its copy.
  const char* made = mkdtemp(pattern.data());
  if (made == nullptr) {
    ADD_FAILURE() << "cannot make a directory below " << directory << ": " << std::strerror(errno);
  }
  // A constructor cannot hand a failure back, so after reporting it the fixture goes on with a
  // fixed name below the temporary directory. With an empty root_ the paths that follow would
  // become "/package" and "/partition" at the top of the file system.
  root_ = made != nullptr ? made : directory + "/vlupdate-e2e-failed";
  packageDir_ = root_ + "/package";
  partitionDir_ = root_ + "/partition";
  tempDir_ = root_ + "/temp";
  stateDir_ = root_ + "/state";
  journal_ = root_ + "/journal.txt";
  toolLog_ = root_ + "/tool.log";
  // The package directory is not made here, because SetPackageDirName may still change its name;
  // MakePackage makes it, or SpawnRun when it serves as the working directory.
  fs::create_directories(partitionDir_);
  fs::create_directories(tempDir_);
}

EndToEndTest::~EndToEndTest() {
  MakeWritableAndRemove(root_);
}

// Changes the path and moves nothing, so it has to come before MakePackage.
void EndToEndTest::SetPackageDirName(const std::string& name) {
  packageDir_ = root_ + "/" + name;
}

std::string EndToEndTest::BuildBinDir() {
  if (IsStdcallTarget()) return VLUPDATE_WINDOWS_STDCALL_BIN;
  return IsWindowsTarget() ? VLUPDATE_WINDOWS_BIN : VLUPDATE_NATIVE_BIN;
}

std::string EndToEndTest::StandInLibraryName() {
  return IsWindowsTarget() ? "QvVald.dll" : "libQvVald.so";
}

std::string EndToEndTest::ProgramFileName() {
  return IsWindowsTarget() ? "vlupdate.exe" : "vlupdate";
}

// Writes the tree to a directory of its own, zips it, and puts the archive next to the tools. A
// failed assertion leaves the package incomplete and returns to the test, which has then failed.
void EndToEndTest::MakePackage(const Tree& tree, bool withIdentificationTool) {
  fs::create_directories(packageDir_);
  // Counts over the whole process, so a second package in one test gets a fresh tree directory and
  // does not pick up files of the first.
  static int packageCount = 0;
  const std::string treeDir = root_ + "/tree" + std::to_string(++packageCount);
  fs::create_directories(treeDir);
  WriteTree(treeDir, tree);
  // Changing into the tree first keeps the names in the archive relative to it; "." also takes in
  // directories without files, such as "TOOLS/".
  const std::string command = "cd " + ShellQuoted(treeDir) + " && zip -q -r " +
                              ShellQuoted(packageDir_ + "/eVL_VALD.zip") + " . >/dev/null";
  ASSERT_EQ(0, std::system(command.c_str())) << command;

  if (IsWindowsTarget()) {
    const std::string tool =
        std::string(VLUPDATE_SOURCE_DIR) + "/third_party/unzip-win32/unzip.exe";
    ASSERT_TRUE(PathExists(tool)) << tool << " is missing: run scripts/build-windows-unzip.sh";
    CopyExecutable(tool, packageDir_ + "/unzip.exe");
  } else {
    // The system's native tool is copied under the .exe name as well, so kPackageFiles and the
    // searches for processes need one name for both targets.
    CopyExecutable("/usr/bin/unzip", packageDir_ + "/unzip.exe");
  }
  if (withIdentificationTool) {
    CopyExecutable(BuildBinDir() + (IsWindowsTarget() ? "/fake_tool.exe" : "/fake_tool"),
                   packageDir_ + "/idostrim.exe");
  }
}

void EndToEndTest::MakePartition(const Tree& tree) {
  WriteTree(partitionDir_, tree);
}

// Removes the old tree first, since WriteTree only adds: files of the earlier partition would
// stay, and a read-only one could not be written over.
void EndToEndTest::ResetPartition(const Tree& tree) {
  MakeWritableAndRemove(partitionDir_);
  fs::create_directories(partitionDir_);
  WriteTree(partitionDir_, tree);
}

namespace {
// The names MakePackage puts at the top of the package directory. RemovePackageLeftovers deletes
// whatever is not listed and ExpectOnlyThePackage reports it, so a new package file has to be
// added here too.
const char* const kPackageFiles[] = {"eVL_VALD.zip", "unzip.exe", "idostrim.exe"};
}

void EndToEndTest::RemovePackageLeftovers() {
  std::error_code error;
  // Looks at the top level only; a leftover directory goes with everything in it.
  for (const auto& entry : fs::directory_iterator(packageDir_, error)) {
    const std::string name = entry.path().filename().string();
    if (std::find(std::begin(kPackageFiles), std::end(kPackageFiles), name) ==
        std::end(kPackageFiles)) {
      MakeWritableAndRemove(entry.path().string());
    }
  }
}

// Checks one direction: an extra entry fails, but a package file that is missing does not.
void EndToEndTest::ExpectOnlyThePackage() const {
  for (const auto& [path, content] : PackageContents()) {
    EXPECT_NE(std::find(std::begin(kPackageFiles), std::end(kPackageFiles), path),
              std::end(kPackageFiles))
        << "left in the package directory: " << path;
  }
}

// Maps an absolute Unix path through Wine's drive Z:, which stands for the root directory:
// "/tmp/a" becomes "Z:\tmp\a". Natively the path stays as it is.
std::string EndToEndTest::ProgramPath(const std::string& unixPath) {
  if (!IsWindowsTarget()) return unixPath;
  std::string windowsPath = "Z:" + unixPath;
  for (char& c : windowsPath) {
    if (c == '/') c = '\\';
  }
  return windowsPath;
}

std::string EndToEndTest::SourceDirArgument() const {
  return ProgramPath(packageDir_);
}

std::vector<std::string> EndToEndTest::InteractiveArguments() const {
  return {SourceDirArgument(), "-VorLink_Setup"};
}

std::vector<std::string> EndToEndTest::SilentArguments() const {
  return {"-s", SourceDirArgument(), "-VorLink_Setup"};
}

std::vector<std::string> EndToEndTest::JournalLines() const {
  return test_support::LinesOf(FileBytesOrEmpty(journal_));
}

// Removing a journal that does not exist is no error, so this may be called before the first run.
void EndToEndTest::ClearJournal() {
  fs::remove(journal_);
}

// Starts over at each ValdOpen line, so the result begins with the last one: for the lines open,
// a, open, b it is open, b. A journal without such a line is returned whole.
std::vector<std::string> EndToEndTest::CallsSinceOpen() const {
  std::vector<std::string> calls;
  for (const std::string& line : JournalLines()) {
    if (StartsWith(line, "ValdOpen\t")) calls.clear();
    calls.push_back(line);
  }
  return calls;
}

// Counts from 1, so after an open CallLine(1) is the ValdOpen line itself. A k outside the range
// gives an empty string instead of reading past the end.
std::string EndToEndTest::CallLine(int k) const {
  const std::vector<std::string> calls = CallsSinceOpen();
  return k >= 1 && k <= static_cast<int>(calls.size()) ? calls[k - 1] : std::string();
}

// Runs silently on the partition and package just as the earlier run left them, which shows that
// what that run left behind does not hinder the next one. A silent run is expected to print
// nothing.
void EndToEndTest::ExpectTheNextRunCompletes(const TreeContents& expected) {
  RunOptions next;
  next.arguments = SilentArguments();
  const RunResult result = Run(next);
  EXPECT_EQ(0, result.exitCode) << "the next run: " << Describe(result);
  EXPECT_BYTES_EQ(std::string(), result.output);
  EXPECT_EQ(expected, PartitionContents()) << "after the next run";
  ExpectOnlyThePackage();
}

void EndToEndTest::ExpectNoBreach() const {
  for (const std::string& line : JournalLines()) {
    EXPECT_FALSE(StartsWith(line, "BREACH")) << line;
  }
}

std::vector<std::string> EndToEndTest::PartitionWrites() const {
  static const char* const kWritingOperations[] = {
      "ValdFileWrite\t", "ValdFileDelete\t", "ValdFileRename\t", "ValdMakeDir\t", "ValdPrepare\t"};
  std::vector<std::string> writes;
  for (const std::string& line : JournalLines()) {
    // Opening a file counts as a write only when one whole field between tabs is "w"; a "w" inside
    // a file name does not match.
    bool writing = StartsWith(line, "ValdFileOpen\t") && line.find("\tw\t") != std::string::npos;
    for (const char* operation : kWritingOperations)
      writing = writing || StartsWith(line, operation);
    if (writing) writes.push_back(line);
  }
  return writes;
}

RunResult EndToEndTest::Run(RunOptions options) {
  return Start(std::move(options), true);
}

// Leaves VALD_ROOT out of the environment. RunEnvironment drops an inherited one as well, so it is
// set only if the options name it.
RunResult EndToEndTest::RunWithoutPartition(RunOptions options) {
  return Start(std::move(options), false);
}

// ---- Starting the program ------------------------------------------------------------------

namespace {

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what is there without blocking. Returns false at the end of the stream.
bool Drain(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      into.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    // A count of 0 is the end of the stream. Errors other than EAGAIN count as the end too, among
    // them the EIO that Linux gives on a master once no slave is open.
    return count < 0 && errno == EAGAIN;
  }
}

// A write may take just part of the bytes, so the loop goes on from written. An interrupted write,
// or one that finds the non-blocking terminal full, is tried again.
void WriteAll(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count < 0 && errno != EINTR && errno != EAGAIN) {
      ADD_FAILURE() << "cannot press a key: " << std::strerror(errno);
      return;
    }
  }
}

// Under Wine the console takes the terminal out of line mode at the program's first console
// read, and only from then on does a key reach it as typed: before, the terminal's line
// discipline holds keys back as an unfinished line and turns Enter into a line feed (the
// console then shows "y^J" and never ends the line). Natively the terminal keeps keys as typed
// for the program's first read, so it is ready from the start.
bool InSingleKeyMode(int master) {
  // Asked on the master, tcgetattr reports the settings the program's side has made. A failed
  // query counts as not ready.
  termios mode;
  return tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
}

bool ConsoleReadyForKeys(int master) {
  return !IsWindowsTarget() || InSingleKeyMode(master);
}

// The pointers lead into the strings of texts, which must stay alive and unchanged until exec has
// used them. The null at the end is what exec requires.
std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The command line of the test's own processes, by their process ids, among all processes:
// those whose environment holds environmentEntry and whose command line names one of names
// (as its first word's file name) or holds one of texts.
std::vector<std::string> FindProcesses(const std::string& environmentEntry,
                                       const std::vector<std::string>& names,
                                       const std::vector<std::string>& texts) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::to_string(getpid()) == pid) continue;
    std::string environment = FileBytesOrEmpty(entry.path().string() + "/environ");
    std::replace(environment.begin(), environment.end(), '\0', '\n');
    // Line feeds on both sides make this a match of a whole entry, so a journal path that is
    // merely the beginning of another one is not taken for it. A process that has ended, or whose
    // environment may not be read, gives an empty text and is passed over.
    if (("\n" + environment).find("\n" + environmentEntry + "\n") == std::string::npos) continue;
    std::string commandLine = FileBytesOrEmpty(entry.path().string() + "/cmdline");
    std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
    const std::string firstWord = commandLine.substr(0, commandLine.find(' '));
    // Accepts both separators, as Wine's command lines may hold Windows paths. Without a
    // separator, find_last_of returns npos and npos + 1 wraps to 0, which keeps the whole word.
    const std::string fileName = firstWord.substr(firstWord.find_last_of("/\\") + 1);
    bool ours = std::find(names.begin(), names.end(), fileName) != names.end();
    for (const std::string& text : texts)
      ours = ours || commandLine.find(text) != std::string::npos;
    // The process id comes first so that a caller can get it with std::stol, which stops at the
    // space.
    if (ours) found.push_back(pid + " " + commandLine);
  }
  return found;
}

}  // namespace

// ---- Wine's prefix and server ------------------------------------------------------------

namespace {

// Returns standard output without its trailing line ends. The exit status is not looked at, and a
// command that cannot be started gives an empty string.
std::string CommandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      output.append(buffer, count);
    pclose(pipe);
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return output;
}

// The Wine prefix of this process's runs: the pool's prefix that CTest allocated to the case
// (made on first use), else the one the environment names. Everything the process starts
// under Wine inherits it.
struct WinePrefix {
  std::string path;
  // True when the script gave a path, which means that this case alone uses the prefix and
  // StayingWineServer may wait for its old server to go.
  bool pooled = false;
};

const WinePrefix& TheWinePrefix() {
  // Worked out once, on first use, and then kept for the life of the process.
  static const WinePrefix prefix = [] {
    WinePrefix chosen;
    const std::string allocated =
        CommandOutput(std::string("VLUPDATE_WINE_PREFIXES='") + VLUPDATE_WINE_PREFIXES + "' '" +
                      VLUPDATE_SOURCE_DIR + "/scripts/wine-prefix.sh' path");
    if (!allocated.empty()) {
      // Set in the harness itself, so that the wineserver commands run from here and the
      // environment copied for the program name the same prefix.
      setenv("WINEPREFIX", allocated.c_str(), 1);
      chosen.pooled = true;
    }
    const char* named = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    // Without WINEPREFIX, Wine uses .wine in the home directory.
    chosen.path =
        named != nullptr && named[0] != '\0' ? named : std::string(home ? home : "") + "/.wine";
    return chosen;
  }();
  return prefix;
}

// The process id of the prefix's Wine server, or 0 when none runs. The server works in a
// directory named after the prefix's device and inode ("server-DEV-INODE", in hex).
pid_t WineServerOf(const std::string& prefix) {
  struct stat status;
  if (stat(prefix.c_str(), &status) != 0) return 0;
  char directoryName[64];
  // Hex without leading zeros: device 0x802 and inode 0x1a2b give "/server-802-1a2b". The leading
  // slash makes the later comparison cover the directory's full name.
  std::snprintf(directoryName, sizeof directoryName, "/server-%llx-%llx",
                static_cast<unsigned long long>(status.st_dev),
                static_cast<unsigned long long>(status.st_ino));
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!StartsWith(FileBytesOrEmpty(entry.path().string() + "/comm"), "wineserver")) continue;
    std::error_code unreadable;
    const std::string directory = fs::read_symlink(entry.path() / "cwd", unreadable).string();
    // The length is checked first because the subtraction is unsigned and would wrap for a shorter
    // path. An unreadable link gives an empty path and drops out here.
    if (directory.size() >= std::strlen(directoryName) &&
        directory.compare(directory.size() - std::strlen(directoryName), std::string::npos,
                          directoryName) == 0) {
      return static_cast<pid_t>(std::stol(pid));
    }
  }
  return 0;
}

// A server started with "-p" stays until it is ended; one that Wine started for a client ends
// when its last client does, so between two runs it may go and another come.
bool StaysUntilEnded(pid_t server) {
  std::string commandLine = FileBytesOrEmpty("/proc/" + std::to_string(server) + "/cmdline");
  std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
  // Each argument in cmdline ends with a zero byte, turned into a space above, so "-p" as the last
  // argument leaves " -p " at the end.
  return commandLine.size() >= 4 && commandLine.compare(commandLine.size() - 4, 4, " -p ") == 0;
}

// The prefix's server before a run, one that stays: a server that ended during the run then
// tells that Wine lost it, and with it the run's processes (which Wine ends with code 0).
// Returns 0 when the server is one that Wine started and others still use (the environment's
// prefix, shared), which the run cannot tell apart from its own.
pid_t StayingWineServer() {
  const WinePrefix& prefix = TheWinePrefix();
  pid_t server = WineServerOf(prefix.path);
  if (server != 0 && !StaysUntilEnded(server)) {
    if (!prefix.pooled) return 0;
    // Only this case uses a pool's prefix: its last client is gone or going.
    if (std::system("wineserver -w </dev/null >/dev/null 2>&1") != 0) return 0;
    server = 0;
  }
  if (server == 0 && std::system("wineserver -p </dev/null >/dev/null 2>&1") == 0) {
    server = WineServerOf(prefix.path);
  }
  // Looked at again, since the server found now may not be one that stays. The result 0 turns off
  // the comparison in ExpectExitCodeFromTheProgram.
  return server != 0 && StaysUntilEnded(server) ? server : 0;
}

}  // namespace

void UseTheCasesWinePrefix() {
  TheWinePrefix();
}

// The console and standard streams of one run: a pseudo-terminal whose slave the harness keeps
// open for the whole run (so keys pressed before the program opens it are kept), standard
// input from it or from a file of the given bytes, and pipes for output and errors.
struct RunTerminal {
  // In all these fields -1 means not open. OpenRunTerminal fills them, SpawnRun closes the pipes'
  // writing ends in the harness, CollectRun closes input and inputWriter, and Start closes the
  // rest.
  int master = -1;
  int slave = -1;
  // Equal to slave unless the input comes from a pipe or a file; CollectRun compares the two so as
  // not to close the slave too early.
  int input = -1;
  int inputWriter = -1;  // the open empty pipe's writing end, held until the run ends
  int outputPipe[2] = {-1, -1};
  int errorPipe[2] = {-1, -1};
};

std::string EndToEndTest::InputPath() const {
  return root_ + "/input.bin";
}

// Decides who opens the input file. When true, RunArguments passes its path to the launcher and
// OpenRunTerminal leaves the terminal as standard input; both ask here so that they agree.
bool EndToEndTest::LauncherTakesInput(const RunOptions& options) {
  return IsWindowsTarget() && options.input &&
         (options.standardHandles == "pipe" || options.standardHandles == "file");
}

// Gives each run a path of its own and does not make the file, so a report left by one run cannot
// be read as that of the next.
std::string EndToEndTest::NewExitCodeReportPath() const {
  static std::atomic<int> runs{0};
  return root_ + "/launcher-exit-code-" + std::to_string(++runs) + ".txt";
}

// Tells an exit code of the program from one that Wine produced, by two signs: the same server
// must still run, and the launcher's report must agree with the code the harness saw.
void EndToEndTest::ExpectExitCodeFromTheProgram(const RunOptions& options, const RunResult& result,
                                                pid_t wineServerBefore,
                                                const std::string& exitCodeReport) const {
  const pid_t wineServerAfter = WineServerOf(TheWinePrefix().path);
  if (wineServerBefore != 0 && wineServerAfter != wineServerBefore) {
    ADD_FAILURE() << "wineserver lost: the server of " << TheWinePrefix().path << " was "
                  << wineServerBefore << " before the run and is "
                  << (wineServerAfter == 0 ? std::string("gone") : std::to_string(wineServerAfter))
                  << " after it; the run's exit code is Wine's; " << Describe(result);
  }
  // A run the harness ended has failed already.
  if (result.timedOut || options.throughBatchFile) return;
  if (result.endedBySignal) {
    ADD_FAILURE() << "the launcher was ended by a signal; " << Describe(result);
    return;
  }
  const std::string report = FileBytesOrEmpty(exitCodeReport);
  // The report is the code in decimal and a line feed, so code 3 needs "3\n". A missing report
  // together with a nonzero code is not judged here.
  if (report.empty() && result.exitCode == 0) {
    ADD_FAILURE() << "the launcher ended with 0 without the program's exit code: Wine ended it; "
                  << Describe(result);
  } else if (!report.empty() && std::to_string(result.exitCode) + "\n" != report) {
    ADD_FAILURE() << "the launcher got " << Escaped(report) << " from the program but ended with "
                  << result.exitCode << "; " << Describe(result);
  }
}

// Serves as the mark by which FindProcesses knows the test's processes, since the journal's path
// lies in the test's own directory. It must equal the entry RunEnvironment makes; a run whose
// options replace VALD_JOURNAL is not found by it.
std::string EndToEndTest::JournalSetting() const {
  return "VALD_JOURNAL=" + ProgramPath(journal_);
}

// With withGrace it looks again every 50 ms until nothing is left or 5 seconds have passed;
// without it, the first look is returned.
std::vector<std::string> EndToEndTest::ProcessesLeft(bool withGrace) const {
  const std::vector<std::string> names = {ProgramFileName(), "with_temp.exe", "cmd.exe",
                                          "unzip.exe", "idostrim.exe"};
  const std::vector<std::string> texts = {packageDir_, ProgramPath(packageDir_)};
  // A job or a parent's death ends a child a moment after the program, not with it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::vector<std::string> left = FindProcesses(JournalSetting(), names, texts);
  while (withGrace && !left.empty() && std::chrono::steady_clock::now() < deadline) {
    usleep(50000);
    left = FindProcesses(JournalSetting(), names, texts);
  }
  return left;
}

std::vector<std::string> EndToEndTest::RunEnvironment(const RunOptions& options, bool withPartition,
                                                      std::string* temp) const {
  // The harness's own environment, less every setting the program or its tools read, then the
  // run's settings.
  std::map<std::string, std::string> settings;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = text.substr(0, equals);
    if (StartsWith(name, "VALD_") || StartsWith(name, "FAKE_TOOL_") ||
        StartsWith(name, "VLUPDATE_") || name == "TEMP") {
      continue;
    }
    settings[name] = text.substr(equals + 1);
  }
  // The leak checker cannot run under a tracing wrapper (it ends the program with an error of
  // its own), so a sanitized program run that way checks everything else.
  if (!options.wrapper.empty() && settings.count("ASAN_OPTIONS") != 0) {
    // Appended at the end because a later option overrides an earlier one of the same name.
    settings["ASAN_OPTIONS"] += ":detect_leaks=0";
  }
  // Wine writes its debug messages to standard error, where they would mix with the program's and
  // end up in result->errors.
  settings["WINEDEBUG"] = "-all";
  // The empty values disable both libraries, which keeps Wine from offering to install Mono and
  // Gecko.
  settings["WINEDLLOVERRIDES"] = "mscoree=;mshtml=";
  if (withPartition) settings["VALD_ROOT"] = ProgramPath(partitionDir_);
  settings["VALD_JOURNAL"] = ProgramPath(journal_);
  settings["TEMP"] = ProgramPath(tempDir_);
  // The machine's place for the set-aside network file: the test's own.
  settings["VLUPDATE_STATE_DIR"] = ProgramPath(stateDir_);
  settings["FAKE_TOOL_EXIT"] = "0";
  settings["FAKE_TOOL_LOG"] = ProgramPath(toolLog_);
  // Comes last, so a run can replace any setting made above. The TEMP handed back to the caller is
  // read after this and includes such a change.
  for (const auto& [name, value] : options.environment) settings[name] = value;
  *temp = settings["TEMP"];
  std::vector<std::string> texts;
  for (const auto& [name, value] : settings) texts.push_back(name + "=" + value);
  return texts;
}

std::vector<std::string> EndToEndTest::RunArguments(const RunOptions& options,
                                                    const std::string& temp,
                                                    const std::string& exitCodeReport) const {
  const std::string program =
      options.program.empty() ? BuildBinDir() + "/" + ProgramFileName() : options.program;
  std::vector<std::string> texts = options.wrapper;
  if (!IsWindowsTarget()) {
    texts.push_back(program);
    texts.insert(texts.end(), options.arguments.begin(), options.arguments.end());
    return texts;
  }
  // Only an absolute Unix path is translated; a program given in another form is passed on as it
  // stands.
  const std::string windowsProgram = program.front() == '/' ? ProgramPath(program) : program;
  if (options.throughBatchFile) {
    // As a product's setup may start it: a batch file that sets TEMP and runs the program,
    // run by the command interpreter, whose exit code is the program's.
    std::string batch = "@echo off\r\nset TEMP=" + temp + "\r\n\"" + windowsProgram + "\"";
    for (const std::string& argument : options.arguments) batch += " " + argument;
    batch += "\r\nexit /b %ERRORLEVEL%\r\n";
    const std::string batchPath = root_ + "/start.bat";
    WriteFileBytes(batchPath, batch);
    // This way bypasses with_temp.exe, so no exit code report is written;
    // ExpectExitCodeFromTheProgram therefore leaves such runs out of that check.
    texts.insert(texts.end(), {"wine", "cmd", "/c", ProgramPath(batchPath)});
    return texts;
  }
  // Wine gives a Windows program the TEMP of its own prefix, so the run's TEMP reaches the
  // program through the launcher.
  texts.insert(texts.end(), {"wine", BuildBinDir() + "/with_temp.exe",
                             "--exit-code-report=" + ProgramPath(exitCodeReport)});
  if (!options.creationFlags.empty()) texts.push_back("--creation-flags=" + options.creationFlags);
  if (!options.standardHandles.empty()) {
    texts.push_back("--standard-handles=" + options.standardHandles);
  }
  if (LauncherTakesInput(options)) texts.push_back("--standard-input=" + ProgramPath(InputPath()));
  if (!options.controlCWhen.empty()) {
    texts.push_back("--control-c-when=" + ProgramPath(options.controlCWhen));
  }
  if (options.hold) {
    texts.insert(
        texts.end(),
        {"--hold=" + ProgramPath(options.hold->path), "--hold-sharing=" + options.hold->sharing,
         "--hold-for=" + std::to_string(options.hold->milliseconds),
         "--hold-after=" + options.hold->after, "--hold-then=" + options.hold->then,
         "--hold-report=" + ProgramPath(options.hold->report)});
  }
  texts.insert(texts.end(), {temp, windowsProgram});
  texts.insert(texts.end(), options.arguments.begin(), options.arguments.end());
  return texts;
}

bool EndToEndTest::OpenRunTerminal(const RunOptions& options, RunTerminal* terminal) const {
  if (openpty(&terminal->master, &terminal->slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return false;
  }
  terminal->input = terminal->slave;
  if (options.inputFromOpenEmptyPipe) {
    int emptyPipe[2];
    if (pipe(emptyPipe) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return false;
    }
    terminal->input = emptyPipe[0];
    // While the harness holds this end, a read from the pipe waits and does not see the end of
    // input.
    terminal->inputWriter = emptyPipe[1];
  } else if (options.input) {
    WriteFileBytes(InputPath(), *options.input);
    if (!LauncherTakesInput(options)) {
      // Opened here rather than by the child, so that the harness and the program share one file
      // offset; CollectRun reads it afterwards to learn how much was consumed.
      terminal->input = open(InputPath().c_str(), O_RDONLY);
      if (terminal->input < 0) {
        ADD_FAILURE() << "cannot open " << InputPath() << ": " << std::strerror(errno);
        return false;
      }
    }
  }
  if (pipe(terminal->outputPipe) != 0 || pipe(terminal->errorPipe) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return false;
  }
  return true;
}

// Forks and starts the program with the terminal and pipes as its console and standard streams.
// argv and envp point into the caller's vectors, so those must not change before exec.
pid_t EndToEndTest::SpawnRun(const RunOptions& options, std::vector<std::string>& arguments,
                             std::vector<std::string>& environment,
                             const RunTerminal& terminal) const {
  std::vector<char*> argv = PointersTo(arguments);
  std::vector<char*> envp = PointersTo(environment);
  const std::string workingDirectory =
      options.workingDirectory.empty() ? packageDir_ : options.workingDirectory;
  fs::create_directories(workingDirectory);
  const pid_t child = fork();
  if (child == 0) {
    // The terminal is the run's controlling terminal, as a console is a program's.
    setsid();
    // Works only for a session leader without a terminal, so it must follow setsid. The new
    // session also makes the child the leader of its own process group, which CollectRun needs to
    // kill the group.
    ioctl(terminal.slave, TIOCSCTTY, 0);
    dup2(terminal.input, 0);
    dup2(terminal.outputPipe[1], 1);
    dup2(terminal.errorPipe[1], 2);
    // Runs after the copies to 0, 1 and 2 are made. It closes the originals and the harness's
    // ends, which the program would otherwise hold open as well.
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // _exit skips the exit handlers and buffered output inherited from the test process. As in a
    // shell, 127 stands for a program that could not be started.
    if (chdir(workingDirectory.c_str()) != 0) _exit(126);
    if (IsWindowsTarget() || !options.wrapper.empty()) {
      // Searches PATH, since "wine" and a wrapper may be bare names; the native program is started
      // by its path.
      execvpe(argv[0], argv.data(), envp.data());
    } else {
      execve(argv[0], argv.data(), envp.data());
    }
    _exit(127);
  }
  // Were the harness to keep the writing ends, Drain would not see the end of the streams even
  // after the program has gone.
  close(terminal.outputPipe[1]);
  close(terminal.errorPipe[1]);
  // Drain reads until there is nothing left, so on a blocking descriptor it would hang at that
  // point.
  SetNonBlocking(terminal.outputPipe[0]);
  SetNonBlocking(terminal.errorPipe[0]);
  SetNonBlocking(terminal.master);
  return child;
}

// Presses keys in order up to the first that is not due yet, then returns; keys remembers the
// place between calls, so it can be called on each pass of the collecting loop.
void EndToEndTest::PressDueKeys(const std::vector<Key>& toPress, int master, KeyPressing& keys,
                                RunResult* result) const {
  while (keys.next < toPress.size()) {
    const Key& key = toPress[keys.next];
    if (!ConsoleReadyForKeys(master)) return;
    if (key.whenReading && !InSingleKeyMode(master)) return;
    if (!key.afterJournal.empty()) {
      if (!keys.journalSeenAt) {
        // The count starts at the journal's beginning on each look, so two keys that wait for the
        // same text are told apart by afterJournalTimes. With 2 asked for and one found, nothing
        // is pressed yet.
        const std::string journal = FileBytesOrEmpty(journal_);
        int times = 0;
        for (std::size_t at = journal.find(key.afterJournal);
             at != std::string::npos && times < key.afterJournalTimes;
             at = journal.find(key.afterJournal, at + key.afterJournal.size())) {
          ++times;
        }
        if (times < key.afterJournalTimes) return;
        // The delay runs from the moment the harness noticed the text, and the time is kept so
        // that later calls do not search again.
        keys.journalSeenAt = std::chrono::steady_clock::now();
      }
      if (std::chrono::steady_clock::now() <
          *keys.journalSeenAt + std::chrono::milliseconds(key.delayMilliseconds)) {
        return;
      }
      // Cleared so that the next key checks its own condition instead of taking over this one's
      // time.
      keys.journalSeenAt.reset();
    }
    WriteAll(master, key.bytes);
    ++keys.next;
    ++result->keysPressed;
  }
}

// Serves output, keys and the planned kill in one loop, then fills in the exit code and counts
// what input the program left unread. The caller must keep the slave open until this returns.
void EndToEndTest::CollectRun(const RunOptions& options, pid_t child, RunTerminal& terminal,
                              KeyPressing& keys, RunResult* result) const {
  const auto pressDueKeys = [&] { PressDueKeys(options.keys, terminal.master, keys, result); };
  // Ends the program itself (not its launcher, nor its children) once the file appears; once
  // it is gone, notes the outside programs still running, after a few seconds' grace, while
  // whatever started the program still runs.
  bool programEnded = false;
  bool toolsLooked = false;
  const auto endProgramWhenDue = [&] {
    if (options.endProgramWhen.empty() || toolsLooked) return;
    if (!programEnded) {
      if (!PathExists(options.endProgramWhen)) return;
      // programEnded is set only if a process was found and signalled; otherwise the next pass
      // tries again while the file exists.
      for (const std::string& process : FindProcesses(JournalSetting(), {ProgramFileName()}, {})) {
        kill(static_cast<pid_t>(std::stol(process)), SIGKILL);
        programEnded = true;
      }
      return;
    }
    // The killed process may still be listed for a moment; the tools are looked at once, after it
    // is gone.
    if (!FindProcesses(JournalSetting(), {ProgramFileName()}, {}).empty()) return;
    toolsLooked = true;
    const auto graceEnds = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    do {
      result->toolsLeft = FindProcesses(JournalSetting(), {"unzip.exe", "idostrim.exe"}, {});
    } while (!result->toolsLeft.empty() && std::chrono::steady_clock::now() < graceEnds &&
             usleep(50000) == 0);
  };
  // Collects output, presses keys, and waits for the end or the limit.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  std::string console;  // what the program's side writes to the terminal; not compared
  bool outputOpen = true;
  bool errorsOpen = true;
  int status = 0;
  bool exited = false;
  while (!exited) {
    pollfd fds[3] = {{terminal.outputPipe[0], POLLIN, 0},
                     {terminal.errorPipe[0], POLLIN, 0},
                     {terminal.master, POLLIN, 0}};
    // poll ignores a negative descriptor. A pipe at its end would otherwise report a hangup at
    // once each time and the loop would spin.
    if (!outputOpen) fds[0].fd = -1;
    if (!errorsOpen) fds[1].fd = -1;
    // Keys that wait for the journal, and the file that triggers the kill, are changes poll cannot
    // see, so it wakes every 2 ms while either is pending and every 20 ms otherwise.
    poll(fds, 3, keys.next < options.keys.size() || !options.endProgramWhen.empty() ? 2 : 20);
    if (outputOpen) outputOpen = Drain(terminal.outputPipe[0], result->output);
    if (errorsOpen) errorsOpen = Drain(terminal.errorPipe[0], result->errors);
    // Read and dropped so that the terminal's buffer does not fill up and block whoever writes to
    // it.
    Drain(terminal.master, console);
    pressDueKeys();
    endProgramWhenDue();
    exited = waitpid(child, &status, WNOHANG) == child;
    if (!exited && std::chrono::steady_clock::now() > deadline) {
      // The negative id addresses the whole process group, so native children that stayed in it
      // are killed too.
      kill(-child, SIGKILL);
      // Wine's processes are not in the run's process group.
      for (const std::string& process : ProcessesLeft(false)) {
        kill(static_cast<pid_t>(std::stol(process)), SIGKILL);
      }
      waitpid(child, &status, 0);
      exited = true;
      result->timedOut = true;
    }
  }
  // What the program wrote before it ended; a helper process that still holds the pipe
  // (Wine's server) does not keep the harness waiting.
  for (int pass = 0; pass < 5 && (outputOpen || errorsOpen); ++pass) {
    if (outputOpen) outputOpen = Drain(terminal.outputPipe[0], result->output);
    if (errorsOpen) errorsOpen = Drain(terminal.errorPipe[0], result->errors);
    if (outputOpen || errorsOpen) usleep(2000);
  }

  result->programEnded = programEnded;
  if (WIFEXITED(status)) {
    result->exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // The shell's convention: SIGKILL, signal 9, gives 137. endedBySignal tells this from a
    // program that itself ended with 137.
    result->exitCode = 128 + WTERMSIG(status);
    result->endedBySignal = true;
  }
  if (terminal.inputWriter >= 0) {
    close(terminal.inputWriter);
    close(terminal.input);
  } else if (terminal.input != terminal.slave) {
    // The child reads through the same open file, so its current offset is the number of bytes
    // taken from the start.
    result->inputConsumed = static_cast<long>(lseek(terminal.input, 0, SEEK_CUR));
    close(terminal.input);
  }
  // In line mode the terminal counts only whole lines as readable: count every byte. Keys
  // never pressed, because the console was never ready for them, were not taken either.
  termios mode;
  if (tcgetattr(terminal.slave, &mode) == 0) {
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    tcsetattr(terminal.slave, TCSANOW, &mode);
  }
  ioctl(terminal.slave, FIONREAD, &result->keysLeft);
  for (std::size_t key = keys.next; key < options.keys.size(); ++key) {
    // Two unpressed keys of one byte each add 2 to what the terminal still holds.
    result->keysLeft += static_cast<int>(options.keys[key].bytes.size());
  }
}

// Carries out one run from start to end. If the terminal cannot be opened, the failure is already
// recorded and a default result comes back.
RunResult EndToEndTest::Start(RunOptions options, bool withPartition) {
  RunResult result;
  // Must come before RunEnvironment, which copies WINEPREFIX from the harness's environment.
  if (IsWindowsTarget()) UseTheCasesWinePrefix();
  std::string temp;
  std::vector<std::string> environment = RunEnvironment(options, withPartition, &temp);
  const std::string exitCodeReport = NewExitCodeReportPath();
  std::vector<std::string> arguments = RunArguments(options, temp, exitCodeReport);
  RunTerminal terminal;
  if (!OpenRunTerminal(options, &terminal)) return result;
  // Keys the console is ready for are pressed before the program starts: it keeps them.
  KeyPressing keys;
  PressDueKeys(options.keys, terminal.master, keys, &result);
  // Fetched just before the start, so that a server change seen afterwards falls within this run.
  // Natively 0 is passed along and not used.
  const pid_t wineServer = IsWindowsTarget() ? StayingWineServer() : 0;
  const pid_t child = SpawnRun(options, arguments, environment, terminal);
  CollectRun(options, child, terminal, keys, &result);
  if (IsWindowsTarget()) {
    ExpectExitCodeFromTheProgram(options, result, wineServer, exitCodeReport);
    fs::remove(exitCodeReport);
  }
  close(terminal.outputPipe[0]);
  close(terminal.errorPipe[0]);
  // Closed only now, because the unread keys were counted on the slave and the terminal had to
  // stay open for that.
  close(terminal.slave);
  close(terminal.master);
  if (result.timedOut) {
    ADD_FAILURE() << "the program did not end within " << options.timeoutSeconds
                  << " s and was killed; " << Describe(result);
  }
  return result;
}

}  // namespace e2e

namespace e2e {

namespace fixture {

const char kPackageVersion[] = "2.1.0";
const char kInstalledVersion[] = "1.4.2";
// Holds the version of kPackageVersion, just as kInstalledConfig holds that of kInstalledVersion;
// change each pair together.
const char kPackageConfig[] = "[VorLink]\r\nVersion=2.1.0\r\n[Valdconf]\r\ntimeout=30\r\n";
const char kInstalledConfig[] =
    "[VorLink]\r\nVersion=1.4.2\r\n[Valdconf]\r\ntimeout=10\r\nUse_Net=YES\r\n";
const char kNetworkFile[] = "[Network]\r\nDHCP=NO\r\nAddress=10.1.2.3\r\n";
const char kPackageNetworkFile[] = "[Network]\r\nDHCP=YES\r\n";

namespace {

// Gives 2 * 9216 + 100 = 18532 bytes, which TreeUploads expects to show as three blocks. The
// numbered lines make the parts differ, so a part that is swapped or repeated shows up in the
// comparison.
std::string DiagnosticsProgram() {
  std::string bytes;
  for (int i = 0; bytes.size() < 2 * 9216 + 100; ++i)
    bytes += "diagnostics " + std::to_string(i) + "\n";
  return bytes.substr(0, 2 * 9216 + 100);
}

}  // namespace

Tree PackageTree() {
  return {
      {"valdconf.ini", kPackageConfig},
      {"network.ini", kPackageNetworkFile},
      {"DIAG/DIAG.EXE", DiagnosticsProgram()},
      {"DIAG/HELP/README.TXT", "How to run the diagnostics.\r\n"},
      {"TOOLS/"},
  };
}

// Differs from PackageTree on purpose: DIAG.EXE has other content, so a replacement is visible,
// and OLD.DAT is absent from the package, so it shows whether foreign files are kept.
Tree InstalledPartition() {
  return {
      {"IO.SYS", ""},
      {"MSDOS.SYS", ""},
      {"valdconf.ini", kInstalledConfig},
      {"network.ini", kNetworkFile},
      {"DIAG/DIAG.EXE", "old diagnostics\r\n"},
      {"DIAG/OLD.DAT", "kept\r\n"},
  };
}

Tree BarePartition() {
  return {{"IO.SYS", ""}, {"MSDOS.SYS", ""}};
}

// Lays the package over the given partition, so files the package lacks stay. The order matters:
// network.ini first gets the package's content and is then set to kNetworkFile, whatever partition
// held. With useNet "YES" the configuration ends in "timeout=30\r\nUse_Net=YES\r\n".
TreeContents UpdatedPartition(const TreeContents& partition, const std::string& useNet) {
  TreeContents updated = partition;
  for (const auto& [path, content] : ContentsOf(PackageTree())) updated[path] = content;
  updated["network.ini"] = kNetworkFile;
  updated["valdconf.ini"] = std::string(kPackageConfig) + "Use_Net=" + useNet + "\r\n";
  updated["Persist/"] = "";
  return updated;
}

// Keeps at most these three names from the root. One that partition lacks is not added, so an
// empty map stays empty.
TreeContents Wiped(const TreeContents& partition) {
  TreeContents kept;
  for (const char* name : {"IO.SYS", "MSDOS.SYS", "VADORIZ.AVA"}) {
    const auto entry = partition.find(name);
    if (entry != partition.end()) kept.insert(*entry);
  }
  return kept;
}

std::string ConfigUploads() {
  return text::Progress("VALDCONF.INI", 1) + text::Progress("network.ini", 1) +
         text::Progress("VALDCONF.TXT", 1);
}

// Returned as separate blocks, unlike ConfigUploads, so that ExpectOutputWithBlocks can accept
// them in either order. The empty directory "TOOLS/" has no block.
std::vector<std::string> TreeUploads() {
  return {text::Progress("DIAG.EXE", 3), text::Progress("README.TXT", 1)};
}

}  // namespace fixture

// Compares output with prefix, blocks and suffix while leaving the order of the blocks open. It
// rebuilds the expected text in the order found: for blocks A, B and an output with B before A, it
// expects prefix, B, A, suffix.
void ExpectOutputWithBlocks(const std::string& prefix, std::vector<std::string> blocks,
                            const std::string& suffix, const std::string& output) {
  std::string expectedInOrder = Console(prefix);
  std::size_t position = expectedInOrder.size();
  bool matches = output.compare(0, position, expectedInOrder) == 0;
  // Takes, at each place, the block that stands there; falls back to the given order.
  while (matches && !blocks.empty()) {
    auto found = blocks.begin();
    while (found != blocks.end() &&
           output.compare(position, Console(*found).size(), Console(*found)) != 0) {
      ++found;
    }
    if (found == blocks.end()) break;
    // Moves on only after a full match, so position stays within output and the next compare
    // cannot throw for a start past its end.
    position += Console(*found).size();
    expectedInOrder += Console(*found);
    // Each block is used once; a second copy in the output has to be matched by a second entry in
    // the list.
    blocks.erase(found);
  }
  // Blocks that were not found are added in the given order, so the comparison fails with a
  // complete expected text to read.
  for (const std::string& block : blocks) expectedInOrder += Console(block);
  expectedInOrder += Console(suffix);
  EXPECT_BYTES_EQ(expectedInOrder, output);
}

}  // namespace e2e
