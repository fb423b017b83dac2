// Which calls fail in a test build, as the stand-in partition library and the test program's
// local fault point read it from their settings: "Operation:N[,Operation:N]". "Operation:N"
// makes the N-th call of that operation fail, "*:N" the N-th call of any operation (all of
// them counted together), "Operation:*" every call of it, and "*:*" every call. Malformed
// entries are passed over.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace fault_plan {

constexpr long kEveryCall = -1;

struct Failure {
  std::string operation;  // "*" for any
  long which;             // the call's number, or kEveryCall
};

inline std::vector<Failure> Parse(const char* text) {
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
      // Every call only by "*": a number written as -1 picks none.
      char* rest = nullptr;
      const long which = number == "*" ? kEveryCall : std::strtol(number.c_str(), &rest, 10);
      const bool counted = !number.empty() && rest != nullptr && *rest == 0 && which > 0;
      if (number == "*" || counted) failures.push_back({entry.substr(0, colon), which});
    }
    start = end + 1;
  }
  return failures;
}

// Whether a call fails: the nthOfOperation-th call of operation, the nthOfAll-th call of all.
inline bool Fails(const std::vector<Failure>& failures, const char* operation, long nthOfOperation,
                  long nthOfAll) {
  for (const Failure& failure : failures) {
    const bool anyOperation = failure.operation == "*";
    if (!anyOperation && failure.operation != operation) continue;
    const long nth = anyOperation ? nthOfAll : nthOfOperation;
    if (failure.which == kEveryCall || failure.which == nth) return true;
  }
  return false;
}

}  // namespace fault_plan
