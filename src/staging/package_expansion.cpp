#include "staging/package_expansion.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/directory_walk.h"
#include "platform/local_path.h"
#include "platform/platform.h"
#include "run_context.h"
#include "run_log.h"
#include "staging/archive_tool_codes.h"

namespace {

// What the walk of the staged tree has matched so far: the sum of the hashes of the names under
// which it found checked entries (each by its name without regard to letter case).
struct StagedMatch {
  std::uint64_t nameSum = 0;
};

// The entries of the directory at dir, whose name in the archive is relative ('/'-joined,
// empty for the top), matched against checked. Returns how many checked entries lie at and
// below dir, or -1 at the first difference. A tool that writes a name otherwise than the
// archive holds it (in letter case too: see StagedTreeIsArchive), leaves an entry out, or adds
// one, shows here, whatever the reason; a link is no entry of any archive that the check lets
// through.
long MatchDirectory(const char* dir, std::string* relative, const CheckedArchive& checked,
                    StagedMatch* match) {
  long found = 0;
  const std::size_t relativeLength = relative->size();
  const int listed = WalkDirectory(dir, [&](const platform::ListingEntry& entry) {
    relative->resize(relativeLength);
    if (relativeLength != 0) *relative += '/';
    *relative += entry.name;
    const long index = FindCheckedEntry(checked, relative->data(), relative->size());
    const CheckedEntry* named = index >= 0 ? &checked.entries[index] : nullptr;
    const bool isDirectory = (entry.attributes & platform::kAttributeDirectory) != 0;
    LocalPathBuffer path;
    if ((entry.attributes & platform::kAttributeLink) != 0 ||
        (named != nullptr && IsDirectoryEntry(*named) != isDirectory) ||
        !JoinLocalPath(path, dir, entry.name)) {
      found = -1;
    } else if (isDirectory) {
      const long below = MatchDirectory(path, relative, checked, match);
      // A directory the archive does not name must hold something it does: the tool made it
      // for the names below.
      found = below < 0 || (named == nullptr && below == 0) ? -1 : found + below;
    } else if (named == nullptr || named->size != entry.size) {
      found = -1;
    }
    if (found >= 0 && named != nullptr) {
      match->nameSum += NameHash(checked, relative->data(), relative->size());
      ++found;
    }
    // The first difference ends the walk.
    return found >= 0;
  });
  if (!listed) return -1;
  relative->resize(relativeLength);
  return found;
}

}  // namespace

int StagedTreeIsArchive(const char* stagingDir, const CheckedArchive& checked) {
  unsigned attributes = 0;
  if (!platform::ReadLocalAttributes(stagingDir, &attributes)) return checked.entries.empty();
  if ((attributes & platform::kAttributeLink) != 0 ||
      (attributes & platform::kAttributeDirectory) == 0) {
    return 0;
  }
  std::string relative;
  StagedMatch match;
  const long found = MatchDirectory(stagingDir, &relative, checked, &match);
  // As many found as there are entries, under names whose hashes add up to those of the
  // entries' own names: the names as the archive holds them, letter case included. An entry
  // found twice (under two names that differ only in letter case) leaves another one unfound,
  // and its second name shows in the sum.
  return found >= 0 && static_cast<std::size_t>(found) == checked.entries.size() &&
                 match.nameSum == checked.nameSum
             ? 1
             : 0;
}

int ExpandPackage() {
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
  CheckedArchive checked;
  if (!CheckPackageArchive(&checked)) {
    if (checked.refusedBy == nullptr) {
      LogFailure("archive check: the archive could not be opened");
    } else if (checked.refusedName.empty()) {
      LogFailure("archive check: refused the archive: %s", checked.refusedBy);
    } else {
      LogFailure("archive check: refused the entry %s: %s",
                 QuotedForLog(checked.refusedName.data(), checked.refusedName.size()).c_str(),
                 checked.refusedBy);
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
  if (checked.totalSize > freeBytes) {
    LogFailure("free space: %llu bytes, the archive's files take %llu",
               static_cast<unsigned long long>(freeBytes),
               static_cast<unsigned long long>(checked.totalSize));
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

  // Every later step uploads the tree as it stands: it must be the archive that was checked.
  if (!StagedTreeIsArchive(runContext.stagingDir, checked)) {
    LogFailure("expanded tree: not the archive that was checked");
    return 0;
  }
  return 1;
}
