// The fault point of the test program vlupdate_faulty. Its settings come from the environment,
// read at the first call:
//   VLUPDATE_LOCAL_FAIL     "Operation:N[,Operation:N]": the N-th call of that operation fails;
//                           "*:N" makes the N-th local call of any operation fail, counting all
//                           of them together; "Operation:*" makes every call of it fail
//                           (tests/support/fault_plan.h); "Operation:N:held" makes that call meet
//                           a holder at its first attempt instead.
//   VLUPDATE_LOCAL_JOURNAL  a file to which every counted call is appended as one line: its
//                           number among all calls, the operation, and "fail" when it failed
//                           or "held" when it is to meet a holder; a line "met" follows when
//                           the call's first attempt has met it.
// A plan that names an operation the seam does not list (platform/local_calls.h) would make
// nothing fail and let a test pass for nothing: the program then ends at its first local call
// with code kPlanRefused and says why on standard error.
// It reaches the system only through the C library, never through the seam it serves.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/local_calls.h"
#include "platform/local_faults.h"
#include "support/fault_plan.h"

namespace platform {

namespace {

// The exit code of a run whose plan names no listed operation: none of the program's own.
constexpr int kPlanRefused = 125;

bool IsListedOperation(const std::string& operation) {
  if (operation == "*") return true;
  for (const LocalCallEntry& entry : kLocalCalls) {
    if (operation == entry.name) return true;
  }
  return false;
}

struct Settings {
  std::vector<fault_plan::Failure> failures;
  std::FILE* journal = nullptr;
};

// Whether the call counted last is still to meet its holder.
bool gHolderAhead = false;

Settings& TheSettings() {
  static Settings settings = [] {
    Settings read;
    read.failures = fault_plan::Parse(std::getenv("VLUPDATE_LOCAL_FAIL"));
    for (const fault_plan::Failure& failure : read.failures) {
      if (IsListedOperation(failure.operation)) continue;
      std::fprintf(stderr,
                   "VLUPDATE_LOCAL_FAIL names \"%s\", which is no local call the seam lists\n",
                   failure.operation.c_str());
      std::fflush(stderr);
      std::_Exit(kPlanRefused);
    }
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

  const bool fails = fault_plan::Fails(settings.failures, operation, nth, all);
  gHolderAhead = !fails && fault_plan::Holds(settings.failures, operation, nth, all);
  if (settings.journal != nullptr) {
    std::fprintf(settings.journal, "%ld\t%s%s\n", all, operation,
                 fails          ? "\tfail"
                 : gHolderAhead ? "\theld"
                                : "");
    std::fflush(settings.journal);
  }
  return fails;
}

bool LocalCallMeetsHolder() {
  const bool meets = gHolderAhead;
  gHolderAhead = false;
  Settings& settings = TheSettings();
  if (meets && settings.journal != nullptr) {
    std::fputs("met\n", settings.journal);
    std::fflush(settings.journal);
  }
  return meets;
}

}  // namespace platform
