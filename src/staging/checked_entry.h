// An entry the archive check accepted, as the tool is to write it below the staging directory.
#pragma once

#include <cstdint>

// A package may hold hundreds of thousands of entries, so an entry keeps no name, only a keyed
// hash of it without regard to letter case (56 bits, unique among the entries, as the check
// allows no two names that differ only in case: FoldedNameHash), its size (40 bits) and the
// CRC-32 the central directory states for its bytes: sixteen bytes.
struct CheckedEntry {
  std::uint64_t key : 56;
  std::uint64_t sizeHigh : 8;  // a file's uncompressed size, or kDirectorySize for a directory
  std::uint32_t sizeLow;
  std::uint32_t crc;  // 0 for a directory
};
static_assert(sizeof(CheckedEntry) == 16, "an entry takes sixteen bytes");

// The mark of a directory, larger than any file the check accepts.
inline constexpr std::uint64_t kDirectorySize = (std::uint64_t{1} << 40) - 1;

inline std::uint64_t EntrySize(const CheckedEntry& entry) {
  return static_cast<std::uint64_t>(entry.sizeHigh) << 32 | entry.sizeLow;
}

inline bool IsDirectoryEntry(const CheckedEntry& entry) {
  return EntrySize(entry) == kDirectorySize;
}
