// What the archive tool's exit codes mean, as Info-ZIP UnZip's manual documents them, for the
// run log: a deployer reads the cause, not a number.
#pragma once

// The meaning of exitCode, from RunProgramAndWait (-1: the tool could not be started or waited
// for). A code the manual does not name gives
// "a code UnZip does not document".
const char* ArchiveToolExitMeaning(int exitCode);
