#include "driver/network_file.h"

#include <cstdio>

#include "config/config_file.h"
#include "driver/run_context.h"
#include "partition/file_transfer.h"
#include "platform/local_path.h"
#include "platform/platform.h"

namespace {

// The set-aside copy lives beside the package, outside the staging tree; it is written under
// a temporary name and then put in place in one step, so it is either whole or absent.
constexpr char kSetAsideName[] = "network.ini.saved";
constexpr char kSetAsideTemporaryName[] = "network.ini.saving";

// Sets a copy of the file at stagedPath aside. Returns nonzero on success.
int SetCopyAside(const char* stagedPath) {
  LocalPathBuffer temporaryPath;
  LocalPathBuffer setAsidePath;
  if (!JoinLocalPath(temporaryPath, runContext.sourceDir, kSetAsideTemporaryName) ||
      !JoinLocalPath(setAsidePath, runContext.sourceDir, kSetAsideName)) {
    return 0;
  }
  if (CopyLocalFile(stagedPath, temporaryPath) != 0 ||
      !platform::ReplaceLocalFile(temporaryPath, setAsidePath)) {
    platform::RemoveLocalFile(temporaryPath);
    return 0;
  }
  return 1;
}

}  // namespace

NetworkCarryResult CarryNetworkFileOver() {
  LocalPathBuffer stagedPath;
  LocalPathBuffer setAsidePath;
  if (!JoinLocalPath(stagedPath, runContext.stagingDir, "network.ini") ||
      !JoinLocalPath(setAsidePath, runContext.sourceDir, kSetAsideName)) {
    return kNetworkCopyFailed;
  }

  // The package's own network file, if any, is about to be replaced; packages may carry it
  // read-only.
  platform::ClearReadOnlyAttribute(stagedPath);

  // A copy set aside by an unfinished run is the partition's file from before that run
  // prepared the partition; what the partition holds now may be a cut upload.
  if (platform::LocalFileExists(setAsidePath)) {
    if (CopyLocalFile(setAsidePath, stagedPath) != 0) {
      platform::RemoveLocalFile(stagedPath);
      return kNetworkCopyFailed;
    }
    return kNetworkCarried;
  }

  switch (FetchPartitionFile("#:\\network.ini", stagedPath)) {
    case kFetchNoPartitionFile:
      return kNetworkNone;
    case kFetchLocalFailed:
      return kNetworkCopyFailed;
    case kFetchCopied:
      break;
  }
  return SetCopyAside(stagedPath) ? kNetworkCarried : kNetworkCopyFailed;
}

void DropSetAsideNetworkFile() {
  LocalPathBuffer setAsidePath;
  if (JoinLocalPath(setAsidePath, runContext.sourceDir, kSetAsideName)) {
    platform::RemoveLocalFile(setAsidePath);
  }
}
