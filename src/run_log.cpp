#include "run_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace {

// A line longer than this (an archive's long names) is cut.
constexpr std::size_t kLongestLine = 2048;
// Failed calls kept for one step; those after are only counted. The first of a failed step's
// calls is most often what made it fail, those after it its clean-up.
constexpr std::size_t kMostFailedCalls = 8;

platform::LogFile* gLog = nullptr;

// A call that failed since the last step ended: a library call, described whole, or a local
// call, whose error text is looked up only when a line names it.
struct FailedCall {
  bool local;
  std::string description;  // a library call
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
  KeepFailedCall({true, "", operation, path != nullptr ? path : "", error});
}

void ForgetFailedCalls() {
  gFailedCalls.clear();
  gFailedCallsDropped = 0;
}

std::string FailedCallText(const FailedCall& call) {
  if (!call.local) return "failed library call: " + call.description;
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
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ %lu ", now.year,
                now.month, now.day, now.hour, now.minute, now.second, now.millisecond,
                platform::CurrentProcessId());
  std::string line = stamp;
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

void OpenRunLog() {
  const char* path = platform::GetEnvironmentText("VLUPDATE_LOG");
  if (path == nullptr || path[0] == '\0') return;
  gLog = platform::OpenLogFile(path, kRunLogRotateAbove);
  if (gLog != nullptr) platform::ObserveLocalFailures(&KeepFailedLocalCall);
}

void CloseRunLog() {
  if (gLog == nullptr) return;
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
  KeepFailedCall({false, description, "", "", 0});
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
