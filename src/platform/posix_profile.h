// Pieces of the POSIX platform layer shared between its source files.
#pragma once

#include <string>

namespace platform {

// The path of the existing entry that path names on a file system that ignores letter case:
// path itself when it exists; otherwise each missing component is replaced by a name in its
// directory that differs only in ASCII letter case. From the first component without such a
// name on, the rest is kept as written, so a new file gets the name as given.
std::string ResolveLetterCase(const char* path);

// Whether the failure the system has just reported (errno) comes from another program holding
// the entry for a moment (held_retry.h): EBUSY or ETXTBSY.
bool ErrnoSaysHeld();

// Keeps error as the system's error of the failing local call, for LastLocalError, and sets
// errno to it.
void KeepLocalError(int error);

// The fault point under operation (local_faults.h): true when this call is to fail, which then
// has error as its system's error. Also makes operation and path the call that a failure kept
// from here on belongs to, for the observer of local failures.
bool InjectedFailure(const char* operation, const char* path, int error);

}  // namespace platform
