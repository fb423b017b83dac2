// The partition library is loaded from the program's own directory, by its full path, and from
// nowhere else: the working directory is the package's, and a search path may lead anywhere.
// library_beside_program.cpp states that rule once (LoadPartitionLibrary); each target says
// how it finds the program's own file and loads a library at a full path. Used by the seam's
// implementations only.
#pragma once

#include <string>

#include "platform/platform.h"

namespace platform {

// The partition library's file name on this target (defined by each target).
extern const char kPartitionLibraryName[];

// Places the full path of the program's own file in path. Returns false when the system cannot
// give it whole (defined by each target).
bool OwnProgramPath(std::string* path);

// Loads the library at the full path given, never one found by a search, and never takes a
// library it depends on from the working directory (defined by each target). Returns nullptr
// when it cannot be loaded, and places the system's reason in reason (cut to size - 1).
LibraryHandle LoadLibraryAtFullPath(const std::string& path, char* reason, std::size_t size);

}  // namespace platform
