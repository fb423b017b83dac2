#include "staging/package_expansion.h"

#include <cstdio>
#include <cstring>

#include "driver/run_context.h"
#include "platform/platform.h"

int ExpandPackage() {
  // The package's own archive tool: sourceDir and "unzip.exe", with no doubled separator
  // when sourceDir already ends in one.
  const char* sourceDir = runContext.sourceDir;
  const std::size_t sourceLength = std::strlen(sourceDir);
  const bool endsInSeparator = sourceLength > 0 && (sourceDir[sourceLength - 1] == '\\' ||
                                                    sourceDir[sourceLength - 1] == '/');
  char toolPath[platform::kMaxLocalPath + 1];
  const int toolLength =
      std::snprintf(toolPath, sizeof toolPath, "%s%s%s", sourceDir,
                    endsInSeparator ? "" : platform::kPathSeparator, "unzip.exe");
  // A tool path that does not fit is never shortened into the name of another program.
  if (toolLength < 0 || static_cast<std::size_t>(toolLength) >= sizeof toolPath) return 0;

  // The target is relative: the tool expands below the working directory, which is sourceDir.
  char target[16];
  std::snprintf(target, sizeof target, ".%sexpanded", platform::kPathSeparator);

  if (!platform::LocalFileExists(toolPath)) return 0;

  const char* const arguments[] = {toolPath, "-qq", "-d", target, "eVL_VALD.zip", nullptr};
  return platform::RunProgramAndWait(toolPath, arguments) == 0 ? 1 : 0;
}
