// The one process-wide record of a run: filled by the command-line check, the first step of the
// update sequence and the version reads, and seen by every layer. An operation gets the run's
// facts one way only: either all of them as arguments (and then reads and writes nothing here),
// or all of them from this record (and then takes none of them as an argument); what it writes
// here its declaration says.
#pragma once

#include <cstddef>

#include "platform/platform.h"

// A version text: at most 19 characters and the terminator.
inline constexpr std::size_t kVersionBufferSize = 20;

// The staging directory's name below the machine's state directory.
inline constexpr char kStagingDirName[] = "expanded";
// The same directory as the clean-up and the tree installation name it when they remove it.
// The letter case differs on purpose and is no slip: the local file system ignores case, so
// on Windows both name the one directory, and natively the POSIX layer takes whichever
// spelling is there. Do not "fix" it into stagingDir.
inline constexpr char kStagingDirRemovalName[] = "Expanded";

struct RunContext {
  int silent;                                    // 1: no dialogue, no progress, no questions asked
  const char* sourceDir;                         // the command-line argument itself: the package
  char packageDir[platform::kMaxLocalPath + 1];  // sourceDir's full path ("" when it does not fit)
  // Once the update lock is taken: the machine's state directory (full path), and stateDir,
  // the separator and kStagingDirName. The staging tree lives there, one per machine, used only
  // under the lock, whoever starts the program from wherever.
  char stateDir[platform::kMaxLocalPath + 1];
  char stagingDir[platform::kMaxLocalPath + 1];
  char installedVersion[kVersionBufferSize];  // version of the tools on the partition
  char packageVersion[kVersionBufferSize];    // version that the package carries
};

extern RunContext runContext;
