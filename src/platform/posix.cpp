// The platform seam over POSIX: the native team build. It behaves the way the Windows build
// does wherever the program relies on it: file names match without regard to letter case,
// files without write permission are read-only, listings begin with "." and "..", and the
// console key is read from the terminal in raw mode.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/held_retry.h"
#include "platform/library_beside_program.h"
#include "platform/local_call_record.h"
#include "platform/log_line.h"
#include "platform/missing_directories.h"
#include "platform/platform.h"
#include "platform/posix_private.h"
#include "platform/state_directory_rule.h"

extern char** environ;

namespace platform {

const char kPathSeparator[] = "/";
const char kDefaultTempDirectory[] = "/tmp";

// ---- Holders -------------------------------------------------------------------------------

bool ErrnoSaysHeld() {
  return errno == EBUSY || errno == ETXTBSY;
}

void PauseMilliseconds(int milliseconds) {
  timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// ---- The system's error of a failed call ---------------------------------------------------

namespace {

// The longest path the system takes, its terminator included.
constexpr std::size_t kPathBufferSize = 4096;

}  // namespace

int SystemError() {
  return errno;
}

void SetSystemError(int error) {
  errno = error;
}

int InjectedError(LocalCall call) {
  switch (call) {
#define LOCAL_CALL_ERROR(name, failure, posixError, windowsError) \
  case LocalCall::k##name:                                        \
    return posixError;
    LOCAL_CALLS(LOCAL_CALL_ERROR)
#undef LOCAL_CALL_ERROR
  }
  return EIO;
}

void LocalErrorText(int error, char* buffer, std::size_t size) {
  if (size == 0) return;
  const int kept = errno;
  std::snprintf(buffer, size, "%s", std::strerror(error));
  errno = kept;
}

namespace {

// The call of the system (0 on success, as unlink, rmdir, rename and the like give it), made
// again while another program holds the entry.
template <typename Call>
bool CallWhileHeld(Call call) {
  return RetryWhileHeld([&] { return call() == 0; }, ErrnoSaysHeld);
}

}  // namespace

// ---- Letter case and read-only files ---------------------------------------------------------

namespace {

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
    if (ascii::EqualIgnoringCase(entry->d_name, name.c_str())) {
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

// Settles the letter case of a path that is not there as written: its directory first, in
// the same way unless it is there as written (the common case, one look), then its last name,
// which takes the first name of that directory that differs only in ASCII letter case. The
// rest stays as written from the first component that has no variant.
std::string ResolveEachComponent(const std::string& written) {
  const std::size_t separator = written.rfind('/');
  if (separator == std::string::npos) {
    const std::string variant = FindCaseVariant("", written);
    return variant.empty() ? written : variant;
  }
  const std::string parent = separator == 0 ? "/" : written.substr(0, separator);
  const std::string name = written.substr(separator + 1);
  if (PathPresent(parent)) {
    const std::string variant = FindCaseVariant(parent, name);
    return variant.empty() ? written : ChildPath(parent, variant);
  }
  const std::string settledParent = ResolveEachComponent(parent);
  if (settledParent == parent) return written;
  // In a directory of another spelling the name may be there as written.
  const std::string asWritten = ChildPath(settledParent, name);
  if (name.empty() || PathPresent(asWritten)) return asWritten;
  const std::string variant = FindCaseVariant(settledParent, name);
  return variant.empty() ? asWritten : ChildPath(settledParent, variant);
}

// ResolveLetterCase, also giving what lstat tells of the resolved path (present is false when
// nothing is there), so that a caller need not look at the same path again.
// When nothing is there, errno is that of the look that found nothing.
std::string ResolveAndLook(const char* path, struct stat* status, bool* present) {
  const std::string written(path);
  *present = !written.empty() && lstat(written.c_str(), status) == 0;
  if (*present) return written;
  if (written.empty()) {
    errno = ENOENT;
    return written;
  }
  int error = errno;
  const std::string resolved = ResolveEachComponent(written);
  if (resolved != written) {
    *present = lstat(resolved.c_str(), status) == 0;
    error = errno;
  }
  if (!*present) errno = error;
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
constexpr std::size_t kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
constexpr int kEscapeFollowMilliseconds = 50;

// The actions a handler set on the ending signals took the place of, to be given back.
struct EndingHandlers {
  struct sigaction previous[kEndingSignalCount];
  bool installed[kEndingSignalCount] = {};
};

// Sets handler (once, resetting itself when it runs) on each ending signal whose action
// replaces(action) lets it take the place of, keeping that action in saved.
template <typename Replaces>
void SetEndingHandlers(void (*handler)(int), Replaces replaces, EndingHandlers* saved) {
  for (std::size_t index = 0; index < kEndingSignalCount; ++index) {
    if (saved->installed[index] ||
        sigaction(kEndingSignals[index], nullptr, &saved->previous[index]) != 0 ||
        !replaces(saved->previous[index])) {
      continue;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    saved->installed[index] = sigaction(kEndingSignals[index], &action, nullptr) == 0;
  }
}

void RestoreEndingHandlers(EndingHandlers* saved) {
  for (std::size_t index = 0; index < kEndingSignalCount; ++index) {
    if (!saved->installed[index]) continue;
    sigaction(kEndingSignals[index], &saved->previous[index], nullptr);
    saved->installed[index] = false;
  }
}

// The run log's descriptor for the last line of a run that a signal ends, and the process
// that may write it (not a child between its fork and its exec): LogEndingEventsTo.
volatile sig_atomic_t gEndingLog = -1;
volatile pid_t gEndingLogProcess = 0;

const char* SignalName(int signalNumber) {
  switch (signalNumber) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "a signal";
  }
}

// Writes the run log's last line with async-signal-safe calls alone: the status the signal
// leaves is 128 + its number.
void LogEndingSignal(int signalNumber) {
  const int log = gEndingLog;
  if (log < 0 || getpid() != gEndingLogProcess) return;
  const int kept = errno;
  timespec now = {0, 0};
  clock_gettime(CLOCK_REALTIME, &now);
  char line[128];
  const std::size_t length = FormatEndedLine(
      line, sizeof line,
      UtcTimeOfEpoch(static_cast<long long>(now.tv_sec), static_cast<int>(now.tv_nsec / 1000000)),
      static_cast<unsigned long>(getpid()), SignalName(signalNumber), 128 + signalNumber, "\n");
  ssize_t written;
  do {
    written = write(log, line, length);
  } while (written < 0 && errno == EINTR);
  errno = kept;
}

// The handler of the ending signals while a run log is open: installed to reset itself and
// not to block the signal, so the signal, raised again, takes its default action.
void LogSignalAndDie(int signalNumber) {
  LogEndingSignal(signalNumber);
  raise(signalNumber);
}

void RestoreModeAndDie(int signalNumber) {
  if (gModeChanged) {
    tcsetattr(gTerminal, TCSANOW, &gSavedMode);
    gModeChanged = 0;
  }
  LogEndingSignal(signalNumber);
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
  EndingHandlers saved;
  SetEndingHandlers(
      RestoreModeAndDie,
      [](const struct sigaction& action) { return action.sa_handler != SIG_IGN; }, &saved);

  // TCSANOW, never a flushing variant: keys typed before the wait count.
  int key = -1;
  gModeChanged = 1;
  if (tcsetattr(gTerminal, TCSANOW, &raw) == 0) {
    key = ReadKeyFromTerminal();
  }
  tcsetattr(gTerminal, TCSANOW, &previous);
  gModeChanged = 0;

  RestoreEndingHandlers(&saved);
  return key;
}

void EndOnControlEvents(int) {}

namespace {

// The actions the ending signals had before LogEndingEventsTo, given back when the log closes.
EndingHandlers gActionsBeforeLog;

}  // namespace

struct LogFile {
  int descriptor;
};

void LogEndingEventsTo(LogFile* file) {
  const int kept = errno;
  if (file == nullptr) {
    gEndingLog = -1;
    RestoreEndingHandlers(&gActionsBeforeLog);
    errno = kept;
    return;
  }
  gEndingLogProcess = getpid();
  gEndingLog = file->descriptor;
  // Only a signal that would end the program with its default action: one inherited as ignored
  // stays ignored, one another part of the process handles stays its.
  SetEndingHandlers(
      LogSignalAndDie, [](const struct sigaction& action) { return action.sa_handler == SIG_DFL; },
      &gActionsBeforeLog);
  errno = kept;
}

int ReadInputCharacter() {
  const int character = std::getchar();
  return character == EOF ? -1 : character;
}

// ---- Directory listings --------------------------------------------------------------

namespace {

struct Listing {
  DirectoryReader reader;
  std::string path;        // the listed directory, resolved, ending with '/'
  bool dotDotNext = true;  // ".." still comes before the directory's own entries
  ListingDetail detail = ListingDetail::kKindsAndSizes;
};

}  // namespace

// ---- Local files ---------------------------------------------------------------------------

namespace {

// open(2) flags for a C stdio mode; O_NOFOLLOW, so a link at the last component is refused.
int OpenFlagsOf(const char* mode) {
  const bool update = std::strchr(mode, '+') != nullptr;
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  switch (mode[0]) {
    case 'w':
      flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      break;
    case 'a':
      flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      flags |= update ? O_RDWR : O_RDONLY;
      break;
  }
  return flags;
}

}  // namespace

// A descriptor of its own, with no stream over it, as the Windows layer holds a handle: every
// read and write goes to the system as the caller makes it, so that both targets ask the
// system as often for the same work.
struct LocalFile {
  int descriptor = -1;
  std::string path;      // as opened, for the observer of local failures
  std::string resolved;  // as opened, its letter case settled
  mode_t mode = 0;       // as the open found it
};

namespace {

// Moves up to size bytes with one system call after another, transfer(moved, left) making
// each and giving its count; an interrupted call is made again, a count of 0 ends the moving.
// Returns the bytes moved, or -1 on an error.
template <typename Transfer>
long TransferFully(std::size_t size, Transfer transfer) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t count = transfer(done, size - done);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return -1;
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return static_cast<long>(done);
}

}  // namespace

namespace {

LocalFile* OpenFile(const char* path, const char* mode) {
  // A file to write is looked at first: a read-only one is refused before the open truncates
  // it, even where the permission bits would let the superuser through. A file to read is
  // opened and looked at through its descriptor, as the Windows layer does; its letter case is
  // settled only when it is not there as written.
  const bool writes = ModeWrites(mode);
  struct stat status;
  bool present = false;
  std::string resolved;
  if (writes) {
    resolved = ResolveAndLook(path, &status, &present);
    if (present && !S_ISREG(status.st_mode)) {
      return Failed<LocalFile*>(nullptr, S_ISLNK(status.st_mode)   ? ELOOP
                                         : S_ISDIR(status.st_mode) ? EISDIR
                                                                   : EINVAL);
    }
    if (present && IsReadOnly(status)) return Failed<LocalFile*>(nullptr, EACCES);
  } else {
    resolved = path;
  }
  // Not blocking at the open, so a special file put there in between cannot hold the run (on a
  // regular file the flag changes nothing); O_NOFOLLOW refuses a link with ELOOP.
  int descriptor = -1;
  const auto openResolved = [&] {
    RetryWhileHeld(
        [&] {
          descriptor = open(resolved.c_str(), OpenFlagsOf(mode), 0666);
          return descriptor >= 0;
        },
        ErrnoSaysHeld);
  };
  openResolved();
  if (descriptor < 0 && !writes && errno == ENOENT && !resolved.empty()) {
    const std::string settled = ResolveLetterCase(path);
    if (settled != resolved) {
      resolved = settled;
      openResolved();
    } else {
      errno = ENOENT;
    }
  }
  if (descriptor < 0) return Failed<LocalFile*>(nullptr);
  // What is open must be a regular file.
  const bool lookedAtOpen = fstat(descriptor, &status) == 0;
  if (!lookedAtOpen || !S_ISREG(status.st_mode)) {
    const int error = !lookedAtOpen ? errno : S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    close(descriptor);
    return Failed<LocalFile*>(nullptr, error);
  }
  LocalFile* file = new LocalFile;
  file->descriptor = descriptor;
  file->path = path;
  file->resolved = std::move(resolved);
  file->mode = status.st_mode;
  return file;
}

}  // namespace

LocalFile* OpenLocalFile(const char* path, const char* mode) {
  if (InjectedFailure(LocalCall::kOpenLocalFile, path)) return nullptr;
  return OpenFile(path, mode);
}

// A descriptor is all the POSIX layer needs to delete the file it read: the unlink goes by the
// path the open settled.
LocalFile* OpenLocalFileToMove(const char* path) {
  if (InjectedFailure(LocalCall::kOpenLocalFileToMove, path)) return nullptr;
  return OpenFile(path, "rb");
}

long ReadLocalFile(LocalFile* file, void* buffer, std::size_t size) {
  if (InjectedFailure(LocalCall::kReadLocalFile, file->path.c_str())) return -1;
  // One read: a regular file gives fewer bytes than asked only at its end.
  ssize_t count;
  do {
    count = read(file->descriptor, buffer, size);
  } while (count < 0 && errno == EINTR);
  return count < 0 ? Failed(-1L) : static_cast<long>(count);
}

std::size_t WriteLocalFile(LocalFile* file, const void* buffer, std::size_t size) {
  // A disk that fills up takes part of the bytes.
  if (InjectedFailure(LocalCall::kWriteLocalFile, file->path.c_str())) size /= 2;
  const long count = TransferFully(size, [&](std::size_t moved, std::size_t left) {
    return write(file->descriptor, static_cast<const char*>(buffer) + moved, left);
  });
  if (count < 0) return Failed<std::size_t>(0);
  // A device that takes nothing more without saying why is full.
  if (static_cast<std::size_t>(count) < size) KeepLocalError(ENOSPC);
  return static_cast<std::size_t>(count);
}

int CloseLocalFile(LocalFile* file) {
  const int result = close(file->descriptor);
  const int error = errno;
  const std::string path = std::move(file->path);
  delete file;
  if (InjectedFailure(LocalCall::kCloseLocalFile, path.c_str())) return EOF;
  return result != 0 ? Failed(EOF, error) : 0;
}

int CloseAndRemoveLocalFile(LocalFile* file) {
  const std::string path = std::move(file->path);
  const std::string resolved = std::move(file->resolved);
  const mode_t mode = file->mode;
  const int descriptor = file->descriptor;
  delete file;
  if (InjectedFailure(LocalCall::kCloseAndRemoveLocalFile, path.c_str())) {
    close(descriptor);
    return 0;
  }
  // The look that the open took tells whether there is an attribute to clear; it is cleared
  // through the descriptor, on the very file that was read.
  const bool cleared = (mode & S_IWUSR) != 0 || fchmod(descriptor, (mode & 07777) | S_IWUSR) == 0;
  const int error = errno;
  close(descriptor);
  if (!cleared) return Failed(0, error);
  return CallWhileHeld([&] { return unlink(resolved.c_str()); }) ? 1 : Failed(0);
}

int LocalFileExists(const char* path) {
  struct stat status;
  bool present = false;
  ResolveAndLook(path, &status, &present);
  return present && S_ISREG(status.st_mode) ? 1 : 0;
}

int RemoveLocalFile(const char* path) {
  if (InjectedFailure(LocalCall::kRemoveLocalFile, path)) return 0;
  struct stat status;
  bool present = false;
  const std::string resolved = ResolveAndLook(path, &status, &present);
  if (!present) return Failed(0);
  if (S_ISDIR(status.st_mode)) return Failed(0, EISDIR);
  if (IsReadOnly(status)) return Failed(0, EACCES);
  return CallWhileHeld([&] { return unlink(resolved.c_str()); }) ? 1 : Failed(0);
}

int RemoveLocalDirectory(const char* path) {
  if (InjectedFailure(LocalCall::kRemoveLocalDirectory, path)) return 0;
  // The name as written first: the letter case is settled only when it is not there.
  if (CallWhileHeld([&] { return rmdir(path); })) return 1;
  if (errno != ENOENT) return Failed(0);
  const std::string resolved = ResolveLetterCase(path);
  return CallWhileHeld([&] { return rmdir(resolved.c_str()); }) ? 1 : Failed(0);
}

int RemoveLink(const char* path) {
  if (InjectedFailure(LocalCall::kRemoveLink, path)) return 0;
  struct stat status;
  bool present = false;
  const std::string resolved = ResolveAndLook(path, &status, &present);
  if (!present) return Failed(0);
  if (!S_ISLNK(status.st_mode)) return Failed(0, EINVAL);
  return CallWhileHeld([&] { return unlink(resolved.c_str()); }) ? 1 : Failed(0);
}

namespace {

// The attributes of an entry that is no link.
unsigned AttributesOfEntry(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return kAttributeDirectory;
  return IsReadOnly(status) ? kAttributeReadOnly : 0u;
}

unsigned AttributesOf(const std::string& path, const struct stat& status) {
  if (S_ISLNK(status.st_mode)) {
    struct stat target;
    const bool toDirectory = stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    return kAttributeLink | (toDirectory ? kAttributeDirectory : 0u);
  }
  return AttributesOfEntry(status);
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
  if (InjectedFailure(LocalCall::kClearReadOnlyAttribute, path)) return 0;
  // A change of mode never follows a link: it would change what the link points at.
  struct stat status;
  bool present = false;
  const std::string resolved = ResolveAndLook(path, &status, &present);
  if (!present) return Failed(0);
  if (S_ISLNK(status.st_mode)) return Failed(0, ELOOP);
  if ((status.st_mode & S_IWUSR) != 0) return 1;
  return fchmodat(AT_FDCWD, resolved.c_str(), (status.st_mode & 07777) | S_IWUSR,
                  AT_SYMLINK_NOFOLLOW) == 0
             ? 1
             : Failed(0);
}

int ReplaceLocalFile(const char* fromPath, const char* toPath) {
  if (InjectedFailure(LocalCall::kReplaceLocalFile, fromPath)) return 0;
  struct stat status;
  bool present = false;
  const std::string from = ResolveAndLook(fromPath, &status, &present);
  if (!present) return Failed(0);
  if (!S_ISREG(status.st_mode)) return Failed(0, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
  const std::string to = ResolveLetterCase(toPath);
  if (lstat(to.c_str(), &status) == 0 && (S_ISDIR(status.st_mode) || IsReadOnly(status))) {
    return Failed(0, S_ISDIR(status.st_mode) ? EISDIR : EACCES);
  }
  // rename replaces a link at toPath itself, never its target.
  return CallWhileHeld([&] { return rename(from.c_str(), to.c_str()); }) ? 1 : Failed(0);
}

int CreateUniqueFile(const char* directory, char* pathBuffer, std::size_t bufferSize) {
  if (InjectedFailure(LocalCall::kCreateUniqueFile, directory)) return 0;
  if (bufferSize == 0) return Failed(0, ENAMETOOLONG);
  std::string pattern = ResolveLetterCase(directory);
  if (!pattern.empty() && pattern.back() != '/') pattern += '/';
  // Nine characters: the name fits wherever "valdconf.ini" would.
  pattern += "vluXXXXXX";
  if (pattern.size() >= bufferSize) return Failed(0, ENAMETOOLONG);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int descriptor = mkstemp(name.data());
  if (descriptor < 0) return Failed(0);
  close(descriptor);
  std::memcpy(pathBuffer, name.data(), name.size());
  return 1;
}

int ReadLocalFileAt(LocalFile* file, std::uint64_t offset, void* buffer, std::size_t size) {
  if (InjectedFailure(LocalCall::kReadLocalFileAt, file->path.c_str())) return 0;
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return Failed(0, EINVAL);
  }
  const long count = TransferFully(size, [&](std::size_t moved, std::size_t left) {
    return pread(file->descriptor, static_cast<char*>(buffer) + moved, left,
                 static_cast<off_t>(offset + moved));
  });
  if (count < 0) return Failed(0);
  // Fewer bytes than asked for: the file ends before them.
  return static_cast<std::size_t>(count) == size ? 1 : Failed(0, ENODATA);
}

int LocalFileSize(LocalFile* file, std::uint64_t* size) {
  if (InjectedFailure(LocalCall::kLocalFileSize, file->path.c_str())) return 0;
  struct stat status;
  if (fstat(file->descriptor, &status) != 0) return Failed(0);
  if (status.st_size < 0) return Failed(0, EOVERFLOW);
  *size = static_cast<std::uint64_t>(status.st_size);
  return 1;
}

int LocalFreeSpace(const char* path, std::uint64_t* bytes) {
  if (InjectedFailure(LocalCall::kLocalFreeSpace, path)) return 0;
  // What an unprivileged writer may still use: the blocks the system keeps back are not the
  // program's (the tools run as its user).
  struct statvfs volume;
  if (statvfs(ResolveLetterCase(path).c_str(), &volume) != 0) return Failed(0);
  *bytes = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
  return 1;
}

int TakeExclusiveLock(const char* path) {
  if (InjectedFailure(LocalCall::kTakeExclusiveLock, path)) return -1;
  // A holder of the file is waited for, as at every other open; another run's lock is not
  // (flock below tells it).
  const std::string resolved = ResolveLetterCase(path);
  int descriptor = -1;
  RetryWhileHeld(
      [&] {
        descriptor = open(resolved.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        return descriptor >= 0;
      },
      ErrnoSaysHeld);
  if (descriptor < 0) return Failed(-1);
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(descriptor);
    return Failed(error == EWOULDBLOCK ? 0 : -1, error);
  }
  // The descriptor stays open, and the lock held, until the process ends.
  return 1;
}

int MakeOwnDirectory(const char* path, int* hadToBeMadeSafe) {
  *hadToBeMadeSafe = 0;
  if (InjectedFailure(LocalCall::kMakeOwnDirectory, path)) return 0;
  const std::string resolved = ResolveLetterCase(path);
  if (mkdir(resolved.c_str(), 0700) != 0 && errno != EEXIST) return Failed(0);
  // One descriptor for the look and the change, so that nothing can be put in the directory's
  // place between them; never through a link.
  const int descriptor =
      open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return Failed(0);
  struct stat status;
  if (fstat(descriptor, &status) != 0) {
    const int error = errno;
    close(descriptor);
    return Failed(0, error);
  }
  const uid_t ownAccount = geteuid();
  int safe = state_directory::ModeIsSafe(S_ISDIR(status.st_mode), false,
                                         status.st_uid == ownAccount, status.st_mode);
  if (!safe && S_ISDIR(status.st_mode)) {
    // The program's user, and no one else's write bits; where the system does not let the
    // program (another user's directory, for a program that is not root), it is refused.
    const bool owned =
        status.st_uid == ownAccount || fchown(descriptor, ownAccount, static_cast<gid_t>(-1)) == 0;
    if (!owned || fchmod(descriptor, status.st_mode & 0755) != 0 ||
        fstat(descriptor, &status) != 0) {
      const int error = errno;
      close(descriptor);
      return Failed(0, error);
    }
    safe = state_directory::ModeIsSafe(S_ISDIR(status.st_mode), false, status.st_uid == ownAccount,
                                       status.st_mode);
    *hadToBeMadeSafe = safe;
  }
  close(descriptor);
  return safe ? 1 : Failed(0, EACCES);
}

namespace {

// A directory on the way down a removal: the name of the subdirectory the walk went into, and
// the directory's identity, by which the way back up through ".." is checked.
struct DescentStep {
  std::string name;
  dev_t device;
  ino_t inode;
};

// Deletes the entries of the open directory at descriptor that are no directories and removes
// its empty subdirectories; gives the name of the first subdirectory that is not empty and not
// among givenUp, or "" when none is left. A link is an entry like a file: removed itself.
std::string FirstFullSubdirectory(int descriptor, const std::set<std::string>& givenUp,
                                  bool* complete) {
  const int listed = dup(descriptor);
  DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
  if (listing == nullptr) {
    if (listed >= 0) close(listed);
    *complete = false;
    return "";
  }
  std::string full;
  while (const dirent* found = readdir(listing)) {
    const char* name = found->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || givenUp.count(name) != 0) {
      continue;
    }
    struct stat status;
    if (fstatat(descriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const bool isDirectory = S_ISDIR(status.st_mode);
    if (CallWhileHeld([&] { return unlinkat(descriptor, name, isDirectory ? AT_REMOVEDIR : 0); }) ||
        errno == ENOENT) {
      continue;
    }
    if (!isDirectory) {
      *complete = false;
      continue;
    }
    full = name;
    break;
  }
  closedir(listing);
  return full;
}

// Gives the owner write and search rights on a directory, so its entries can go.
void MakeDirectoryWritable(int descriptor) {
  struct stat status;
  if (fstat(descriptor, &status) == 0 && (status.st_mode & S_IRWXU) != S_IRWXU) {
    fchmod(descriptor, (status.st_mode & 07777) | S_IRWXU);
  }
}

// Empties the directory open at top at every depth, holding one directory open at a time: the
// walk goes down by descriptor and back up through "..", checked to be the directory it came
// from, so neither the depth nor the length of the whole path bounds it, and no link is ever
// followed. A subdirectory that cannot be emptied is given up and the walk goes on beside it.
// Takes ownership of top. Returns true when nothing is left below top.
bool EmptyDirectoryAtAnyDepth(int top) {
  std::vector<DescentStep> way;
  std::vector<std::set<std::string>> givenUp(1);  // per level, the current one last
  int current = top;
  bool complete = true;
  for (;;) {
    MakeDirectoryWritable(current);
    const std::string next = FirstFullSubdirectory(current, givenUp.back(), &complete);
    if (!next.empty()) {
      const int below =
          openat(current, next.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat status;
      if (below < 0 || fstat(current, &status) != 0) {
        if (below >= 0) close(below);
        givenUp.back().insert(next);
        complete = false;
        continue;
      }
      way.push_back({next, status.st_dev, status.st_ino});
      givenUp.emplace_back();
      close(current);
      current = below;
      continue;
    }
    if (way.empty()) break;

    // This directory is empty or given up: back to the one above, which removes it.
    const int above = openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(current);
    struct stat status;
    if (above < 0 || fstat(above, &status) != 0 || status.st_dev != way.back().device ||
        status.st_ino != way.back().inode) {
      // The tree was moved meanwhile: the walk cannot find its way back, and stops.
      if (above >= 0) close(above);
      return false;
    }
    current = above;
    givenUp.pop_back();
    if (!CallWhileHeld([&] { return unlinkat(current, way.back().name.c_str(), AT_REMOVEDIR); }) &&
        errno != ENOENT) {
      givenUp.back().insert(way.back().name);
      complete = false;
    }
    way.pop_back();
  }
  close(current);
  return complete;
}

}  // namespace

int RemoveWholeTree(const char* path) {
  if (InjectedFailure(LocalCall::kRemoveWholeTree, path)) return 0;
  const std::string resolved = ResolveLetterCase(path);
  struct stat status;
  if (lstat(resolved.c_str(), &status) != 0) return errno == ENOENT ? 1 : Failed(0);
  if (!S_ISDIR(status.st_mode)) {
    return CallWhileHeld([&] { return unlink(resolved.c_str()); }) ? 1 : Failed(0);
  }
  const int top = open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (top < 0) return Failed(0);
  EmptyDirectoryAtAnyDepth(top);
  const bool removed = CallWhileHeld([&] { return rmdir(resolved.c_str()); });
  // The directory's removal tells why the tree stays; one made again meanwhile is there anew.
  const int error = removed ? EEXIST : errno;
  return lstat(resolved.c_str(), &status) != 0 && errno == ENOENT ? 1 : Failed(0, error);
}

// ---- Directory listings --------------------------------------------------------------------

namespace {

void FillEntry(Listing* listing, const char* name, DirectoryEntryKind kind, ListingEntry* entry) {
  const std::size_t length = std::min(std::strlen(name), sizeof entry->name - 1);
  std::memcpy(entry->name, name, length);
  entry->name[length] = '\0';
  entry->size = 0;
  // A directory is told by the kind the directory's own listing gives (a link never shows as
  // one; a directory has no read-only attribute here), and so is a regular file where the
  // listing's caller wants no more than its kind.
  if (kind == DirectoryEntryKind::kDirectory) {
    entry->attributes = kAttributeDirectory;
    return;
  }
  if (kind == DirectoryEntryKind::kRegularFile && listing->detail == ListingDetail::kKindsOnly) {
    entry->attributes = 0;
    return;
  }
  // Looked at from the open directory, as Windows gives each entry's attributes and size with
  // the listing: no walk of the whole path for every entry.
  struct stat status;
  if (fstatat(listing->reader.descriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    entry->attributes = 0;
    return;
  }
  // The entry's path is joined only for a link, to tell what it points at.
  entry->attributes = S_ISLNK(status.st_mode) ? AttributesOf(listing->path + name, status)
                                              : AttributesOfEntry(status);
  if (listing->detail == ListingDetail::kKindsOnly) {
    entry->attributes &= ~kAttributeReadOnly;
  } else if (S_ISREG(status.st_mode)) {
    entry->size = static_cast<std::uint64_t>(status.st_size);
  }
}

}  // namespace

ListingHandle OpenListing(const char* pattern, ListingEntry* entry, ListingDetail detail) {
  if (InjectedFailure(LocalCall::kOpenListing, pattern)) return nullptr;
  static const char kAllEntries[] = "/*.*";
  const std::size_t length = std::strlen(pattern);
  const std::size_t suffixLength = sizeof kAllEntries - 1;
  if (length < suffixLength || std::strcmp(pattern + length - suffixLength, kAllEntries) != 0) {
    return Failed<ListingHandle>(nullptr, EINVAL);
  }
  const std::string written(pattern, length - suffixLength);
  std::string path = written.empty() ? std::string("/") : written;
  // Never a listing through a link: what it points at lies outside. The name as written first;
  // its letter case is settled only when it is not there.
  const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int descriptor = open(path.c_str(), flags);
  if (descriptor < 0 && errno == ENOENT && !written.empty()) {
    path = ResolveLetterCase(written.c_str());
    descriptor = open(path.c_str(), flags);
  }
  if (descriptor < 0) return Failed<ListingHandle>(nullptr);
  if (path.back() != '/') path += '/';
  Listing* listing = new Listing;
  listing->reader.descriptor = descriptor;
  listing->path = path;
  listing->detail = detail;
  // "." and ".." are directories: nothing to look at.
  std::snprintf(entry->name, sizeof entry->name, ".");
  entry->attributes = kAttributeDirectory;
  entry->size = 0;
  return listing;
}

int NextListingEntry(ListingHandle handle, ListingEntry* entry) {
  Listing* listing = static_cast<Listing*>(handle);
  if (listing == nullptr) return 0;
  if (listing->dotDotNext) {
    listing->dotDotNext = false;
    std::snprintf(entry->name, sizeof entry->name, "..");
    entry->attributes = kAttributeDirectory;
    entry->size = 0;
    return 1;
  }
  const char* name = nullptr;
  DirectoryEntryKind kind = DirectoryEntryKind::kOther;
  while (NextDirectoryEntry(&listing->reader, &name, &kind)) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    FillEntry(listing, name, kind, entry);
    return 1;
  }
  return 0;
}

void CloseListing(ListingHandle handle) {
  Listing* listing = static_cast<Listing*>(handle);
  if (listing == nullptr) return;
  close(listing->reader.descriptor);
  delete listing;
}

// ---- The run log ---------------------------------------------------------------------------

const char kTextLineEnd[] = "\n";

LogFile* OpenLogFile(const char* path, std::uint64_t rotateAbove) {
  // Every local path of a run fits the limit, the log's too.
  if (std::strlen(path) > kMaxLocalPath) return nullptr;
  const int kept = errno;
  struct stat status;
  if (lstat(path, &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::uint64_t>(status.st_size) > rotateAbove) {
    rename(path, (std::string(path) + ".1").c_str());
  }
  // Not blocking at the open, so that a special file at path cannot hold the run.
  const auto openForAppending = [path] {
    return open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  };
  int descriptor = openForAppending();
  // The directories that hold it may be missing (a machine's own below a share, the state
  // directory that the program makes later in a run): they are made, as mkdir -p makes them.
  if (descriptor < 0 && errno == ENOENT &&
      MakeDirectoriesAbove(
          path, [](char c) { return c == '/'; },
          [](const std::string& level) {
            struct stat found;
            return stat(level.c_str(), &found) == 0 && S_ISDIR(found.st_mode);
          },
          [](const std::string& level) {
            return mkdir(level.c_str(), 0700) == 0 || errno == EEXIST;
          })) {
    descriptor = openForAppending();
  }
  LogFile* file = nullptr;
  if (descriptor >= 0) {
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
      file = new LogFile{descriptor};
    } else {
      close(descriptor);
    }
  }
  errno = kept;
  return file;
}

int AppendToLogFile(LogFile* file, const char* bytes, std::size_t size) {
  const int kept = errno;
  ssize_t written;
  do {
    written = write(file->descriptor, bytes, size);
  } while (written < 0 && errno == EINTR);
  errno = kept;
  return written >= 0 && static_cast<std::size_t>(written) == size ? 1 : 0;
}

void CloseLogFile(LogFile* file) {
  const int kept = errno;
  close(file->descriptor);
  delete file;
  errno = kept;
}

namespace {

// Places text in buffer, cut to size - 1 characters; nonzero when it fit whole.
int PlaceText(const std::string& text, char* buffer, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t kept = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), kept);
  buffer[kept] = '\0';
  return kept == text.size() ? 1 : 0;
}

std::string CurrentDirectory() {
  char directory[4096];
  return getcwd(directory, sizeof directory) != nullptr ? directory : "";
}

}  // namespace

int OwnProgramFile(char* buffer, std::size_t size) {
  const int kept = errno;
  std::string path;
  if (!OwnProgramPath(&path)) path.clear();
  const int whole = PlaceText(path, buffer, size) && !path.empty();
  errno = kept;
  return whole;
}

int WorkingDirectory(char* buffer, std::size_t size) {
  const int kept = errno;
  const std::string directory = CurrentDirectory();
  const int whole = PlaceText(directory, buffer, size) && !directory.empty();
  errno = kept;
  return whole;
}

int DescribePrivilege(char* buffer, std::size_t size) {
  const uid_t user = geteuid();
  return PlaceText(user == 0 ? std::string("effective user: root")
                             : "effective user: id " + std::to_string(user),
                   buffer, size);
}

int FullLocalPath(const char* path, char* buffer, std::size_t size) {
  const int kept = errno;
  std::string whole = path;
  if (whole.empty() || whole[0] != '/') {
    const std::string directory = CurrentDirectory();
    if (directory.empty()) {
      PlaceText("", buffer, size);
      errno = kept;
      return 0;
    }
    whole = directory + "/" + whole;
  }
  // Component by component: "." and empty ones go, ".." takes the one before away.
  std::vector<std::string> components;
  std::size_t at = 0;
  while (at <= whole.size()) {
    std::size_t end = whole.find('/', at);
    if (end == std::string::npos) end = whole.size();
    const std::string component = whole.substr(at, end - at);
    if (component == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!component.empty() && component != ".") {
      components.push_back(component);
    }
    at = end + 1;
  }
  std::string full;
  for (const std::string& component : components) full += "/" + component;
  if (full.empty()) full = "/";
  // Spelled as the system names what is there, since a program handed the path takes it as it
  // is.
  full = ResolveLetterCase(full.c_str());
  errno = kept;
  return PlaceText(full, buffer, size);
}

void CurrentUtcTime(UtcTime* time) {
  timespec now = {0, 0};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm calendar;
  gmtime_r(&now.tv_sec, &calendar);
  *time = {calendar.tm_year + 1900,
           calendar.tm_mon + 1,
           calendar.tm_mday,
           calendar.tm_hour,
           calendar.tm_min,
           calendar.tm_sec,
           static_cast<int>(now.tv_nsec / 1000000)};
}

unsigned long CurrentProcessId() {
  return static_cast<unsigned long>(getpid());
}

// ---- Processes and environment -------------------------------------------------------------

namespace {

// In the child between fork and exec: only calls that are safe there. The child is ended
// when the program ends, however it ends; a program that ended before this was set (its
// parent is no longer the one that forked it) ends the child at once. The program is run by
// its path as given: no shell, no search along PATH. With inputAtEnd its standard input is
// /dev/null. An exec (or the null device) that fails reports its errno through reportFd and
// ends the child.
[[noreturn]] void BecomeProgram(const char* programPath, char* const argumentVector[], pid_t parent,
                                bool inputAtEnd, const char* workingDirectory, int reportFd) {
  if (!KillWhenParentEnds() || getppid() != parent) _exit(127);
  bool ready = workingDirectory == nullptr || chdir(workingDirectory) == 0;
  if (ready && inputAtEnd) {
    const int nullDevice = open("/dev/null", O_RDONLY);
    ready = nullDevice >= 0 && dup2(nullDevice, STDIN_FILENO) == STDIN_FILENO;
    if (nullDevice > STDIN_FILENO) close(nullDevice);
  }
  if (ready) execve(programPath, argumentVector, environ);
  const int error = errno;
  ssize_t written;
  do {
    written = write(reportFd, &error, sizeof error);
  } while (written < 0 && errno == EINTR);
  _exit(127);
}

}  // namespace

int RunProgramAndWait(const char* programPath, const char* const arguments[], ChildInput input,
                      const char* workingDirectory) {
  if (InjectedFailure(LocalCall::kRunProgramAndWait, programPath)) return -1;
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
  // cannot be started gives -1 rather than an exit code of its own. The path's letter case is
  // settled as for any other local file.
  // A relative path names the program from the program's own working directory, also when the
  // child starts in another one.
  std::string program = ResolveLetterCase(programPath);
  if (workingDirectory != nullptr && !program.empty() && program[0] != '/') {
    char full[kPathBufferSize];
    if (!FullLocalPath(program.c_str(), full, sizeof full)) return -1;
    program = full;
  }
  const std::string childDirectory =
      workingDirectory != nullptr ? ResolveLetterCase(workingDirectory) : std::string();
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return Failed(-1);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return Failed(-1, error);
  }
  if (child == 0) {
    BecomeProgram(program.c_str(), argumentVector.data(), parent, input == ChildInput::kAtEnd,
                  workingDirectory != nullptr ? childDirectory.c_str() : nullptr, report[1]);
  }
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
  if (waited != child) return Failed(-1);
  // The child's exec failed: the program cannot be started.
  if (reported > 0) return Failed(-1, execError);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return Failed(-1, ECHILD);
}

const char* GetEnvironmentText(const char* name) {
  return std::getenv(name);
}

const char* MachineDataDirectory() {
  return "/var/lib";
}

// ---- The partition library -----------------------------------------------------------------

const char kPartitionLibraryName[] = "libQvVald.so";

bool OwnProgramPath(std::string* path) {
  char own[kPathBufferSize];
  const ssize_t length = readlink("/proc/self/exe", own, sizeof own);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof own) return false;
  path->assign(own, static_cast<std::size_t>(length));
  return true;
}

LibraryHandle LoadLibraryAtFullPath(const std::string& path, char* reason, std::size_t size) {
  // A name with a slash is never looked for along the loader's search path.
  if (path.size() >= kPathBufferSize) {
    std::snprintf(reason, size, "the path is too long");
    return nullptr;
  }
  const LibraryHandle library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = dlerror();
    std::snprintf(reason, size, "%s", error != nullptr ? error : "not loaded");
  }
  return library;
}

void* FindLibraryOperation(LibraryHandle library, int /*ordinal*/, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

}  // namespace platform
