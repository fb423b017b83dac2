#include "driver/machine_state.h"

#include <cstdio>
#include <cstring>

#include "common/directory_walk.h"
#include "platform/ascii_case.h"
#include "platform/platform.h"
#include "run_context.h"

namespace {

constexpr char kStateDirectorySetting[] = "VLUPDATE_STATE_DIR";
constexpr char kStateDirectoryName[] = "e-VorLink";
constexpr char kLockName[] = "vlupdate.lock";
// The longest name the run makes directly in the staging directory.
constexpr char kLongestStagedName[] = "VALDCONF.TXT";

// The state directory's full path, nothing made.
int StateDirectoryPath(LocalPathBuffer& directory) {
  const char* setting = platform::GetEnvironmentText(kStateDirectorySetting);
  LocalPathBuffer given;
  const int fits =
      setting != nullptr && setting[0] != '\0'
          ? std::snprintf(given, sizeof given, "%s", setting) < static_cast<int>(sizeof given)
          : JoinLocalPath(given, platform::MachineDataDirectory(), kStateDirectoryName);
  return fits && platform::FullLocalPath(given, directory, sizeof directory);
}

// Removes everything in the state directory but the lock file, at any depth, links themselves.
// Returns nonzero when nothing else is left.
int EmptyStateDirectory(const char* directory) {
  int emptied = 1;
  const int listed = WalkDirectory(directory, [&](const platform::ListingEntry& entry) {
    if (ascii::EqualIgnoringCase(entry.name, kLockName)) return true;
    LocalPathBuffer path;
    if (!JoinLocalPath(path, directory, entry.name) || !platform::RemoveWholeTree(path)) {
      emptied = 0;
    }
    return true;
  });
  return listed && emptied;
}

}  // namespace

int StagingDirectoryPath(LocalPathBuffer& stagingDir) {
  LocalPathBuffer directory;
  return StateDirectoryPath(directory) && JoinLocalPath(stagingDir, directory, kStagingDirName);
}

int MachineStateDirectory(LocalPathBuffer& directory, int* hadToBeMadeSafe) {
  int madeSafe = 0;
  const int ready =
      StateDirectoryPath(directory) && platform::MakeOwnDirectory(directory, &madeSafe);
  if (hadToBeMadeSafe != nullptr) *hadToBeMadeSafe = madeSafe;
  return ready;
}

UpdateLockResult TakeUpdateLock() {
  LocalPathBuffer directory;
  LocalPathBuffer stagingDir;
  LocalPathBuffer longestStaged;
  LocalPathBuffer lockPath;
  if (!StateDirectoryPath(directory) || !JoinLocalPath(stagingDir, directory, kStagingDirName) ||
      !JoinLocalPath(longestStaged, stagingDir, kLongestStagedName) ||
      !JoinLocalPath(lockPath, directory, kLockName)) {
    return kUpdateLockUnavailable;
  }
  int madeSafe = 0;
  if (!MachineStateDirectory(directory, &madeSafe)) return kUpdateLockUnavailable;
  const int taken = platform::TakeExclusiveLock(lockPath);
  if (taken == 0) return kUpdateLockHeld;
  if (taken < 0) return kUpdateLockUnavailable;
  // Under the lock, so that no other run's files go with it.
  if (madeSafe && !EmptyStateDirectory(directory)) return kUpdateLockUnavailable;
  std::memcpy(runContext.stateDir, directory, sizeof runContext.stateDir);
  std::memcpy(runContext.stagingDir, stagingDir, sizeof runContext.stagingDir);
  return kUpdateLockTaken;
}
