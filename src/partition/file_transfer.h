// Moves the bytes of one file between the partition and the local disk, in blocks of
// kValdBlockSize bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// What a staged file must hold, as the archive check accepted it: its size and the CRC-32 of
// its bytes.
struct ExpectedContent {
  std::uint64_t size;
  std::uint32_t crc;
};

// Results of FetchPartitionFile.
enum FetchResult : int {
  kFetchLocalFailed = -1,     // the partition file was there, but the local copy is not whole
  kFetchNoPartitionFile = 0,  // the partition file could not be opened; nothing was created
  kFetchCopied = 1,           // the copy ran to its end
};

// Copies the partition file at partitionPath to localPath (created, or emptied and rewritten).
// A failed local copy is removed again. Prints nothing.
FetchResult FetchPartitionFile(const char* partitionPath, const char* localPath);

// FetchPartitionFile, with 1 when the copy ran to its end and 0 on any failure.
int DownloadPartitionFile(const char* partitionPath, const char* localPath);

// Derives the partition path of a local path below runContext.stagingDir: the rest of localPath
// after the first exact occurrence of stagingDir, with local separators turned into
// backslashes. Returns nonzero on success, 0 when stagingDir does not occur or the result does
// not fit.
int PartitionPathOf(const char* localPath, char* partitionPath, std::size_t size);

// Copies the local file at localPath to partitionPath, replacing a partition file of that
// name, without progress lines. Returns 1 on success, 0 on failure.
int CopyFileToPartition(const char* localPath, const char* partitionPath);

// Creates a new, empty file of the program's own in the directory named by "TEMP" (or the
// platform's default one), so that no file already there is ever written through. Writes its
// path into copyPath. Returns nonzero on success; the caller removes the file.
int MakeTemporaryFile(char* copyPath, std::size_t size);

// Moves a staged file (its path begins with runContext.stagingDir) to its partition path,
// replacing a partition file of that name, with progress lines unless runContext.silent. With
// expected, the bytes handed to the library must be exactly that many with that CRC-32: a longer
// file stops at its size, and a partition file that got other bytes is deleted. Once the file
// is on the partition whole, the local file is deleted, read-only or not; one that cannot be
// deleted stays for the clean-up. Returns 1 when the file is on the partition, 0 on failure,
// and then the local file stays.
int MoveStagedFile(const char* localPath, const ExpectedContent* expected = nullptr);
