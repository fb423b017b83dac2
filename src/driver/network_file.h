// Carries the partition's own "network.ini" over into the staging tree, so the installation
// puts it back. A copy is also set aside in the package directory, outside the staging tree,
// before the partition is prepared (which may empty it): a run broken off after that point
// leaves the copy for the next run, which then uses it instead of what the partition holds.
#pragma once

// Outcomes of CarryNetworkFileOver.
enum NetworkCarryResult : int {
  kNetworkCopyFailed = 0,  // the partition has the file but it could not be copied whole
  kNetworkCarried = 1,     // the partition's file (or the set-aside copy) is in the staging tree
  kNetworkNone = 2,        // the partition has no network file and none was set aside
};

// Puts the partition's network file at the root of the staging tree. Prefers a copy set aside
// by an earlier unfinished run; otherwise downloads the partition's file and sets a copy aside.
NetworkCarryResult CarryNetworkFileOver();

// Drops the set-aside copy once the new tree, with the network file, is committed.
void DropSetAsideNetworkFile();
