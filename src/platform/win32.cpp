// The platform seam over the Win32 API: the product's build.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After <windows.h>, which they need.
#include <aclapi.h>
#include <sddl.h>
// <windows.h> maps this name to its own profile function; the seam means its own.
#undef WriteProfileString

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/control_events.h"
#include "platform/held_retry.h"
#include "platform/library_beside_program.h"
#include "platform/local_call_record.h"
#include "platform/log_line.h"
#include "platform/missing_directories.h"
#include "platform/platform.h"
#include "platform/state_directory_rule.h"
#include "platform/win32_private.h"

namespace platform {

const char kPathSeparator[] = "\\";
const char kDefaultTempDirectory[] = "c:";

// ---- The system's error of a failed call ---------------------------------------------------

int SystemError() {
  return static_cast<int>(GetLastError());
}

void SetSystemError(int error) {
  SetLastError(static_cast<DWORD>(error));
}

int InjectedError(LocalCall call) {
  switch (call) {
#define LOCAL_CALL_ERROR(name, failure, posixError, windowsError) \
  case LocalCall::k##name:                                        \
    return static_cast<int>(windowsError);
    LOCAL_CALLS(LOCAL_CALL_ERROR)
#undef LOCAL_CALL_ERROR
  }
  return static_cast<int>(ERROR_ACCESS_DENIED);
}

namespace {

void SystemErrorText(int error, char* buffer, std::size_t size) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) {
    std::snprintf(buffer, size, "error %d", error);
    return;
  }
  std::size_t kept = length;
  while (kept > 0 && (text[kept - 1] == '\r' || text[kept - 1] == '\n')) --kept;
  if (kept >= size) kept = size - 1;
  std::memcpy(buffer, text, kept);
  buffer[kept] = '\0';
  LocalFree(text);
}

}  // namespace

void LocalErrorText(int error, char* buffer, std::size_t size) {
  if (size == 0) return;
  const DWORD kept = GetLastError();
  SystemErrorText(error, buffer, size);
  SetLastError(kept);
}

// ---- Console -------------------------------------------------------------------------------

void WriteConsoleText(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
  if (_isatty(_fileno(stdout))) std::fflush(stdout);
}

namespace {

// The console's input, opened at the first key wait and kept until the process ends.
HANDLE ConsoleInput() {
  static const HANDLE input =
      CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  return input;
}

bool ConsoleHasWindow() {
  return GetConsoleWindow() != nullptr;
}

bool IsModifierKey(WORD virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
      return true;
    default:
      return false;
  }
}

// Whether a key wait is under way, for the control handler (which runs on a thread of its own).
std::atomic<bool> gReadingKey{false};
int gControlEventExitCode = 1;

// The run log's handle for the last line, while the log is open (LogEndingEventsTo).
std::atomic<HANDLE> gEndingLog{nullptr};

// The run log's last line, from the handler's thread: formatted by hand (the C runtime's
// functions may wait for locks the main thread holds) and written with one call.
void LogEndingEvent(DWORD event) {
  const HANDLE log = gEndingLog.load();
  if (log == nullptr) return;
  SYSTEMTIME now;
  GetSystemTime(&now);
  const UtcTime time = {now.wYear,   now.wMonth,  now.wDay,         now.wHour,
                        now.wMinute, now.wSecond, now.wMilliseconds};
  char line[128];
  const std::size_t length =
      FormatEndedLine(line, sizeof line, time, GetCurrentProcessId(), ControlEventName(event),
                      gControlEventExitCode, kTextLineEnd);
  DWORD written = 0;
  WriteFile(log, line, static_cast<DWORD>(length), &written, nullptr);
}

BOOL WINAPI EndOnControlEvent(DWORD event) {
  if (!ControlEventEndsRun(event, gReadingKey.load())) return TRUE;
  LogEndingEvent(event);
  // At once: the main thread may be anywhere (holding the C runtime's locks, say), so nothing
  // of the runtime's clean-up runs, as ExitProcess would run it. The job ends a running
  // outside program with the process. A close or shutdown event leaves the handler some
  // seconds, far more than the one write above takes.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(gControlEventExitCode));
  return TRUE;
}

}  // namespace

void EndOnControlEvents(int exitCode) {
  gControlEventExitCode = exitCode;
  SetConsoleCtrlHandler(EndOnControlEvent, TRUE);
}

struct LogFile {
  HANDLE handle;
};

void LogEndingEventsTo(LogFile* file) {
  gEndingLog = file != nullptr ? file->handle : nullptr;
}

int ReadConsoleKey() {
  // A console without a window (a program started with CREATE_NO_WINDOW) is one no one can
  // type into: a wait there would never end, so it counts as no console.
  if (!ConsoleHasWindow()) return -1;
  const HANDLE input = ConsoleInput();
  if (input == INVALID_HANDLE_VALUE) return -1;
  DWORD previousMode = 0;
  if (!GetConsoleMode(input, &previousMode)) return -1;

  // Keys come one by one, unechoed, and Ctrl+C is a key rather than a signal. The input
  // buffer is not flushed: keys typed before the wait count.
  SetConsoleMode(input,
                 previousMode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT));
  // Where the console still turns Ctrl+C into a control event, it must not end the program.
  gReadingKey = true;

  int key = -1;
  for (;;) {
    INPUT_RECORD record;
    DWORD count = 0;
    if (!ReadConsoleInputA(input, &record, 1, &count)) break;
    if (count != 1 || record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
    if (!event.bKeyDown || IsModifierKey(event.wVirtualKeyCode)) continue;
    const unsigned char character = static_cast<unsigned char>(event.uChar.AsciiChar);
    if (character != 0) {
      key = character;
    } else if (event.wVirtualKeyCode == VK_ESCAPE) {
      key = 27;
    } else {
      key = 256 + event.wVirtualKeyCode;
    }
    break;
  }

  gReadingKey = false;
  SetConsoleMode(input, previousMode);
  return key;
}

int ReadInputCharacter() {
  // Standard input that is a console without a window can never give a character: it is at
  // its end, as the key waits end at once there.
  DWORD inputMode = 0;
  if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &inputMode) && !ConsoleHasWindow()) return -1;
  const int character = std::getchar();
  return character == EOF ? -1 : character;
}

// ---- Local files ---------------------------------------------------------------------------

namespace {

bool IsLinkAttribute(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// What GetFileAttributesA says of path itself (a reparse point is not followed by it).
DWORD OwnAttributes(const char* path) {
  return GetFileAttributesA(path);
}

// Whether the failure the system has just reported for an entry comes from another program
// that holds it: a sharing or lock violation; or access denied to an entry of the kind asked
// for that is not read-only, or that cannot itself be looked at (Windows denies access to an
// entry whose deletion is pending). attributes() gives what GetFileAttributes says of it. The
// system's error is kept.
template <typename Attributes>
bool MetHolder(Attributes attributes, bool directoryExpected) {
  const DWORD error = GetLastError();
  bool held = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
  if (error == ERROR_ACCESS_DENIED) {
    const DWORD found = attributes();
    held = found == INVALID_FILE_ATTRIBUTES
               ? GetLastError() == ERROR_ACCESS_DENIED
               : (found & FILE_ATTRIBUTE_READONLY) == 0 &&
                     ((found & FILE_ATTRIBUTE_DIRECTORY) != 0) == directoryExpected;
  }
  SetLastError(error);
  return held;
}

// MetHolder for a call on the file (not a directory) at path.
auto FileHeldAt(const char* path) {
  return [path] { return MetHolder([path] { return OwnAttributes(path); }, false); };
}

// Removes an entry with remove() (true on success), waiting for a holder, and then, unless
// nameGone says the entry went with the call, while another program that let it be deleted
// still holds it, for its name to go, so that the directory above can be removed.
template <typename Remove, typename Attributes>
bool RemoveWaitingForHolders(Remove remove, Attributes attributes, bool directory,
                             const bool& nameGone) {
  if (!RetryWhileHeld(remove, [&] { return MetHolder(attributes, directory); })) return false;
  if (nameGone) return true;
  WaitWhileThere([&] {
    return attributes() != INVALID_FILE_ATTRIBUTES || GetLastError() == ERROR_ACCESS_DENIED;
  });
  return true;
}

// Deletes the file (or link) at path through a handle that shares nothing: opened so, no
// other program has it open, none can open it meanwhile, and it is gone once the handle
// closes, so its name need not be looked for afterwards (a lookup of a missing name is what
// costs most: Wine lists the whole directory for it). Returns 1 when deleted, 0 when the open
// or the delete failed as DeleteFileA would fail (the system's error set), -1 when another
// program has the file open.
int DeleteUnshared(const char* path) {
  const HANDLE handle = CreateFileA(path, DELETE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION ? -1 : 0;
  FILE_DISPOSITION_INFO disposition{TRUE};
  const BOOL deleted =
      SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  SetLastError(error);
  return deleted ? 1 : 0;
}

bool RemoveFileWaitingForHolders(const char* path) {
  // Held by another program: deleted as it lets it be, and then waited for.
  bool nameGone = true;
  return RemoveWaitingForHolders(
      [&] {
        const int unshared = DeleteUnshared(path);
        nameGone = unshared >= 0;
        return unshared >= 0 ? unshared == 1 : DeleteFileA(path) != 0;
      },
      [&] { return OwnAttributes(path); }, false, nameGone);
}

bool RemoveDirectoryWaitingForHolders(const char* path) {
  return RemoveWaitingForHolders([&] { return RemoveDirectoryA(path) != 0; },
                                 [&] { return OwnAttributes(path); }, true, false);
}

}  // namespace

void PauseMilliseconds(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
}

// The handle that OpenLocalFile opened, with no C runtime stream over it, as the POSIX layer
// holds a descriptor: every read and write goes to the system as the caller makes it.
struct LocalFile {
  HANDLE handle;
  std::string path;  // as opened, for the observer of local failures
  DWORD attributes;  // as the open found them
  bool deletable;    // opened to be deleted through the handle, sharing nothing
};

namespace {

// The entry itself is opened, never what a reparse point leads to.
HANDLE OpenEntry(const char* path, DWORD access, DWORD sharing, DWORD disposition) {
  return CreateFileA(path, access, sharing, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A file just opened, looked at through its handle: a link, a directory or a read-only file
// for writing (which Windows never opens for writing; a Windows layer run by an administrator
// over another file system may) is refused as Windows refuses it, with access denied, and the
// handle closed. The basic information only: the whole file information also looks up the
// volume, which costs more than the rest of the open.
LocalFile* TakeOpenedFile(HANDLE handle, const char* path, bool writes, bool truncates,
                          bool deletable) {
  FILE_BASIC_INFO information;
  DWORD error = ERROR_SUCCESS;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &information, sizeof information)) {
    error = GetLastError();
  } else if ((information.FileAttributes &
              (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
             (writes && (information.FileAttributes & FILE_ATTRIBUTE_READONLY))) {
    error = ERROR_ACCESS_DENIED;
  } else if (truncates && !SetEndOfFile(handle)) {
    error = GetLastError();
  }
  if (error != ERROR_SUCCESS) {
    CloseHandle(handle);
    return Failed<LocalFile*>(nullptr, error);
  }
  return new LocalFile{handle, path, information.FileAttributes, deletable};
}

}  // namespace

LocalFile* OpenLocalFile(const char* path, const char* mode) {
  if (InjectedFailure(LocalCall::kOpenLocalFile, path)) return nullptr;
  const bool update = std::strchr(mode, '+') != nullptr;
  const bool writes = mode[0] == 'w' || mode[0] == 'a' || update;
  // A file opened to append is written at its end only.
  DWORD access = mode[0] == 'a' ? FILE_APPEND_DATA : writes ? GENERIC_WRITE : GENERIC_READ;
  if (update) access |= GENERIC_READ;
  const DWORD disposition = mode[0] == 'r' ? OPEN_EXISTING : OPEN_ALWAYS;
  HANDLE handle = INVALID_HANDLE_VALUE;
  RetryWhileHeld(
      [&] {
        handle = OpenEntry(path, access, kShareAll, disposition);
        return handle != INVALID_HANDLE_VALUE;
      },
      FileHeldAt(path));
  if (handle == INVALID_HANDLE_VALUE) return Failed<LocalFile*>(nullptr);
  return TakeOpenedFile(handle, path, writes, mode[0] == 'w', false);
}

LocalFile* OpenLocalFileToMove(const char* path) {
  if (InjectedFailure(LocalCall::kOpenLocalFileToMove, path)) return nullptr;
  // With the right to delete it and to clear its attribute, and sharing nothing: no other
  // program has it open then, none can open it meanwhile, and the delete through this handle
  // makes no open of its own and takes the name with the close. Another program that has it
  // open already is not waited for: the file is opened as OpenLocalFile opens it, and deleted
  // by its path.
  HANDLE handle = INVALID_HANDLE_VALUE;
  RetryWhileHeld(
      [&] {
        handle = OpenEntry(path, GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES, 0, OPEN_EXISTING);
        return handle != INVALID_HANDLE_VALUE;
      },
      [] { return false; });
  if (handle != INVALID_HANDLE_VALUE) return TakeOpenedFile(handle, path, false, false, true);
  RetryWhileHeld(
      [&] {
        handle = OpenEntry(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
        return handle != INVALID_HANDLE_VALUE;
      },
      FileHeldAt(path));
  if (handle == INVALID_HANDLE_VALUE) return Failed<LocalFile*>(nullptr);
  return TakeOpenedFile(handle, path, false, false, false);
}

long ReadLocalFile(LocalFile* file, void* buffer, std::size_t size) {
  if (InjectedFailure(LocalCall::kReadLocalFile, file->path.c_str())) return -1;
  // One read: a file on a disk gives fewer bytes than asked only at its end.
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 0x7fffffff));
  DWORD count = 0;
  if (!ReadFile(file->handle, buffer, asked, &count, nullptr)) return Failed(-1L);
  return static_cast<long>(count);
}

std::size_t WriteLocalFile(LocalFile* file, const void* buffer, std::size_t size) {
  // A disk that fills up takes part of the bytes.
  const bool injected = InjectedFailure(LocalCall::kWriteLocalFile, file->path.c_str());
  if (injected) size /= 2;
  const char* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size - done, 0x7fffffff));
    DWORD count = 0;
    if (!WriteFile(file->handle, bytes + done, asked, &count, nullptr)) {
      KeepLocalError(GetLastError());
      break;
    }
    if (count == 0) {
      KeepLocalError(ERROR_DISK_FULL);
      break;
    }
    done += count;
  }
  return done;
}

int CloseLocalFile(LocalFile* file) {
  const bool closed = CloseHandle(file->handle) != 0;
  const DWORD error = GetLastError();
  const std::string path = std::move(file->path);
  delete file;
  if (InjectedFailure(LocalCall::kCloseLocalFile, path.c_str())) return EOF;
  return closed ? 0 : Failed(EOF, error);
}

int CloseAndRemoveLocalFile(LocalFile* file) {
  const std::string path = std::move(file->path);
  const DWORD attributes = file->attributes;
  const HANDLE handle = file->handle;
  const bool deletable = file->deletable;
  delete file;
  if (InjectedFailure(LocalCall::kCloseAndRemoveLocalFile, path.c_str())) {
    CloseHandle(handle);
    return 0;
  }
  const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (deletable) {
    // Through the handle: the attribute cleared (0 would leave the attributes as they are),
    // the delete set, and the file gone as the handle closes.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) != 0
                               ? attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)
                               : FILE_ATTRIBUTE_NORMAL;
    FILE_DISPOSITION_INFO disposition{TRUE};
    const bool deleted =
        (!readOnly || SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) &&
        RetryWhileHeld(
            [&] {
              return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                                sizeof disposition) != 0;
            },
            FileHeldAt(path.c_str()));
    const DWORD error = GetLastError();
    CloseHandle(handle);
    return deleted ? 1 : Failed(0, error);
  }
  CloseHandle(handle);
  // The attributes that the open found tell whether there is one to clear.
  if (readOnly && !SetFileAttributesA(path.c_str(),
                                      attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    return Failed(0);
  }
  return RemoveFileWaitingForHolders(path.c_str()) ? 1 : Failed(0);
}

int LocalFileExists(const char* path) {
  const DWORD attributes = OwnAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

int RemoveLocalFile(const char* path) {
  if (InjectedFailure(LocalCall::kRemoveLocalFile, path)) return 0;
  return RemoveFileWaitingForHolders(path) ? 1 : Failed(0);
}

int RemoveLocalDirectory(const char* path) {
  if (InjectedFailure(LocalCall::kRemoveLocalDirectory, path)) return 0;
  return RemoveDirectoryWaitingForHolders(path) ? 1 : Failed(0);
}

int RemoveLink(const char* path) {
  if (InjectedFailure(LocalCall::kRemoveLink, path)) return 0;
  const DWORD attributes = OwnAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed(0);
  if (!IsLinkAttribute(attributes)) return Failed(0, ERROR_NOT_A_REPARSE_POINT);
  const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY)
                           ? RemoveDirectoryWaitingForHolders(path)
                           : RemoveFileWaitingForHolders(path);
  return removed ? 1 : Failed(0);
}

int ReadLocalAttributes(const char* path, unsigned* attributes) {
  const DWORD found = OwnAttributes(path);
  if (found == INVALID_FILE_ATTRIBUTES) return 0;
  *attributes = found & (kAttributeReadOnly | kAttributeDirectory | kAttributeLink);
  return 1;
}

int ClearReadOnlyAttribute(const char* path) {
  if (InjectedFailure(LocalCall::kClearReadOnlyAttribute, path)) return 0;
  const DWORD attributes = OwnAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed(0);
  if (IsLinkAttribute(attributes)) return Failed(0, ERROR_ACCESS_DENIED);
  return SetFileAttributesA(path, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))
             ? 1
             : Failed(0);
}

int ReplaceLocalFile(const char* fromPath, const char* toPath) {
  if (InjectedFailure(LocalCall::kReplaceLocalFile, fromPath)) return 0;
  const DWORD attributes = OwnAttributes(fromPath);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failed(0);
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    return Failed(0, ERROR_ACCESS_DENIED);
  }
  // A link at toPath is replaced itself: moving never writes through one.
  return RetryWhileHeld(
             [&] {
               return MoveFileExA(fromPath, toPath,
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
             },
             FileHeldAt(toPath))
             ? 1
             : Failed(0);
}

int CreateUniqueFile(const char* directory, char* pathBuffer, std::size_t bufferSize) {
  if (InjectedFailure(LocalCall::kCreateUniqueFile, directory)) return 0;
  // GetTempFileNameA takes a directory of at most MAX_PATH - 14 characters and writes up to
  // MAX_PATH into its buffer; it creates the file new, so an existing one is never opened. Its
  // names ("vluXXXX.tmp") have 11 characters.
  if (bufferSize == 0 || std::strlen(directory) > MAX_PATH - 14) {
    return Failed(0, ERROR_FILENAME_EXCED_RANGE);
  }
  char created[MAX_PATH];
  if (GetTempFileNameA(directory, "vlu", 0, created) == 0) return Failed(0);
  const std::size_t length = std::strlen(created);
  if (length >= bufferSize) {
    DeleteFileA(created);
    return Failed(0, ERROR_FILENAME_EXCED_RANGE);
  }
  std::memcpy(pathBuffer, created, length + 1);
  return 1;
}

int ReadLocalFileAt(LocalFile* file, std::uint64_t offset, void* buffer, std::size_t size) {
  if (InjectedFailure(LocalCall::kReadLocalFileAt, file->path.c_str())) return 0;
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return Failed(0, ERROR_NEGATIVE_SEEK);
  char* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    // A read at an offset of a handle opened for synchronous reads.
    const std::uint64_t at = offset + done;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size - done, 0x7fffffff));
    DWORD count = 0;
    if (!ReadFile(file->handle, bytes + done, asked, &count, &position)) {
      // Fewer bytes than asked for: the file ends before them.
      return GetLastError() == ERROR_HANDLE_EOF ? Failed(0, ERROR_HANDLE_EOF) : Failed(0);
    }
    if (count == 0) return Failed(0, ERROR_HANDLE_EOF);
    done += count;
  }
  return 1;
}

int LocalFileSize(LocalFile* file, std::uint64_t* size) {
  if (InjectedFailure(LocalCall::kLocalFileSize, file->path.c_str())) return 0;
  LARGE_INTEGER length;
  if (!GetFileSizeEx(file->handle, &length)) return Failed(0);
  *size = static_cast<std::uint64_t>(length.QuadPart);
  return 1;
}

int LocalFreeSpace(const char* path, std::uint64_t* bytes) {
  if (InjectedFailure(LocalCall::kLocalFreeSpace, path)) return 0;
  // What this user may still write there, quotas counted. The directory is named with a
  // trailing separator, as a share's root must be.
  std::string directory = path;
  if (directory.empty() || (directory.back() != '\\' && directory.back() != '/')) {
    directory += '\\';
  }
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(directory.c_str(), &available, nullptr, nullptr)) return Failed(0);
  *bytes = available.QuadPart;
  return 1;
}

int TakeExclusiveLock(const char* path) {
  if (InjectedFailure(LocalCall::kTakeExclusiveLock, path)) return -1;
  // Not inheritable, and a reparse point at path is opened itself, never followed. A scanner
  // that holds the file without write sharing is waited for, as at every other open; another
  // run's lock is not (LockFileEx below tells it).
  HANDLE file = INVALID_HANDLE_VALUE;
  RetryWhileHeld(
      [&] {
        file =
            CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        return file != INVALID_HANDLE_VALUE;
      },
      FileHeldAt(path));
  if (file == INVALID_HANDLE_VALUE) return Failed(-1);
  OVERLAPPED whole;
  std::memset(&whole, 0, sizeof whole);
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    return Failed(error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? 0 : -1, error);
  }
  // The handle stays open, and the lock held, until the process ends.
  return 1;
}

namespace {

// A well-known account's identifier, made once.
struct WellKnownSid {
  BYTE bytes[SECURITY_MAX_SID_SIZE];
  bool made = false;
  explicit WellKnownSid(WELL_KNOWN_SID_TYPE type) {
    DWORD size = sizeof bytes;
    made = CreateWellKnownSid(type, nullptr, bytes, &size) != FALSE;
  }
};

// The account the program runs as: its token's user.
struct OwnAccountSid {
  BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  PSID sid = nullptr;
  OwnAccountSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, bytes, sizeof bytes, &size)) {
      sid = reinterpret_cast<TOKEN_USER*>(bytes)->User.Sid;
    }
    CloseHandle(token);
  }
};

state_directory::Trustee TrusteeOf(PSID sid) {
  static const WellKnownSid administrators(WinBuiltinAdministratorsSid);
  static const WellKnownSid system(WinLocalSystemSid);
  static const OwnAccountSid ownAccount;
  if (sid == nullptr || !IsValidSid(sid)) return state_directory::kTrusteeOther;
  if (administrators.made && EqualSid(sid, const_cast<BYTE*>(administrators.bytes))) {
    return state_directory::kTrusteeAdministrators;
  }
  if (system.made && EqualSid(sid, const_cast<BYTE*>(system.bytes))) {
    return state_directory::kTrusteeSystem;
  }
  if (ownAccount.sid != nullptr && EqualSid(sid, ownAccount.sid)) {
    return state_directory::kTrusteeOwnAccount;
  }
  return state_directory::kTrusteeOther;
}

// The directory behind handle as the rule sees it. Returns nonzero when it could be read.
constexpr std::size_t kDescribedEntries = 64;
struct DirectorySecurity {
  state_directory::Description description{};
  state_directory::AccessEntry entries[kDescribedEntries];
};

int ReadDirectorySecurity(HANDLE directory, DirectorySecurity* security) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(directory, &information)) return 0;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read = GetSecurityInfo(directory, SE_FILE_OBJECT,
                                     OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, nullptr, nullptr, &descriptor);
  if (read != ERROR_SUCCESS) {
    SetLastError(read);
    return 0;
  }
  const int described = DescribeSecurityDescriptor(descriptor, &security->description,
                                                   security->entries, kDescribedEntries);
  LocalFree(descriptor);
  security->description.isDirectory =
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  security->description.isLink = IsLinkAttribute(information.dwFileAttributes);
  return described;
}

// The descriptor the state directory is made with, in binary form; LocalFree it.
PSECURITY_DESCRIPTOR StateDirectoryDescriptor() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(
          state_directory::kWindowsDescriptor, SDDL_REVISION_1, &descriptor, nullptr)) {
    return nullptr;
  }
  return descriptor;
}

// Gives the directory behind handle the state directory's owner and protected access list.
bool GiveStateDirectoryDescriptor(HANDLE directory, PSECURITY_DESCRIPTOR wanted) {
  PSID owner = nullptr;
  PACL accessList = nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(wanted, &owner, &defaulted) ||
      !GetSecurityDescriptorDacl(wanted, &present, &accessList, &defaulted)) {
    return false;
  }
  const DWORD set = SetSecurityInfo(
      directory, SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      owner, nullptr, accessList, nullptr);
  SetLastError(set);
  return set == ERROR_SUCCESS;
}

}  // namespace

int DescribeSecurityDescriptor(void* descriptor, state_directory::Description* description,
                               state_directory::AccessEntry* entries, std::size_t capacity) {
  *description = state_directory::Description{};
  description->entries = entries;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  BOOL present = FALSE;
  PACL accessList = nullptr;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !GetSecurityDescriptorDacl(descriptor, &present, &accessList, &defaulted)) {
    return 0;
  }
  description->owner = TrusteeOf(owner);
  description->hasAccessList = present && accessList != nullptr;
  if (!description->hasAccessList) return 1;
  ACL_SIZE_INFORMATION size;
  if (!GetAclInformation(accessList, &size, sizeof size, AclSizeInformation)) return 0;
  if (size.AceCount > capacity) {
    if (capacity == 0) return 0;
    entries[0] = {state_directory::kTrusteeOther, state_directory::kChangingRights, true};
    description->entryCount = 1;
    return 1;
  }
  for (DWORD index = 0; index < size.AceCount; ++index) {
    void* ace = nullptr;
    if (!GetAce(accessList, index, &ace)) return 0;
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
    state_directory::AccessEntry& entry = entries[description->entryCount++];
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      ACCESS_ALLOWED_ACE* plain = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      entry = {TrusteeOf(&plain->SidStart), static_cast<std::uint32_t>(plain->Mask),
               header->AceType == ACCESS_ALLOWED_ACE_TYPE};
    } else if (header->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
               header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
               header->AceType == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE) {
      entry = {state_directory::kTrusteeOther, 0, false};
    } else {
      // An entry of another kind (object, callback, conditional) may allow anything to anyone.
      const ACCESS_ALLOWED_ACE* other = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
      entry = {state_directory::kTrusteeOther, static_cast<std::uint32_t>(other->Mask), true};
    }
  }
  return 1;
}

int MakeOwnDirectory(const char* path, int* hadToBeMadeSafe) {
  *hadToBeMadeSafe = 0;
  if (InjectedFailure(LocalCall::kMakeOwnDirectory, path)) return 0;
  PSECURITY_DESCRIPTOR wanted = StateDirectoryDescriptor();
  if (wanted == nullptr) return Failed(0);
  SECURITY_ATTRIBUTES attributes;
  std::memset(&attributes, 0, sizeof attributes);
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = wanted;
  const DWORD madeError = CreateDirectoryA(path, &attributes) ? ERROR_SUCCESS : GetLastError();

  // One handle for the look and the change, never through a reparse point; without delete
  // sharing, so that the directory cannot be renamed away and replaced while it is held.
  const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE directory = CreateFileA(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER, sharing, nullptr,
                                 OPEN_EXISTING, flags, nullptr);
  // A directory the program may look at but not change can still be one it may use.
  if (directory == INVALID_HANDLE_VALUE) {
    directory = CreateFileA(path, READ_CONTROL, sharing, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  if (directory == INVALID_HANDLE_VALUE) {
    const DWORD error = madeError != ERROR_SUCCESS && madeError != ERROR_ALREADY_EXISTS
                            ? madeError
                            : GetLastError();
    LocalFree(wanted);
    return Failed(0, error);
  }

  int safe = 0;
  DWORD error = ERROR_ACCESS_DENIED;
  DirectorySecurity before;
  if (ReadDirectorySecurity(directory, &before)) {
    safe = state_directory::IsSafe(before.description, state_directory::kTrustAdministration);
    if (!safe && before.description.isDirectory && !before.description.isLink) {
      DirectorySecurity after;
      if (GiveStateDirectoryDescriptor(directory, wanted) &&
          ReadDirectorySecurity(directory, &after)) {
        if (state_directory::IsSafe(after.description, state_directory::kTrustAdministration)) {
          safe = 1;
          *hadToBeMadeSafe = 1;
        } else {
          // The change succeeded and did not take: a file system that keeps no descriptor (as
          // Wine's). Its own default, for the program's own account with no one else's
          // changing rights, is all there is to be had there; another account's never is.
          // Where someone else could change it before, what it holds is not used all the same.
          safe = state_directory::IsSafe(after.description, state_directory::kTrustOwnAccount);
          *hadToBeMadeSafe = safe && !state_directory::IsSafe(before.description,
                                                              state_directory::kTrustOwnAccount);
        }
      } else {
        error = GetLastError();
      }
    }
  } else {
    error = GetLastError();
  }
  CloseHandle(directory);
  LocalFree(wanted);
  return safe ? 1 : Failed(0, error);
}

namespace {

// The path in the form that passes MAX_PATH: absolute, with the "\\?\" prefix, in UTF-16
// from the ANSI code page the program's paths are written in. Empty when it cannot be made.
std::wstring LongPathOf(const char* path) {
  const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path, -1, &wide[0], length);
  const DWORD fullLength = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (fullLength == 0) return std::wstring();
  std::wstring full(fullLength, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), fullLength, &full[0], nullptr);
  if (written == 0 || written >= fullLength) return std::wstring();
  full.resize(written);
  if (full.compare(0, 4, L"\\\\?\\") == 0) return full;
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Removes one entry that is no directory, or a link of either kind, read-only or not.
bool RemoveEntryItself(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return RemoveWaitingForHolders(
      [&] { return (directory ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())) != 0; },
      [&] { return GetFileAttributesW(path.c_str()); }, directory, false);
}

}  // namespace

int RemoveWholeTree(const char* path) {
  if (InjectedFailure(LocalCall::kRemoveWholeTree, path)) return 0;
  const std::wstring top = LongPathOf(path);
  if (top.empty()) return Failed(0, ERROR_INVALID_NAME);
  const DWORD topAttributes = GetFileAttributesW(top.c_str());
  if (topAttributes == INVALID_FILE_ATTRIBUTES) return 1;
  if (!(topAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (topAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return RemoveEntryItself(top, topAttributes) ? 1 : Failed(0);
  }

  // Depth first without recursion: a directory is listed, its files and links go at once, its
  // subdirectories are visited, and it is removed once they are; the work list replaces the
  // call stack, so no depth is too deep.
  struct Visit {
    std::wstring path;
    DWORD attributes;
    bool listed;
  };
  std::vector<Visit> work = {{top, topAttributes, false}};
  while (!work.empty()) {
    if (work.back().listed) {
      RemoveEntryItself(work.back().path, work.back().attributes);
      work.pop_back();
      continue;
    }
    work.back().listed = true;
    const std::wstring directory = work.back().path;
    if (work.back().attributes & FILE_ATTRIBUTE_READONLY) {
      SetFileAttributesW(directory.c_str(),
                         work.back().attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
      work.back().attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    }
    WIN32_FIND_DATAW found;
    const HANDLE listing = FindFirstFileW((directory + L"\\*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) continue;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring entry = directory + L"\\" + name;
      const DWORD attributes = found.dwFileAttributes;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        work.push_back({entry, attributes, false});
      } else {
        RemoveEntryItself(entry, attributes);
      }
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
  }
  // What stays below keeps the directory from going, as its removal reported.
  return GetFileAttributesW(top.c_str()) == INVALID_FILE_ATTRIBUTES
             ? 1
             : Failed(0, ERROR_DIR_NOT_EMPTY);
}

// ---- Directory listings --------------------------------------------------------------------

namespace {

struct Listing {
  HANDLE find;
  ListingDetail detail;
};

void TakeEntry(const Listing& listing, const WIN32_FIND_DATAA& found, ListingEntry* entry) {
  std::memcpy(entry->name, found.cFileName, sizeof entry->name);
  entry->name[sizeof entry->name - 1] = '\0';
  entry->attributes = found.dwFileAttributes;
  entry->size = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    ? 0
                    : static_cast<std::uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
  // What the POSIX layer would have to look at each entry for is left out, as it leaves it.
  if (listing.detail == ListingDetail::kKindsOnly) {
    entry->attributes &= ~static_cast<unsigned>(kAttributeReadOnly);
    entry->size = 0;
  }
}

}  // namespace

ListingHandle OpenListing(const char* pattern, ListingEntry* entry, ListingDetail detail) {
  if (InjectedFailure(LocalCall::kOpenListing, pattern)) return nullptr;
  // Never a listing through a junction or link: what it points at lies outside. The directory
  // is the pattern less its last component.
  const char* lastSeparator = std::strrchr(pattern, '\\');
  if (lastSeparator != nullptr && lastSeparator != pattern) {
    const std::string directory(pattern, static_cast<std::size_t>(lastSeparator - pattern));
    if (IsLinkAttribute(OwnAttributes(directory.c_str()))) {
      return Failed<ListingHandle>(nullptr, ERROR_ACCESS_DENIED);
    }
  }
  // No short names (which the walks never use) and the system's larger batches of entries.
  WIN32_FIND_DATAA found;
  const HANDLE find = FindFirstFileExA(pattern, FindExInfoBasic, &found, FindExSearchNameMatch,
                                       nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return Failed<ListingHandle>(nullptr);
  Listing* listing = new Listing{find, detail};
  TakeEntry(*listing, found, entry);
  return listing;
}

int NextListingEntry(ListingHandle handle, ListingEntry* entry) {
  const Listing* listing = static_cast<const Listing*>(handle);
  WIN32_FIND_DATAA found;
  if (!FindNextFileA(listing->find, &found)) return 0;
  TakeEntry(*listing, found, entry);
  return 1;
}

void CloseListing(ListingHandle handle) {
  Listing* listing = static_cast<Listing*>(handle);
  if (listing == nullptr) return;
  FindClose(listing->find);
  delete listing;
}

// ---- Profile (INI) files -------------------------------------------------------------------

int ReadProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                      int bufferSize, const char* path) {
  if (bufferSize <= 0) return 0;
  // The profile functions follow links: one is read as a missing file, as is a failed read.
  if (InjectedFailure(LocalCall::kReadProfileString, path) ||
      IsLinkAttribute(OwnAttributes(path))) {
    std::snprintf(buffer, static_cast<std::size_t>(bufferSize), "%s",
                  defaultValue != nullptr ? defaultValue : "");
    return static_cast<int>(std::strlen(buffer));
  }
  return static_cast<int>(GetPrivateProfileStringA(section, key, defaultValue, buffer,
                                                   static_cast<DWORD>(bufferSize), path));
}

int WriteProfileString(const char* section, const char* key, const char* value, const char* path) {
  if (InjectedFailure(LocalCall::kWriteProfileString, path)) return 0;
  if (IsLinkAttribute(OwnAttributes(path))) return Failed(0, ERROR_ACCESS_DENIED);
  return RetryWhileHeld([&] { return WritePrivateProfileStringA(section, key, value, path) != 0; },
                        FileHeldAt(path))
             ? 1
             : Failed(0);
}

// ---- The run log ---------------------------------------------------------------------------

const char kTextLineEnd[] = "\r\n";

LogFile* OpenLogFile(const char* path, std::uint64_t rotateAbove) {
  // Every local path of a run fits the limit, the log's too.
  if (std::strlen(path) > kMaxLocalPath) return nullptr;
  const DWORD kept = GetLastError();
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExA(path, GetFileExInfoStandard, &data) &&
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
      ((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) > rotateAbove) {
    MoveFileExA(path, (std::string(path) + ".1").c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  // Append access only: the system puts every write at the end of the file. Shared for
  // deletion, so that another run can rotate the file meanwhile. The entry itself is opened,
  // never what a reparse point leads to, and a link or directory is refused.
  const auto openForAppending = [path] {
    return CreateFileA(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  };
  HANDLE handle = openForAppending();
  // The directories that hold it may be missing (a machine's own below a share, the state
  // directory that the program makes later in a run): they are made, as mkdir -p makes them.
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND &&
      MakeDirectoriesAbove(
          path, [](char c) { return c == '\\' || c == '/'; },
          [](const std::string& level) {
            const DWORD attributes = GetFileAttributesA(level.c_str());
            return attributes != INVALID_FILE_ATTRIBUTES &&
                   (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
          },
          [](const std::string& level) {
            return CreateDirectoryA(level.c_str(), nullptr) != 0 ||
                   GetLastError() == ERROR_ALREADY_EXISTS;
          })) {
    handle = openForAppending();
  }
  LogFile* file = nullptr;
  if (handle != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(handle, &information) &&
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
      file = new LogFile{handle};
    } else {
      CloseHandle(handle);
    }
  }
  SetLastError(kept);
  return file;
}

int AppendToLogFile(LogFile* file, const char* bytes, std::size_t size) {
  const DWORD kept = GetLastError();
  DWORD written = 0;
  const BOOL wrote = WriteFile(file->handle, bytes, static_cast<DWORD>(size), &written, nullptr);
  SetLastError(kept);
  return wrote && written == size ? 1 : 0;
}

void CloseLogFile(LogFile* file) {
  const DWORD kept = GetLastError();
  CloseHandle(file->handle);
  delete file;
  SetLastError(kept);
}

namespace {

// Places text in buffer, cut to size - 1 characters; nonzero when it fit whole.
int PlaceText(const char* text, std::size_t length, char* buffer, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t kept = length < size ? length : size - 1;
  std::memcpy(buffer, text, kept);
  buffer[kept] = '\0';
  return kept == length ? 1 : 0;
}

}  // namespace

int OwnProgramFile(char* buffer, std::size_t size) {
  const DWORD kept = GetLastError();
  std::string path;
  if (!OwnProgramPath(&path)) path.clear();
  const int whole = PlaceText(path.data(), path.size(), buffer, size) && !path.empty();
  SetLastError(kept);
  return whole;
}

int WorkingDirectory(char* buffer, std::size_t size) {
  const DWORD kept = GetLastError();
  char directory[MAX_PATH + 1];
  const DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
  const bool given = length != 0 && length < sizeof directory;
  const int whole = PlaceText(directory, given ? length : 0, buffer, size) && given;
  SetLastError(kept);
  return whole;
}

int DescribePrivilege(char* buffer, std::size_t size) {
  const DWORD kept = GetLastError();
  HANDLE token = nullptr;
  TOKEN_ELEVATION elevation = {};
  DWORD length = 0;
  const bool known =
      OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &length);
  if (token != nullptr) CloseHandle(token);
  const char* text = !known                      ? "elevated: not known"
                     : elevation.TokenIsElevated ? "elevated: yes"
                                                 : "elevated: no";
  SetLastError(kept);
  return PlaceText(text, std::strlen(text), buffer, size) && known;
}

int FullLocalPath(const char* path, char* buffer, std::size_t size) {
  const DWORD kept = GetLastError();
  char full[MAX_PATH + 1];
  const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
  const bool given = length != 0 && length < sizeof full;
  const int whole = PlaceText(full, given ? length : 0, buffer, size) && given;
  SetLastError(kept);
  return whole;
}

void CurrentUtcTime(UtcTime* time) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  *time = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

unsigned long CurrentProcessId() {
  return GetCurrentProcessId();
}

// ---- Processes and environment -------------------------------------------------------------

namespace {

// Whether the program is attached to a console, with or without a window.
bool HasConsole() {
  DWORD processId = 0;
  return GetConsoleProcessList(&processId, 1) != 0;
}

// The job every child runs in. Its one handle is the program's own and is never inherited, so
// when the program ends, however it ends, the handle closes and the job ends what still runs
// in it. nullptr when it cannot be made.
HANDLE ChildJob() {
  static const HANDLE job = [] {
    HANDLE made = CreateJobObjectA(nullptr, nullptr);
    if (made == nullptr) return made;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    std::memset(&limits, 0, sizeof limits);
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(made);
      made = nullptr;
    }
    return made;
  }();
  return job;
}

// Appends argument to a command line so that the C runtime's parsing gives it back as it is:
// quoted when it holds a blank, a tab or a quote, or is empty, with the backslashes before a
// quote, and before the closing quote, doubled.
void AppendQuotedArgument(std::string* commandLine, const char* argument) {
  if (argument[0] != '\0' && std::strpbrk(argument, " \t\"") == nullptr) {
    *commandLine += argument;
    return;
  }
  *commandLine += '"';
  std::size_t backslashes = 0;
  for (const char* at = argument;; ++at) {
    if (*at == '\\') {
      ++backslashes;
      continue;
    }
    if (*at == '\0') {
      commandLine->append(backslashes * 2, '\\');
      break;
    }
    commandLine->append(*at == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    *commandLine += *at;
  }
  *commandLine += '"';
}

// The standard handles a child is given: inheritable copies of the program's own (a handle the
// program lacks stays missing), or the null device for input at its end. Closed again once
// the child has its own.
struct ChildHandles {
  HANDLE standard[3] = {nullptr, nullptr, nullptr};
  bool owned[3] = {false, false, false};

  ~ChildHandles() {
    for (int index = 0; index < 3; ++index) {
      if (owned[index]) CloseHandle(standard[index]);
    }
  }

  bool Take(int index, DWORD which) {
    const HANDLE own = GetStdHandle(which);
    standard[index] = own;
    if (own == nullptr || own == INVALID_HANDLE_VALUE) return true;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
      return false;
    }
    standard[index] = copy;
    owned[index] = true;
    return true;
  }

  bool TakeNullInput() {
    SECURITY_ATTRIBUTES inheritable;
    std::memset(&inheritable, 0, sizeof inheritable);
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    const HANDLE nullDevice =
        CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (nullDevice == INVALID_HANDLE_VALUE) return false;
    standard[0] = nullDevice;
    owned[0] = true;
    return true;
  }
};

}  // namespace

int RunProgramAndWait(const char* programPath, const char* const arguments[], ChildInput input,
                      const char* workingDirectory) {
  if (InjectedFailure(LocalCall::kRunProgramAndWait, programPath)) return -1;
  // What the program wrote so far comes before anything the child writes to the same output.
  std::fflush(stdout);
  // The program's name, quoted when it holds a blank or tab, then each argument after one
  // blank. The program itself is named by programPath, never looked for along a search path.
  std::string commandLine;
  if (arguments != nullptr && arguments[0] != nullptr) {
    const bool quoted = std::strpbrk(arguments[0], " \t") != nullptr;
    if (quoted) commandLine += '"';
    commandLine += arguments[0];
    if (quoted) commandLine += '"';
    for (int index = 1; arguments[index] != nullptr; ++index) {
      commandLine += ' ';
      AppendQuotedArgument(&commandLine, arguments[index]);
    }
  }
  std::vector<char> writableLine(commandLine.begin(), commandLine.end());
  writableLine.push_back('\0');

  // The child shares the program's console. A program without one gives it none either: a
  // console child would otherwise get a console window of its own, popping up during a
  // silent setup.
  DWORD creationFlags = CREATE_SUSPENDED;
  if (!HasConsole()) creationFlags |= CREATE_NO_WINDOW;

  // The program's own standard handles, passed as such: a child started without a console
  // window would otherwise take those of the hidden console it gets, and what it prints would
  // be lost while its input could never be answered.
  ChildHandles handles;
  const bool inputReady =
      input == ChildInput::kAtEnd ? handles.TakeNullInput() : handles.Take(0, STD_INPUT_HANDLE);
  if (!inputReady || !handles.Take(1, STD_OUTPUT_HANDLE) || !handles.Take(2, STD_ERROR_HANDLE)) {
    return Failed(-1);
  }
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = handles.standard[0];
  startup.hStdOutput = handles.standard[1];
  startup.hStdError = handles.standard[2];
  PROCESS_INFORMATION process;
  std::memset(&process, 0, sizeof process);
  if (!CreateProcessA(programPath, writableLine.data(), nullptr, nullptr, TRUE, creationFlags,
                      nullptr, workingDirectory, &startup, &process)) {
    return Failed(-1);
  }
  // Placed in the job before it runs a single instruction, so neither it nor anything it
  // starts escapes. Where that is refused (a system without nested jobs, when whoever started
  // the program put it in a job of its own), the child still runs: it then stays in that
  // outer job, whose owner ends it, and the update is not lost for a guarantee the system
  // cannot give.
  const HANDLE job = ChildJob();
  if (job != nullptr) AssignProcessToJobObject(job, process.hProcess);
  if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
    const DWORD error = GetLastError();
    TerminateProcess(process.hProcess, static_cast<UINT>(-1));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return Failed(-1, error);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  const BOOL gotCode = GetExitCodeProcess(process.hProcess, &exitCode);
  const DWORD error = GetLastError();
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!gotCode) return Failed(-1, error);
  return static_cast<int>(exitCode);
}

const char* GetEnvironmentText(const char* name) {
  return std::getenv(name);
}

const char* MachineDataDirectory() {
  const char* programData = std::getenv("ProgramData");
  return programData != nullptr && programData[0] != '\0' ? programData : "c:\\ProgramData";
}

// ---- The partition library -----------------------------------------------------------------

const char kPartitionLibraryName[] = "QvVald.dll";

bool OwnProgramPath(std::string* path) {
  char own[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, own, sizeof own);
  if (length == 0 || length >= sizeof own) return false;
  path->assign(own, length);
  return true;
}

namespace {

LibraryHandle LoadWithoutTheWorkingDirectory(const char* path) {
  // The working directory is the package's: no library is ever looked for there, neither the
  // partition library nor one it imports. Where the system offers it, the libraries it imports
  // come from its own directory and the system's; elsewhere the altered search order begins
  // at its own directory.
  SetDllDirectoryA("");
  using SetDefaultDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const auto setDefaultDirectories =
      reinterpret_cast<SetDefaultDirectoriesFunction>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories")));
  if (setDefaultDirectories != nullptr && setDefaultDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) {
    const HMODULE library = LoadLibraryExA(
        path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (library != nullptr) return library;
  }
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

LibraryHandle LoadLibraryAtFullPath(const std::string& fullPath, char* reason, std::size_t size) {
  // The ANSI loader takes no longer path.
  if (fullPath.size() >= MAX_PATH) {
    std::snprintf(reason, size, "the path has more than %d characters", MAX_PATH - 1);
    return nullptr;
  }
  const LibraryHandle library = LoadWithoutTheWorkingDirectory(fullPath.c_str());
  if (library == nullptr) {
    const DWORD error = GetLastError();
    char text[400];
    SystemErrorText(static_cast<int>(error), text, sizeof text);
    std::snprintf(reason, size, "error %lu, %s", static_cast<unsigned long>(error), text);
    SetLastError(error);
  }
  return library;
}

void* FindLibraryOperation(LibraryHandle library, int ordinal, const char* /*name*/) {
  if (library == nullptr) return nullptr;
  const FARPROC operation =
      GetProcAddress(static_cast<HMODULE>(library), MAKEINTRESOURCEA(ordinal));
  return reinterpret_cast<void*>(operation);
}

}  // namespace platform
