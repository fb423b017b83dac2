// The platform seam: everything the program needs from the operating system, as plain
// functions with integer results. The build links exactly one implementation: win32.cpp for
// the product, posix.cpp for the native team build. The POSIX side emulates exactly the
// Windows behaviour that the rest of the program relies on (see each declaration).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Separator of local paths: "\\" on Windows, "/" on POSIX. Local paths are joined with it.
extern const char kPathSeparator[];

// Directory used for temporary files when the environment variable "TEMP" is not set:
// "c:" on Windows, "/tmp" on POSIX (a path is formed as directory, separator, name).
extern const char kDefaultTempDirectory[];

// Longest local path the program builds, without its terminator.
inline constexpr std::size_t kMaxLocalPath = 259;

// ---- Console -------------------------------------------------------------------------------

// Writes text to standard output (printf format); flushes it when standard output is a
// console, so the text is on screen before any wait that follows. Errors are not reported.
void WriteConsoleText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Waits for one key pressed on the console itself (never standard input), without Enter and
// without echo. Line input, echo and Ctrl+C handling are off during the read; the previous
// console mode is restored afterwards. Keys typed before the call are kept. Key releases,
// other input events and modifier keys alone are passed over.
// Returns the key's character code (ESC 27, Ctrl+C 3, Enter 13); a function, cursor or
// editing key gives a code above 255 (never 27). Returns -1 when there is no console to read,
// and on Windows when the console has no window, since no one can type into it.
// The console is opened at the first call and stays open until the process ends.
int ReadConsoleKey();

// From here to the end of the process, a console control event ends it at once with exit
// code exitCode (control_events.h says which events do), never with code 0 as a default
// handler may; the handling of Ctrl+C that the program inherited ("ignore") is kept as it is.
// On POSIX a signal already ends the process with a status of its own: nothing to do.
// A run log given to LogEndingEventsTo gets its last line first.
void EndOnControlEvents(int exitCode);

// Reads one character from buffered standard input. Returns it (0..255), or -1 at the end of
// input or on an error; on Windows standard input that is a console without a window is at
// its end.
int ReadInputCharacter();

// ---- Local failures ------------------------------------------------------------------------

// Every function below that acts on the local system and can fail is listed in local_calls.h:
// each first asks the build's fault point (local_faults.h) under its own name, and when told to
// fail, fails the way it reports a failure of the system, without acting (the list says how).
// No other function of the seam fails so.

// ---- The system's error of a failed call ---------------------------------------------------

// Every function below that can fail leaves, when it fails, the system's error number of its
// failing call (errno on POSIX, GetLastError on Windows) for LastLocalError, and in errno or
// GetLastError as it returns: the clean-up it does after the failure (closing what it opened,
// removing a half-made file) does not change it. Where the seam itself refuses what the system
// would allow (a link, a read-only file for writing, a directory taken for a file, a path that
// does not fit), it gives the number the system gives for the same refusal on Windows. A failure
// the fault point makes has a plausible number too, the one local_calls.h gives the call.
// ReadProfileString reports no failure of its own (a file it cannot read gives the default).

// The system's error number of the failed local call that came last; 0 when none has failed.
int LastLocalError();

// From here on, observer is told of every failed local call as it fails, the failures the fault
// point makes included: the function's name, the path it was given (for a call on an open file
// the path it was opened with; for ReplaceLocalFile the source; the pattern for OpenListing;
// the program for RunProgramAndWait) and the error number that LastLocalError then gives. It
// must not call the seam. nullptr tells no one.
using LocalFailureObserver = void (*)(const char* operation, const char* path, int error);
void ObserveLocalFailures(LocalFailureObserver observer);

// Writes the system's text for error (strerror, FormatMessageA) into buffer, cut to size - 1
// characters, without a line end at its end. errno and GetLastError stay as they were.
void LocalErrorText(int error, char* buffer, std::size_t size);

// ---- Files that another program holds ------------------------------------------------------

// A virus scanner or the search indexer opens freshly written files for a moment. OpenLocalFile,
// TakeExclusiveLock (its open), RemoveLocalFile, RemoveLocalDirectory, RemoveLink,
// ReplaceLocalFile, RemoveWholeTree (each of its entries) and WriteProfileString make a call
// that meets such a holder again for about two
// seconds before they fail (held_retry.h says how; on Windows a sharing or lock violation, or
// access denied to an entry that is not read-only; on POSIX EBUSY or ETXTBSY). On Windows an
// entry deleted while its holder allows that keeps its name until the holder closes it: the
// removals wait for the name to go, for the same time at most, so that the directory above can
// go too. In a test build the fault point stands for a holder where its plan says "held".

// ---- Local files ---------------------------------------------------------------------------

// No function of this seam follows a symbolic link or junction (a reparse point) at the last
// component of a path it is given: such a path is refused where a file or directory is
// expected, and removed itself where an entry is removed. Whatever a link points at lies
// outside the places the program may touch.

// A local file opened by OpenLocalFile, until CloseLocalFile; what it holds is the seam's own.
struct LocalFile;

// Opens a local regular file with a C stdio mode ("rb", "wb"). When a file of that exact name
// is missing, a name in the same directory that differs only in ASCII letter case is taken (on
// Windows the file system does this itself). A link, a directory or any other entry that is no
// regular file is refused, and so is a read-only file for writing. Returns nullptr on failure.
LocalFile* OpenLocalFile(const char* path, const char* mode);

// Reads up to size bytes of a file opened with OpenLocalFile, with one read of the system and
// no buffer of the seam's own. Returns the number read, fewer than size only at the end of the
// file (the caller need not ask again to find it), or -1 on a read error (whatever was read
// before the error is lost), so that an error never passes for the end of the file.
long ReadLocalFile(LocalFile* file, void* buffer, std::size_t size);

// Writes size bytes to a file opened with OpenLocalFile. Returns the number written; fewer
// than size is a failed write (a full disk, say).
std::size_t WriteLocalFile(LocalFile* file, const void* buffer, std::size_t size);

// Closes a file opened with OpenLocalFile; the file is closed whatever the result. Returns 0
// on success; nonzero when bytes written before could not all reach the file, so that a file
// written is whole only when its close succeeds.
int CloseLocalFile(LocalFile* file);

// Opens a regular file for reading, as OpenLocalFile(path, "rb") does, to be deleted by
// CloseAndRemoveLocalFile once it has been read. Where no other program has it open, Windows
// opens it with the right to delete it and sharing nothing, so that the delete needs no open
// of its own and the name goes with the close; otherwise it is opened as OpenLocalFile opens
// it. Returns nullptr on failure.
LocalFile* OpenLocalFileToMove(const char* path);

// Closes a file opened with OpenLocalFile or OpenLocalFileToMove for reading and deletes it,
// read-only or not: the read-only attribute that the open found is cleared first, as
// ClearReadOnlyAttribute would clear it, so that a file just read costs no further look before
// it goes. Returns nonzero when the file was deleted; it is closed whatever the result.
int CloseAndRemoveLocalFile(LocalFile* file);

// Nonzero when a regular file (not a directory, not a link) exists at path (letter case as
// above).
int LocalFileExists(const char* path);

// Deletes a local file (letter case as above). A read-only file is not deleted.
// Returns nonzero on success.
int RemoveLocalFile(const char* path);

// Removes an empty local directory (letter case as above). Returns nonzero on success.
int RemoveLocalDirectory(const char* path);

// Removes a symbolic link or directory junction itself, never what it points to.
// Returns nonzero on success.
int RemoveLink(const char* path);

// Places the kAttribute* bits of the file, directory or link at path (a link itself, never
// what it points to; letter case as above) in attributes. Returns nonzero when path exists.
int ReadLocalAttributes(const char* path, unsigned* attributes);

// Gives a read-only file write access back; every other attribute is kept. A link is left as
// it is. Returns nonzero on success.
int ClearReadOnlyAttribute(const char* path);

// Moves the regular file at fromPath to toPath, replacing a file or link there (never what a
// link points at), in one step: toPath then holds either its old content or all of fromPath's.
// Returns nonzero on success.
int ReplaceLocalFile(const char* fromPath, const char* toPath);

// Creates a new, empty file with a name no one else holds in directory, exclusively: an
// existing file or link is never opened. The name has at most 12 characters, so a directory
// of up to kMaxLocalPath - 13 characters can hold it. Writes its path (at most bufferSize - 1
// characters) into pathBuffer. Returns nonzero on success, 0 when the file cannot be made or
// the path does not fit.
int CreateUniqueFile(const char* directory, char* pathBuffer, std::size_t bufferSize);

// Reads exactly size bytes at offset (64 bits on every target) of a file opened with
// OpenLocalFile. Returns nonzero when all of them were read.
int ReadLocalFileAt(LocalFile* file, std::uint64_t offset, void* buffer, std::size_t size);

// Places the size in bytes of a file opened with OpenLocalFile in size. Returns nonzero on
// success.
int LocalFileSize(LocalFile* file, std::uint64_t* size);

// Places in bytes how many bytes the program may still write on the volume that holds the
// directory at path. Returns nonzero on success.
int LocalFreeSpace(const char* path, std::uint64_t* bytes);

// Takes an exclusive lock on the file at path (made when missing, never through a link), at
// once or not at all (a program that holds the file open is waited for, as above; another
// process's lock is not), and holds it until the process ends, however it ends: the system lets it
// go. No child inherits it. Returns 1 when taken, 0 when another process holds it, -1 when the
// file cannot be made, opened or locked for another reason.
int TakeExclusiveLock(const char* path);

// Makes the directory at path the program's own, a place no other account can write to: made
// when nothing is there (on Windows with state_directory::kWindowsDescriptor, on POSIX with
// mode 0700); an existing one is looked at through one handle that never follows a link, and
// used when state_directory::IsSafe holds for it, or else given that owner and descriptor (on
// POSIX the program's user and no group or other write) through the same handle, where the
// system lets the program; *hadToBeMadeSafe is then 1 (else 0): whatever is in it may have
// been put there by anyone. A link, or anything but a directory, is never changed. On Windows
// a file system that keeps no descriptor (the change succeeds and reads back not taken, as on
// Wine) cannot protect anything: there a directory with its own default descriptor (owned by
// the program's own account, nobody else with changing rights) is used as it is, never one of
// another account. Returns nonzero when the directory is there and safe.
int MakeOwnDirectory(const char* path, int* hadToBeMadeSafe);

// Removes path and, when it is a directory, everything below it at any depth, read-only
// entries included, also where the whole path would pass kMaxLocalPath. A link is removed
// itself, never followed. Returns nonzero when nothing is left at path.
int RemoveWholeTree(const char* path);

// ---- Directory listings --------------------------------------------------------------------

inline constexpr unsigned kAttributeReadOnly = 0x01;
inline constexpr unsigned kAttributeDirectory = 0x10;
// A symbolic link or junction (a reparse point); kAttributeDirectory is also set when it
// points at a directory.
inline constexpr unsigned kAttributeLink = 0x400;

// Every entry of a listing, on both targets, comes with its name, its kind and, for a file, its
// size, as the system gave them when it was listed: a walk needs no further look at it by path
// (ReadLocalAttributes, LocalFileSize), and makes none. No other call remembers what a listing
// saw: a call given an entry's path looks at it anew.
struct ListingEntry {
  char name[kMaxLocalPath + 1];  // the entry's long name
  unsigned attributes;           // kAttribute* bits: directory, link (to a directory), read-only
  std::uint64_t size;            // a regular file's size in bytes; 0 for every other entry
};

using ListingHandle = void*;

// What a listing gives of each entry besides its name. kKindsAndSizes: as above. kKindsOnly:
// whether it is a directory or a link, with the size 0 and no read-only attribute, for a walk
// that looks at a file's bytes itself: where the system's listing gives only the kinds (POSIX),
// no look at each entry is made for the rest; where it gives everything at once (Windows), the
// rest is left out, so that both targets give the same.
enum class ListingDetail { kKindsAndSizes, kKindsOnly };

// Opens the listing of pattern, which is a directory followed by the separator and "*.*", and
// places its first entry in entry. The first two entries are always "." and "..", then the
// directory's other entries in the order the system gives them. Returns nullptr when the
// directory cannot be listed, and when it is a link: no listing is ever taken through one.
ListingHandle OpenListing(const char* pattern, ListingEntry* entry,
                          ListingDetail detail = ListingDetail::kKindsAndSizes);

// Places the next entry in entry. Returns nonzero when there was one, 0 at the end.
int NextListingEntry(ListingHandle listing, ListingEntry* entry);

void CloseListing(ListingHandle listing);

// ---- Profile (INI) files -------------------------------------------------------------------

// Reads key in section of the profile file at path; section and key names match without
// regard to case. Gives defaultValue when the file, section or key is missing, and when path
// is a link. The value is
// cut to bufferSize - 1 characters. Returns the number of characters placed in buffer.
int ReadProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                      int bufferSize, const char* path);

// Sets key in section to value: replaces the key's value, adds a missing key or section,
// creates a missing file; every other section and key keeps its value. The file is complete
// when the call returns. A link at path is not written through. Returns nonzero on success.
int WriteProfileString(const char* section, const char* key, const char* value, const char* path);

// ---- The run log ---------------------------------------------------------------------------

// The run log's own calls stand apart from the run: they never ask the fault point, never change
// LastLocalError nor tell the observer, and leave errno and GetLastError as they found them, so
// that a log that fails changes nothing of what the run does or reports.

// How a line of a text file ends: "\r\n" on Windows, "\n" on POSIX.
extern const char kTextLineEnd[];

// A log file opened by OpenLogFile, until CloseLogFile; not inherited by children.
struct LogFile;

// Opens the regular file at path for appending only (FILE_APPEND_DATA on Windows, O_APPEND on
// POSIX), so that every write lands at the end, whoever else appends; it is made when missing,
// and so is every missing directory above it (as mkdir -p; for the owner only on POSIX),
// beginning below the deepest one that is there (so a share's \\server\share is never made).
// A path longer than kMaxLocalPath is refused, and so is a link at path. A file larger than
// rotateAbove bytes is first renamed to path followed by ".1", which it replaces, and a new one is
// made. The path is taken as given (no letter-case matching). Returns nullptr when the file cannot
// be opened.
LogFile* OpenLogFile(const char* path, std::uint64_t rotateAbove);

// Appends size bytes with one write call of the system. Returns nonzero when all were written.
int AppendToLogFile(LogFile* file, const char* bytes, std::size_t size);

void CloseLogFile(LogFile* file);

// From here on, until it is called with nullptr (before the file is closed), an event that ends
// the process (a console control event on Windows, SIGINT, SIGTERM, SIGHUP or SIGQUIT natively)
// first appends to file, with one write, the line "ended by <event>: exit code <n>" with its
// time stamp (log_line.h), where the system leaves time for it: on Windows from the handler's
// own thread, which then ends the process as before; natively from a signal handler that then
// lets the signal take its default action, so that the status stays 128 + the signal. A signal
// that the program inherited as ignored stays ignored.
void LogEndingEventsTo(LogFile* file);

// The facts of the run for the log's first lines. Each places a text in buffer, cut to size - 1
// characters, and returns nonzero when the system gave it whole.
// The full path of the program's own file.
int OwnProgramFile(char* buffer, std::size_t size);
// The working directory.
int WorkingDirectory(char* buffer, std::size_t size);
// What the process may do: on Windows "elevated: yes" or "elevated: no" (the token's
// elevation), natively "effective user: root" or "effective user: id N".
int DescribePrivilege(char* buffer, std::size_t size);
// path as a full path: the working directory before a relative one, "." and ".." taken away,
// separators the target's own, no link resolved (on POSIX each component's letter case settled
// as for any local file, since the path may be handed to another program). Returns nonzero
// when it fits. Like the log's calls it stands apart: it never fails by the fault point and
// leaves LastLocalError, errno and GetLastError as they were.
int FullLocalPath(const char* path, char* buffer, std::size_t size);

// The time of day in UTC, to the millisecond.
struct UtcTime {
  int year;
  int month;  // 1 to 12
  int day;    // 1 to 31
  int hour;
  int minute;
  int second;
  int millisecond;
};
void CurrentUtcTime(UtcTime* time);

// The program's own process id.
unsigned long CurrentProcessId();

// ---- Processes and environment -------------------------------------------------------------

// Starts the program at programPath (no search along the executable path, no shell) and
// waits for it without a time limit. arguments is a null-terminated list whose first element
// is the program's name as its own command line shows it. The child inherits the program's
// own standard input, output and error (on Windows handed to it as such, with or without a
// console, so that what it prints goes where the program's output goes), the environment and
// the working directory; it shares the program's console, and gets none when the program has
// none (on Windows it is then started without a console window). No child outlives the program: on
// Windows it runs in a job that ends it when the program ends, on POSIX it is killed when its
// parent dies. With ChildInput::kAtEnd the child's standard input is the null device instead, at
// its end from the start, so that a child that asks a question gets no answer and cannot wait for
// one. Returns the exit code as a signed 32-bit integer, or -1 when the program cannot be started.
// With workingDirectory the child starts there instead (the program's own stays as it is). On
// Windows the command line is built from arguments as the C runtime takes it apart again: an
// argument that holds a blank or a tab, or is empty, is quoted.
enum class ChildInput { kInherited, kAtEnd };
int RunProgramAndWait(const char* programPath, const char* const arguments[],
                      ChildInput input = ChildInput::kInherited,
                      const char* workingDirectory = nullptr);

// Value of an environment variable, or nullptr when it is not set.
const char* GetEnvironmentText(const char* name);

// The directory that holds what programs keep for the whole machine: the "ProgramData"
// directory on Windows, "/var/lib" on POSIX.
const char* MachineDataDirectory();

// ---- The partition library -----------------------------------------------------------------

using LibraryHandle = void*;

// Why the partition library could not be loaded: the full path tried (empty when the program's
// own path is not known) and the system's reason (on Windows "error N, <FormatMessageA text>",
// natively dlerror's text).
struct LibraryLoadFailure {
  char path[1024];  // cut where a native path is longer
  char reason[512];
};

// Loads the partition library from the program's own directory only (never the working
// directory or a search path): QvVald.dll on Windows, libQvVald.so on POSIX. Libraries that
// it depends on are looked for beside it and in the system's directories, never in the
// working directory.
// Returns nullptr when it cannot be loaded, and then fills failure unless it is nullptr.
LibraryHandle LoadPartitionLibrary(LibraryLoadFailure* failure = nullptr);

// Address of one operation of the loaded library: by ordinal on Windows, by name on POSIX.
// Returns nullptr when the library lacks it.
void* FindLibraryOperation(LibraryHandle library, int ordinal, const char* name);

}  // namespace platform
