#include "platform/library_beside_program.h"

#include <cstdio>

namespace platform {

LibraryHandle LoadPartitionLibrary(LibraryLoadFailure* failure) {
  LibraryLoadFailure ignored;
  if (failure == nullptr) failure = &ignored;
  failure->path[0] = '\0';
  std::string path;
  if (!OwnProgramPath(&path)) {
    std::snprintf(failure->reason, sizeof failure->reason, "the program's own path is not known");
    return nullptr;
  }
  const std::size_t lastSeparator = path.rfind(kPathSeparator[0]);
  if (lastSeparator == std::string::npos) {
    std::snprintf(failure->reason, sizeof failure->reason, "the program's own path is not known");
    return nullptr;
  }
  path.resize(lastSeparator + 1);
  path += kPartitionLibraryName;
  std::snprintf(failure->path, sizeof failure->path, "%s", path.c_str());
  return LoadLibraryAtFullPath(path, failure->reason, sizeof failure->reason);
}

}  // namespace platform
