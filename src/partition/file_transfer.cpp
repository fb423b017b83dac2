#include "partition/file_transfer.h"

#include <cstdio>
#include <cstring>

#include "partition/vald_library.h"
#include "platform/platform.h"
#include "run_context.h"
#include "run_log.h"

namespace {

// Longest parts of a staged file's name that the progress line shows.
constexpr std::size_t kProgressBaseLength = 11;
constexpr std::size_t kProgressExtensionLength = 7;  // the dot included

// Prints the two lines that announce the upload of the file at localPath: its last
// component, split at the last dot into a base name and an extension (dot included).
void PrintUploadHeading(const char* localPath) {
  const char* name = std::strrchr(localPath, platform::kPathSeparator[0]);
  name = name != nullptr ? name + 1 : localPath;
  const char* dot = std::strrchr(name, '.');
  std::size_t baseLength =
      dot != nullptr ? static_cast<std::size_t>(dot - name) : std::strlen(name);
  if (baseLength > kProgressBaseLength) baseLength = kProgressBaseLength;

  char base[kProgressBaseLength + 1];
  char extension[kProgressExtensionLength + 1] = "";
  std::snprintf(base, sizeof base, "%.*s", static_cast<int>(baseLength), name);
  if (dot != nullptr) std::snprintf(extension, sizeof extension, "%s", dot);

  platform::WriteConsoleText("\rMoving to vald \n");
  platform::WriteConsoleText("\rprocessing file %s%s\n", base, extension);
}

}  // namespace

FetchResult FetchPartitionFile(const char* partitionPath, const char* localPath) {
  const int handle = ValdFileOpen(partitionPath, "r");
  if (handle == 0) return kFetchNoPartitionFile;

  platform::LocalFile* local = platform::OpenLocalFile(localPath, "wb");
  if (local == nullptr) {
    ValdFileClose(handle);
    return kFetchLocalFailed;
  }

  // A failing library read looks like the end of the file; a short local write spoils the copy.
  static unsigned char block[kValdBlockSize];
  bool whole = true;
  for (int count = ValdFileRead(block, 1, kValdBlockSize, handle); count > 0;
       count = ValdFileRead(block, 1, kValdBlockSize, handle)) {
    if (count > kValdBlockSize ||
        platform::WriteLocalFile(local, block, static_cast<std::size_t>(count)) !=
            static_cast<std::size_t>(count)) {
      whole = false;
      break;
    }
  }

  // Bytes still buffered may fail to reach the disk only at the close.
  if (platform::CloseLocalFile(local) != 0) whole = false;
  ValdFileClose(handle);

  if (!whole) {
    platform::RemoveLocalFile(localPath);
    return kFetchLocalFailed;
  }
  return kFetchCopied;
}

int DownloadPartitionFile(const char* partitionPath, const char* localPath) {
  return FetchPartitionFile(partitionPath, localPath) == kFetchCopied ? 1 : 0;
}

int PartitionPathOf(const char* localPath, char* partitionPath, std::size_t size) {
  const char* found = std::strstr(localPath, runContext.stagingDir);
  if (found == nullptr) return 0;
  const char* rest = found + std::strlen(runContext.stagingDir);
  const std::size_t length = std::strlen(rest);
  if (length >= size) return 0;

  for (std::size_t i = 0; i < length; ++i) {
    partitionPath[i] = rest[i] == platform::kPathSeparator[0] ? '\\' : rest[i];
  }
  partitionPath[length] = '\0';
  return 1;
}

namespace {

// Sends the local file's bytes to partitionPath, one block per write, with a dot per block
// when showDots. Returns 1 on success, 0 on failure.
int SendLocalFile(const char* localPath, const char* partitionPath, bool showDots) {
  platform::LocalFile* local = platform::OpenLocalFile(localPath, "rb");
  if (local == nullptr) {
    NoteFailedUpload(localPath, partitionPath);
    return 0;
  }
  int result = 1;
  const int handle = ValdFileOpen(partitionPath, "w");
  if (handle == 0) {
    result = 0;
  } else {
    static unsigned char block[kValdBlockSize];
    long count;
    while ((count = platform::ReadLocalFile(local, block, sizeof block)) > 0) {
      if (showDots) platform::WriteConsoleText(".");
      const int written = ValdFileWrite(block, 1, static_cast<int>(count), handle);
      if (written != static_cast<int>(count)) {
        result = 0;
        break;
      }
    }
    // A local read error would otherwise pass for the end of the file and leave a cut file on
    // the partition reported as whole.
    if (count < 0) result = 0;
    ValdFileClose(handle);
  }
  platform::CloseLocalFile(local);
  if (!result) NoteFailedUpload(localPath, partitionPath);
  return result;
}

}  // namespace

int CopyFileToPartition(const char* localPath, const char* partitionPath) {
  return SendLocalFile(localPath, partitionPath, false);
}

int MakeTemporaryFile(char* copyPath, std::size_t size) {
  const char* directory = platform::GetEnvironmentText("TEMP");
  if (directory == nullptr) directory = platform::kDefaultTempDirectory;
  return platform::CreateUniqueFile(directory, copyPath, size);
}

int UploadStagedFile(const char* localPath) {
  if (!runContext.silent) PrintUploadHeading(localPath);

  char partitionPath[platform::kMaxLocalPath + 1];
  if (!PartitionPathOf(localPath, partitionPath, sizeof partitionPath)) return 0;
  const int result = SendLocalFile(localPath, partitionPath, !runContext.silent);
  if (!runContext.silent) platform::WriteConsoleText("\n");
  return result;
}
