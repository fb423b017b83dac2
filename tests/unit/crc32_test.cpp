// The CRC-32 that holds every uploaded byte to the archive's central directory: each method
// against known answers, against one another at every length and alignment around their
// block sizes, and against the CRCs Info-ZIP's zip stated for files it stored.
#include "staging/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Method = std::uint32_t (*)(std::uint32_t, const void*, std::size_t);

struct NamedMethod {
  const char* name;
  Method method;
};

// The methods this processor can run: the folding one only where it has carry-less
// multiplication (said in the output, so a run that could not hold it shows).
std::vector<NamedMethod> Methods() {
  std::vector<NamedMethod> methods = {
      {"bytewise", &Crc32Bytewise}, {"sliced", &Crc32Sliced}, {"chosen", &Crc32}};
  if (Crc32FoldedAvailable()) {
    methods.push_back({"folded", &Crc32Folded});
  } else {
    std::printf("this processor has no carry-less multiplication: folding not held\n");
  }
  return methods;
}

// Bytes of a simple generator (a linear congruential one), the same as made the files below.
std::string Generated(std::size_t length, std::uint32_t seed) {
  std::string bytes(length, '\0');
  std::uint32_t state = seed;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>((state >> 16) & 0xFF);
  }
  return bytes;
}

TEST(Crc32Test, KnownAnswers) {
  struct Case {
    std::string bytes;
    std::uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000},
      {"a", 0xE8B7BE43},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
      {std::string(32, '\0'), 0x190A55AD},
      {std::string(32, '\xFF'), 0xFF6CAB0B},
  };
  for (const NamedMethod& m : Methods()) {
    for (const Case& c : cases) {
      EXPECT_EQ(m.method(0, c.bytes.data(), c.bytes.size()), c.crc)
          << m.name << " over " << c.bytes.size() << " bytes";
    }
  }
}

// Files that zip 3.0 stored, with the CRCs its central directory states: a line of text, three
// library slices and a part, a mebibyte, and nothing.
TEST(Crc32Test, CrcsThatZipStated) {
  struct Case {
    std::string bytes;
    std::uint32_t crc;
  };
  const Case cases[] = {
      {"e-VorLink diagnostics 3.0.7\r\n", 0xA161BB52},
      {Generated(9216 * 3 + 5, 1), 0x33B96DE3},
      {Generated(1 << 20, 7), 0xDB68612C},
      {"", 0x00000000},
  };
  for (const NamedMethod& m : Methods()) {
    for (const Case& c : cases) {
      EXPECT_EQ(m.method(0, c.bytes.data(), c.bytes.size()), c.crc)
          << m.name << " over " << c.bytes.size() << " bytes";
    }
  }
}

// Every length to past four folding blocks, at every alignment of a 16-byte load, against the
// bytewise method: the tails each method hands on, the 8-byte steps and the 64- and 16-byte
// folds all meet here.
TEST(Crc32Test, MethodsAgreeAtEveryLengthAndAlignment) {
  const std::string bytes = Generated(4096, 3);
  for (const NamedMethod& m : Methods()) {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      for (std::size_t length = 0; length <= 300; ++length) {
        ASSERT_EQ(m.method(0, bytes.data() + offset, length),
                  Crc32Bytewise(0, bytes.data() + offset, length))
            << m.name << " at " << offset << ", " << length << " bytes";
      }
    }
    for (const std::size_t length : {9215u, 9216u, 9217u, 4095u, 4096u - 15u}) {
      const std::string block = Generated(length, 11);
      EXPECT_EQ(m.method(0, block.data(), length), Crc32Bytewise(0, block.data(), length))
          << m.name << ", " << length << " bytes";
    }
  }
}

// A CRC carried from slice to slice, as the upload takes it, is that of the whole file.
TEST(Crc32Test, CarriedOverSlicesIsTheWholeCrc) {
  const std::string bytes = Generated(9216 * 5 + 777, 5);
  const std::uint32_t whole = Crc32Bytewise(0, bytes.data(), bytes.size());
  for (const NamedMethod& m : Methods()) {
    for (const std::size_t slice : {1u, 7u, 64u, 100u, 9216u}) {
      std::uint32_t crc = 0;
      for (std::size_t at = 0; at < bytes.size(); at += slice) {
        const std::size_t length = std::min(slice, bytes.size() - at);
        crc = m.method(crc, bytes.data() + at, length);
      }
      EXPECT_EQ(crc, whole) << m.name << " in slices of " << slice;
    }
  }
}

}  // namespace
