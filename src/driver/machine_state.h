// The one place per machine where a run keeps what outlives a package directory: the set-aside
// network file and the lock that lets one update run at a time.
#pragma once

#include "platform/local_path.h"

// The machine's state directory (VLUPDATE_STATE_DIR when set, else "e-VorLink" in the
// machine's data directory), made when it is missing. Returns nonzero when it is there.
int MachineStateDirectory(LocalPathBuffer& directory);

// Outcomes of TakeUpdateLock.
enum UpdateLockResult : int {
  kUpdateLockUnavailable = -1,  // the lock file cannot be made or locked
  kUpdateLockHeld = 0,          // another run holds it
  kUpdateLockTaken = 1,         // this run holds it until it ends
};

// One update at a time per machine: takes the lock file of the state directory, at once or
// not at all, for as long as the process lives (the system lets it go however the run ends,
// a crash included). Since the lock lives in the state directory, VLUPDATE_STATE_DIR also
// separates runs that share nothing else.
UpdateLockResult TakeUpdateLock();
