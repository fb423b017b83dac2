// The run log: when the environment variable VLUPDATE_LOG names a file, the run appends a
// plain-text record of itself to it, for the deployment tools that start the program silently
// and learn nothing but its exit code. One line per event, each with the time in UTC and the
// process id: the start, the end of each step of the update with its result, the versions, why
// a step failed, and the exit code last. Unset, nothing is written and nothing is kept.
// The log never changes a run: a log that cannot be opened or written is given up silently,
// and it never holds the contents of a file (paths, names, versions and numbers only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A log larger than this is renamed to its name followed by ".1" before a run writes to it.
inline constexpr std::uint64_t kRunLogRotateAbove = std::uint64_t{1} << 20;

// Opens the log that VLUPDATE_LOG names, when it names one, and from then on keeps the failed
// calls (of the partition library and of the local system) for the lines below, and has an
// event that ends the process write a last line ("ended by Ctrl+C: exit code 1"). A log that
// would lie in the staging directory (stagingDir, unless empty), which the run empties and
// removes, or on the partition (a path in the library's own notation, "#:..."), is not opened:
// the run goes on without one.
void OpenRunLog(const char* stagingDir);

// Writes the last line's file out and stops logging.
void CloseRunLog();

// Whether lines are written: callers skip the work of a line that no one reads.
bool RunLogIsOpen();

// One line (printf format); control characters are written escaped, as \xNN.
void LogEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One line that reports a failure (printf format), after a line for each call that failed
// since the last step ended (of the partition library or of the local system, in their order;
// the first few), which it then forgets: the calls that made it fail, and its clean-up's.
void LogFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The end of a step of the update: "step: result"; a failed step as LogFailure. Forgets the
// failed calls either way: those of a step that went on were expected (a file looked for that
// is not there), and a later step's failure never names an earlier step's.
void LogStepEnd(const char* step, const char* result, bool failed);

// Keeps a failed call of the partition library, described by the caller: its name, its
// arguments (partition paths and numbers, no data) and its result.
void NoteFailedLibraryCall(const std::string& description);

// Keeps a failure that is no single call, written whole in its place among the failed calls:
// the library that could not be loaded, the upload that failed with its two paths.
void NoteFailure(const std::string& text);

// A failed transfer of a file: "failed upload: <local path> to <partition path>".
void NoteFailedUpload(const char* localPath, const char* partitionPath);

// bytes as a quoted text for a log line, every byte outside printable ASCII as \xNN (names
// from an archive, which may hold any byte).
std::string QuotedForLog(const char* bytes, std::size_t length);
std::string QuotedForLog(const char* text);

// A command-line argument as the log's first lines show it: as QuotedForLog, and a quotation
// mark inside it as \x22, so that where one argument ends stays plain.
std::string QuotedArgumentForLog(const char* text);
