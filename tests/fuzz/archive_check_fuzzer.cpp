// Fuzzes the package archive check over an archive held in memory. What must hold:
// - the check asks its source only for bytes that lie within it (the reader stops the run
//   otherwise), whatever the end records, sizes and offsets claim;
// - it ends with a verdict of 0 or 1, the same on a second look;
// - allowing longer names never turns a safe archive into a refused one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

int Judge(const Bytes& bytes, std::size_t longestName) {
  const ArchiveSource source{bytes.size, &ReadWithin, const_cast<Bytes*>(&bytes)};
  const int verdict = ArchiveEntriesAreSafe(source, longestName);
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
