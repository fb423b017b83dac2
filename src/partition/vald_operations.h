// The partition library's operations, listed once: ordinal, name and parameters. The program's
// binding (vald_library.*) resolves, declares and calls them from this list, and the stand-in
// library (emulator/) declares its exports from it, so the two cannot drift apart; a unit test
// holds emulator/QvVald.def against it. Integers and handles are 32-bit, texts 8-bit and
// zero-terminated; every operation gives a 32-bit integer.
#pragma once

#include <cstdint>

// The calling convention of the library's exports. Only the stand-in's build sets it (its
// Windows build is made in both conventions); the program calls through a gate that works
// with either.
#ifndef VALD_CALL
#define VALD_CALL
#endif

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

// Largest block that one read or write moves.
inline constexpr int kValdBlockSize = 9216;

// X(ordinal, name, parameters, arguments, result without the library): every operation in
// ordinal order. "arguments" names the parameters in order; the last column is what the
// program's binding gives when the library is missing or incomplete, without reaching it.
//   ValdOpen        nonzero: partition present
//   ValdFileOpen    mode "r" or "w" ("w" creates or replaces); handle, 0 on failure
//   ValdFileRead    size 1, up to count bytes; bytes placed, 0 or less: no more
//   ValdFileWrite   size 1, count 1 to kValdBlockSize; count when all was written
//   ValdFileRename  newName: a bare name in the old file's directory
//   ValdMakeDir     the directory may already exist
//   ValdFindFirst   -1: nothing listed; else the first entry is in the record
//   ValdFindNext    0: the next entry is in the record; anything else: the listing is over
//   ValdPrepare     prepares the partition for a new installation
#define VALD_OPERATIONS(X)                                                                       \
  X(1, ValdOpen, (), (), 0)                                                                      \
  X(2, ValdFileOpen, (const char* path, const char* mode), (path, mode), 0)                      \
  X(3, ValdFileClose, (std::int32_t handle), (handle), -1)                                       \
  X(6, ValdFileRead, (void* buffer, std::int32_t size, std::int32_t count, std::int32_t handle), \
    (buffer, size, count, handle), 0)                                                            \
  X(7, ValdFileWrite,                                                                            \
    (const void* buffer, std::int32_t size, std::int32_t count, std::int32_t handle),            \
    (buffer, size, count, handle), 0)                                                            \
  X(8, ValdFileDelete, (const char* path), (path), -1)                                           \
  X(9, ValdFileRename, (const char* path, const char* newName), (path, newName), -1)             \
  X(12, ValdMakeDir, (const char* path), (path), -1)                                             \
  X(13, ValdFindFirst, (const char* pattern, std::int32_t zero, ValdFindRecord* record),         \
    (pattern, zero, record), -1)                                                                 \
  X(14, ValdFindNext, (ValdFindRecord * record), (record), 1)                                    \
  X(16, ValdPrepare, (), (), -1)

// The operations' ordinals and names, in the list's order.
struct ValdOperationEntry {
  int ordinal;
  const char* name;
};

#define VALD_OPERATION_ENTRY(ordinal, name, parameters, arguments, unusable) {ordinal, #name},
inline constexpr ValdOperationEntry kValdOperations[] = {VALD_OPERATIONS(VALD_OPERATION_ENTRY)};
#undef VALD_OPERATION_ENTRY

inline constexpr int kValdOperationCount =
    static_cast<int>(sizeof kValdOperations / sizeof kValdOperations[0]);

// Pointer types of the exports, in the convention VALD_CALL names, for a call straight to a
// library whose convention is known (the stand-in's tests).
#define VALD_FUNCTION_TYPE(ordinal, name, parameters, arguments, unusable) \
  using name##Function = std::int32_t(VALD_CALL*) parameters;
VALD_OPERATIONS(VALD_FUNCTION_TYPE)
#undef VALD_FUNCTION_TYPE

// Each operation's place in kValdOperations.
enum ValdOperationIndex : int {
#define VALD_OPERATION_INDEX(ordinal, name, parameters, arguments, unusable) k##name##Index,
  VALD_OPERATIONS(VALD_OPERATION_INDEX)
#undef VALD_OPERATION_INDEX
};
