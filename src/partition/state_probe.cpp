#include "partition/state_probe.h"

#include <cstddef>

#include "partition/file_transfer.h"
#include "partition/vald_library.h"
#include "platform/platform.h"
#include "run_context.h"

namespace {

// A root with more entries than this is no bare Utility Partition; its listing is given up.
constexpr int kMostRootEntries = 4;

// Downloads a partition file into a temporary copy of the program's own. Returns 1 with the
// copy's path in copyPath; the caller removes the copy. Returns 0 when the copy cannot be made
// or the download fails; nothing is left behind then.
int DownloadToTemporaryCopy(const char* partitionPath, char* copyPath, std::size_t size) {
  if (!MakeTemporaryFile(copyPath, size)) return 0;
  if (!DownloadPartitionFile(partitionPath, copyPath)) {
    platform::RemoveLocalFile(copyPath);
    return 0;
  }
  return 1;
}

}  // namespace

int ReadPartitionConfigKey(const char* section, const char* key, char* value) {
  char copyPath[platform::kMaxLocalPath + 1];
  if (!DownloadToTemporaryCopy("\\valdconf.ini", copyPath, sizeof copyPath)) return 0;
  platform::ReadProfileString(section, key, "", value, kVersionBufferSize, copyPath);
  platform::RemoveLocalFile(copyPath);
  return 1;
}

namespace {

// Nonzero when the partition holds a pending configuration file: an update whose commit was
// cut between the removal of the current file and the renaming of the pending one.
int HasPendingConfiguration() {
  char copyPath[platform::kMaxLocalPath + 1];
  if (!DownloadToTemporaryCopy("\\valdconf.txt", copyPath, sizeof copyPath)) return 0;
  platform::RemoveLocalFile(copyPath);
  return 1;
}

}  // namespace

int ProbePartition() {
  char version[kVersionBufferSize] = "";
  if (!ReadPartitionConfigKey("Vorlink", "version", version)) {
    if (HasPendingConfiguration()) return kStateInstallFreely;
    return CheckPartitionRoot() ? kStateInstallFreely : kStateNoPartition;
  }
  return SameIgnoringCase(version, sizeof version, "empty") ? kStateInstallFreely : kStateInstalled;
}

int CheckPartitionRoot() {
  ValdFindRecord record;
  if (ValdFindFirst("\\*.*", 0, &record) == -1) return 0;

  int count = 0;
  bool hasIoSys = false;
  bool hasMsdosSys = false;
  bool hasVadoriz = false;
  do {
    ++count;
    if (ListedNameIs(record, "IO.SYS")) {
      hasIoSys = true;
    } else if (ListedNameIs(record, "MSDOS.SYS")) {
      hasMsdosSys = true;
    } else if (ListedNameIs(record, "VADORIZ.AVA")) {
      hasVadoriz = true;
    }
    if (count > kMostRootEntries) {
      platform::WriteConsoleText("Aborted\n");
      return 0;
    }
  } while (ValdFindNext(&record) == 0);

  const bool systemFiles = hasIoSys && hasMsdosSys;
  return (count == 2 && systemFiles) || (count == 3 && systemFiles && hasVadoriz) ? 1 : 0;
}

int ReadInstalledVersion(char* installedVersion) {
  return ReadPartitionConfigKey("VorLink", "Version", installedVersion);
}
