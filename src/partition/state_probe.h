// Tells the update sequence what the partition holds.
#pragma once

// The probe's result.
enum PartitionState : int {
  kStateInstalled = 0,      // a version is installed: ask before overwriting it
  kStateInstallFreely = 1,  // install without asking
  kStateNoPartition = 2,    // no usable partition
};

// Classifies the partition from its configuration file, or from its root when it has none.
int ProbePartition();

// Nonzero when the partition's root holds exactly "IO.SYS" and "MSDOS.SYS", with or without
// "VADORIZ.AVA". Prints "Aborted\n" (silent mode too) at a fifth entry.
int CheckPartitionRoot();

// Reads one key of the partition's configuration file into value (20 bytes), through a
// temporary copy. 0 when the file could not be fetched; value is then unchanged.
int ReadPartitionConfigKey(const char* section, const char* key, char* value);

// Reads the installed version (20 bytes) from the partition's configuration file. 0 when the
// file could not be fetched; the buffer is then unchanged.
int ReadInstalledVersion(char* installedVersion);
