// The one process-wide record of a run: filled by the command-line check and the first step of
// the update sequence, read directly by every operation that needs it.
#pragma once

struct RunContext {
  int silent;                 // 1: no dialogue, no progress, every question answered for the user
  const char* sourceDir;      // the command-line argument itself: the package directory
  char stagingDir[260];       // sourceDir, the separator and "expanded"
  char installedVersion[20];  // version of the tools on the partition
  char packageVersion[20];    // version that the package carries
};

extern RunContext runContext;
