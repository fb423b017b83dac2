#include "driver/command_line.h"

#include <cstdio>
#include <cstring>

#include "run_context.h"

namespace {

constexpr const char kSetupMarker[] = "-VorLink_Setup";

// A silent switch: "-" or "/" followed by "S" or "s"; the rest does not matter.
bool IsSilentSwitch(const char* argument) {
  return (argument[0] == '-' || argument[0] == '/') && (argument[1] == 'S' || argument[1] == 's');
}

}  // namespace

int AcceptCommandLine(int argumentCount, char** arguments, CommandLineRule* refusedBy) {
  CommandLineRule ignored;
  if (refusedBy == nullptr) refusedBy = &ignored;
  runContext.silent = 0;
  for (int i = 1; i < argumentCount; ++i) {
    if (IsSilentSwitch(arguments[i])) runContext.silent = 1;
  }
  // The silent form is switch, source directory, marker; the interactive one source
  // directory, marker.
  const int expectedCount = runContext.silent ? 4 : 3;
  if (argumentCount != expectedCount) {
    *refusedBy = kArgumentCountRule;
    return 0;
  }
  if (std::strcmp(arguments[expectedCount - 1], kSetupMarker) != 0) {
    *refusedBy = kSetupMarkerRule;
    return 0;
  }
  runContext.sourceDir = arguments[expectedCount - 2];
  // An empty one would put the staging tree at the root of the drive.
  const std::size_t length = std::strlen(runContext.sourceDir);
  if (length == 0) {
    *refusedBy = kEmptySourceDirRule;
    return 0;
  }
  if (length > kMaxSourceDirLength) {
    *refusedBy = kSourceDirTooLongRule;
    return 0;
  }
  return 1;
}

void DescribeRefusal(CommandLineRule rule, int argumentCount, char** arguments, char* text,
                     std::size_t size) {
  const bool silent = runContext.silent != 0;
  switch (rule) {
    case kArgumentCountRule:
      std::snprintf(text, size, "%d arguments after the program's name, the %s form takes %d",
                    argumentCount > 0 ? argumentCount - 1 : 0, silent ? "silent" : "interactive",
                    silent ? 3 : 2);
      return;
    case kSetupMarkerRule:
      std::snprintf(text, size, "the last argument is not %s", kSetupMarker);
      return;
    case kEmptySourceDirRule:
      std::snprintf(text, size, "the source directory is empty");
      return;
    case kSourceDirTooLongRule:
      std::snprintf(text, size, "the source directory has %lu characters, more than %lu",
                    static_cast<unsigned long>(std::strlen(arguments[silent ? 2 : 1])),
                    static_cast<unsigned long>(kMaxSourceDirLength));
      return;
  }
  std::snprintf(text, size, "refused");
}
