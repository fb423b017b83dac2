// The platform seam over the Win32 API: the product's build.
#include <io.h>
#include <windows.h>
// <windows.h> maps this name to its own profile function; the seam means its own.
#undef WriteProfileString

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

const char kPathSeparator[] = "\\";
const char kDefaultTempDirectory[] = "c:";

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

}  // namespace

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
  SetConsoleCtrlHandler(nullptr, TRUE);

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

  SetConsoleCtrlHandler(nullptr, FALSE);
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

std::FILE* OpenLocalFile(const char* path, const char* mode) {
  // Windows never opens a read-only file for writing, whatever the caller's rights. Say so
  // here as well, since a Windows layer over another file system (Wine run by root) may not.
  if (std::strpbrk(mode, "wa+") != nullptr) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
      return nullptr;
    }
  }
  return std::fopen(path, mode);
}

int LocalFileExists(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int RemoveLocalFile(const char* path) {
  return DeleteFileA(path) ? 1 : 0;
}

int RemoveLocalDirectory(const char* path) {
  return RemoveDirectoryA(path) ? 1 : 0;
}

int RemoveLink(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryA(path) ? 1 : 0;
  return DeleteFileA(path) ? 1 : 0;
}

int ReadLocalAttributes(const char* path, unsigned* attributes) {
  const DWORD found = GetFileAttributesA(path);
  if (found == INVALID_FILE_ATTRIBUTES) return 0;
  *attributes = found & (kAttributeReadOnly | kAttributeDirectory | kAttributeLink);
  return 1;
}

int ClearReadOnlyAttribute(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return SetFileAttributesA(path, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) ? 1
                                                                                             : 0;
}

int ReplaceLocalFile(const char* fromPath, const char* toPath) {
  return MoveFileExA(fromPath, toPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 1 : 0;
}

int CreateUniqueFile(const char* directory, char* pathBuffer, std::size_t bufferSize) {
  // GetTempFileNameA takes a directory of at most MAX_PATH - 14 characters and writes up to
  // MAX_PATH into its buffer; it creates the file new, so an existing one is never opened.
  if (bufferSize == 0 || std::strlen(directory) > MAX_PATH - 14) return 0;
  char created[MAX_PATH];
  if (GetTempFileNameA(directory, "vlu", 0, created) == 0) return 0;
  const std::size_t length = std::strlen(created);
  if (length >= bufferSize) {
    DeleteFileA(created);
    return 0;
  }
  std::memcpy(pathBuffer, created, length + 1);
  return 1;
}

// ---- Directory listings --------------------------------------------------------------------

namespace {

void TakeEntry(const WIN32_FIND_DATAA& found, ListingEntry* entry) {
  std::memcpy(entry->name, found.cFileName, sizeof entry->name);
  entry->name[sizeof entry->name - 1] = '\0';
  entry->attributes = found.dwFileAttributes;
}

}  // namespace

ListingHandle OpenListing(const char* pattern, ListingEntry* entry) {
  WIN32_FIND_DATAA found;
  const HANDLE listing = FindFirstFileA(pattern, &found);
  if (listing == INVALID_HANDLE_VALUE) return nullptr;
  TakeEntry(found, entry);
  return listing;
}

int NextListingEntry(ListingHandle listing, ListingEntry* entry) {
  WIN32_FIND_DATAA found;
  if (!FindNextFileA(listing, &found)) return 0;
  TakeEntry(found, entry);
  return 1;
}

void CloseListing(ListingHandle listing) {
  if (listing != nullptr) FindClose(listing);
}

// ---- Profile (INI) files -------------------------------------------------------------------

int ReadProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                      int bufferSize, const char* path) {
  if (bufferSize <= 0) return 0;
  return static_cast<int>(GetPrivateProfileStringA(section, key, defaultValue, buffer,
                                                   static_cast<DWORD>(bufferSize), path));
}

int WriteProfileString(const char* section, const char* key, const char* value, const char* path) {
  return WritePrivateProfileStringA(section, key, value, path) ? 1 : 0;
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

}  // namespace

int RunProgramAndWait(const char* programPath, const char* const arguments[]) {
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
      commandLine += arguments[index];
    }
  }
  std::vector<char> writableLine(commandLine.begin(), commandLine.end());
  writableLine.push_back('\0');

  // The child shares the program's console. A program without one gives it none either: a
  // console child would otherwise get a console window of its own, popping up during a
  // silent setup.
  DWORD creationFlags = CREATE_SUSPENDED;
  if (!HasConsole()) creationFlags |= CREATE_NO_WINDOW;

  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  std::memset(&process, 0, sizeof process);
  if (!CreateProcessA(programPath, writableLine.data(), nullptr, nullptr, TRUE, creationFlags,
                      nullptr, nullptr, &startup, &process)) {
    return -1;
  }
  // Placed in the job before it runs a single instruction, so neither it nor anything it
  // starts escapes. Where that is refused (a system without nested jobs, when whoever started
  // the program put it in a job of its own), the child still runs: it then stays in that
  // outer job, whose owner ends it, and the update is not lost for a guarantee the system
  // cannot give.
  const HANDLE job = ChildJob();
  if (job != nullptr) AssignProcessToJobObject(job, process.hProcess);
  if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
    TerminateProcess(process.hProcess, static_cast<UINT>(-1));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  const BOOL gotCode = GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!gotCode) return -1;
  return static_cast<int>(exitCode);
}

const char* GetEnvironmentText(const char* name) {
  return std::getenv(name);
}

// ---- The partition library -----------------------------------------------------------------

LibraryHandle LoadPartitionLibrary() {
  // The library beside the program, by its full path: never from the working directory,
  // which is the package's.
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return nullptr;
  char* lastSeparator = std::strrchr(path, '\\');
  if (lastSeparator == nullptr) return nullptr;
  static const char kLibraryName[] = "QvVald.dll";
  const std::size_t directoryLength = static_cast<std::size_t>(lastSeparator - path) + 1;
  if (directoryLength + sizeof kLibraryName > sizeof path) return nullptr;
  std::memcpy(lastSeparator + 1, kLibraryName, sizeof kLibraryName);
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* FindLibraryOperation(LibraryHandle library, int ordinal, const char* /*name*/) {
  if (library == nullptr) return nullptr;
  const FARPROC operation =
      GetProcAddress(static_cast<HMODULE>(library), MAKEINTRESOURCEA(ordinal));
  return reinterpret_cast<void*>(operation);
}

}  // namespace platform
