#include "staging/zip_directory.h"

#include <algorithm>

namespace zip {

namespace {

// Records of the zip format and their fixed sizes.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kLocator64Signature = 0x07064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kLocator64Size = 20;
constexpr std::size_t kEnd64Size = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMostComment = 65535;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr unsigned kUnicodePathExtraId = 0x7075;

constexpr std::size_t kReadChunk = 64 * 1024;

int HasSignature(ByteWindow* window, std::uint64_t offset, std::uint32_t signature) {
  const unsigned char* bytes = BytesAt(window, offset, 4);
  return bytes != nullptr && Read32(bytes) == signature;
}

}  // namespace

const unsigned char* RefillWindow(ByteWindow* window, std::uint64_t offset, std::size_t count) {
  const std::uint64_t size = window->source->size;
  if (count == 0 || offset > size || count > size - offset) return nullptr;
  std::size_t fill = std::max(count, kReadChunk);
  if (fill > size - offset) fill = static_cast<std::size_t>(size - offset);
  window->buffer.resize(fill);
  window->length = 0;
  if (!window->source->readAt(window->source->context, offset, window->buffer.data(), fill)) {
    return nullptr;
  }
  window->start = offset;
  window->length = fill;
  return window->buffer.data();
}

// Where the tool could read the records in two ways, the archive is refused.
int FindCentralDirectory(ByteWindow* window, CentralDirectory* directory) {
  const std::uint64_t size = window->source->size;
  if (size < kEndSize) return 0;
  const std::size_t tailLength =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kMostComment));
  const std::uint64_t tailStart = size - tailLength;
  const unsigned char* tail = BytesAt(window, tailStart, tailLength);
  if (tail == nullptr) return 0;
  std::size_t found = tailLength - kEndSize + 1;
  while (found > 0 && Read32(tail + found - 1) != kEndSignature) --found;
  if (found == 0) return 0;
  const unsigned char* end = tail + found - 1;
  const std::uint64_t endOffset = tailStart + found - 1;

  std::uint64_t disk = Read16(end + 4);
  std::uint64_t directoryDisk = Read16(end + 6);
  std::uint64_t entriesHere = Read16(end + 8);
  std::uint64_t entries = Read16(end + 10);
  std::uint64_t directorySize = Read32(end + 12);
  std::uint64_t directoryOffset = Read32(end + 16);
  const unsigned commentLength = Read16(end + 20);
  if (commentLength > size - endOffset - kEndSize) return 0;

  // The zip64 records: a locator right before the end record, pointing at the zip64 end
  // record. Every field of the end record must then either agree with the zip64 one or hold
  // its "see zip64" value, so that both readings give one archive.
  std::uint64_t endOfDirectory = endOffset;
  if (endOffset >= kLocator64Size &&
      HasSignature(window, endOffset - kLocator64Size, kLocator64Signature)) {
    const std::uint64_t locatorOffset = endOffset - kLocator64Size;
    const unsigned char* locator = BytesAt(window, locatorOffset, kLocator64Size);
    if (locator == nullptr || Read32(locator + 4) != 0 || Read32(locator + 16) > 1) return 0;
    std::uint64_t end64Offset = Read64(locator + 8);
    if (locatorOffset < kEnd64Size) return 0;
    if (end64Offset > locatorOffset - kEnd64Size ||
        !HasSignature(window, end64Offset, kEnd64Signature)) {
      // Data before the archive moves the record from where the locator says.
      end64Offset = locatorOffset - kEnd64Size;
      if (!HasSignature(window, end64Offset, kEnd64Signature)) return 0;
    }
    const unsigned char* end64 = BytesAt(window, end64Offset, kEnd64Size);
    if (end64 == nullptr) return 0;
    const std::uint64_t recordSize = Read64(end64 + 4);
    if (recordSize < kEnd64Size - 12 || recordSize > locatorOffset - end64Offset - 12) return 0;
    const std::uint64_t disk64 = Read32(end64 + 16);
    const std::uint64_t directoryDisk64 = Read32(end64 + 20);
    const std::uint64_t entriesHere64 = Read64(end64 + 24);
    const std::uint64_t entries64 = Read64(end64 + 32);
    const std::uint64_t directorySize64 = Read64(end64 + 40);
    const std::uint64_t directoryOffset64 = Read64(end64 + 48);
    const auto agrees = [](std::uint64_t value, std::uint64_t value64, std::uint64_t unset) {
      return value == value64 || value == unset;
    };
    if (!agrees(disk, disk64, 0xFFFF) || !agrees(directoryDisk, directoryDisk64, 0xFFFF) ||
        !agrees(entriesHere, entriesHere64, 0xFFFF) || !agrees(entries, entries64, 0xFFFF) ||
        !agrees(directorySize, directorySize64, 0xFFFFFFFF) ||
        !agrees(directoryOffset, directoryOffset64, 0xFFFFFFFF)) {
      return 0;
    }
    disk = disk64;
    directoryDisk = directoryDisk64;
    entriesHere = entriesHere64;
    entries = entries64;
    directorySize = directorySize64;
    directoryOffset = directoryOffset64;
    endOfDirectory = end64Offset;
  }

  // One disk only, and a directory that fits before the end records with room for its entries.
  if (disk != 0 || directoryDisk != 0 || entriesHere != entries) return 0;
  if (entries > kMostEntries || directorySize > endOfDirectory) return 0;
  if (entries > directorySize / kCentralSize) return 0;
  if (entries == 0) {
    if (directorySize != 0) return 0;
    *directory = {endOfDirectory, 0, 0, 0};
    return 1;
  }

  // The directory where the end record says, or, with data before the archive, right before
  // the end records. Both holding a directory would leave the tool's choice open.
  const std::uint64_t computed = endOfDirectory - directorySize;
  const int statedHolds =
      directoryOffset <= computed && HasSignature(window, directoryOffset, kCentralSignature);
  if (directoryOffset == computed) {
    if (!statedHolds) return 0;
    *directory = {computed, directorySize, entries, 0};
    return 1;
  }
  const int computedHolds = HasSignature(window, computed, kCentralSignature);
  if (statedHolds && computedHolds) return 0;
  if (computedHolds && computed > directoryOffset) {
    *directory = {computed, directorySize, entries, computed - directoryOffset};
    return 1;
  }
  if (statedHolds) {
    *directory = {directoryOffset, directorySize, entries, 0};
    return 1;
  }
  return 0;
}

int ReadCentralEntry(ByteWindow* window, std::uint64_t position, std::uint64_t directoryEnd,
                     CentralEntry* entry) {
  if (position > directoryEnd || directoryEnd - position < kCentralSize) return 0;
  const unsigned char* header = BytesAt(window, position, kCentralSize);
  if (header == nullptr || Read32(header) != kCentralSignature) return 0;
  entry->madeBy = Read16(header + 4);
  entry->needed = Read16(header + 6);
  entry->flags = Read16(header + 8);
  entry->method = Read16(header + 10);
  entry->crc = Read32(header + 16);
  entry->compressed = Read32(header + 20);
  entry->uncompressed = Read32(header + 24);
  entry->nameLength = Read16(header + 28);
  entry->extraLength = Read16(header + 30);
  const std::size_t commentLength = Read16(header + 32);
  entry->diskStart = Read16(header + 34);
  entry->externalAttributes = Read32(header + 38);
  entry->localOffset = Read32(header + 42);
  entry->recordLength = kCentralSize + entry->nameLength + entry->extraLength + commentLength;
  if (entry->recordLength > directoryEnd - position) return 0;
  entry->name = nullptr;
  entry->extra = nullptr;
  if (entry->nameLength == 0) return 1;
  const unsigned char* body =
      BytesAt(window, position, kCentralSize + entry->nameLength + entry->extraLength);
  if (body == nullptr) return 0;
  entry->name = reinterpret_cast<const char*>(body + kCentralSize);
  entry->extra = body + kCentralSize + entry->nameLength;
  return 1;
}

// The sizes and offset of an entry: those of its header, or of its zip64 extra field where the
// header holds the "see zip64" value.
int ReadZip64Values(CentralEntry* entry) {
  const unsigned char* extra = entry->extra;
  const std::size_t extraLength = entry->extraLength;
  const bool needUncompressed = entry->uncompressed == 0xFFFFFFFF;
  const bool needCompressed = entry->compressed == 0xFFFFFFFF;
  const bool needOffset = entry->localOffset == 0xFFFFFFFF;
  const bool needDisk = entry->diskStart == 0xFFFF;
  std::size_t at = 0;
  while (extraLength - at >= 4) {
    const unsigned id = Read16(extra + at);
    const std::size_t length = Read16(extra + at + 2);
    at += 4;
    if (length > extraLength - at) return 0;
    if (id == kZip64ExtraId) {
      const unsigned char* field = extra + at;
      std::size_t left = length;
      const auto take = [&](bool needed, std::size_t width, std::uint64_t* value) {
        if (!needed) return true;
        if (left < width) return false;
        *value = width == 8 ? Read64(field) : Read32(field);
        field += width;
        left -= width;
        return true;
      };
      return take(needUncompressed, 8, &entry->uncompressed) &&
                     take(needCompressed, 8, &entry->compressed) &&
                     take(needOffset, 8, &entry->localOffset) &&
                     take(needDisk, 4, &entry->diskStart)
                 ? 1
                 : 0;
    }
    at += length;
  }
  return needUncompressed || needCompressed || needOffset || needDisk ? 0 : 1;
}

int CarriesUnicodePath(const CentralEntry& entry) {
  const unsigned char* extra = entry.extra;
  const std::size_t extraLength = entry.extraLength;
  std::size_t at = 0;
  while (extraLength - at >= 4) {
    if (Read16(extra + at) == kUnicodePathExtraId) return 1;
    at += 4 + Read16(extra + at + 2);
    if (at > extraLength) return 0;
  }
  return 0;
}

int EntryDataLiesInArchive(const CentralDirectory& directory, const CentralEntry& entry) {
  if (entry.diskStart != 0 || directory.start < kLocalSize) return 0;
  const std::uint64_t lastLocalStart = directory.start - kLocalSize;
  if (directory.shift > lastLocalStart || entry.localOffset > lastLocalStart - directory.shift) {
    return 0;
  }
  const std::uint64_t localStart = entry.localOffset + directory.shift;
  return entry.compressed <= lastLocalStart - localStart ? 1 : 0;
}

}  // namespace zip
