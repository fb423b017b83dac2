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
// Partition paths use backslashes, may begin with the drive part "#:" for the root, and their
// names match without regard to letter case. Every write reaches the local directory before
// the call returns, so a power cut leaves a file that was being written with the blocks
// written so far.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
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

#include "name_cache.h"
#include "partition/vald_operations.h"
#include "platform/ascii_case.h"
#include "platform/fault_plan.h"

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
};

Settings settings;
bool partitionOpen = false;
long callCount = 0;
// How often each operation was called, by the name its export passes (a literal of the
// library's own, so the text is compared only where two are different objects).
std::vector<std::pair<const char*, long>> operationCounts;
// The open partition files' descriptors, each plus one (0: the slot is free).
int openFiles[kMaxOpenFiles] = {};
// Every listing made since the library was loaded; a find record holds its number (from 1)
// and its position.
std::vector<std::vector<std::string>> listings;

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
const char* ArgumentText(const char* text) {
  return text != nullptr ? text : "(null)";
}

// One argument of a call as the journal shows it, kept as given: it becomes text only when a
// journal line is built, so that a call costs nothing more without a journal.
struct JournalArgument {
  JournalArgument(const char* given) : text(ArgumentText(given)) {}
  JournalArgument(std::int32_t given) : number(given) {}
  const char* text = nullptr;  // nullptr: the argument is the number
  std::int32_t number = 0;
};

// "Operation<TAB>argument...<TAB>-> result[<TAB>entry]"
void JournalCall(const char* operation, std::initializer_list<JournalArgument> arguments,
                 std::int32_t result, const char* entryName = nullptr) {
  if (settings.journal.empty()) return;  // the line is not even built
  std::string line = operation;
  for (const JournalArgument& argument : arguments) {
    line += '\t';
    if (argument.text != nullptr) {
      line += argument.text;
    } else {
      line += std::to_string(argument.number);
    }
  }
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

struct CallStart {
  bool mayAct;   // the partition is open
  bool failing;  // VALD_FAIL picks this call
};

// How many times the operation has been called, this call included. The export's own literal
// is found by its address; the text is compared only when no entry has that address.
long CountCallOf(const char* operation) {
  for (auto& counted : operationCounts) {
    if (counted.first == operation) return ++counted.second;
  }
  for (auto& counted : operationCounts) {
    if (std::strcmp(counted.first, operation) == 0) return ++counted.second;
  }
  operationCounts.emplace_back(operation, 1);
  return 1;
}

// Counts a call, ends the process when VALD_CRASH names it, records a call made while the
// partition is not open, and tells whether VALD_FAIL picks it.
CallStart StartCall(const char* operation) {
  // A call before any ValdOpen still finds the journal, to record its breach.
  if (!settings.read) ReadSettings();
  ++callCount;
  const long nth = CountCallOf(operation);
  if (settings.crashAt > 0 && callCount == settings.crashAt) {
    AppendJournalLine(std::string("CRASH\t") + operation);
    CutPower();
  }
  CallStart call{partitionOpen, false};
  call.failing = fault_plan::Fails(settings.failures, operation, nth, callCount);
  if (!call.mayAct && std::strcmp(operation, "ValdOpen") != 0) {
    JournalBreach(std::string(operation) + " before ValdOpen");
  }
  return call;
}

// The descriptor of an open handle, or -1.
int OpenFileOf(std::int32_t handle) {
  if (handle < 1 || handle > kMaxOpenFiles) return -1;
  return openFiles[handle - 1] - 1;
}

void CloseAllFiles() {
  for (int& file : openFiles) {
    if (file != 0) close(file - 1);
    file = 0;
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

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return LowerAscii(a) == LowerAscii(b);
}

// A name that stays inside its directory and means the same on every target.
bool IsPlainName(const std::string& name) {
  // As a view, compared by its length before its text.
  const std::string_view text = name;
  if (text.empty() || text == "." || text == "..") return false;
  for (const char c : text) {
    if (c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}

// Splits a partition path into its names: the drive part "#:" stands for the root, names are
// separated by backslashes. Fails for a name that is not plain.
bool SplitPartitionPath(const char* path, std::vector<std::string>* names) {
  if (path == nullptr) return false;
  if (path[0] == '#' && path[1] == ':') path += 2;
  names->clear();
  names->reserve(8);  // deep enough for most paths in one allocation
  const char* start = path;
  while (true) {
    const char* end = start;
    while (*end != 0 && *end != '\\') ++end;
    if (end != start) {
      names->emplace_back(start, end);
      if (!IsPlainName(names->back())) return false;
    }
    if (*end == 0) return true;
    start = end + 1;
  }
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

// Adds name to the path in place, with a separator where the path does not end in one.
void AppendName(std::string* path, const std::string& name) {
  if (!path->empty() && path->back() != '/' && path->back() != kLocalSeparator) {
    *path += kLocalSeparator;
  }
  *path += name;
}

// Sets path to name in directory, in the room path already has.
void AssignJoined(std::string* path, const std::string& directory, const std::string& name) {
  path->reserve(directory.size() + 1 + name.size());
  *path = directory;
  AppendName(path, name);
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  std::string path;
  AssignJoined(&path, directory, name);
  return path;
}

std::size_t LastSeparator(const std::string& path) {
  return kLocalSeparator == '/' ? path.rfind('/') : path.find_last_of("\\/");
}

std::string NameOf(const std::string& path) {
  const std::size_t separator = LastSeparator(path);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

#ifdef _WIN32
// What is at path, as GetFileAttributesA gives it (a link counts as itself).
DWORD AttributesAt(const std::string& path) {
  return GetFileAttributesA(path.c_str());
}

bool Exists(const std::string& path) {
  return AttributesAt(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = AttributesAt(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = AttributesAt(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The names directly in a directory; empty when it cannot be listed.
std::vector<std::string> EntryNames(const std::string& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  const HANDLE listing = FindFirstFileA(JoinPath(directory, "*").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(listing, &found));
  FindClose(listing);
  return names;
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
#else
bool Exists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The names directly in a directory; empty when it cannot be listed.
std::vector<std::string> EntryNames(const std::string& directory) {
  std::vector<std::string> names;
  DIR* listing = opendir(directory.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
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
#endif

// Removes path and, for a directory, everything below it; a link is removed itself, never
// what it points to. Returns false when anything stays.
bool RemoveTree(const std::string& path) {
#ifdef _WIN32
  const DWORD attributes = AttributesAt(path);
  const bool directory = attributes != INVALID_FILE_ATTRIBUTES &&
                         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
#else
  struct stat status;
  const bool directory = lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
#endif
  if (!directory) return RemoveFile(path);
  bool removed = true;
  for (const std::string& name : EntryNames(path))
    removed = RemoveTree(JoinPath(path, name)) && removed;
  return RemoveEmptyDirectory(path) && removed;
}

// ---- Partition names ---------------------------------------------------------------------------

// The remembered names of the directories looked in last (name_cache.h), for this call.
using NameLookup = name_cache::Lookup;

bool LookAtDirectory(const std::string& directory) {
  return name_cache::LookAtDirectory(directory, callCount);
}

NameLookup LookUpName(const std::string& directory, const std::string& name, std::string* listed) {
  return name_cache::LookUpName(directory, name, callCount, listed);
}

// The entry called name in directory: the exact name when it exists, else one that differs
// only in letter case. Existing names keep their case.
bool FindEntry(const std::string& directory, const std::string& name, std::string* found) {
  std::string listed;
  switch (LookUpName(directory, name, &listed)) {
    case NameLookup::kMissing:
      return false;
    case NameLookup::kListed:
      // The exact name wins over another form of it that was listed first.
      if (listed != name && Exists(JoinPath(directory, name))) listed = name;
      AssignJoined(found, directory, listed);
      return true;
    case NameLookup::kUnknown:
      break;
  }
  if (!Exists(JoinPath(directory, name))) return false;
  AssignJoined(found, directory, name);
  return true;
}

// The local directory named by the first count names; each must be an existing directory.
// The path grows in place, one name at a time.
bool ResolveDirectory(const std::vector<std::string>& names, std::size_t count,
                      std::string* directory) {
  *directory = settings.root;
  for (std::size_t i = 0; i < count; ++i) {
    // A directory of the exact name is the common case, settled by one look at it.
    const std::size_t parentLength = directory->size();
    AppendName(directory, names[i]);
    if (LookAtDirectory(*directory)) continue;
    const std::string parent = directory->substr(0, parentLength);
    if (!FindEntry(parent, names[i], directory) || !LookAtDirectory(*directory)) return false;
  }
  return true;
}

struct ResolvedPath {
  std::string local;      // an existing entry, or the name as written in its existing directory
  std::string directory;  // the directory that holds it, as looked in
  bool exists = false;
};

// The path that the file operations resolve, kept from call to call so that its text reuses the
// room the last one left: a file operation resolves one path, and nothing of it outlives the call.
ResolvedPath operationPath;

// Resolves a partition path whose directories exist. The root itself resolves as an existing
// directory.
bool ResolvePartitionPath(const char* path, ResolvedPath* resolved) {
  // Kept from call to call, so that a path is split into the room the last one left.
  static std::vector<std::string> names;
  if (!SplitPartitionPath(path, &names)) return false;
  if (names.empty()) {
    resolved->local = settings.root;
    resolved->directory.clear();
    resolved->exists = true;
    return true;
  }
  if (!ResolveDirectory(names, names.size() - 1, &resolved->directory)) return false;
  resolved->exists = FindEntry(resolved->directory, names.back(), &resolved->local);
  if (!resolved->exists) AssignJoined(&resolved->local, resolved->directory, names.back());
  return true;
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
  const std::string& name = listings[listing - 1][position];
  std::memset(record + kFindRecordNameOffset, 0, kFindRecordNameSize);
  std::memcpy(record + kFindRecordNameOffset, name.data(),
              std::min(name.size(), kMaxListedNameLength));
}

const char* FindRecordName(const unsigned char* record) {
  return reinterpret_cast<const char*>(record + kFindRecordNameOffset);
}

// ---- The operations' work ----------------------------------------------------------------------

std::int32_t OpenPartitionFile(const char* path, const char* mode) {
  if (mode == nullptr) return 0;
  const bool forReading = std::strcmp(mode, "r") == 0;
  if (!forReading && std::strcmp(mode, "w") != 0) return 0;
  ResolvedPath& target = operationPath;
  if (!ResolvePartitionPath(path, &target)) return 0;
  if (forReading ? !target.exists || !IsRegularFile(target.local)
                 : target.exists && !IsRegularFile(target.local)) {
    return 0;
  }
  for (int slot = 0; slot < kMaxOpenFiles; ++slot) {
    if (openFiles[slot] != 0) continue;
    // A new file is made relative to its remembered directory where it can be.
    int descriptor = -1;
    std::string newName;
    if (!target.exists) {
      newName = NameOf(target.local);
      descriptor = name_cache::CreateFileIn(target.directory, newName, callCount);
    }
    if (descriptor < 0) descriptor = OpenFileAt(target.local, forReading);
    if (descriptor < 0) return 0;
    openFiles[slot] = descriptor + 1;
    if (!target.exists) name_cache::NoteNewEntry(target.directory, newName);
    return slot + 1;
  }
  return 0;
}

std::int32_t DeletePartitionFile(const char* path) {
  ResolvedPath& target = operationPath;
  if (!ResolvePartitionPath(path, &target) || !target.exists || !IsRegularFile(target.local)) {
    return -1;
  }
  if (!RemoveFile(target.local)) return -1;
  name_cache::NoteRemoval(target.directory);
  return 0;
}

std::int32_t RenamePartitionFile(const char* path, const char* newName) {
  if (newName == nullptr || !IsPlainName(newName)) return -1;
  ResolvedPath& source = operationPath;
  if (!ResolvePartitionPath(path, &source) || !source.exists || !IsRegularFile(source.local)) {
    return -1;
  }
  std::string taken;
  if (FindEntry(source.directory, newName, &taken)) return -1;
  if (!RenameEntry(source.local, JoinPath(source.directory, newName))) return -1;
  name_cache::NoteRemoval(source.directory);
  return 0;
}

std::int32_t MakePartitionDirectory(const char* path) {
  ResolvedPath& target = operationPath;
  if (!ResolvePartitionPath(path, &target)) return -1;
  if (target.exists) return IsDirectory(target.local) ? 0 : -1;
  if (!MakeDirectory(target.local)) return -1;
  name_cache::NoteNewEntry(target.directory, NameOf(target.local));
  name_cache::NoteNewDirectory(target.local);
  return 0;
}

std::int32_t ListFirst(const char* pattern, unsigned char* record) {
  std::vector<std::string> names;
  if (record == nullptr || !SplitPartitionPath(pattern, &names) || names.empty()) return -1;
  std::string directory;
  if (!ResolveDirectory(names, names.size() - 1, &directory)) return -1;
  std::vector<std::string> listed;
  for (const std::string& name : EntryNames(directory)) {
    if (MatchesPattern(name, names.back())) listed.push_back(name);
  }
  if (listed.empty()) return -1;
  std::sort(listed.begin(), listed.end(), [](const std::string& a, const std::string& b) {
    const std::string lowerA = LowerAscii(a), lowerB = LowerAscii(b);
    return lowerA != lowerB ? lowerA < lowerB : a < b;
  });
  listings.push_back(std::move(listed));
  FillFindRecord(record, static_cast<std::uint32_t>(listings.size()), 0);
  return 0;
}

std::int32_t ListNext(unsigned char* record) {
  if (record == nullptr) return 1;
  std::uint32_t magic = 0, listing = 0, position = 0;
  std::memcpy(&magic, record, 4);
  std::memcpy(&listing, record + 4, 4);
  std::memcpy(&position, record + 8, 4);
  if (magic != kFindRecordMagic || listing < 1 || listing > listings.size()) return 1;
  if (position + 1 >= listings[listing - 1].size()) return 1;
  FillFindRecord(record, listing, position + 1);
  return 0;
}

bool IsSystemFile(const std::string& name) {
  for (const char* kept : {"IO.SYS", "MSDOS.SYS", "VADORIZ.AVA"}) {
    if (SameNameIgnoringCase(name, kept)) return true;
  }
  return false;
}

std::int32_t PreparePartition() {
  if (!settings.wipeOnPrepare) return 0;
  std::int32_t result = 0;
  for (const std::string& name : EntryNames(settings.root)) {
    if (IsSystemFile(name)) continue;
    if (!RemoveTree(JoinPath(settings.root, name))) result = -1;
  }
  name_cache::ForgetAll();
  return result;
}

}  // namespace

// ---- Exported operations -----------------------------------------------------------------------

extern "C" std::int32_t VALD_CALL ValdOpen() {
  ReadSettings();
  callCount = 0;
  operationCounts.clear();
  name_cache::ForgetAll();
  const CallStart call = StartCall("ValdOpen");
  CloseAllFiles();
  partitionOpen = !call.failing && !settings.root.empty() && IsDirectory(settings.root);
  const std::int32_t result = partitionOpen ? 1 : 0;
  JournalCall("ValdOpen", {}, result);
  return result;
}

extern "C" std::int32_t VALD_CALL ValdFileOpen(const char* path, const char* mode) {
  const CallStart call = StartCall("ValdFileOpen");
  std::int32_t result = 0;
  if (call.mayAct) {
    for (int slot = 0; slot < kMaxOpenFiles; ++slot) {
      if (openFiles[slot] != 0) {
        JournalBreach(std::string("ValdFileOpen ") + ArgumentText(path) + " while handle " +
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
  const CallStart call = StartCall("ValdFileClose");
  std::int32_t result = -1;
  const int file = OpenFileOf(handle);
  if (call.mayAct && file >= 0) {
    // A failing close still closes.
    openFiles[handle - 1] = 0;
    const bool closed = close(file) == 0;
    result = closed && !call.failing ? 0 : -1;
  }
  JournalCall("ValdFileClose", {handle}, result);
  return result;
}

extern "C" std::int32_t VALD_CALL ValdFileRead(void* buffer, std::int32_t size, std::int32_t count,
                                               std::int32_t handle) {
  const CallStart call = StartCall("ValdFileRead");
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
  const CallStart call = StartCall("ValdFileWrite");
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
  const CallStart call = StartCall("ValdFileDelete");
  const std::int32_t result = call.mayAct && !call.failing ? DeletePartitionFile(path) : -1;
  JournalCall("ValdFileDelete", {path}, result);
  return result;
}

extern "C" std::int32_t VALD_CALL ValdFileRename(const char* path, const char* newName) {
  const CallStart call = StartCall("ValdFileRename");
  const std::int32_t result =
      call.mayAct && !call.failing ? RenamePartitionFile(path, newName) : -1;
  JournalCall("ValdFileRename", {path, newName}, result);
  return result;
}

extern "C" std::int32_t VALD_CALL ValdMakeDir(const char* path) {
  const CallStart call = StartCall("ValdMakeDir");
  const std::int32_t result = call.mayAct && !call.failing ? MakePartitionDirectory(path) : -1;
  JournalCall("ValdMakeDir", {path}, result);
  return result;
}

extern "C" std::int32_t VALD_CALL ValdFindFirst(const char* pattern, std::int32_t zero,
                                                ValdFindRecord* findRecord) {
  const CallStart call = StartCall("ValdFindFirst");
  unsigned char* record = findRecord != nullptr ? findRecord->bytes : nullptr;
  const std::int32_t result = call.mayAct && !call.failing ? ListFirst(pattern, record) : -1;
  JournalCall("ValdFindFirst", {pattern, zero}, result,
              result == 0 ? FindRecordName(record) : nullptr);
  return result;
}

extern "C" std::int32_t VALD_CALL ValdFindNext(ValdFindRecord* findRecord) {
  const CallStart call = StartCall("ValdFindNext");
  unsigned char* record = findRecord != nullptr ? findRecord->bytes : nullptr;
  const std::int32_t result = call.mayAct && !call.failing ? ListNext(record) : 1;
  JournalCall("ValdFindNext", {}, result, result == 0 ? FindRecordName(record) : nullptr);
  return result;
}

extern "C" std::int32_t VALD_CALL ValdPrepare() {
  const CallStart call = StartCall("ValdPrepare");
  const std::int32_t result = call.mayAct && !call.failing ? PreparePartition() : -1;
  JournalCall("ValdPrepare", {}, result);
  return result;
}
