// The partition's configuration file: the package's version, and the two files prepared from
// the package's copy for upload.
#pragma once

// Reads the package's version (20 bytes) from the staged configuration file. 1 when a
// version of at least one character was read, else 0.
int ReadPackageVersion(char* packageVersion);

// Makes the interim file (version "empty", timeout "0") and the final file (the package's
// file with "Use_Net") in stagingDir and uploads them, the interim file first. Returns 1 when
// both were uploaded, 0 at the first failed upload.
int PrepareConfigFiles(const char* stagingDir);

// Copies a local file. Returns 0 when the whole source was copied, 1 when the copy failed
// (no target is left behind then).
int CopyLocalFile(const char* sourcePath, const char* targetPath);
