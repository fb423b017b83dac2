// The partition's configuration file: the package's version, and the two files prepared from
// the package's copy for upload.
#pragma once

// Reads the package's version into packageVersion (kVersionBufferSize bytes) from the
// configuration file "valdconf.ini" in stagingDir. 1 when a version of at least one character
// was read, else 0.
int ReadPackageVersion(const char* stagingDir, char* packageVersion);

// The two files made from the package's configuration file for the partition.
enum ConfigFileRole : int {
  kInterimConfig,  // "VALDCONF.INI": the package's file with the version "empty", timeout "0"
  kFinalConfig,    // "VALDCONF.TXT": the package's file with "Use_Net" set
};

// Makes the interim file and the final file in stagingDir, before anything on the partition
// changes: the final file as a copy of the package's file, then the keys of each written (a
// read-only package file is made writable first). Reads the final file's version, the version
// the commit makes current, into packageVersion (kVersionBufferSize bytes). Returns 1 when both
// files are there and the interim file reads the version "empty", else 0: a partition must
// never receive an interim file that claims a version.
int MakeConfigFiles(const char* stagingDir, char* packageVersion);

// Uploads one of the files made by MakeConfigFiles in runContext.stagingDir to the partition's
// root, the interim file first, and removes it locally once it is there. Returns 1 when it was
// uploaded; else the file stays and goes up with the tree.
int UploadConfigFile(ConfigFileRole role);

// Copies a local file. Returns 0 when the whole source was copied, 1 when the copy failed
// (no target is left behind then).
int CopyLocalFile(const char* sourcePath, const char* targetPath);
