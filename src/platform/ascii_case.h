// Letter case as the program compares names without regard to it: the ASCII letters A to Z
// only. Names on the partition, section and key names of profiles, and (natively) local file
// names all match so; every other byte, 8-bit letters included, is compared as it is.
// The POSIX layer matches local names by it as Windows' file system does, and the rest of the
// program (the partition's names, the profiles' sections and keys) by the same rule: so it
// lives beside the layer that needs it and is included from above.
#pragma once

#include <cstddef>
#include <cstring>

namespace ascii {

inline char ToLower(char character) {
  return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                              : character;
}

// Whether the leftLength bytes at left and the rightLength bytes at right are the same text.
inline bool EqualIgnoringCase(const char* left, std::size_t leftLength, const char* right,
                              std::size_t rightLength) {
  if (leftLength != rightLength) return false;
  for (std::size_t index = 0; index < leftLength; ++index) {
    if (ToLower(left[index]) != ToLower(right[index])) return false;
  }
  return true;
}

// The same for two zero-terminated texts.
inline bool EqualIgnoringCase(const char* left, const char* right) {
  return EqualIgnoringCase(left, std::strlen(left), right, std::strlen(right));
}

}  // namespace ascii
