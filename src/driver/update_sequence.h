// The program's entry: the command-line check and the update sequence, run once.
#pragma once

// Exit codes of a run.
enum ExitCode : int {
  kExitInstalled = 0,        // the new version was installed and committed
  kExitFailed = 1,           // command line refused, installed version unreadable, install failed
  kExitNoPartition = 3,      // no Utility Partition
  kExitPackageUnusable = 4,  // the package could not be expanded, or its version read
  kExitUserQuit = 6,         // the user quit at the introduction or declined the overwrite
};

// Checks the command line (argument 0 is the program's own name), fills runContext and runs
// the update sequence. Returns the process exit code.
int RunUpdate(int argumentCount, char** arguments);
