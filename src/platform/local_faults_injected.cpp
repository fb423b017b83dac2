// The fault point of the test program vlupdate_faulty. Its settings come from the environment,
// read at the first call:
//   VLUPDATE_LOCAL_FAIL     "Operation:N[,Operation:N]": the N-th call of that operation fails;
//                           "*:N" makes the N-th local call of any operation fail, counting all
//                           of them together; "Operation:*" makes every call of it fail.
//                           Malformed entries are passed over.
//   VLUPDATE_LOCAL_JOURNAL  a file to which every counted call is appended as one line: its
//                           number among all calls, the operation, and "fail" when it failed.
// It reaches the system only through the C library, never through the seam it serves.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/local_faults.h"

namespace platform {

namespace {

constexpr long kEveryCall = -1;

struct Failure {
  std::string operation;  // "*" for any
  long which;             // the call's number, or kEveryCall
};

struct Settings {
  std::vector<Failure> failures;
  std::FILE* journal = nullptr;
};

std::vector<Failure> ParseFailures(const char* text) {
  std::vector<Failure> failures;
  const std::string all = text != nullptr ? text : "";
  std::size_t start = 0;
  while (start <= all.size()) {
    std::size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    const std::string entry = all.substr(start, end - start);
    const std::size_t colon = entry.find(':');
    if (colon != std::string::npos && colon > 0) {
      const std::string number = entry.substr(colon + 1);
      char* rest = nullptr;
      const long which = number == "*" ? kEveryCall : std::strtol(number.c_str(), &rest, 10);
      const bool wellFormed = number == "*" || (!number.empty() && rest != nullptr && *rest == 0);
      if (wellFormed && (which > 0 || which == kEveryCall)) {
        failures.push_back({entry.substr(0, colon), which});
      }
    }
    start = end + 1;
  }
  return failures;
}

Settings& TheSettings() {
  static Settings settings = [] {
    Settings read;
    read.failures = ParseFailures(std::getenv("VLUPDATE_LOCAL_FAIL"));
    const char* journal = std::getenv("VLUPDATE_LOCAL_JOURNAL");
    // Kept open for the whole run; every line is flushed, so a run that is cut keeps it.
    if (journal != nullptr && journal[0] != '\0') read.journal = std::fopen(journal, "ab");
    return read;
  }();
  return settings;
}

}  // namespace

bool LocalCallFails(const char* operation) {
  Settings& settings = TheSettings();
  static long callCount = 0;
  static std::map<std::string, long> operationCounts;
  const long all = ++callCount;
  const long nth = ++operationCounts[operation];

  bool fails = false;
  for (const Failure& failure : settings.failures) {
    if (failure.operation == "*" ? failure.which == kEveryCall || failure.which == all
                                 : failure.operation == operation &&
                                       (failure.which == kEveryCall || failure.which == nth)) {
      fails = true;
    }
  }
  if (settings.journal != nullptr) {
    std::fprintf(settings.journal, "%ld\t%s%s\n", all, operation, fails ? "\tfail" : "");
    std::fflush(settings.journal);
  }
  return fails;
}

}  // namespace platform
