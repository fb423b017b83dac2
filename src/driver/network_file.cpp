#include "driver/network_file.h"

#include <cstdio>
#include <cstring>

#include "config/config_file.h"
#include "driver/run_context.h"
#include "partition/file_transfer.h"
#include "partition/vald_library.h"
#include "platform/local_path.h"
#include "platform/platform.h"

namespace {

// The set-aside copy lives beside the package, outside the staging tree; it is written under
// a temporary name and then put in place in one step, so it is either whole or absent.
constexpr char kSetAsideName[] = "network.ini.saved";
constexpr char kSetAsideTemporaryName[] = "network.ini.saving";
constexpr char kPartitionNetworkFile[] = "#:\\network.ini";

// Nonzero when the two local files hold the same bytes.
bool SameLocalBytes(const char* firstPath, const char* secondPath) {
  std::FILE* first = platform::OpenLocalFile(firstPath, "rb");
  std::FILE* second = platform::OpenLocalFile(secondPath, "rb");
  bool same = first != nullptr && second != nullptr;
  while (same) {
    unsigned char firstBlock[1024];
    unsigned char secondBlock[1024];
    const std::size_t count = std::fread(firstBlock, 1, sizeof firstBlock, first);
    same = std::fread(secondBlock, 1, sizeof secondBlock, second) == count &&
           std::memcmp(firstBlock, secondBlock, count) == 0 && !std::ferror(first) &&
           !std::ferror(second);
    if (count == 0) break;
  }
  if (first != nullptr) std::fclose(first);
  if (second != nullptr) std::fclose(second);
  return same;
}

// Sets a second download of the partition's file aside, when it holds the same bytes as the
// staged copy: a failing library read looks like the end of the file, so one download alone
// may be cut short unnoticed. Returns nonzero on success.
int SetCopyAside(const char* stagedPath) {
  LocalPathBuffer temporaryPath;
  LocalPathBuffer setAsidePath;
  if (!JoinLocalPath(temporaryPath, runContext.sourceDir, kSetAsideTemporaryName) ||
      !JoinLocalPath(setAsidePath, runContext.sourceDir, kSetAsideName)) {
    return 0;
  }
  if (FetchPartitionFile(kPartitionNetworkFile, temporaryPath) != kFetchCopied ||
      !SameLocalBytes(stagedPath, temporaryPath) ||
      !platform::ReplaceLocalFile(temporaryPath, setAsidePath)) {
    platform::RemoveLocalFile(temporaryPath);
    return 0;
  }
  return 1;
}

// Nonzero when the partition's root lists a network file: one that could not be opened may
// still be there, and must not then give way to the package's.
bool RootListsNetworkFile() {
  ValdFindRecord record;
  if (ValdFindFirst("\\*.*", 0, &record) == -1) return false;
  do {
    if (ListedNameIs(record, "network.ini")) return true;
  } while (ValdFindNext(&record) == 0);
  return false;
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

  switch (FetchPartitionFile(kPartitionNetworkFile, stagedPath)) {
    case kFetchNoPartitionFile:
      return RootListsNetworkFile() ? kNetworkCopyFailed : kNetworkNone;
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
