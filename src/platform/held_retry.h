// Files that another program holds for a moment: a virus scanner or the search indexer opens
// every freshly written file, often without letting others delete or write it meanwhile. A
// local call that meets such a holder is made again after a pause that doubles from a few
// milliseconds, for about two seconds in all, and then fails as the system reports it. Each
// target says which of the system's failures come from a holder. Used by the seam's
// implementations only.
#pragma once

#include <algorithm>

#include "platform/local_faults.h"

namespace platform {

inline constexpr int kHolderWaitMilliseconds = 2000;
inline constexpr int kFirstPauseMilliseconds = 2;
inline constexpr int kLongestPauseMilliseconds = 250;

// Waits the given time (defined by each target).
void PauseMilliseconds(int milliseconds);

// Makes attempt() (true on success) until it succeeds, fails for another reason than a holder
// (metHolder(), asked at once after the failed attempt, with the system's error still set), or
// the wait is used up. In a test build the fault point may stand for a holder at the first
// attempt. Returns whether an attempt succeeded; after a failure the system's error is that of
// the last attempt.
template <typename Attempt, typename MetHolder>
bool RetryWhileHeld(Attempt attempt, MetHolder metHolder) {
  int waited = 0;
  int pause = kFirstPauseMilliseconds;
  for (;;) {
    bool held = LocalCallMeetsHolder();
    if (!held) {
      if (attempt()) return true;
      held = metHolder();
    }
    if (!held || waited >= kHolderWaitMilliseconds) return false;
    PauseMilliseconds(pause);
    waited += pause;
    pause = std::min(pause * 2, kLongestPauseMilliseconds);
  }
}

// Waits, for the same time at most, while stillThere() says that an entry this process has
// deleted still has its name: on Windows a file or directory that another program holds with
// delete sharing stays listed until the holder closes it, and keeps its directory from being
// removed.
template <typename StillThere>
void WaitWhileThere(StillThere stillThere) {
  int waited = 0;
  for (int pause = kFirstPauseMilliseconds; waited < kHolderWaitMilliseconds && stillThere();
       pause = std::min(pause * 2, kLongestPauseMilliseconds)) {
    PauseMilliseconds(pause);
    waited += pause;
  }
}

}  // namespace platform
