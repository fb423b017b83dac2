#include "driver/command_line.h"

#include <cstring>

#include "run_context.h"

namespace {

constexpr const char kSetupMarker[] = "-VorLink_Setup";

// A silent switch: "-" or "/" followed by "S" or "s"; the rest does not matter.
bool IsSilentSwitch(const char* argument) {
  return (argument[0] == '-' || argument[0] == '/') && (argument[1] == 'S' || argument[1] == 's');
}

}  // namespace

int AcceptCommandLine(int argumentCount, char** arguments) {
  runContext.silent = 0;
  for (int i = 1; i < argumentCount; ++i) {
    if (IsSilentSwitch(arguments[i])) runContext.silent = 1;
  }
  // The silent form is switch, source directory, marker; the interactive one source
  // directory, marker.
  const int expectedCount = runContext.silent ? 4 : 3;
  if (argumentCount != expectedCount) return 0;
  if (std::strcmp(arguments[expectedCount - 1], kSetupMarker) != 0) return 0;
  runContext.sourceDir = arguments[expectedCount - 2];
  // An empty one would put the staging tree at the root of the drive.
  const std::size_t length = std::strlen(runContext.sourceDir);
  return length > 0 && length <= kMaxSourceDirLength;
}
