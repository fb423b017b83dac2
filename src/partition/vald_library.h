// The maker's partition library (QvVald.dll), the program's only way to the Utility
// Partition. It is loaded at run time, never linked; the functions below call through to it.
// Integers and handles are 32-bit, texts 8-bit and zero-terminated. Partition paths are
// relative to the partition's root and begin with a backslash; names match without regard to
// case; "#:" names the partition's drive.
#pragma once

#include <cstddef>
#include <cstdint>

// Calling convention of the library's operations. The Windows build sets it for the maker's
// 32-bit library; natively it is the platform's default.
#ifndef VALD_CALL
#define VALD_CALL
#endif

// Ordinals by which the library exports its operations.
enum ValdOrdinal : int {
  kOrdinalValdOpen = 1,
  kOrdinalValdFileOpen = 2,
  kOrdinalValdFileClose = 3,
  kOrdinalValdFileRead = 6,
  kOrdinalValdFileWrite = 7,
  kOrdinalValdFileDelete = 8,
  kOrdinalValdFileRename = 9,
  kOrdinalValdMakeDir = 12,
  kOrdinalValdFindFirst = 13,
  kOrdinalValdFindNext = 14,
  kOrdinalValdPrepare = 16,
};

// Largest block that one read or write moves.
inline constexpr int kValdBlockSize = 9216;

// The library's find record: 60 bytes, handed uninitialised to ValdFindFirst and unchanged to
// each ValdFindNext. Bytes 0-43 are the library's; bytes 44-59 hold the current entry's name,
// zero-terminated, at most 15 characters.
inline constexpr int kFindRecordSize = 60;
inline constexpr int kFindRecordNameOffset = 44;
inline constexpr int kFindRecordNameSize = kFindRecordSize - kFindRecordNameOffset;

struct ValdFindRecord {
  unsigned char bytes[kFindRecordSize];
};
static_assert(sizeof(ValdFindRecord) == 60, "the library writes exactly 60 bytes");

// The current entry's name in a find record.
inline const char* FindRecordName(const ValdFindRecord& record) {
  return reinterpret_cast<const char*>(record.bytes + kFindRecordNameOffset);
}

// Compares text of at most maxLength characters with expected, ignoring the case of the ASCII
// letters only, as names on the partition match.
inline bool SameIgnoringCase(const char* text, std::size_t maxLength, const char* expected) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::size_t i = 0;
  for (; i < maxLength && text[i] != '\0'; ++i) {
    if (expected[i] == '\0' || lower(text[i]) != lower(expected[i])) return false;
  }
  return expected[i] == '\0';
}

// Whether the current entry of a find record has this name, regardless of letter case.
inline bool ListedNameIs(const ValdFindRecord& record, const char* name) {
  return SameIgnoringCase(FindRecordName(record), kFindRecordNameSize, name);
}

// Signatures of the library's operations, as the library exports them.
using ValdOpenFunction = std::int32_t(VALD_CALL*)();
using ValdFileOpenFunction = std::int32_t(VALD_CALL*)(const char* path, const char* mode);
using ValdFileCloseFunction = std::int32_t(VALD_CALL*)(std::int32_t handle);
using ValdFileReadFunction = std::int32_t(VALD_CALL*)(void* buffer, std::int32_t size,
                                                      std::int32_t count, std::int32_t handle);
using ValdFileWriteFunction = std::int32_t(VALD_CALL*)(const void* buffer, std::int32_t size,
                                                       std::int32_t count, std::int32_t handle);
using ValdFileDeleteFunction = std::int32_t(VALD_CALL*)(const char* path);
using ValdFileRenameFunction = std::int32_t(VALD_CALL*)(const char* path, const char* newName);
using ValdMakeDirFunction = std::int32_t(VALD_CALL*)(const char* path);
using ValdFindFirstFunction = std::int32_t(VALD_CALL*)(const char* pattern, std::int32_t zero,
                                                       void* findRecord);
using ValdFindNextFunction = std::int32_t(VALD_CALL*)(void* findRecord);
using ValdPrepareFunction = std::int32_t(VALD_CALL*)();

// Loads the library (once) and opens the partition. Nonzero: partition present. A library
// that is missing, or that lacks any of the operations, gives 0.
int ValdOpen();

// The operations below require a successful ValdOpen; before it they fail (handle 0, a read
// or write of 0, -1 from a listing) without reaching the library.

// Opens a partition file; mode "r" or "w" ("w" creates or replaces). Handle, 0 on failure.
int ValdFileOpen(const char* path, const char* mode);
int ValdFileClose(int handle);
// Reads up to count bytes (size is 1). Bytes placed; 0 or less: no more.
int ValdFileRead(void* buffer, int size, int count, int handle);
// Writes count bytes (size is 1). count when all was written.
int ValdFileWrite(const void* buffer, int size, int count, int handle);
int ValdFileDelete(const char* path);
// Renames a partition file; newName is a bare name in the old file's directory.
int ValdFileRename(const char* path, const char* newName);
// Makes a partition directory; it may already exist.
int ValdMakeDir(const char* path);
// Lists a partition directory: -1 when nothing is listed, else the first entry is in record.
int ValdFindFirst(const char* pattern, int zero, ValdFindRecord* record);
// 0: the next entry is in record; anything else: the listing is over.
int ValdFindNext(ValdFindRecord* record);
// Prepares the partition for a new installation.
int ValdPrepare();
