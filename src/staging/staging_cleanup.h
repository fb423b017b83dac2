// Removes what is left of the staging tree when a run ends.
#pragma once

// Deletes every file and subdirectory below dir, at every depth, and keeps dir itself.
// Read-only files are not deleted. Links are removed themselves, never followed.
void DeleteTree(const char* dir);

// Deletes the files directly in the staging directory (runContext.stateDir and
// kStagingDirRemovalName; clearing read-only first), then removes the staging directory if it
// is empty. A staging directory that is a link is removed itself, and nothing is listed
// through it.
void RemoveExpandedDirectory();

// Before the package is expanded: removes the staging directory (runContext.stagingDir, and
// the clean-up's spelling of it) and everything below it, at any depth and read-only files
// included, that a broken-off or failed earlier run left, so that the archive tool never meets
// old files (it would ask on standard input whether to replace them) and stale files are never
// installed. Links are removed themselves, never
// followed; a staging directory that is itself a link is only unlinked. Returns nonzero when
// nothing is left at the staging directory's path.
int RemoveStaleStagingTree();
