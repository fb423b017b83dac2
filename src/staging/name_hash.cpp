#include "staging/name_hash.h"

#include <chrono>
#include <cstring>
#include <random>

namespace {

// The eight bytes of word with the ASCII capitals 'A' to 'Z' made small, all at once: a byte
// of 0x41 to 0x5A gets 0x20 added; every other byte, 0x80 and above included, stays.
std::uint64_t FoldAsciiLetters(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const std::uint64_t low = word & ~kHighBits;
  const std::uint64_t fromA = low + (0x80 - 'A') * kOnes;      // high bit: at least 'A'
  const std::uint64_t pastZ = low + (0x80 - 'Z' - 1) * kOnes;  // high bit: past 'Z'
  const std::uint64_t capitals = fromA & ~pastZ & ~word & kHighBits;
  return word | capitals >> 2;
}

// SipHash-2-4, its message read eight bytes at a time (little-endian, as the reference reads
// it on every host this program builds for), each word folded first when foldCase.
template <bool foldCase>
std::uint64_t SipHash24(const NameHashKey& key, const char* name, std::size_t length) {
  std::uint64_t v0 = key.words[0] ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = key.words[1] ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = key.words[0] ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = key.words[1] ^ 0x7465646279746573ULL;
  const auto rotate = [](std::uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
  };
  const auto round = [&] {
    v0 += v1;
    v1 = rotate(v1, 13) ^ v0;
    v0 = rotate(v0, 32);
    v2 += v3;
    v3 = rotate(v3, 16) ^ v2;
    v0 += v3;
    v3 = rotate(v3, 21) ^ v0;
    v2 += v1;
    v1 = rotate(v1, 17) ^ v2;
    v2 = rotate(v2, 32);
  };
  std::size_t at = 0;
  for (; length - at >= 8; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, name + at, sizeof word);
    if constexpr (foldCase) word = FoldAsciiLetters(word);
    v3 ^= word;
    round();
    round();
    v0 ^= word;
  }
  std::uint64_t rest = 0;
  std::memcpy(&rest, name + at, length - at);
  if constexpr (foldCase) rest = FoldAsciiLetters(rest);
  const std::uint64_t last = static_cast<std::uint64_t>(length & 0xFF) << 56 | rest;
  v3 ^= last;
  round();
  round();
  v0 ^= last;
  v2 ^= 0xFF;
  for (int i = 0; i < 4; ++i) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace

NameHashKey DrawNameHashKey() {
  std::random_device source;
  const auto now = static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  const auto here = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&now));
  NameHashKey key;
  key.words[0] = (static_cast<std::uint64_t>(source()) << 32 | source()) ^ now;
  key.words[1] =
      (static_cast<std::uint64_t>(source()) << 32 | source()) ^ (here * 0x9E3779B97F4A7C15ULL);
  return key;
}

std::uint64_t ExactNameHash(const NameHashKey& key, const char* name, std::size_t length) {
  return SipHash24<false>(key, name, length);
}

std::uint64_t FoldedNameHash(const NameHashKey& key, const char* name, std::size_t length) {
  return SipHash24<true>(key, name, length) & kFoldedHashMask;
}
