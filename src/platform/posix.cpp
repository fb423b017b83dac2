// The platform seam over POSIX: the native team build. It behaves the way the Windows build
// does wherever the program relies on it: file names match without regard to letter case,
// files without write permission are read-only, listings begin with "." and "..", and the
// console key is read from the terminal in raw mode.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_profile.h"

extern char** environ;

namespace platform {

const char kPathSeparator[] = "/";
const char kDefaultTempDirectory[] = "/tmp";

// ---- Letter case and read-only files ---------------------------------------------------------

namespace {

bool EqualIgnoringAsciiCase(const char* left, const char* right) {
  for (;; ++left, ++right) {
    unsigned char a = static_cast<unsigned char>(*left);
    unsigned char b = static_cast<unsigned char>(*right);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    if (a != b) return false;
    if (a == '\0') return true;
  }
}

bool PathPresent(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// The name in directory that differs from name only in ASCII letter case, or "" when there
// is none. The first such entry in the directory's order is taken.
std::string FindCaseVariant(const std::string& directory, const std::string& name) {
  if (name.empty() || name == "." || name == "..") return "";
  DIR* listing = opendir(directory.empty() ? "." : directory.c_str());
  if (listing == nullptr) return "";
  std::string found;
  while (const dirent* entry = readdir(listing)) {
    if (EqualIgnoringAsciiCase(entry->d_name, name.c_str())) {
      found = entry->d_name;
      break;
    }
  }
  closedir(listing);
  return found;
}

}  // namespace

namespace {

std::string ChildPath(const std::string& directory, const std::string& name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

// Settles the letter case of a path that is not there as written, one component at a time
// from the first; the rest stays as written from the first component that has no variant.
std::string ResolveEachComponent(const std::string& written) {
  std::string resolved;
  std::size_t start = 0;
  if (written[0] == '/') {
    resolved = "/";
    start = 1;
  }
  while (start <= written.size()) {
    std::size_t end = written.find('/', start);
    if (end == std::string::npos) end = written.size();
    const std::string component = written.substr(start, end - start);
    std::string candidate = ChildPath(resolved, component);
    if (!component.empty() && !PathPresent(candidate)) {
      const std::string variant = FindCaseVariant(resolved, component);
      if (variant.empty()) return candidate + written.substr(end);
      candidate = ChildPath(resolved, variant);
    }
    resolved = candidate;
    if (end == written.size()) break;
    start = end + 1;
  }
  return resolved;
}

// ResolveLetterCase, also giving what lstat tells of the resolved path (present is false when
// nothing is there), so that a caller need not look at the same path again.
std::string ResolveAndLook(const char* path, struct stat* status, bool* present) {
  const std::string written(path);
  *present = !written.empty() && lstat(written.c_str(), status) == 0;
  if (written.empty() || *present) return written;
  const std::string resolved = ResolveEachComponent(written);
  if (resolved != written) *present = lstat(resolved.c_str(), status) == 0;
  return resolved;
}

}  // namespace

std::string ResolveLetterCase(const char* path) {
  const std::string written(path);
  if (written.empty() || PathPresent(written)) return written;
  return ResolveEachComponent(written);
}

namespace {

// A regular file (or any entry other than a link or directory) without the owner's write
// permission: what Windows calls read-only.
bool IsReadOnly(const struct stat& status) {
  return !S_ISLNK(status.st_mode) && !S_ISDIR(status.st_mode) && (status.st_mode & S_IWUSR) == 0;
}

bool ModeWrites(const char* mode) {
  return std::strpbrk(mode, "wa+") != nullptr;
}

}  // namespace

// ---- Console -------------------------------------------------------------------------------

void WriteConsoleText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
  if (isatty(STDOUT_FILENO)) std::fflush(stdout);
}

namespace {

// The terminal, opened at the first key wait and kept until the process ends.
int gTerminal = -1;
bool gTerminalTried = false;
// The terminal's mode from before the current key wait, restored when a signal ends the
// program during the wait.
struct termios gSavedMode;
volatile sig_atomic_t gModeChanged = 0;
// A byte read while looking for an escape sequence that turned out to be the next key.
int gPendingByte = -1;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kEscapeFollowMilliseconds = 50;

void RestoreModeAndDie(int signalNumber) {
  if (gModeChanged) {
    tcsetattr(gTerminal, TCSANOW, &gSavedMode);
    gModeChanged = 0;
  }
  // The handler was installed to reset itself and not to block the signal, so the signal
  // now takes its default action.
  raise(signalNumber);
}

// Reads one byte from the terminal; waits at most timeoutMilliseconds when that is not
// negative. Returns the byte, or -1 on a timeout, the end of input or an error.
int ReadTerminalByte(int timeoutMilliseconds) {
  if (timeoutMilliseconds >= 0) {
    pollfd waiting = {gTerminal, POLLIN, 0};
    int ready;
    do {
      ready = poll(&waiting, 1, timeoutMilliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return -1;
  }
  unsigned char byte = 0;
  ssize_t count;
  do {
    count = read(gTerminal, &byte, 1);
  } while (count < 0 && errno == EINTR);
  return count == 1 ? byte : -1;
}

// One key from the terminal, which is in raw mode. Escape sequences of cursor, function and
// editing keys (CSI "ESC [ parameters final" and SS3 "ESC O final") are one key each, with
// the code 256 plus the final byte; an ESC that nothing follows at once is the ESC key.
int ReadKeyFromTerminal() {
  int first = gPendingByte;
  gPendingByte = -1;
  if (first < 0) first = ReadTerminalByte(-1);
  if (first != 27) return first;

  const int second = ReadTerminalByte(kEscapeFollowMilliseconds);
  if (second < 0) return 27;
  if (second == '[') {
    for (;;) {
      const int next = ReadTerminalByte(kEscapeFollowMilliseconds);
      if (next < 0) return 256 + '[';
      if (next >= 0x40 && next <= 0x7E) return 256 + next;
    }
  }
  if (second == 'O') {
    const int final = ReadTerminalByte(kEscapeFollowMilliseconds);
    return final < 0 ? 256 + 'O' : 256 + final;
  }
  // Something else typed right after ESC: ESC now, that byte as the next key.
  gPendingByte = second;
  return 27;
}

}  // namespace

int ReadConsoleKey() {
  if (!gTerminalTried) {
    gTerminalTried = true;
    gTerminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  if (gTerminal < 0) return -1;
  if (gPendingByte >= 0) {
    const int key = gPendingByte;
    gPendingByte = -1;
    return key;
  }

  struct termios previous;
  if (tcgetattr(gTerminal, &previous) != 0) return -1;
  struct termios raw = previous;
  // Keys one by one, unechoed; Ctrl+C, Ctrl+S and Ctrl+Q are keys, Enter is 13.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  // Should a signal end the program during the wait, the terminal gets its mode back first.
  gSavedMode = previous;
  struct sigaction previousActions[sizeof kEndingSignals / sizeof kEndingSignals[0]];
  bool installed[sizeof kEndingSignals / sizeof kEndingSignals[0]] = {};
  for (std::size_t index = 0; index < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++index) {
    if (sigaction(kEndingSignals[index], nullptr, &previousActions[index]) != 0) continue;
    if (previousActions[index].sa_handler == SIG_IGN) continue;
    struct sigaction restoring;
    std::memset(&restoring, 0, sizeof restoring);
    restoring.sa_handler = RestoreModeAndDie;
    restoring.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&restoring.sa_mask);
    installed[index] = sigaction(kEndingSignals[index], &restoring, nullptr) == 0;
  }

  // TCSANOW, never a flushing variant: keys typed before the wait count.
  int key = -1;
  gModeChanged = 1;
  if (tcsetattr(gTerminal, TCSANOW, &raw) == 0) {
    key = ReadKeyFromTerminal();
  }
  tcsetattr(gTerminal, TCSANOW, &previous);
  gModeChanged = 0;

  for (std::size_t index = 0; index < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++index) {
    if (installed[index]) sigaction(kEndingSignals[index], &previousActions[index], nullptr);
  }
  return key;
}

int ReadInputCharacter() {
  const int character = std::getchar();
  return character == EOF ? -1 : character;
}

// ---- Local files ---------------------------------------------------------------------------

std::FILE* OpenLocalFile(const char* path, const char* mode) {
  struct stat status;
  bool present = false;
  const std::string resolved = ResolveAndLook(path, &status, &present);
  // A link counts as what it points to.
  if (present && S_ISLNK(status.st_mode)) present = stat(resolved.c_str(), &status) == 0;
  if (present && S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  // Refused even where the permission bits would let the superuser through.
  if (present && ModeWrites(mode) && IsReadOnly(status)) {
    errno = EACCES;
    return nullptr;
  }
  return std::fopen(resolved.c_str(), mode);
}

int LocalFileExists(const char* path) {
  struct stat status;
  bool present = false;
  const std::string resolved = ResolveAndLook(path, &status, &present);
  if (!present || S_ISDIR(status.st_mode)) return 0;
  if (S_ISLNK(status.st_mode) && stat(resolved.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return 0;
  }
  return 1;
}

int RemoveLocalFile(const char* path) {
  struct stat status;
  bool present = false;
  const std::string resolved = ResolveAndLook(path, &status, &present);
  if (!present || S_ISDIR(status.st_mode)) return 0;
  if (IsReadOnly(status)) return 0;
  return unlink(resolved.c_str()) == 0 ? 1 : 0;
}

int RemoveLocalDirectory(const char* path) {
  return rmdir(ResolveLetterCase(path).c_str()) == 0 ? 1 : 0;
}

int RemoveLink(const char* path) {
  struct stat status;
  bool present = false;
  const std::string resolved = ResolveAndLook(path, &status, &present);
  if (!present || !S_ISLNK(status.st_mode)) return 0;
  return unlink(resolved.c_str()) == 0 ? 1 : 0;
}

namespace {

unsigned AttributesOf(const std::string& path, const struct stat& status) {
  if (S_ISLNK(status.st_mode)) {
    struct stat target;
    const bool toDirectory = stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    return kAttributeLink | (toDirectory ? kAttributeDirectory : 0u);
  }
  if (S_ISDIR(status.st_mode)) return kAttributeDirectory;
  return IsReadOnly(status) ? kAttributeReadOnly : 0u;
}

}  // namespace

int ReadLocalAttributes(const char* path, unsigned* attributes) {
  struct stat status;
  bool present = false;
  const std::string resolved = ResolveAndLook(path, &status, &present);
  if (!present) return 0;
  *attributes = AttributesOf(resolved, status);
  return 1;
}

int ClearReadOnlyAttribute(const char* path) {
  const std::string resolved = ResolveLetterCase(path);
  struct stat status;
  if (stat(resolved.c_str(), &status) != 0) return 0;
  if ((status.st_mode & S_IWUSR) != 0) return 1;
  return chmod(resolved.c_str(), (status.st_mode & 07777) | S_IWUSR) == 0 ? 1 : 0;
}

int ReplaceLocalFile(const char* fromPath, const char* toPath) {
  const std::string from = ResolveLetterCase(fromPath);
  const std::string to = ResolveLetterCase(toPath);
  struct stat status;
  if (lstat(to.c_str(), &status) == 0 && IsReadOnly(status)) return 0;
  return rename(from.c_str(), to.c_str()) == 0 ? 1 : 0;
}

int CreateUniqueFile(const char* directory, char* pathBuffer, std::size_t bufferSize) {
  if (bufferSize == 0) return 0;
  std::string pattern = ResolveLetterCase(directory);
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  pattern += "vlupdate.XXXXXX";
  if (pattern.size() >= bufferSize) return 0;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int descriptor = mkstemp(name.data());
  if (descriptor < 0) return 0;
  close(descriptor);
  std::memcpy(pathBuffer, name.data(), name.size());
  return 1;
}

// ---- Directory listings --------------------------------------------------------------------

namespace {

struct Listing {
  DIR* directory;
  std::string path;  // the listed directory, ending with '/'
  bool dotDotNext;   // ".." still comes before the directory's own entries
};

void FillEntry(const Listing& listing, const char* name, ListingEntry* entry) {
  std::snprintf(entry->name, sizeof entry->name, "%s", name);
  // Looked at from the open directory: no walk of the whole path for every entry.
  struct stat status;
  entry->attributes = fstatat(dirfd(listing.directory), name, &status, AT_SYMLINK_NOFOLLOW) == 0
                          ? AttributesOf(listing.path + name, status)
                          : 0u;
}

}  // namespace

ListingHandle OpenListing(const char* pattern, ListingEntry* entry) {
  static const char kAllEntries[] = "/*.*";
  const std::size_t length = std::strlen(pattern);
  const std::size_t suffixLength = sizeof kAllEntries - 1;
  if (length < suffixLength || std::strcmp(pattern + length - suffixLength, kAllEntries) != 0) {
    return nullptr;
  }
  const std::string written(pattern, length - suffixLength);
  std::string path = written.empty() ? std::string("/") : ResolveLetterCase(written.c_str());
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) return nullptr;
  if (path.back() != '/') path += '/';
  Listing* listing = new Listing{directory, path, true};
  FillEntry(*listing, ".", entry);
  return listing;
}

int NextListingEntry(ListingHandle handle, ListingEntry* entry) {
  Listing* listing = static_cast<Listing*>(handle);
  if (listing == nullptr) return 0;
  if (listing->dotDotNext) {
    listing->dotDotNext = false;
    FillEntry(*listing, "..", entry);
    return 1;
  }
  while (const dirent* found = readdir(listing->directory)) {
    if (std::strcmp(found->d_name, ".") == 0 || std::strcmp(found->d_name, "..") == 0) continue;
    FillEntry(*listing, found->d_name, entry);
    return 1;
  }
  return 0;
}

void CloseListing(ListingHandle handle) {
  Listing* listing = static_cast<Listing*>(handle);
  if (listing == nullptr) return;
  closedir(listing->directory);
  delete listing;
}

// ---- Processes and environment -------------------------------------------------------------

namespace {

// In the child between fork and exec: only calls that are safe there. The child is ended
// when the program ends, however it ends; a program that ended before this was set (its
// parent is no longer the one that forked it) ends the child at once. The program is run by
// its path as given: no shell, no search along PATH. An exec that fails reports its errno
// through reportFd and ends the child.
[[noreturn]] void BecomeProgram(const char* programPath, char* const argumentVector[], pid_t parent,
                                int reportFd) {
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
  execve(programPath, argumentVector, environ);
  const int error = errno;
  ssize_t written;
  do {
    written = write(reportFd, &error, sizeof error);
  } while (written < 0 && errno == EINTR);
  _exit(127);
}

}  // namespace

int RunProgramAndWait(const char* programPath, const char* const arguments[]) {
  // What the program wrote so far comes before anything the child writes to the same output.
  std::fflush(stdout);
  // The argument vector as given; arguments[0] is the program's name for its own use.
  std::vector<char*> argumentVector;
  if (arguments != nullptr) {
    for (int index = 0; arguments[index] != nullptr; ++index) {
      argumentVector.push_back(const_cast<char*>(arguments[index]));
    }
  }
  if (argumentVector.empty()) argumentVector.push_back(const_cast<char*>(programPath));
  argumentVector.push_back(nullptr);

  // A pipe that the exec closes: a failed exec reports through it, so that a program that
  // cannot be started gives -1 rather than an exit code of its own.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (child == 0) BecomeProgram(programPath, argumentVector.data(), parent, report[1]);
  close(report[1]);
  int execError = 0;
  ssize_t reported;
  do {
    reported = read(report[0], &execError, sizeof execError);
  } while (reported < 0 && errno == EINTR);
  close(report[0]);

  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != child || reported > 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

const char* GetEnvironmentText(const char* name) {
  return std::getenv(name);
}

// ---- The partition library -----------------------------------------------------------------

LibraryHandle LoadPartitionLibrary() {
  // The library beside the program, by its full path: never from the working directory,
  // which is the package's, nor from the loader's search path.
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return nullptr;
  path[length] = '\0';
  char* lastSeparator = std::strrchr(path, '/');
  if (lastSeparator == nullptr) return nullptr;
  static const char kLibraryName[] = "libQvVald.so";
  const std::size_t directoryLength = static_cast<std::size_t>(lastSeparator - path) + 1;
  if (directoryLength + sizeof kLibraryName > sizeof path) return nullptr;
  std::memcpy(lastSeparator + 1, kLibraryName, sizeof kLibraryName);
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void* FindLibraryOperation(LibraryHandle library, int /*ordinal*/, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

}  // namespace platform
