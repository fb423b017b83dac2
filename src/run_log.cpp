#include "run_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/log_line.h"
#include "platform/platform.h"

namespace {

// A line longer than this (an archive's long names) is cut.
constexpr std::size_t kLongestLine = 2048;
// Failed calls kept for one step; those after are only counted. The first of a failed step's
// calls is most often what made it fail, those after it its clean-up.
constexpr std::size_t kMostFailedCalls = 8;

platform::LogFile* gLog = nullptr;

// A call that failed since the last step ended: a library call, described whole, a failure
// written whole, or a local call, whose error text is looked up only when a line names it.
enum class FailedCallKind { kLibrary, kWhole, kLocal };
struct FailedCall {
  FailedCallKind kind;
  std::string description;  // a library call, a failure written whole
  const char* operation;    // a local call
  std::string path;
  int error;
};
std::vector<FailedCall> gFailedCalls;
long gFailedCallsDropped = 0;

void KeepFailedCall(FailedCall call) {
  if (gFailedCalls.size() < kMostFailedCalls) {
    gFailedCalls.push_back(std::move(call));
  } else {
    ++gFailedCallsDropped;
  }
}

void KeepFailedLocalCall(const char* operation, const char* path, int error) {
  KeepFailedCall({FailedCallKind::kLocal, "", operation, path != nullptr ? path : "", error});
}

void ForgetFailedCalls() {
  gFailedCalls.clear();
  gFailedCallsDropped = 0;
}

std::string FailedCallText(const FailedCall& call) {
  if (call.kind == FailedCallKind::kLibrary) return "failed library call: " + call.description;
  if (call.kind == FailedCallKind::kWhole) return call.description;
  char text[256];
  platform::LocalErrorText(call.error, text, sizeof text);
  char number[32];
  std::snprintf(number, sizeof number, ": error %d, ", call.error);
  return std::string("failed local call: ") + call.operation + " " +
         QuotedForLog(call.path.c_str()) + number + text;
}

// Writes text as one line: time stamp, process id, the text with control characters escaped,
// the line end, all with one write.
void WriteLine(const char* text) {
  platform::UtcTime now;
  platform::CurrentUtcTime(&now);
  char stamp[64];
  platform::LineBuilder start{stamp, sizeof stamp};
  platform::AddLogLineStart(&start, now, platform::CurrentProcessId());
  std::string line(stamp, start.length);
  for (const char* at = text; *at != '\0' && line.size() < kLongestLine; ++at) {
    const unsigned char byte = static_cast<unsigned char>(*at);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      line += escaped;
    } else {
      line += *at;
    }
  }
  line += platform::kTextLineEnd;
  // A log that cannot take a line is given up; the run goes on without it.
  if (!platform::AppendToLogFile(gLog, line.data(), line.size())) CloseRunLog();
}

// The format comes from the callers of LogEvent and LogFailure, which the compiler checks.
__attribute__((format(printf, 1, 0))) std::string Formatted(const char* format, va_list arguments) {
  char text[kLongestLine + 1];
  std::vsnprintf(text, sizeof text, format, arguments);
  return text;
}

}  // namespace

namespace {

bool IsSeparator(char c) {
  return c == platform::kPathSeparator[0] || c == '/';
}

// Whether path is directory or lies below it, both taken as full paths; names compared without
// regard to ASCII letter case, as the local file system compares them (the POSIX layer too).
// A path whose full form the system cannot give lies nowhere.
bool LiesWithin(const char* path, const char* directory) {
  char fullPath[2 * platform::kMaxLocalPath + 2];
  char fullDirectory[2 * platform::kMaxLocalPath + 2];
  if (!platform::FullLocalPath(path, fullPath, sizeof fullPath) ||
      !platform::FullLocalPath(directory, fullDirectory, sizeof fullDirectory)) {
    return false;
  }
  std::size_t length = std::strlen(fullDirectory);
  while (length > 1 && IsSeparator(fullDirectory[length - 1])) --length;
  return std::strlen(fullPath) >= length &&
         ascii::EqualIgnoringCase(fullPath, length, fullDirectory, length) &&
         (fullPath[length] == '\0' || IsSeparator(fullPath[length]));
}

// The partition has no local path the program could know: the library alone reaches it, and
// names its drive "#:". A log path in that notation is one on the partition.
bool NamesThePartition(const char* path) {
  return path[0] == '#' && path[1] == ':';
}

}  // namespace

void OpenRunLog(const char* stagingDir) {
  const char* path = platform::GetEnvironmentText("VLUPDATE_LOG");
  if (path == nullptr || path[0] == '\0' || NamesThePartition(path)) return;
  // The run empties and removes the staging directory: a log there would be lost with it, or
  // (held open on Windows) keep it from going.
  if (stagingDir != nullptr && stagingDir[0] != '\0' && LiesWithin(path, stagingDir)) return;
  gLog = platform::OpenLogFile(path, kRunLogRotateAbove);
  if (gLog == nullptr) return;
  platform::ObserveLocalFailures(&KeepFailedLocalCall);
  platform::LogEndingEventsTo(gLog);
}

void CloseRunLog() {
  if (gLog == nullptr) return;
  platform::LogEndingEventsTo(nullptr);
  platform::ObserveLocalFailures(nullptr);
  ForgetFailedCalls();
  platform::CloseLogFile(gLog);
  gLog = nullptr;
}

bool RunLogIsOpen() {
  return gLog != nullptr;
}

void LogEvent(const char* format, ...) {
  if (gLog == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  const std::string text = Formatted(format, arguments);
  va_end(arguments);
  WriteLine(text.c_str());
}

namespace {

// The calls that failed since the last step ended, a line each, then text.
// A line that cannot be written closes the log, which forgets the calls: they are taken first.
void WriteFailureLines(const std::string& text) {
  const std::vector<FailedCall> calls = std::move(gFailedCalls);
  const long dropped = gFailedCallsDropped;
  ForgetFailedCalls();
  for (const FailedCall& call : calls) {
    if (gLog != nullptr) WriteLine(FailedCallText(call).c_str());
  }
  if (dropped > 0 && gLog != nullptr) {
    WriteLine((std::to_string(dropped) + " more failed calls").c_str());
  }
  if (gLog != nullptr) WriteLine(text.c_str());
}

}  // namespace

void LogFailure(const char* format, ...) {
  if (gLog == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  const std::string text = Formatted(format, arguments);
  va_end(arguments);
  WriteFailureLines(text);
}

void LogStepEnd(const char* step, const char* result, bool failed) {
  if (gLog == nullptr) return;
  const std::string text = std::string(step) + ": " + result;
  if (failed) {
    WriteFailureLines(text);
  } else {
    ForgetFailedCalls();
    WriteLine(text.c_str());
  }
}

void NoteFailedLibraryCall(const std::string& description) {
  if (gLog == nullptr) return;
  KeepFailedCall({FailedCallKind::kLibrary, description, "", "", 0});
}

void NoteFailure(const std::string& text) {
  if (gLog == nullptr) return;
  KeepFailedCall({FailedCallKind::kWhole, text, "", "", 0});
}

void NoteFailedUpload(const char* localPath, const char* partitionPath) {
  if (gLog == nullptr) return;
  NoteFailure("failed upload: " + QuotedForLog(localPath) + " to " + QuotedForLog(partitionPath));
}

std::string QuotedForLog(const char* bytes, std::size_t length) {
  std::string quoted = "\"";
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x20 || byte > 0x7E) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      quoted += escaped;
    } else {
      quoted += bytes[i];
    }
  }
  return quoted + "\"";
}

std::string QuotedForLog(const char* text) {
  return QuotedForLog(text, std::strlen(text));
}

std::string QuotedArgumentForLog(const char* text) {
  std::string quoted = QuotedForLog(text);
  std::string inner;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '"') {
      inner += "\\x22";
    } else {
      inner += quoted[i];
    }
  }
  return "\"" + inner + "\"";
}
