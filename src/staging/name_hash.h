// The keyed hash the archive check holds names by: SipHash-2-4 under a key drawn anew for
// every check, so that an archive made without the key cannot choose names whose hashes meet.
// A name is hashed as written (its exact hash) or with its ASCII letters folded to lower case
// (its folded hash, an entry's key: names that are one file on Windows meet there).
#pragma once

#include <cstddef>
#include <cstdint>

// SipHash-2-4's 128-bit key, as two little-endian words: words[0] of the key's first eight
// bytes, words[1] of the last eight.
struct NameHashKey {
  std::uint64_t words[2] = {0, 0};
};

inline bool operator==(const NameHashKey& a, const NameHashKey& b) {
  return a.words[0] == b.words[0] && a.words[1] == b.words[1];
}

// A key no one knows before the check: the system's random source, and the time and an address
// of this run besides, should that source be a fixed sequence.
NameHashKey DrawNameHashKey();

// Bits kept of a folded hash: an entry keeps its key in 56 bits (CheckedEntry).
inline constexpr std::uint64_t kFoldedHashMask = (std::uint64_t{1} << 56) - 1;

// SipHash-2-4 of the length bytes at name under key: the reference function, all 64 bits.
std::uint64_t ExactNameHash(const NameHashKey& key, const char* name, std::size_t length);

// The same with the bytes 'A' to 'Z' read as 'a' to 'z' (every other byte as it is), kept in
// its low 56 bits: for a name with no capital letter, its exact hash so masked.
std::uint64_t FoldedNameHash(const NameHashKey& key, const char* name, std::size_t length);
