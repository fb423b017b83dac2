// Moves the staging tree onto the partition and makes the new configuration current.
#pragma once

#include "staging/archive_check.h"

// Uploads the checked entries staged below runContext.stagingDir to their partition paths, in
// the order the staged tree lists them (WalkCheckedTree, with the program's own files at the
// top), making each directory on the partition before its contents; local files and
// directories are removed as they are done, and the staging directory (under the clean-up's
// spelling) when it is left empty. Each file's bytes go up held to its entry's size and CRC-32.
// A link, a name no entry has, an entry missing and bytes other than the entry's fail the walk.
// Returns 1 when every entry was uploaded, 0 at the first failure.
int InstallTree(const CheckedArchive& checked);

// Replaces the partition's configuration file by the pending one uploaded beside it. Returns 1
// when the partition's configuration file then holds runContext.packageVersion (the version of
// the pending file) and the pending file is gone. Otherwise puts an interim configuration file
// back, so the next run installs again, and returns 0.
int CommitConfiguration();

// Makes sure "\Persist" exists on the partition. The library's result is not examined: the
// directory may exist, and what the library then returns is not known.
void CreatePersistDirectory();
