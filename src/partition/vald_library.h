// The maker's partition library (QvVald.dll), the program's only way to the Utility
// Partition. It is loaded at run time, never linked; the functions below call through to it.
// Integers and handles are 32-bit, texts 8-bit and zero-terminated. Partition paths are
// relative to the partition's root and begin with a backslash; names match without regard to
// case; "#:" names the partition's drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "partition/vald_operations.h"
#include "platform/ascii_case.h"

// The current entry's name in a find record.
inline const char* FindRecordName(const ValdFindRecord& record) {
  return reinterpret_cast<const char*>(record.bytes + kFindRecordNameOffset);
}

// Compares text of at most maxLength characters (it may lack a terminator there) with expected,
// as names on the partition match.
inline bool SameIgnoringCase(const char* text, std::size_t maxLength, const char* expected) {
  std::size_t length = 0;
  while (length < maxLength && text[length] != '\0') ++length;
  return ascii::EqualIgnoringCase(text, length, expected, std::strlen(expected));
}

// Whether the current entry of a find record has this name, regardless of letter case.
inline bool ListedNameIs(const ValdFindRecord& record, const char* name) {
  return SameIgnoringCase(FindRecordName(record), kFindRecordNameSize, name);
}

// Loads the library (once) and opens the partition: ValdOpen. A library that is missing, or
// that lacks any of the operations, gives 0.
// The other operations require a successful ValdOpen; before it they fail (handle 0, a read or
// write of 0, -1 from a listing) without reaching the library. Each takes the arguments of the
// library's operation of the same name and gives its result (vald_operations.h).
#define VALD_DECLARE_BINDING(ordinal, name, parameters, arguments, unusable) \
  std::int32_t name parameters;
VALD_OPERATIONS(VALD_DECLARE_BINDING)
#undef VALD_DECLARE_BINDING
