/*
 * Builds the library's full path by swapping the file name in the program's own path, then loads
 * it.
 */
#include "platform/library_beside_program.h"

namespace platform {

LibraryHandle LoadPartitionLibrary() {
  std::string path;
  if (!OwnProgramPath(&path)) return nullptr;
  const std::size_t lastSeparator = path.rfind(kPathSeparator[0]);
  if (lastSeparator == std::string::npos) return nullptr;
  // The separator stays: "/opt/a/tool" has it at 6, so 7 characters remain, "/opt/a/".
  path.resize(lastSeparator + 1);
  path += kPartitionLibraryName;
  return LoadLibraryAtFullPath(path);
}

}  // namespace platform
