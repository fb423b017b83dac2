// The POSIX layer's own internals, shared by its source files: posix.cpp (the seam), the
// profile functions (posix_profile.cpp) and the calls only Linux has (linux.cpp).
#pragma once

#include <cstddef>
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

// ---- Linux (linux.cpp) ---------------------------------------------------------------------

// A directory's entries, read from a descriptor opened on it a buffer at a time: a directory
// stream would look at the descriptor and set its flags once more for every directory that a
// walk lists.
inline constexpr std::size_t kDirectoryBufferSize = 32 * 1024;

struct DirectoryReader {
  int descriptor = -1;
  bool ended = false;  // the directory has given its last entry
  long filled = 0;     // bytes of entries in buffer
  long position = 0;   // where the next entry in buffer starts
  alignas(8) char buffer[kDirectoryBufferSize];
};

// The kind of an entry as the directory's own listing gives it: a link is neither a directory
// nor a regular file, and so is an entry whose kind the file system does not list.
enum class DirectoryEntryKind { kDirectory, kRegularFile, kOther };

// Places the directory's next raw entry ("." and ".." among them) in name, and its kind as the
// listing itself gives it in kind. Returns false at the end or on an error, which ends the
// listing as its end would.
bool NextDirectoryEntry(DirectoryReader* reader, const char** name, DirectoryEntryKind* kind);

// In a child between fork and exec: has the system kill it when its parent ends. Returns false
// when the system refuses.
bool KillWhenParentEnds();

}  // namespace platform
