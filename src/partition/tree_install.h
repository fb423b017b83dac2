// Moves the staging tree onto the partition and makes the new configuration current.
#pragma once

// Uploads every file below dir to its partition path, making each directory on the partition
// before its contents; local files and directories are removed as they are done. Returns 1
// when every file was uploaded, 0 at the first failure.
int InstallTree(const char* dir);

// Replaces the partition's configuration file by the pending one uploaded beside it. Returns
// 0 when the pending file is still there under its own name afterwards: not committed.
int CommitConfiguration();

// Makes sure "\Persist" exists on the partition. The library's result is not examined: the
// directory may exist, and what the library then returns is not known.
void CreatePersistDirectory();
