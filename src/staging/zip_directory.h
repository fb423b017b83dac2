// The zip records the archive check reads: the end records (zip64 included, with data before
// the archive allowed) and the central directory's entries with their extra fields, read
// within the archive's bytes and never beyond them. What an entry may hold is the check's
// business (entry_rules.h); this reads the records and tells whether they are consistent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Bytes of an archive, read at any offset below size. readAt places exactly length bytes at
// offset in buffer and returns nonzero when it could; it is only asked for bytes below size.
struct ArchiveSource {
  std::uint64_t size;
  int (*readAt)(void* context, std::uint64_t offset, void* buffer, std::size_t length);
  void* context;
};

namespace zip {

inline unsigned Read16(const unsigned char* bytes) {
  return static_cast<unsigned>(bytes[0]) | static_cast<unsigned>(bytes[1]) << 8;
}

inline std::uint32_t Read32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(Read16(bytes)) | static_cast<std::uint32_t>(Read16(bytes + 2))
                                                         << 16;
}

inline std::uint64_t Read64(const unsigned char* bytes) {
  return static_cast<std::uint64_t>(Read32(bytes)) | static_cast<std::uint64_t>(Read32(bytes + 4))
                                                         << 32;
}

// The source's bytes through one buffer, refilled in chunks, so the central directory is read
// entry by entry without holding all of it.
struct ByteWindow {
  const ArchiveSource* source;
  std::vector<unsigned char> buffer;
  std::uint64_t start = 0;
  std::size_t length = 0;
};

// BytesAt for bytes that do not all lie in the buffer: refills it from offset.
const unsigned char* RefillWindow(ByteWindow* window, std::uint64_t offset, std::size_t count);

// count (at least 1) bytes at offset, valid until the next call; nullptr when they do not all
// lie within the source or cannot be read.
inline const unsigned char* BytesAt(ByteWindow* window, std::uint64_t offset, std::size_t count) {
  if (count != 0 && offset >= window->start && count <= window->length &&
      offset - window->start <= window->length - count) {
    return window->buffer.data() + (offset - window->start);
  }
  return RefillWindow(window, offset, count);
}

// Bounds of what an archive may make the check hold in memory: entries of the central
// directory.
inline constexpr std::uint64_t kMostEntries = std::uint64_t{1} << 20;

// Where the central directory is and what the end records say of it.
struct CentralDirectory {
  std::uint64_t start;    // in the source
  std::uint64_t size;     // in bytes
  std::uint64_t entries;  // how many, at most kMostEntries
  std::uint64_t shift;    // bytes before the archive, added to every offset it states
};

// Finds the end records (the last end-of-central-directory signature, as the archive tool
// takes it, and the zip64 records it points to) and the central directory they describe: one
// disk, a directory that fits before the end records with room for its entries. Returns 0
// where the records cannot be read, disagree, or where the tool could read them in two ways.
int FindCentralDirectory(ByteWindow* window, CentralDirectory* directory);

// One entry of the central directory, its sizes and offset as its header states them (see
// ReadZip64Values). name and extra point into the window, valid until its next read.
struct CentralEntry {
  unsigned madeBy;
  unsigned needed;
  unsigned flags;
  unsigned method;
  std::uint32_t crc;
  std::uint64_t compressed;
  std::uint64_t uncompressed;
  std::uint64_t diskStart;
  std::uint32_t externalAttributes;
  std::uint64_t localOffset;
  const char* name;  // nullptr for an empty name
  std::size_t nameLength;
  const unsigned char* extra;
  std::size_t extraLength;
  std::size_t recordLength;  // the header, name, extra fields and comment
};

// Reads the entry whose header is at position, which must lie with its name, extra fields and
// comment before directoryEnd. Returns 0 when it does not, has no entry's signature, or cannot
// be read. For an empty name, neither name nor extra fields are read.
int ReadCentralEntry(ByteWindow* window, std::uint64_t position, std::uint64_t directoryEnd,
                     CentralEntry* entry);

// Replaces the entry's sizes, offset and disk that its header gives the "see zip64" value with
// those of its zip64 extra field. Returns 0 when a needed value is missing or the extra fields
// overrun their block.
int ReadZip64Values(CentralEntry* entry);

// Whether the extra fields hold the Info-ZIP Unicode Path field, whose name the tool takes in
// place of the header's. A field that runs past the block ends the walk.
int CarriesUnicodePath(const CentralEntry& entry);

// Whether the entry's local header and data lie on this disk, in the file, before the central
// directory (offsets moved by the bytes before the archive).
int EntryDataLiesInArchive(const CentralDirectory& directory, const CentralEntry& entry);

}  // namespace zip
