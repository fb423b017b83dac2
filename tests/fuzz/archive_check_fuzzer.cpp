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

void CheckAccepted(const CheckedArchive& checked, const std::vector<std::string>& names,
                   std::size_t longestName) {
  if (names.size() != checked.entries.size()) Fail("accepted names and entries differ in number");
  std::uint64_t total = 0;
  std::uint64_t nameSum = 0;
  std::vector<bool> found(checked.entries.size(), false);
  for (const std::string& name : names) {
    if (name.empty() || name.size() > longestName) Fail("an accepted name of a wrong length");
    if (name.front() == '/' || name.back() == '/' || name.find("//") != std::string::npos) {
      Fail("an accepted name with an empty component");
    }
    for (const char character : name) {
      if (character < 0x20 || character > 0x7E) Fail("an accepted name beyond printable ASCII");
    }
    const long index = FindCheckedEntry(checked, name.data(), name.size());
    if (index < 0) Fail("an accepted entry not found by its name");
    if (found[index]) Fail("two accepted names found as one entry");
    found[index] = true;
    // The same name in another letter case is the same entry, with another hash.
    std::string other = name;
    for (char& character : other) {
      if (character >= 'a' && character <= 'z') {
        character = static_cast<char>(character - 'a' + 'A');
      } else if (character >= 'A' && character <= 'Z') {
        character = static_cast<char>(character - 'A' + 'a');
      }
    }
    if (FindCheckedEntry(checked, other.data(), other.size()) != index) {
      Fail("an accepted entry not found in another letter case");
    }
    if (other != name && NameHash(checked, other.data(), other.size()) ==
                             NameHash(checked, name.data(), name.size())) {
      Fail("two spellings of a name with one hash");
    }
    nameSum += NameHash(checked, name.data(), name.size());
    const CheckedEntry& entry = checked.entries[index];
    if (!IsDirectoryEntry(entry)) {
      const std::uint64_t size = EntrySize(entry);
      total += size < UINT64_MAX - total ? size : UINT64_MAX - total;
    }
  }
  for (std::size_t index = 1; index < checked.entries.size(); ++index) {
    if (!(checked.entries[index - 1].key < checked.entries[index].key)) {
      Fail("entries out of order or with one key");
    }
  }
  if (total != checked.totalSize) Fail("a total that is not the sum of the sizes");
  if (nameSum != checked.nameSum) Fail("a name sum that is not the sum of the names' hashes");
}

int Judge(const Bytes& bytes, std::size_t longestName) {
  const ArchiveSource source{bytes.size, &ReadWithin, const_cast<Bytes*>(&bytes)};
  CheckedArchive checked;
  std::vector<std::string> names;
  const int verdict = ArchiveEntriesAreSafe(
      source, longestName, &checked,
      [&](const char* name, std::size_t length) { names.emplace_back(name, length); });
  if (verdict == 1) {
    CheckAccepted(checked, names, longestName);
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
