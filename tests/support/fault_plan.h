// Which calls fail in a test build, as the stand-in partition library and the test program's
// local fault point read it from their settings: "Operation:N[,Operation:N]". "Operation:N"
// makes the N-th call of that operation fail, "*:N" the N-th call of any operation (all of
// them counted together), "Operation:*" every call of it, and "*:*" every call. An entry that
// ends in ":held" does not fail its calls: each meets, at its first attempt, another program
// that holds the file for a moment (Holds). Malformed entries are passed over.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace fault_plan {

constexpr long kEveryCall = -1;

struct Failure {
  std::string operation;  // "*" for any
  long which;             // the call's number, or kEveryCall
  bool held;              // held for a moment rather than failed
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
      std::string number = entry.substr(colon + 1);
      static const std::string kHeldSuffix = ":held";
      const bool held =
          number.size() > kHeldSuffix.size() &&
          number.compare(number.size() - kHeldSuffix.size(), kHeldSuffix.size(), kHeldSuffix) == 0;
      if (held) number.resize(number.size() - kHeldSuffix.size());
      // Every call only by "*": a number written as -1 picks none.
      char* rest = nullptr;
      const long which = number == "*" ? kEveryCall : std::strtol(number.c_str(), &rest, 10);
      const bool counted = !number.empty() && rest != nullptr && *rest == 0 && which > 0;
      if (number == "*" || counted) failures.push_back({entry.substr(0, colon), which, held});
    }
    start = end + 1;
  }
  return failures;
}

// Whether an entry of the plan (held or failed, as asked) picks the nthOfOperation-th call of
// operation, the nthOfAll-th call of all.
inline bool Picks(const std::vector<Failure>& failures, bool held, const char* operation,
                  long nthOfOperation, long nthOfAll) {
  for (const Failure& failure : failures) {
    if (failure.held != held) continue;
    const bool anyOperation = failure.operation == "*";
    if (!anyOperation && failure.operation != operation) continue;
    const long nth = anyOperation ? nthOfAll : nthOfOperation;
    if (failure.which == kEveryCall || failure.which == nth) return true;
  }
  return false;
}

// Whether a call fails.
inline bool Fails(const std::vector<Failure>& failures, const char* operation, long nthOfOperation,
                  long nthOfAll) {
  return Picks(failures, false, operation, nthOfOperation, nthOfAll);
}

// Whether a call meets a holder at its first attempt.
inline bool Holds(const std::vector<Failure>& failures, const char* operation, long nthOfOperation,
                  long nthOfAll) {
  return Picks(failures, true, operation, nthOfOperation, nthOfAll);
}

}  // namespace fault_plan
