// Local path text, joined with the platform's separator into the fixed buffers that hold every
// local path of the program.
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/platform.h"

// A buffer that holds any local path of the program and its terminator.
using LocalPathBuffer = char[platform::kMaxLocalPath + 1];

// Writes directory, the separator and name into path (size bytes). Returns nonzero when the
// whole result fits; otherwise path is not to be used.
inline int JoinLocalPath(char* path, std::size_t size, const char* directory, const char* name) {
  const int length = std::snprintf(path, size, "%s%s%s", directory, platform::kPathSeparator, name);
  return length >= 0 && static_cast<std::size_t>(length) < size;
}

inline int JoinLocalPath(LocalPathBuffer& path, const char* directory, const char* name) {
  return JoinLocalPath(path, sizeof path, directory, name);
}
