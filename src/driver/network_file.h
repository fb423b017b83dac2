// Carries the partition's own "network.ini" over into the staging tree, so the update puts it
// back. Preparing the partition may empty it, so a copy is also set aside, outside the package
// directory, in one place for the whole machine: a run broken off after the preparation leaves
// the copy for the next run, from whichever package directory that one starts.
#pragma once

// Outcomes of CarryNetworkFileOver.
enum NetworkCarryResult : int {
  kNetworkCopyFailed = 0,  // the partition has the file but it could not be copied whole
  kNetworkCarried = 1,     // the partition's file (or the set-aside copy) is in the staging tree
  // The partition has no network file of its own and none was set aside (the package's own,
  // if any, stays staged)
  kNetworkNone = 2,
};

// Puts the partition's network file at the root of the staging tree and sets a copy aside.
// The partition's own file wins, but for one that an earlier run's upload was cut in (a part
// of the set-aside copy, or with nothing set aside a part of the package's own file). The set-aside
// copy is taken only for a partition that looks like an unfinished update: the probe's
// kStateInstallFreely (the interim file, or a root that the preparation left bare), or an installed
// version that is empty (an interim file whose upload was cut; runContext.installedVersion read).
NetworkCarryResult CarryNetworkFileOver(int partitionState);

// Uploads the staged network file (the carried one, or the package's own when none was
// carried) to the partition and removes it from the staging tree, so the partition holds it
// again as early as the order of the update allows. A failed upload leaves it for the tree
// installation. Nothing happens when there is none.
void UploadCarriedNetworkFile();

// Drops the set-aside copy once the new configuration, with the network file, is committed.
void DropSetAsideNetworkFile();
