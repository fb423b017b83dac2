#include "staging/package_expansion.h"

#include <cstdio>
#include <cstring>

#include "common/local_path.h"
#include "platform/platform.h"
#include "run_context.h"
#include "run_log.h"
#include "staging/archive_tool_codes.h"

int ExpandPackage(CheckedArchive* checked) {
  // The package's own archive tool and archive, by their full paths: the tool runs in the
  // package directory, whatever the program's working directory is. A path that does not fit
  // is never shortened into the name of another program or archive.
  LocalPathBuffer toolPath;
  LocalPathBuffer archivePath;
  if (runContext.packageDir[0] == '\0' ||
      !JoinBesideDirectory(toolPath, runContext.packageDir, "unzip.exe") ||
      !JoinBesideDirectory(archivePath, runContext.packageDir, "eVL_VALD.zip")) {
    LogFailure("archive tool: its path does not fit");
    return 0;
  }

  if (!platform::LocalFileExists(toolPath)) {
    LogFailure("archive tool: no file %s", QuotedForLog(toolPath).c_str());
    return 0;
  }
  if (!CheckPackageArchive(checked)) {
    const ArchiveRefusal& refusal = checked->refusal;
    if (refusal.rule == kNoArchiveRule) {
      LogFailure("archive check: the archive could not be opened");
    } else if (refusal.entryName.empty()) {
      LogFailure("archive check: refused the archive: %s", ArchiveRuleText(refusal.rule));
    } else {
      LogFailure("archive check: refused the entry %s: %s",
                 QuotedForLog(refusal.entryName.data(), refusal.entryName.size()).c_str(),
                 ArchiveRuleText(refusal.rule));
    }
    return 0;
  }
  // A volume that fills up makes the tool ask whether to go on. Files are counted at their
  // stated sizes (no room for directories or the volume's rounding): a tighter fit, and an
  // archive that understates its sizes, end with the tool's own error instead.
  std::uint64_t freeBytes = 0;
  if (!platform::LocalFreeSpace(runContext.stateDir, &freeBytes)) {
    LogFailure("free space: unknown");
    return 0;
  }
  if (checked->totalSize > freeBytes) {
    LogFailure("free space: %llu bytes, the archive's files take %llu",
               static_cast<unsigned long long>(freeBytes),
               static_cast<unsigned long long>(checked->totalSize));
    return 0;
  }

  // Into the staging directory in the state directory, by its full path: nothing is written in
  // the package directory, which may be read-only, nor in the working directory.
  const char* const arguments[] = {toolPath,    "-qq",  "-d", runContext.stagingDir,
                                   archivePath, nullptr};
  const platform::ChildInput input =
      runContext.silent ? platform::ChildInput::kAtEnd : platform::ChildInput::kInherited;
  const int toolExitCode =
      platform::RunProgramAndWait(toolPath, arguments, input, runContext.packageDir);
  if (toolExitCode != 0) {
    LogFailure("archive tool: exit code %d, %s", toolExitCode,
               ArchiveToolExitMeaning(toolExitCode));
    return 0;
  }
  LogEvent("archive tool: exit code 0");

  // Every later step goes by the checked entries: the tree must be the archive that was checked.
  if (!StagedTreeIsArchive(runContext.stagingDir, *checked)) {
    LogFailure("expanded tree: not the archive that was checked");
    return 0;
  }
  return 1;
}
