// The keyed hash the archive check holds names by: SipHash-2-4's published answers under the
// reference key, and the folded hash against the exact one.
#include "staging/name_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The reference key 00 01 .. 0f.
NameHashKey ReferenceKey() {
  NameHashKey key;
  key.words[0] = 0x0706050403020100ULL;
  key.words[1] = 0x0F0E0D0C0B0A0908ULL;
  return key;
}

// The message 00 01 02 .. of length bytes.
std::string CountingBytes(std::size_t length) {
  std::string message;
  for (std::size_t i = 0; i < length; ++i) message += static_cast<char>(i);
  return message;
}

// The reference implementation's answers for the messages of 0 to 15 bytes and of 63, under
// the reference key. None of those bytes (00 to 3e) is a letter, so folding keeps them.
TEST(NameHashTest, SipHashGivesTheReferenceAnswers) {
  const struct {
    std::size_t length;
    std::uint64_t hash;
  } answers[] = {
      {0, 0x726fdb47dd0e0e31ULL},  {1, 0x74f839c593dc67fdULL},  {2, 0x0d6c8009d9a94f5aULL},
      {3, 0x85676696d7fb7e2dULL},  {4, 0xcf2794e0277187b7ULL},  {5, 0x18765564cd99a68dULL},
      {6, 0xcbc9466e58fee3ceULL},  {7, 0xab0200f58b01d137ULL},  {8, 0x93f5f5799a932462ULL},
      {9, 0x9e0082df0ba9e4b0ULL},  {10, 0x7a5dbbc594ddb9f3ULL}, {11, 0xf4b32f46226bada7ULL},
      {12, 0x751e8fbc860ee5fbULL}, {13, 0x14ea5627c0843d90ULL}, {14, 0xf723ca908e7af2eeULL},
      {15, 0xa129ca6149be45e5ULL}, {63, 0x958a324ceb064572ULL},
  };
  const NameHashKey key = ReferenceKey();
  for (const auto& answer : answers) {
    const std::string message = CountingBytes(answer.length);
    EXPECT_EQ(ExactNameHash(key, message.data(), message.size()), answer.hash) << answer.length;
    EXPECT_EQ(FoldedNameHash(key, message.data(), message.size()), answer.hash & kFoldedHashMask)
        << answer.length;
  }
}

// Folding changes the bytes 'A' to 'Z' only, wherever they stand in the eight-byte words, so
// a folded hash is the exact one (in 56 bits) exactly when a name has no capital letter, and
// a name meets its lower-case spelling only there.
TEST(NameHashTest, FoldedAndExactHashesAgreeExactlyWithoutCapitals) {
  const struct {
    std::string name;
    bool capitals;
  } cases[] = {
      {"", false},
      {"tools/diag/run.bat", false},
      {"0123456789-_.~!/", false},
      // Next to the capitals: '@' and '[' are no letters, nor the bytes with the high bit set
      // whose low seven bits spell one.
      {"@[`{", false},
      {"x\xc1\xda\xe1\xfa", false},
      {"TOOLS/diag/run.bat", true},
      {"tools/diag/run.baT", true},
      {"A", true},
      {"Z", true},
      {"abcdefgH", true},
      {"abcdefghI", true},
      {"abcdefghijklmnoP", true},
      {"abcdefghijklmnopQ", true},
  };
  const NameHashKey key = DrawNameHashKey();
  for (const auto& c : cases) {
    const std::uint64_t exact = ExactNameHash(key, c.name.data(), c.name.size());
    const std::uint64_t folded = FoldedNameHash(key, c.name.data(), c.name.size());
    EXPECT_EQ(folded == (exact & kFoldedHashMask), !c.capitals) << c.name;
    std::string lower = c.name;
    for (char& character : lower) {
      if (character >= 'A' && character <= 'Z') character = static_cast<char>(character + 32);
    }
    EXPECT_EQ(folded, ExactNameHash(key, lower.data(), lower.size()) & kFoldedHashMask) << c.name;
    EXPECT_EQ(folded, FoldedNameHash(key, lower.data(), lower.size())) << c.name;
  }
}

// The key decides the hash: another key, another hash; and each check draws its own.
TEST(NameHashTest, TheKeyDecidesTheHash) {
  const std::string name = "TOOLS/DIAG/run.bat";
  NameHashKey other = ReferenceKey();
  other.words[1] ^= 1;
  EXPECT_NE(ExactNameHash(ReferenceKey(), name.data(), name.size()),
            ExactNameHash(other, name.data(), name.size()));
  EXPECT_NE(FoldedNameHash(ReferenceKey(), name.data(), name.size()),
            FoldedNameHash(other, name.data(), name.size()));
  EXPECT_FALSE(DrawNameHashKey() == DrawNameHashKey());
}

}  // namespace
