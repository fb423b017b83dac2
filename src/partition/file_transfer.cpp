#include "partition/file_transfer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "partition/vald_library.h"
#include "platform/platform.h"
#include "run_context.h"
#include "run_log.h"
#include "staging/crc32.h"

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

// Staged files are read in large blocks and handed to the library in slices of the size it
// takes: the reads cost few calls, and each slice is still in the cache when its CRC is taken
// and the library copies it.
constexpr std::size_t kReadBlockSize = 1024 * 1024;

// Sends the local file's bytes to partitionPath, in slices of kValdBlockSize bytes, with a dot
// per slice when showDots. With expected, the slices' count and CRC-32 are taken over the very
// bytes handed to the library and must be the expected ones: a file longer than its size stops
// before its surplus goes up, and a partition file whose bytes turn out other than expected is
// deleted again. With removeAfter, the local file is deleted once it is on the partition whole,
// read-only or not. Returns 1 on success, 0 on failure.
int SendLocalFile(const char* localPath, const char* partitionPath, bool showDots,
                  const ExpectedContent* expected, bool removeAfter) {
  platform::LocalFile* local = removeAfter ? platform::OpenLocalFileToMove(localPath)
                                           : platform::OpenLocalFile(localPath, "rb");
  if (local == nullptr) {
    NoteFailedUpload(localPath, partitionPath);
    return 0;
  }
  int result = 1;
  const int handle = ValdFileOpen(partitionPath, "w");
  if (handle == 0) {
    result = 0;
  } else {
    // Whole slices, too large for the stack; the program sends one file at a time.
    static unsigned char block[kReadBlockSize - kReadBlockSize % kValdBlockSize];
    std::uint64_t sent = 0;
    std::uint32_t crc = 0;
    long count;
    bool within = true;
    // A read of fewer bytes than asked for reached the end of the file.
    bool ended = false;
    while (result != 0 && !ended &&
           (count = platform::ReadLocalFile(local, block, sizeof block)) > 0) {
      ended = static_cast<std::size_t>(count) < sizeof block;
      std::size_t length = static_cast<std::size_t>(count);
      if (expected != nullptr && length > expected->size - sent) {
        length = static_cast<std::size_t>(expected->size - sent);
        within = false;
      }
      for (std::size_t at = 0; at < length; at += kValdBlockSize) {
        const std::size_t slice = std::min<std::size_t>(kValdBlockSize, length - at);
        if (showDots) platform::WriteConsoleText(".");
        if (expected != nullptr) crc = Crc32(crc, block + at, slice);
        const int written = ValdFileWrite(block + at, 1, static_cast<int>(slice), handle);
        if (written != static_cast<int>(slice)) {
          result = 0;
          break;
        }
      }
      sent += length;
      if (!within) break;
    }
    // A local read error would otherwise pass for the end of the file and leave a cut file on
    // the partition reported as whole.
    if (count < 0) result = 0;
    ValdFileClose(handle);
    if (result != 0 && expected != nullptr &&
        (!within || sent != expected->size || crc != expected->crc)) {
      LogFailure("staged file %s: other bytes than the archive's", QuotedForLog(localPath).c_str());
      ValdFileDelete(partitionPath);
      result = 0;
    }
  }
  // What is left of a local file that could not be deleted goes with the staging tree.
  if (result != 0 && removeAfter) {
    platform::CloseAndRemoveLocalFile(local);
  } else {
    platform::CloseLocalFile(local);
  }
  if (!result) NoteFailedUpload(localPath, partitionPath);
  return result;
}

}  // namespace

int CopyFileToPartition(const char* localPath, const char* partitionPath) {
  return SendLocalFile(localPath, partitionPath, false, nullptr, false);
}

int MakeTemporaryFile(char* copyPath, std::size_t size) {
  const char* directory = platform::GetEnvironmentText("TEMP");
  if (directory == nullptr) directory = platform::kDefaultTempDirectory;
  return platform::CreateUniqueFile(directory, copyPath, size);
}

int MoveStagedFile(const char* localPath, const ExpectedContent* expected) {
  if (!runContext.silent) PrintUploadHeading(localPath);

  char partitionPath[platform::kMaxLocalPath + 1];
  if (!PartitionPathOf(localPath, partitionPath, sizeof partitionPath)) return 0;
  const int result = SendLocalFile(localPath, partitionPath, !runContext.silent, expected, true);
  if (!runContext.silent) platform::WriteConsoleText("\n");
  return result;
}
