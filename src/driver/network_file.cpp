#include "driver/network_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/local_path.h"
#include "config/config_file.h"
#include "driver/machine_state.h"
#include "partition/file_transfer.h"
#include "partition/state_probe.h"
#include "partition/vald_library.h"
#include "platform/platform.h"
#include "run_context.h"

namespace {

// The set-aside copy belongs to the machine's one partition, not to a package directory, which
// may be stale, copied along or shared by many machines: it lives in the machine's state
// directory. It is written under a temporary name of this run's own and then put in place in
// one step, so it is either whole or absent, and two runs never share a temporary file even
// where the machine's lock is not honoured (a network share).
constexpr char kSetAsideName[] = "network.ini.saved";
constexpr char kPartitionNetworkFile[] = "#:\\network.ini";
constexpr std::size_t kCompareBlockSize = 1024;

int SetAsidePath(LocalPathBuffer& path) {
  LocalPathBuffer directory;
  return MachineStateDirectory(directory) && JoinLocalPath(path, directory, kSetAsideName);
}

// A new, empty file of this run's own in the state directory.
int NewTemporaryPath(LocalPathBuffer& path) {
  LocalPathBuffer directory;
  return MachineStateDirectory(directory) &&
         platform::CreateUniqueFile(directory, path, sizeof path);
}

// How the bytes of the first local file stand to those of the second.
enum Comparison { kSame, kStrictPrefix, kOther };

Comparison CompareLocalFiles(const char* firstPath, const char* secondPath) {
  platform::LocalFile* first = platform::OpenLocalFile(firstPath, "rb");
  platform::LocalFile* second = platform::OpenLocalFile(secondPath, "rb");
  Comparison result = first != nullptr && second != nullptr ? kSame : kOther;
  while (result == kSame) {
    unsigned char firstBlock[kCompareBlockSize];
    unsigned char secondBlock[kCompareBlockSize];
    // A read that gives fewer bytes than asked for, without an error, ends at the file's end.
    const long firstCount = platform::ReadLocalFile(first, firstBlock, sizeof firstBlock);
    const long secondCount = platform::ReadLocalFile(second, secondBlock, sizeof secondBlock);
    if (firstCount < 0 || secondCount < 0) {
      result = kOther;
    } else if (std::memcmp(firstBlock, secondBlock,
                           static_cast<std::size_t>(std::min(firstCount, secondCount))) != 0) {
      result = kOther;
    } else if (firstCount < secondCount) {
      result = kStrictPrefix;
    } else if (firstCount > secondCount) {
      result = kOther;
    } else if (firstCount == 0) {
      break;
    }
  }
  if (first != nullptr) platform::CloseLocalFile(first);
  if (second != nullptr) platform::CloseLocalFile(second);
  return result;
}

// Sets a second download of the partition's file aside, when it holds the same bytes as the
// staged copy: a failing library read looks like the end of the file, so one download alone
// may be cut short unnoticed. Returns nonzero on success.
int SetCopyAside(const char* stagedPath) {
  LocalPathBuffer temporaryPath;
  LocalPathBuffer setAsidePath;
  if (!SetAsidePath(setAsidePath) || !NewTemporaryPath(temporaryPath)) return 0;
  if (FetchPartitionFile(kPartitionNetworkFile, temporaryPath) != kFetchCopied ||
      CompareLocalFiles(stagedPath, temporaryPath) != kSame ||
      !platform::ReplaceLocalFile(temporaryPath, setAsidePath)) {
    platform::RemoveLocalFile(temporaryPath);
    return 0;
  }
  return 1;
}

// Whether the partition's network file is a part of the staged file at stagedPath: the cut
// upload of that file by an earlier run, when the partition had no network file of its own.
bool PartitionFileIsCutCopyOf(const char* stagedPath) {
  LocalPathBuffer temporaryPath;
  if (!NewTemporaryPath(temporaryPath)) return false;
  const bool cut = FetchPartitionFile(kPartitionNetworkFile, temporaryPath) == kFetchCopied &&
                   CompareLocalFiles(temporaryPath, stagedPath) == kStrictPrefix;
  platform::RemoveLocalFile(temporaryPath);
  return cut;
}

// Nonzero when the partition's root lists a network file: one that could not be opened may
// still be there, and must not then give way to another.
bool RootListsNetworkFile() {
  ValdFindRecord record;
  if (ValdFindFirst("\\*.*", 0, &record) == -1) return false;
  do {
    if (ListedNameIs(record, "network.ini")) return true;
  } while (ValdFindNext(&record) == 0);
  return false;
}

// Puts the set-aside copy in the staging tree. Returns kNetworkCarried, or kNetworkCopyFailed
// when it is there but cannot be copied whole.
NetworkCarryResult StageSetAsideCopy(const char* setAsidePath, const char* stagedPath) {
  if (CopyLocalFile(setAsidePath, stagedPath) != 0) {
    platform::RemoveLocalFile(stagedPath);
    return kNetworkCopyFailed;
  }
  return kNetworkCarried;
}

}  // namespace

NetworkCarryResult CarryNetworkFileOver(int partitionState) {
  LocalPathBuffer stagedPath;
  if (!JoinLocalPath(stagedPath, runContext.stagingDir, "network.ini")) return kNetworkCopyFailed;
  LocalPathBuffer setAsidePath;
  // An unfinished update: the interim file is there (or, with a bare root, a preparation left
  // nothing), or its upload was cut, which leaves a configuration file without a version.
  const bool unfinished =
      partitionState == kStateInstallFreely ||
      (partitionState == kStateInstalled && runContext.installedVersion[0] == '\0');
  const bool setAside =
      unfinished && SetAsidePath(setAsidePath) && platform::LocalFileExists(setAsidePath);

  // An unfinished update with nothing set aside began on a partition without a network file
  // of its own (a run sets the partition's file aside before it writes). A part of the
  // package's own network file there is that run's upload, cut: the package's file stays and
  // goes up whole.
  if (unfinished && !setAside && platform::LocalFileExists(stagedPath) &&
      PartitionFileIsCutCopyOf(stagedPath)) {
    return kNetworkNone;
  }

  // The package's own network file, if any, is about to be replaced; packages may carry it
  // read-only.
  platform::ClearReadOnlyAttribute(stagedPath);

  switch (FetchPartitionFile(kPartitionNetworkFile, stagedPath)) {
    case kFetchNoPartitionFile:
      if (RootListsNetworkFile()) return kNetworkCopyFailed;
      return setAside ? StageSetAsideCopy(setAsidePath, stagedPath) : kNetworkNone;
    case kFetchLocalFailed:
      return kNetworkCopyFailed;
    case kFetchCopied:
      break;
  }
  // What an unfinished update left may be its own upload of the set-aside copy, cut short: a
  // part of that copy is no file of the partition's own.
  if (setAside && CompareLocalFiles(stagedPath, setAsidePath) == kStrictPrefix) {
    return StageSetAsideCopy(setAsidePath, stagedPath);
  }
  return SetCopyAside(stagedPath) ? kNetworkCarried : kNetworkCopyFailed;
}

void UploadCarriedNetworkFile() {
  LocalPathBuffer stagedPath;
  if (!JoinLocalPath(stagedPath, runContext.stagingDir, "network.ini") ||
      !platform::LocalFileExists(stagedPath)) {
    return;
  }
  MoveStagedFile(stagedPath);
}

void DropSetAsideNetworkFile() {
  LocalPathBuffer setAsidePath;
  if (SetAsidePath(setAsidePath)) platform::RemoveLocalFile(setAsidePath);
}
