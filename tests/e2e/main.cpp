// The e2e program: GoogleTest's main, with the tests of the other kind of target left out.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "targets.h"

namespace e2e {

namespace {

std::vector<std::pair<TargetKind, std::string>>& OneTargetTests() {
  static std::vector<std::pair<TargetKind, std::string>> tests;
  return tests;
}

}  // namespace

bool OnlyOn(TargetKind kind, const char* pattern) {
  OneTargetTests().emplace_back(kind, pattern);
  return true;
}

void LeaveOutTheOtherTargetsTests() {
  const TargetKind here = IsWindowsTarget() ? TargetKind::kWindows : TargetKind::kNative;
  std::string leftOut;
  for (const auto& [kind, pattern] : OneTargetTests()) {
    if (kind == here) continue;
    if (!leftOut.empty()) leftOut += ':';
    leftOut += pattern;
  }
  if (leftOut.empty()) return;
  // A filter is "positive-negative": the tests left out join its negative part.
  std::string filter = GTEST_FLAG_GET(filter);
  filter += filter.find('-') == std::string::npos ? "-" : ":";
  GTEST_FLAG_SET(filter, filter + leftOut);
}

}  // namespace e2e

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  e2e::LeaveOutTheOtherTargetsTests();
  return RUN_ALL_TESTS();
}
