// Expands the package's archive into the staging directory with the package's archive tool,
// and holds the tool to what the archive check accepted.
#pragma once

#include "staging/archive_check.h"
#include "staging/checked_tree.h"

// Runs "unzip.exe" of the package directory (runContext.packageDir, which is also its working
// directory) on the package's "eVL_VALD.zip" into runContext.stagingDir, both by their full
// paths, and holds the result against runContext.stagingDir.
// Three rules keep the tool from asking, and from writing anything but the checked archive:
// - the archive is checked first (CheckPackageArchive), and the tool not started for one it
//   could ask about or would read otherwise than the check does, nor for one whose files
//   (their total size, as the central directory states it) do not fit in the free space of
//   the state directory's volume, which holds the staging directory;
// - in a silent run the tool's standard input is at its end, so a question that no check can
//   foresee (a disk that fills up all the same) ends the tool with an error instead of a wait;
// - after the tool, the staged tree must be exactly the checked archive (StagedTreeIsArchive).
// Returns 1 when all of that holds and the tool exited with code 0, else 0. What the check
// accepted goes to checked, for the later steps that go by it.
int ExpandPackage(CheckedArchive* checked);
