// The one place per machine where a run keeps what outlives a package directory: the set-aside
// network file, the lock that lets one update run at a time, and the staging tree.
#pragma once

#include "common/local_path.h"

// The machine's state directory (VLUPDATE_STATE_DIR when set, else "e-VorLink" in the
// machine's data directory), as a full path, made the program's own when it is missing or
// another account could change it (platform::MakeOwnDirectory); *hadToBeMadeSafe, when given,
// tells whether it had to be. Returns nonzero when it is there and the program's own.
int MachineStateDirectory(LocalPathBuffer& directory, int* hadToBeMadeSafe = nullptr);

// The staging directory's full path, "expanded" in the state directory, nothing made: where
// TakeUpdateLock places runContext.stagingDir. Returns nonzero when it fits.
int StagingDirectoryPath(LocalPathBuffer& stagingDir);

// Outcomes of TakeUpdateLock.
enum UpdateLockResult : int {
  // The state directory cannot be made the program's own, emptied, or hold the staging tree's
  // paths, or the lock file cannot be made or locked.
  kUpdateLockUnavailable = -1,
  kUpdateLockHeld = 0,   // another run holds it
  kUpdateLockTaken = 1,  // this run holds it until it ends
};

// One update at a time per machine: takes the lock file of the state directory, at once or
// not at all, for as long as the process lives (the system lets it go however the run ends,
// a crash included). Since the lock lives in the state directory, VLUPDATE_STATE_DIR also
// separates runs that share nothing else. A state directory that had to be made safe may hold
// anything another account put there: once the lock is taken, everything in it but the lock
// file is removed, and what cannot be removed makes the lock unavailable. Taken, it sets
// runContext.stateDir and runContext.stagingDir; before anything is made it refuses a state
// directory whose staging tree could not hold its own files within the longest local path.
UpdateLockResult TakeUpdateLock();
