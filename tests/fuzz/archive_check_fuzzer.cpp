// Fuzzes the package archive check over an archive held in memory. What must hold:
// - the check asks its source only for bytes that lie within it (the reader stops the run
//   otherwise), whatever the end records, sizes and offsets claim;
// - it ends with a verdict of 0 or 1, the same on a second look;
// - allowing longer names never turns a safe archive into a refused one;
// - what it accepts keeps to its rules: every name printable ASCII with no empty component,
//   each entry found again by its own name and by no other spelling of it, the total size the
//   sum of the entries' sizes (held at the largest value).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "staging/archive_check.h"

namespace {

struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
};

int ReadWithin(void* context, std::uint64_t offset, void* buffer, std::size_t length) {
  const Bytes* bytes = static_cast<const Bytes*>(context);
  if (length == 0 || offset > bytes->size || length > bytes->size - offset) {
    std::fprintf(stderr, "archive check: read of %zu bytes at %llu beyond %zu\n", length,
                 static_cast<unsigned long long>(offset), bytes->size);
    std::abort();
  }
  std::memcpy(buffer, bytes->data + offset, length);
  return 1;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "archive check: %s\n", what);
  std::abort();
}

void CheckAccepted(const CheckedArchive& checked, std::size_t longestName) {
  std::uint64_t total = 0;
  for (std::size_t index = 0; index < checked.entries.size(); ++index) {
    const CheckedEntry& entry = checked.entries[index];
    const std::string name = checked.names.substr(entry.offset, entry.length);
    if (name.empty() || name.size() > longestName) Fail("an accepted name of a wrong length");
    if (name.front() == '/' || name.back() == '/' || name.find("//") != std::string::npos) {
      Fail("an accepted name with an empty component");
    }
    for (const char character : name) {
      if (character < 0x20 || character > 0x7E) Fail("an accepted name beyond printable ASCII");
    }
    if (FindCheckedEntry(checked, name.data(), name.size()) != static_cast<long>(index)) {
      Fail("an accepted entry not found by its name");
    }
    // The same name in another letter case is no entry.
    std::string other = name;
    for (char& character : other) {
      if (character >= 'a' && character <= 'z') {
        character = static_cast<char>(character - 'a' + 'A');
      } else if (character >= 'A' && character <= 'Z') {
        character = static_cast<char>(character - 'A' + 'a');
      }
    }
    if (other != name && FindCheckedEntry(checked, other.data(), other.size()) >= 0) {
      Fail("an accepted entry found in another letter case");
    }
    if (entry.directory && entry.size != 0) Fail("a directory with a size");
    total += entry.size < UINT64_MAX - total ? entry.size : UINT64_MAX - total;
  }
  if (total != checked.totalSize) Fail("a total that is not the sum of the sizes");
}

int Judge(const Bytes& bytes, std::size_t longestName) {
  const ArchiveSource source{bytes.size, &ReadWithin, const_cast<Bytes*>(&bytes)};
  CheckedArchive checked;
  const int verdict = ArchiveEntriesAreSafe(source, longestName, &checked);
  if (verdict == 1) {
    CheckAccepted(checked, longestName);
  } else if (!checked.entries.empty()) {
    Fail("a refused archive with accepted entries");
  }
  if (verdict != 0 && verdict != 1) {
    std::fprintf(stderr, "archive check: verdict %d\n", verdict);
    std::abort();
  }
  return verdict;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes bytes{data, size};
  const int shortNames = Judge(bytes, 12);
  const int longNames = Judge(bytes, 200);
  if (shortNames && !longNames) {
    std::fprintf(stderr, "archive check: safe with short names only\n");
    std::abort();
  }
  if (Judge(bytes, 200) != longNames) {
    std::fprintf(stderr, "archive check: another verdict on a second look\n");
    std::abort();
  }
  if (ArchiveBytesAreSafe(data, size, 200) != longNames) {
    std::fprintf(stderr, "archive check: memory view and reader disagree\n");
    std::abort();
  }
  return 0;
}
