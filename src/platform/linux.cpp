// The POSIX layer's calls that only Linux has: the directory's raw entries (getdents64) and
// the signal a child gets when its parent ends (prctl).
#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include "platform/posix_private.h"

namespace platform {

bool NextDirectoryEntry(DirectoryReader* reader, const char** name, DirectoryEntryKind* kind) {
  if (reader->position >= reader->filled) {
    if (reader->ended) return false;
    const ssize_t count = getdents64(reader->descriptor, reader->buffer, sizeof reader->buffer);
    if (count <= 0) {
      reader->ended = true;
      return false;
    }
    reader->filled = static_cast<long>(count);
    reader->position = 0;
  }
  const auto* found = reinterpret_cast<const dirent64*>(reader->buffer + reader->position);
  reader->position += found->d_reclen;
  *name = found->d_name;
  *kind = found->d_type == DT_DIR   ? DirectoryEntryKind::kDirectory
          : found->d_type == DT_REG ? DirectoryEntryKind::kRegularFile
                                    : DirectoryEntryKind::kOther;
  return true;
}

bool KillWhenParentEnds() {
  return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0;
}

}  // namespace platform
