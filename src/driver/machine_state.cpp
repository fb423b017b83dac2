/*
 * Settles on one directory for the machine, then locks a file inside it. Failing to make the
 * directory yields kUpdateLockUnavailable, not kUpdateLockHeld.
 */
#include "driver/machine_state.h"

#include <cstdio>

#include "platform/platform.h"

namespace {

constexpr char kStateDirectorySetting[] = "VLUPDATE_STATE_DIR";
constexpr char kStateDirectoryName[] = "e-VorLink";
constexpr char kLockName[] = "vlupdate.lock";

}  // namespace

int MachineStateDirectory(LocalPathBuffer& directory) {
  const char* setting = platform::GetEnvironmentText(kStateDirectorySetting);
  // An empty setting counts as unset. snprintf returns the full length wanted, so a result equal
  // to the buffer size means a cut path.
  const int fits =
      setting != nullptr && setting[0] != '\0'
          ? std::snprintf(directory, sizeof directory, "%s", setting) <
                static_cast<int>(sizeof directory)
          : JoinLocalPath(directory, platform::MachineDataDirectory(), kStateDirectoryName);
  return fits && platform::MakeLocalDirectory(directory);
}

UpdateLockResult TakeUpdateLock() {
  LocalPathBuffer directory;
  LocalPathBuffer lockPath;
  if (!MachineStateDirectory(directory) || !JoinLocalPath(lockPath, directory, kLockName)) {
    return kUpdateLockUnavailable;
  }
  const int taken = platform::TakeExclusiveLock(lockPath);
  if (taken > 0) return kUpdateLockTaken;
  // Zero alone means another run has the lock.
  return taken == 0 ? kUpdateLockHeld : kUpdateLockUnavailable;
}
