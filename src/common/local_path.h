// Local path text, joined with the platform's separator into the fixed buffers that hold every
// local path of the program.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

// A buffer that holds any local path of the program and its terminator.
using LocalPathBuffer = char[platform::kMaxLocalPath + 1];

// Writes directory, the separator and name into path (size bytes). Returns nonzero when the
// whole result fits; otherwise path is left as it was. Every walk joins a path per entry, so
// the parts are copied as they are, without a format.
inline int JoinLocalPath(char* path, std::size_t size, const char* directory, const char* name) {
  const std::size_t directoryLength = std::strlen(directory);
  const std::size_t separatorLength = std::strlen(platform::kPathSeparator);
  const std::size_t nameLength = std::strlen(name);
  if (directoryLength + separatorLength + nameLength >= size) return 0;
  char* end = path;
  std::memcpy(end, directory, directoryLength);
  end += directoryLength;
  std::memcpy(end, platform::kPathSeparator, separatorLength);
  end += separatorLength;
  std::memcpy(end, name, nameLength + 1);
  return 1;
}

inline int JoinLocalPath(LocalPathBuffer& path, const char* directory, const char* name) {
  return JoinLocalPath(path, sizeof path, directory, name);
}

// JoinLocalPath with no doubled separator when directory already ends in one ("\\" or "/"), as
// the package's own files are named beside a source directory given either way.
inline int JoinBesideDirectory(LocalPathBuffer& path, const char* directory, const char* name) {
  const std::size_t length = std::strlen(directory);
  const bool endsInSeparator =
      length > 0 && (directory[length - 1] == '\\' || directory[length - 1] == '/');
  const int written = std::snprintf(path, sizeof path, "%s%s%s", directory,
                                    endsInSeparator ? "" : platform::kPathSeparator, name);
  return written >= 0 && static_cast<std::size_t>(written) < sizeof path;
}
