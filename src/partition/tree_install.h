// Moves the staging tree onto the partition and makes the new configuration current.
#pragma once

// Uploads every file below runContext.stagingDir to its partition path, making each directory
// on the partition before its contents; local files and directories are removed as they are
// done, and the staging directory (under the clean-up's spelling) when it is left empty. A link
// is never followed, listed through nor uploaded: it fails the walk. Returns 1 when every file
// was uploaded, 0 at the first failure.
int InstallTree();

// Replaces the partition's configuration file by the pending one uploaded beside it. Returns 1
// when the partition's configuration file then holds runContext.packageVersion (the version of
// the pending file) and the pending file is gone. Otherwise puts an interim configuration file
// back, so the next run installs again, and returns 0.
int CommitConfiguration();

// Makes sure "\Persist" exists on the partition. The library's result is not examined: the
// directory may exist, and what the library then returns is not known.
void CreatePersistDirectory();
