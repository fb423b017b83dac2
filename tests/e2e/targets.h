// Which end-to-end cases a run registers: each case only on the kind of target where it means
// something, so that no case is listed only to skip.
#pragma once

#include <cstddef>
#include <vector>

#include "harness.h"

namespace e2e {

enum class TargetKind { kNative, kWindows };

// Leaves the tests that match a GoogleTest pattern ("Suite.*", "Instance/Suite.*",
// "Suite.Test") out of every listing and run on the other kind of target (the e2e program's
// main adds them to the filter). Returns true, to be called from an initializer beside them.
bool OnlyOn(TargetKind kind, const char* pattern);

// The filter this run uses: the one given, less the tests of the other kind of target.
void LeaveOutTheOtherTargetsTests();

// The rows of a table that run on this run's target: those for which runsHere holds.
template <typename Case, std::size_t N, typename Predicate>
std::vector<Case> RowsThatRunHere(const Case (&rows)[N], Predicate runsHere) {
  std::vector<Case> kept;
  for (const Case& row : rows) {
    if (runsHere(row)) kept.push_back(row);
  }
  return kept;
}

// The rows of a table whose rows say whether they are windowsOnly: all of them on the Windows
// target, the others natively.
template <typename Case, std::size_t N>
std::vector<Case> RowsForThisTarget(const Case (&rows)[N]) {
  const bool windows = IsWindowsTarget();
  return RowsThatRunHere(rows, [windows](const Case& row) { return windows || !row.windowsOnly; });
}

}  // namespace e2e
