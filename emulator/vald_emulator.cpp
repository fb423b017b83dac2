// The stand-in partition library: the partition's operations over a local directory, for the
// tests and the demonstration. Its settings come from the environment and are read at every
// ValdOpen, which also starts the call counters anew (ValdOpen itself is call 1):
//   VALD_ROOT     the directory that stands for the partition's root
//   VALD_JOURNAL  a file to which every call is appended as one line
//   VALD_FAIL     "Operation:N[,Operation:N]": the N-th call of that operation fails
//                 (counted anew at each ValdOpen, so "ValdOpen:1" fails every ValdOpen);
//                 "*:N" makes the N-th call of any operation fail, counted as VALD_CRASH counts;
//                 "Operation:*" makes every call of that operation fail
//   VALD_CRASH    N: the N-th call ends the process at once, like a power cut
//   VALD_PREPARE  "wipe": ValdPrepare empties the partition but for the system files
//   VALD_HOLD     a call's journal text (operation and arguments, tab-separated), or its
//                 beginning: the first call that it names journals "HOLD<TAB>" and its text,
//                 then waits, before it acts, until a file exists at VALD_HOLD_UNTIL (for
//                 120 s at most), so that a test acts while the program is at that very call
// Partition paths use backslashes, may begin with the drive part "#:" for the root, and their
// names match without regard to letter case. Every write reaches the local directory before
// the call returns, so a power cut leaves a file that was being written with the blocks
// written so far.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "partition/vald_operations.h"
#include "platform/ascii_case.h"
#include "support/fault_plan.h"

// The exports, declared from the library's list of operations: a definition below that differs
// from its entry there does not compile.
#define VALD_DECLARE_EXPORT(ordinal, name, parameters, arguments, unusable) \
  extern "C" std::int32_t VALD_CALL name parameters;
VALD_OPERATIONS(VALD_DECLARE_EXPORT)
#undef VALD_DECLARE_EXPORT

namespace {

constexpr std::size_t kMaxListedNameLength = kFindRecordNameSize - 1;
constexpr int kMaxOpenFiles = 8;
constexpr int kCrashExitCode = 99;

// Marks a find record as one of ours, in the bytes the library owns.
constexpr std::uint32_t kFindRecordMagic = 0x5453494c;

struct Settings {
  bool read = false;
  std::string root;
  std::string journal;
  std::vector<fault_plan::Failure> failures;
  long crashAt = 0;  // 0: never
  bool wipeOnPrepare = false;
  std::string holdAt;     // VALD_HOLD: "" holds no call
  std::string holdUntil;  // VALD_HOLD_UNTIL
};

// A directory's names by their lower-case form, each as it is on the disk. Kept in the order
// of that form, which is the order a listing gives.
using DirectoryNames = std::map<std::string, std::string>;

// What one ValdOpen starts anew.
struct Session {
  bool open = false;  // the partition is open: calls may act
  long calls = 0;
  std::map<std::string, long> callsOf;  // by operation
  bool held = false;                    // VALD_HOLD's call has come
  // Descriptors of the open partition files; a handle is its slot plus one. -1: free.
  std::vector<int> files = std::vector<int>(kMaxOpenFiles, -1);
  // Every listing made; a find record holds its number (from 1) and its position.
  std::vector<std::vector<std::string>> listings;
  // The name index: the names of each directory that a call has looked in, by its local path.
  // A directory is listed from the disk at the first look; from then on only this library's
  // own calls change its names (a new file or directory, a delete, a rename, the preparation).
  // The partition belongs to the library while it is open, as it does to the maker's library:
  // a change made to it from outside between two calls is not a case that library meets, and
  // the index does not look for one. Each ValdOpen starts with an empty index.
  std::map<std::string, DirectoryNames> names;
};

Settings settings;
Session session;

// ---- Settings and journal --------------------------------------------------------------------

std::string EnvironmentText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void ReadSettings() {
  settings.read = true;
  settings.root = EnvironmentText("VALD_ROOT");
  settings.journal = EnvironmentText("VALD_JOURNAL");
  settings.failures = fault_plan::Parse(EnvironmentText("VALD_FAIL").c_str());
  settings.crashAt = std::strtol(EnvironmentText("VALD_CRASH").c_str(), nullptr, 10);
  settings.wipeOnPrepare = EnvironmentText("VALD_PREPARE") == "wipe";
  settings.holdAt = EnvironmentText("VALD_HOLD");
  settings.holdUntil = EnvironmentText("VALD_HOLD_UNTIL");
}

// Opened, written and closed for each line, so that a crash keeps every earlier line.
void AppendJournalLine(const std::string& line) {
  if (settings.journal.empty()) return;
  std::FILE* journal = std::fopen(settings.journal.c_str(), "ab");
  if (journal == nullptr) return;
  std::fputs(line.c_str(), journal);
  std::fputc('\n', journal);
  std::fclose(journal);
}

// A text argument as the journal shows it.
std::string ArgumentText(const char* text) {
  return text != nullptr ? text : "(null)";
}

// An argument of a call, a text or a number, made into the journal's text only when there is
// a journal: every call is journalled, and most runs keep none.
struct JournalArgument {
  JournalArgument(const char* given) : text(given) {}
  JournalArgument(std::int32_t given) : isNumber(true), number(given) {}
  std::string Text() const { return isNumber ? std::to_string(number) : ArgumentText(text); }
  const char* text = nullptr;
  bool isNumber = false;
  std::int32_t number = 0;
};

using CallArguments = std::initializer_list<JournalArgument>;

// "Operation<TAB>argument...": a call as the journal and VALD_HOLD name it.
std::string CallText(const char* operation, CallArguments arguments) {
  std::string text = operation;
  for (const JournalArgument& argument : arguments) text += "\t" + argument.Text();
  return text;
}

// "Operation<TAB>argument...<TAB>-> result[<TAB>entry]"
void JournalCall(const char* operation, CallArguments arguments, std::int32_t result,
                 const char* entryName = nullptr) {
  if (settings.journal.empty()) return;
  std::string line = CallText(operation, arguments);
  line += "\t-> " + std::to_string(result);
  if (entryName != nullptr) line += std::string("\t") + entryName;
  AppendJournalLine(line);
}

void JournalBreach(const std::string& text) {
  AppendJournalLine("BREACH\t" + text);
}

// Ends the process at once, like a power cut: no stdio buffer is flushed, no clean-up runs.
// On Windows the C runtime still flushes every open file while it unloads after _Exit, so
// the process is terminated from outside the runtime.
[[noreturn]] void CutPower() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), kCrashExitCode);
#endif
  std::_Exit(kCrashExitCode);
}

// ---- Calls -------------------------------------------------------------------------------------

bool FileExists(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

void PauseBriefly() {
#ifdef _WIN32
  Sleep(10);
#else
  usleep(10000);
#endif
}

// Keeps the program at the call VALD_HOLD names, once, until the test lets it go: a test that
// acts "during the upload" or "while a file is held" then meets the program there, however
// fast or slow the machine runs it.
void HoldIfNamed(const char* operation, CallArguments arguments) {
  if (settings.holdAt.empty() || session.held) return;
  const std::string text = CallText(operation, arguments);
  if (text.compare(0, settings.holdAt.size(), settings.holdAt) != 0) return;
  session.held = true;
  AppendJournalLine("HOLD\t" + text);
  for (int pause = 0; pause < 12000 && !FileExists(settings.holdUntil); ++pause) PauseBriefly();
}

struct CallStart {
  bool mayAct;   // the partition is open
  bool failing;  // VALD_FAIL picks this call
};

// Counts a call, holds it when VALD_HOLD names it, ends the process when VALD_CRASH names it,
// records a call made while the partition is not open, and tells whether VALD_FAIL picks it.
CallStart StartCall(const char* operation, CallArguments arguments) {
  // A call before any ValdOpen still finds the journal, to record its breach.
  if (!settings.read) ReadSettings();
  HoldIfNamed(operation, arguments);
  ++session.calls;
  const long nth = ++session.callsOf[operation];
  if (settings.crashAt > 0 && session.calls == settings.crashAt) {
    AppendJournalLine(std::string("CRASH\t") + operation);
    CutPower();
  }
  CallStart call{session.open, false};
  call.failing = fault_plan::Fails(settings.failures, operation, nth, session.calls);
  if (!call.mayAct && std::strcmp(operation, "ValdOpen") != 0) {
    JournalBreach(std::string(operation) + " before ValdOpen");
  }
  return call;
}

// The descriptor of an open handle, or -1.
int OpenFileOf(std::int32_t handle) {
  if (handle < 1 || handle > kMaxOpenFiles) return -1;
  return session.files[handle - 1];
}

void CloseAllFiles() {
  for (int& file : session.files) {
    if (file >= 0) close(file);
    file = -1;
  }
}

#ifdef _WIN32
constexpr int kFileFlags = O_BINARY | O_NOINHERIT;
#else
constexpr int kFileFlags = O_CLOEXEC;
#endif

int OpenFileAt(const std::string& path, bool forReading) {
  return open(path.c_str(), (forReading ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC) | kFileFlags,
              0666);
}

// Moves up to size bytes, as often as the system asks for it; the bytes moved, or fewer at the
// end of the file or an error.
std::size_t ReadFully(int descriptor, void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const auto count =
        read(descriptor, static_cast<char*>(buffer) + done, static_cast<unsigned>(size - done));
    if (count <= 0) break;
    done += static_cast<std::size_t>(count);
  }
  return done;
}

std::size_t WriteFully(int descriptor, const void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const auto count = write(descriptor, static_cast<const char*>(buffer) + done,
                             static_cast<unsigned>(size - done));
    if (count <= 0) break;
    done += static_cast<std::size_t>(count);
  }
  return done;
}

// ---- Partition paths ---------------------------------------------------------------------------

std::string LowerAscii(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = ascii::ToLower(c);
  return lower;
}

// A name that stays inside its directory and means the same on every target.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\/:") == std::string::npos;
}

// Splits a partition path into its names: the drive part "#:" stands for the root, names are
// separated by backslashes. Fails for a name that is not plain.
bool SplitPartitionPath(const char* path, std::vector<std::string>* names) {
  if (path == nullptr) return false;
  std::string text = path;
  if (text.compare(0, 2, "#:") == 0) text.erase(0, 2);
  names->clear();
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\\', start);
    if (end == std::string::npos) end = text.size();
    const std::string name = text.substr(start, end - start);
    if (!name.empty()) {
      if (!IsPlainName(name)) return false;
      names->push_back(name);
    }
    start = end + 1;
  }
  return true;
}

// ---- Local files -------------------------------------------------------------------------------

// Local paths and names are the bytes the program passed, kept as they are on both targets: on
// Windows through the system's own A functions, which take them in the code page the program
// names its files in. No conversion of another library's comes between, so a name with 8-bit
// characters reaches the disk once, unchanged.
#ifdef _WIN32
constexpr char kLocalSeparator = '\\';
#else
constexpr char kLocalSeparator = '/';
#endif

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const char last = directory.back();
  if (last == '/' || last == kLocalSeparator) return directory + name;
  return directory + kLocalSeparator + name;
}

#ifdef _WIN32
// What is at path, as GetFileAttributesA gives it (a link counts as itself).
DWORD AttributesAt(const std::string& path) {
  return GetFileAttributesA(path.c_str());
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = AttributesAt(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = AttributesAt(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The names directly in a directory; false when it is none or cannot be listed.
bool ListEntries(const std::string& directory, std::vector<std::string>* names) {
  names->clear();
  WIN32_FIND_DATAA found;
  const HANDLE listing = FindFirstFileA(JoinPath(directory, "*").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return false;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names->push_back(name);
  } while (FindNextFileA(listing, &found));
  FindClose(listing);
  return true;
}

bool RemoveFile(const std::string& path) {
  return DeleteFileA(path.c_str()) != 0;
}

bool RemoveEmptyDirectory(const std::string& path) {
  return RemoveDirectoryA(path.c_str()) != 0;
}

bool RenameEntry(const std::string& from, const std::string& to) {
  return MoveFileA(from.c_str(), to.c_str()) != 0;
}

bool MakeDirectory(const std::string& path) {
  return CreateDirectoryA(path.c_str(), nullptr) != 0;
}

// A directory that is not a link, whose contents a removal may go into.
bool IsDirectoryItself(const std::string& path) {
  const DWORD attributes = AttributesAt(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}
#else
bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The names directly in a directory; false when it is none or cannot be listed.
bool ListEntries(const std::string& directory, std::vector<std::string>* names) {
  names->clear();
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return false;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  closedir(listing);
  return true;
}

bool RemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0;
}

bool RemoveEmptyDirectory(const std::string& path) {
  return rmdir(path.c_str()) == 0;
}

bool RenameEntry(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

bool MakeDirectory(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0;
}

// A directory that is not a link, whose contents a removal may go into.
bool IsDirectoryItself(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}
#endif

// Removes path and, for a directory, everything below it; a link is removed itself, never
// what it points to. Returns false when anything stays.
bool RemoveTree(const std::string& path) {
  if (!IsDirectoryItself(path)) return RemoveFile(path);
  std::vector<std::string> names;
  ListEntries(path, &names);
  bool removed = true;
  for (const std::string& name : names) removed = RemoveTree(JoinPath(path, name)) && removed;
  return RemoveEmptyDirectory(path) && removed;
}

// ---- The name index ----------------------------------------------------------------------------

// The index's names of the directory at a local path, listed from the disk at the first look;
// nullptr when it is no directory.
DirectoryNames* NamesIn(const std::string& directory) {
  const auto known = session.names.find(directory);
  if (known != session.names.end()) return &known->second;
  std::vector<std::string> listed;
  if (!ListEntries(directory, &listed)) return nullptr;
  DirectoryNames& names = session.names[directory];
  // Two names that differ only in letter case (which a FAT directory cannot hold): the one
  // first in byte order stands for both.
  for (const std::string& name : listed) {
    const auto added = names.emplace(LowerAscii(name), name);
    if (!added.second && name < added.first->second) added.first->second = name;
  }
  return &names;
}

struct ResolvedPath {
  std::string directory;  // the local directory that holds the entry
  std::string name;       // the entry's name as on the disk, or as written when it is new
  std::string local;      // the directory and the name joined
  bool exists = false;    // the index holds the name
};

// Resolves a partition path whose directories exist, each name matched without regard to
// letter case. The root itself resolves as an existing entry.
bool ResolvePartitionPath(const char* path, ResolvedPath* resolved) {
  std::vector<std::string> names;
  if (!SplitPartitionPath(path, &names)) return false;
  resolved->directory = settings.root;
  if (names.empty()) {
    resolved->local = settings.root;
    resolved->exists = true;
    return true;
  }
  for (std::size_t i = 0;; ++i) {
    const DirectoryNames* listed = NamesIn(resolved->directory);
    if (listed == nullptr) return false;
    const auto found = listed->find(LowerAscii(names[i]));
    resolved->exists = found != listed->end();
    resolved->name = resolved->exists ? found->second : names[i];
    resolved->local = JoinPath(resolved->directory, resolved->name);
    if (i + 1 == names.size()) return true;
    if (!resolved->exists) return false;
    resolved->directory = resolved->local;
  }
}

// The index's names of the directory that holds a resolved entry.
DirectoryNames& NamesBeside(const ResolvedPath& entry) {
  return session.names[entry.directory];
}

// Wildcards '*' and '?', without regard to case; "*.*" is every name, as on the maker's system.
bool MatchesPattern(const std::string& name, const std::string& pattern) {
  if (pattern == "*.*") return true;
  const std::string text = LowerAscii(name);
  const std::string wildcard = LowerAscii(pattern);
  std::size_t t = 0, w = 0, starAt = std::string::npos, resumeAt = 0;
  while (t < text.size()) {
    if (w < wildcard.size() && (wildcard[w] == '?' || wildcard[w] == text[t])) {
      ++t;
      ++w;
    } else if (w < wildcard.size() && wildcard[w] == '*') {
      starAt = w++;
      resumeAt = t;
    } else if (starAt != std::string::npos) {
      w = starAt + 1;
      t = ++resumeAt;
    } else {
      return false;
    }
  }
  while (w < wildcard.size() && wildcard[w] == '*') ++w;
  return w == wildcard.size();
}

// ---- Find records ------------------------------------------------------------------------------

// Bytes 0-11: magic, listing number, position; bytes 44-59: the entry's name cut to 15
// characters and its terminator. Nothing past byte 59 is written.
void FillFindRecord(unsigned char* record, std::uint32_t listing, std::uint32_t position) {
  std::memcpy(record, &kFindRecordMagic, 4);
  std::memcpy(record + 4, &listing, 4);
  std::memcpy(record + 8, &position, 4);
  const std::string& name = session.listings[listing - 1][position];
  std::memset(record + kFindRecordNameOffset, 0, kFindRecordNameSize);
  std::memcpy(record + kFindRecordNameOffset, name.data(),
              name.size() < kMaxListedNameLength ? name.size() : kMaxListedNameLength);
}

const char* FindRecordName(const unsigned char* record) {
  return reinterpret_cast<const char*>(record + kFindRecordNameOffset);
}

// ---- The operations' work ----------------------------------------------------------------------

std::int32_t OpenPartitionFile(const char* path, const char* mode) {
  if (mode == nullptr) return 0;
  const bool forReading = std::strcmp(mode, "r") == 0;
  if (!forReading && std::strcmp(mode, "w") != 0) return 0;
  ResolvedPath target;
  if (!ResolvePartitionPath(path, &target)) return 0;
  if (forReading ? !target.exists || !IsRegularFile(target.local)
                 : target.exists && !IsRegularFile(target.local)) {
    return 0;
  }
  for (int slot = 0; slot < kMaxOpenFiles; ++slot) {
    if (session.files[slot] >= 0) continue;
    const int descriptor = OpenFileAt(target.local, forReading);
    if (descriptor < 0) return 0;
    session.files[slot] = descriptor;
    if (!target.exists) NamesBeside(target).emplace(LowerAscii(target.name), target.name);
    return slot + 1;
  }
  return 0;
}

std::int32_t DeletePartitionFile(const char* path) {
  ResolvedPath target;
  if (!ResolvePartitionPath(path, &target) || !target.exists || !IsRegularFile(target.local) ||
      !RemoveFile(target.local)) {
    return -1;
  }
  NamesBeside(target).erase(LowerAscii(target.name));
  return 0;
}

std::int32_t RenamePartitionFile(const char* path, const char* newName) {
  if (newName == nullptr || !IsPlainName(newName)) return -1;
  ResolvedPath source;
  if (!ResolvePartitionPath(path, &source) || !source.exists || !IsRegularFile(source.local)) {
    return -1;
  }
  DirectoryNames& names = NamesBeside(source);
  if (names.count(LowerAscii(newName)) != 0) return -1;  // taken, in any case
  if (!RenameEntry(source.local, JoinPath(source.directory, newName))) return -1;
  names.erase(LowerAscii(source.name));
  names.emplace(LowerAscii(newName), newName);
  return 0;
}

std::int32_t MakePartitionDirectory(const char* path) {
  ResolvedPath target;
  if (!ResolvePartitionPath(path, &target)) return -1;
  if (target.exists) return IsDirectory(target.local) ? 0 : -1;
  if (!MakeDirectory(target.local)) return -1;
  NamesBeside(target).emplace(LowerAscii(target.name), target.name);
  session.names[target.local];  // made empty, so known without a listing
  return 0;
}

std::int32_t ListFirst(const char* pattern, unsigned char* record) {
  // The pattern resolves as a file's path would: its directory, then its last name.
  ResolvedPath target;
  if (record == nullptr || !ResolvePartitionPath(pattern, &target) || target.name.empty()) {
    return -1;
  }
  std::vector<std::string> listed;
  for (const auto& entry : NamesBeside(target)) {
    if (MatchesPattern(entry.second, target.name)) listed.push_back(entry.second);
  }
  if (listed.empty()) return -1;
  session.listings.push_back(listed);
  FillFindRecord(record, static_cast<std::uint32_t>(session.listings.size()), 0);
  return 0;
}

std::int32_t ListNext(unsigned char* record) {
  if (record == nullptr) return 1;
  std::uint32_t magic = 0, listing = 0, position = 0;
  std::memcpy(&magic, record, 4);
  std::memcpy(&listing, record + 4, 4);
  std::memcpy(&position, record + 8, 4);
  if (magic != kFindRecordMagic || listing < 1 || listing > session.listings.size()) return 1;
  if (position + 1 >= session.listings[listing - 1].size()) return 1;
  FillFindRecord(record, listing, position + 1);
  return 0;
}

bool IsSystemFile(const std::string& name) {
  for (const char* kept : {"io.sys", "msdos.sys", "vadoriz.ava"}) {
    if (LowerAscii(name) == kept) return true;
  }
  return false;
}

std::int32_t PreparePartition() {
  if (!settings.wipeOnPrepare) return 0;
  std::vector<std::string> names;
  ListEntries(settings.root, &names);
  std::int32_t result = 0;
  for (const std::string& name : names) {
    if (!IsSystemFile(name) && !RemoveTree(JoinPath(settings.root, name))) result = -1;
  }
  session.names.clear();
  return result;
}

}  // namespace

// ---- Exported operations -----------------------------------------------------------------------

extern "C" std::int32_t VALD_CALL ValdOpen() {
  ReadSettings();
  CloseAllFiles();
  session = Session{};
  const CallStart call = StartCall("ValdOpen", {});
  session.open = !call.failing && !settings.root.empty() && IsDirectory(settings.root);
  const std::int32_t result = session.open ? 1 : 0;
  JournalCall("ValdOpen", {}, result);
  return result;
}

extern "C" std::int32_t VALD_CALL ValdFileOpen(const char* path, const char* mode) {
  const CallStart call = StartCall("ValdFileOpen", {path, mode});
  std::int32_t result = 0;
  if (call.mayAct) {
    for (int slot = 0; slot < kMaxOpenFiles; ++slot) {
      if (session.files[slot] >= 0) {
        JournalBreach("ValdFileOpen " + ArgumentText(path) + " while handle " +
                      std::to_string(slot + 1) + " is open");
        break;
      }
    }
    if (!call.failing) result = OpenPartitionFile(path, mode);
  }
  JournalCall("ValdFileOpen", {path, mode}, result);
  return result;
}

extern "C" std::int32_t VALD_CALL ValdFileClose(std::int32_t handle) {
  const CallStart call = StartCall("ValdFileClose", {handle});
  std::int32_t result = -1;
  const int file = OpenFileOf(handle);
  if (call.mayAct && file >= 0) {
    // A failing close still closes.
    session.files[handle - 1] = -1;
    const bool closed = close(file) == 0;
    result = closed && !call.failing ? 0 : -1;
  }
  JournalCall("ValdFileClose", {handle}, result);
  return result;
}

extern "C" std::int32_t VALD_CALL ValdFileRead(void* buffer, std::int32_t size, std::int32_t count,
                                               std::int32_t handle) {
  const CallStart call = StartCall("ValdFileRead", {count, handle});
  std::int32_t result = 0;
  const int file = OpenFileOf(handle);
  if (call.mayAct && !call.failing && file >= 0 && buffer != nullptr && size > 0 && count > 0) {
    const std::size_t item = static_cast<std::size_t>(size);
    result = static_cast<std::int32_t>(
        ReadFully(file, buffer, item * static_cast<std::size_t>(count)) / item);
  }
  JournalCall("ValdFileRead", {count, handle}, result);
  return result;
}

extern "C" std::int32_t VALD_CALL ValdFileWrite(const void* buffer, std::int32_t size,
                                                std::int32_t count, std::int32_t handle) {
  const CallStart call = StartCall("ValdFileWrite", {count, handle});
  std::int32_t result = 0;
  const int file = OpenFileOf(handle);
  // A failing write is a short one: all but the last item.
  const std::int32_t toWrite = call.failing ? count - 1 : count;
  if (call.mayAct && file >= 0 && buffer != nullptr && size > 0 && toWrite > 0) {
    const std::size_t item = static_cast<std::size_t>(size);
    result = static_cast<std::int32_t>(
        WriteFully(file, buffer, item * static_cast<std::size_t>(toWrite)) / item);
  }
  JournalCall("ValdFileWrite", {count, handle}, result);
  return result;
}

extern "C" std::int32_t VALD_CALL ValdFileDelete(const char* path) {
  const CallStart call = StartCall("ValdFileDelete", {path});
  const std::int32_t result = call.mayAct && !call.failing ? DeletePartitionFile(path) : -1;
  JournalCall("ValdFileDelete", {path}, result);
  return result;
}

extern "C" std::int32_t VALD_CALL ValdFileRename(const char* path, const char* newName) {
  const CallStart call = StartCall("ValdFileRename", {path, newName});
  const std::int32_t result =
      call.mayAct && !call.failing ? RenamePartitionFile(path, newName) : -1;
  JournalCall("ValdFileRename", {path, newName}, result);
  return result;
}

extern "C" std::int32_t VALD_CALL ValdMakeDir(const char* path) {
  const CallStart call = StartCall("ValdMakeDir", {path});
  const std::int32_t result = call.mayAct && !call.failing ? MakePartitionDirectory(path) : -1;
  JournalCall("ValdMakeDir", {path}, result);
  return result;
}

extern "C" std::int32_t VALD_CALL ValdFindFirst(const char* pattern, std::int32_t zero,
                                                ValdFindRecord* findRecord) {
  const CallStart call = StartCall("ValdFindFirst", {pattern, zero});
  unsigned char* record = findRecord != nullptr ? findRecord->bytes : nullptr;
  const std::int32_t result = call.mayAct && !call.failing ? ListFirst(pattern, record) : -1;
  JournalCall("ValdFindFirst", {pattern, zero}, result,
              result == 0 ? FindRecordName(record) : nullptr);
  return result;
}

extern "C" std::int32_t VALD_CALL ValdFindNext(ValdFindRecord* findRecord) {
  const CallStart call = StartCall("ValdFindNext", {});
  unsigned char* record = findRecord != nullptr ? findRecord->bytes : nullptr;
  const std::int32_t result = call.mayAct && !call.failing ? ListNext(record) : 1;
  JournalCall("ValdFindNext", {}, result, result == 0 ? FindRecordName(record) : nullptr);
  return result;
}

extern "C" std::int32_t VALD_CALL ValdPrepare() {
  const CallStart call = StartCall("ValdPrepare", {});
  const std::int32_t result = call.mayAct && !call.failing ? PreparePartition() : -1;
  JournalCall("ValdPrepare", {}, result);
  return result;
}
