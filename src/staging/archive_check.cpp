#include "staging/archive_check.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/local_path.h"
#include "platform/platform.h"
#include "run_context.h"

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

// Bounds of what an archive may make this check hold in memory.
constexpr std::uint64_t kMostEntries = std::uint64_t{1} << 20;
constexpr std::size_t kMostNameBytes = std::size_t{32} << 20;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::uint64_t kKeyMask = (std::uint64_t{1} << 56) - 1;

// Which rule refused the archive, and at which entry, for CheckedArchive::refusedBy and
// refusedName: set only on the way to a refusal, so that an accepted archive costs nothing more.
const char* gRefusingRule = nullptr;
std::string gRefusedName;

int Refuse(const char* rule) {
  gRefusingRule = rule;
  return 0;
}

// The entry that a rule refused; the rule as given, or as the check that refused it set it.
int RefuseEntry(const char* name, std::size_t length, const char* rule = nullptr) {
  if (rule != nullptr) gRefusingRule = rule;
  gRefusedName.assign(name, length);
  return 0;
}

unsigned Read16(const unsigned char* bytes) {
  return static_cast<unsigned>(bytes[0]) | static_cast<unsigned>(bytes[1]) << 8;
}

std::uint32_t Read32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(Read16(bytes)) | static_cast<std::uint32_t>(Read16(bytes + 2))
                                                         << 16;
}

std::uint64_t Read64(const unsigned char* bytes) {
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

// count (at least 1) bytes at offset, valid until the next call; nullptr when they do not all
// lie within the source or cannot be read.
const unsigned char* BytesAt(ByteWindow* window, std::uint64_t offset, std::size_t count) {
  const std::uint64_t size = window->source->size;
  if (count == 0 || offset > size || count > size - offset) return nullptr;
  if (offset >= window->start && count <= window->length &&
      offset - window->start <= window->length - count) {
    return window->buffer.data() + (offset - window->start);
  }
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

int HasSignature(ByteWindow* window, std::uint64_t offset, std::uint32_t signature) {
  const unsigned char* bytes = BytesAt(window, offset, 4);
  return bytes != nullptr && Read32(bytes) == signature;
}

// Where the central directory is and what the end records say of it.
struct CentralDirectory {
  std::uint64_t start;    // in the source
  std::uint64_t size;     // in bytes
  std::uint64_t entries;  // how many
  std::uint64_t shift;    // bytes before the archive, added to every offset it states
};

// Finds the end records (the last end-of-central-directory signature, as the archive tool
// takes it, and the zip64 records it points to) and the central directory they describe.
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

// The sizes and offset of an entry: those of its header, or of its zip64 extra field where the
// header holds the "see zip64" value. Returns 0 when a needed value is missing or the extra
// fields overrun their block.
int ReadZip64Values(const unsigned char* extra, std::size_t extraLength, std::uint64_t* compressed,
                    std::uint64_t* uncompressed, std::uint64_t* localOffset,
                    std::uint64_t* diskStart) {
  const bool needUncompressed = *uncompressed == 0xFFFFFFFF;
  const bool needCompressed = *compressed == 0xFFFFFFFF;
  const bool needOffset = *localOffset == 0xFFFFFFFF;
  const bool needDisk = *diskStart == 0xFFFF;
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
      return take(needUncompressed, 8, uncompressed) && take(needCompressed, 8, compressed) &&
                     take(needOffset, 8, localOffset) && take(needDisk, 4, diskStart)
                 ? 1
                 : 0;
    }
    at += length;
  }
  return needUncompressed || needCompressed || needOffset || needDisk ? 0 : 1;
}

// Letter case is folded as the program folds it everywhere (ascii_case.h): the ASCII letters
// only, which is the whole range of letters this check lets through (every byte of an accepted
// name is printable ASCII), so two names that would be one file on Windows always meet here.

// A name Windows keeps for a device whatever the extension: the part before the first dot,
// without trailing blanks.
int IsDeviceName(const char* component, std::size_t length) {
  std::size_t stem = 0;
  while (stem < length && component[stem] != '.') ++stem;
  while (stem > 0 && component[stem - 1] == ' ') --stem;
  // Every name below has 3 to 7 characters and begins with one of five letters.
  if (stem < 3 || stem > 7) return 0;
  switch (ascii::ToLower(component[0])) {
    case 'a':
    case 'c':
    case 'l':
    case 'n':
    case 'p':
      break;
    default:
      return 0;
  }
  static constexpr std::string_view kDevices[] = {
      "CON",  "NUL",  "AUX",  "PRN",  "COM1", "COM2", "COM3",   "COM4",
      "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2",   "LPT3",
      "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$"};
  for (const std::string_view device : kDevices) {
    if (ascii::EqualIgnoringCase(component, stem, device.data(), device.size())) return 1;
  }
  return 0;
}

// One of the characters that NameIsSafe keeps out, told without searching a text for each byte.
int IsReservedCharacter(char character) {
  switch (character) {
    case ':':
    case '\\':
    case '<':
    case '>':
    case '"':
    case '|':
    case '?':
    case '*':
      return 1;
    default:
      return 0;
  }
}

// Whether a component ends in a VMS version (';' and nothing but digits after it), which the
// tool drops from the name it writes.
int EndsInVersion(const char* component, std::size_t length) {
  std::size_t at = length;
  while (at > 0 && component[at - 1] >= '0' && component[at - 1] <= '9') --at;
  return at > 0 && component[at - 1] == ';';
}

// Whether a component holds '~' followed by a letter or a digit, the shape of a short name
// (Windows writes "LONGFI~1.EXE", Wine "LONG~I1N.EXE"): on Windows the name may then be the
// short name of another entry, which the tool would open in its place.
int MayBeShortName(const char* component, std::size_t length) {
  for (std::size_t at = 1; at < length; ++at) {
    const char next = ascii::ToLower(component[at]);
    if (component[at - 1] == '~' &&
        ((next >= '0' && next <= '9') || (next >= 'a' && next <= 'z'))) {
      return 1;
    }
  }
  return 0;
}

// Whether an entry's name, without its trailing '/' (keptLength of it), lands where it says on
// both targets: nothing the two file systems or the tool read differently, no way out of the
// staging tree, nothing Windows renames, and no directory where the system writes its own
// files.
int NameIsSafe(const char* name, std::size_t keptLength, bool directory, std::size_t longestName) {
  if (keptLength == 0 || keptLength > longestName) {
    return Refuse("a name that is empty or longer than the staging tree takes");
  }
  // Printable ASCII only: any other byte is spelled on disk as the tool's host, code page,
  // locale and best-fit tables make it, which no check can foresee (and NUL and control
  // characters name nothing). Of those, the characters Windows keeps out of names (the tool
  // would store them under another name, which may be another entry's), and the backslash,
  // which the POSIX file system keeps as a character where the partition reads a separator.
  for (std::size_t i = 0; i < keptLength; ++i) {
    const unsigned char byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte > 0x7E || IsReservedCharacter(name[i])) {
      return Refuse("a byte outside printable ASCII, or one of : \\ < > \" | ? *");
    }
  }
  std::size_t begin = 0;
  while (begin <= keptLength) {
    std::size_t end = begin;
    while (end < keptLength && name[end] != '/') ++end;
    const char* component = name + begin;
    const std::size_t length = end - begin;
    // Empty components (a leading '/', "a//b") and ones ending in a dot or a blank ("..", ".",
    // "name.") would name another file than written.
    if (length == 0) return Refuse("an empty component");
    if (component[length - 1] == '.' || component[length - 1] == ' ') {
      return Refuse("a component ending in a dot or a blank");
    }
    if (IsDeviceName(component, length)) return Refuse("a Windows device name");
    if (EndsInVersion(component, length) || MayBeShortName(component, length)) {
      return Refuse("a VMS version, or '~' and a letter or digit (a short name)");
    }
    if (begin == 0 && (directory || end < keptLength)) {
      for (const std::string_view own : {"valdconf.ini", "VALDCONF.TXT", "network.ini"}) {
        if (ascii::EqualIgnoringCase(name, end, own.data(), own.size())) {
          return Refuse("a directory of the partition's own configuration or network file");
        }
      }
    }
    begin = end + 1;
  }
  return 1;
}

// ---- Names by their keyed hashes -------------------------------------------------------------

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

// SipHash-2-4 of a name under the check's key, its ASCII letters folded to lower case when
// foldCase: a keyed hash, so that an archive made without the key (drawn anew for every check)
// cannot choose names whose hashes meet.
std::uint64_t KeyedHash(const std::uint64_t key[2], const char* name, std::size_t length,
                        bool foldCase) {
  std::uint64_t v0 = key[0] ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = key[1] ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = key[0] ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = key[1] ^ 0x7465646279746573ULL;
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
    if (foldCase) word = FoldAsciiLetters(word);
    v3 ^= word;
    round();
    round();
    v0 ^= word;
  }
  std::uint64_t rest = 0;
  std::memcpy(&rest, name + at, length - at);
  if (foldCase) rest = FoldAsciiLetters(rest);
  const std::uint64_t last = static_cast<std::uint64_t>(length & 0xFF) << 56 | rest;
  v3 ^= last;
  round();
  round();
  v0 ^= last;
  v2 ^= 0xFF;
  for (int i = 0; i < 4; ++i) round();
  // A folded hash is an entry's key, kept in 56 bits (CheckedEntry).
  const std::uint64_t hash = v0 ^ v1 ^ v2 ^ v3;
  return foldCase ? hash & kKeyMask : hash;
}

// A key no one knows before the check: the system's random source, and the time and an
// address of this run besides, should that source be a fixed sequence.
void DrawHashKey(std::uint64_t key[2]) {
  std::random_device source;
  const auto now = static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  const auto here = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&now));
  key[0] = (static_cast<std::uint64_t>(source()) << 32 | source()) ^ now;
  key[1] = (static_cast<std::uint64_t>(source()) << 32 | source()) ^ (here * 0x9E3779B97F4A7C15ULL);
}

// A directory path that some name lies in, or that a directory entry names: its hash without
// regard to letter case and as written.
struct DirectoryPath {
  std::uint64_t folded;
  std::uint64_t exact;
  bool operator<(const DirectoryPath& other) const {
    return folded != other.folded ? folded < other.folded : exact < other.exact;
  }
  bool operator==(const DirectoryPath& other) const {
    return folded == other.folded && exact == other.exact;
  }
};

// Bound of the directory paths an archive may make this check hold (with entries of names
// that share no directory with the entry before them, every name brings its own).
constexpr std::size_t kMostDirectoryPaths = std::size_t{4} << 20;

// Notes the directory paths of a name (and the name itself for a directory) that the name
// before it, as written, did not share: those it shares were noted with it. Returns 0 when
// there would be more paths than the bound.
int NoteDirectoryPaths(const std::uint64_t key[2], const char* name, std::size_t length,
                       bool directory, const std::string& previous,
                       std::vector<DirectoryPath>* paths) {
  std::size_t shared = 0;
  while (shared < length && shared < previous.size() && name[shared] == previous[shared]) {
    ++shared;
  }
  for (std::size_t at = shared; at <= length; ++at) {
    if (at < length ? name[at] != '/' : !directory) continue;
    if (paths->size() >= kMostDirectoryPaths) return 0;
    paths->push_back({KeyedHash(key, name, at, true), KeyedHash(key, name, at, false)});
  }
  return 1;
}

// Whether the names give one tree on a file system that keeps letter case and on one that does
// not: no name twice in any letter case, no file where a directory is implied, no directory
// spelled two ways. Leaves the entries ordered by their keys; on a refusal, the folded hash of
// the name or directory path that clashed goes to clash.
int NamesFormOneTree(std::vector<CheckedEntry>* entries, std::vector<DirectoryPath>* paths,
                     std::uint64_t* clash) {
  std::sort(entries->begin(), entries->end(),
            [](const CheckedEntry& a, const CheckedEntry& b) { return a.key < b.key; });
  for (std::size_t i = 1; i < entries->size(); ++i) {
    if ((*entries)[i - 1].key == (*entries)[i].key) {
      *clash = (*entries)[i].key;
      return Refuse("a name twice, regardless of letter case");
    }
  }
  std::sort(paths->begin(), paths->end());
  paths->erase(std::unique(paths->begin(), paths->end()), paths->end());
  for (std::size_t i = 1; i < paths->size(); ++i) {
    if ((*paths)[i - 1].folded == (*paths)[i].folded) {
      *clash = (*paths)[i].folded;
      return Refuse("a directory spelled in two letter cases");
    }
  }
  for (const CheckedEntry& entry : *entries) {
    if (IsDirectoryEntry(entry)) continue;
    const auto found = std::lower_bound(
        paths->begin(), paths->end(), entry.key,
        [](const DirectoryPath& path, std::uint64_t key) { return path.folded < key; });
    if (found != paths->end() && found->folded == entry.key) {
      *clash = entry.key;
      return Refuse("below a name that is a file");
    }
  }
  return 1;
}

// Whether the extra fields hold the Info-ZIP Unicode Path field, whose name the tool takes in
// place of the header's. A field that runs past the block ends the walk.
int CarriesUnicodePath(const unsigned char* extra, std::size_t extraLength) {
  constexpr unsigned kUnicodePathExtraId = 0x7075;
  std::size_t at = 0;
  while (extraLength - at >= 4) {
    if (Read16(extra + at) == kUnicodePathExtraId) return 1;
    at += 4 + Read16(extra + at + 2);
    if (at > extraLength) return 0;
  }
  return 0;
}

// Hosts of the "version made by" and "version needed" fields that change how the tool reads an
// entry: on VMS it drops version suffixes and may ask whether to expand a file at all.
constexpr unsigned kHostVms = 2;

// MS-DOS attributes of no file: a volume label, which the tool passes over, and a device.
constexpr std::uint32_t kVolumeLabelAttribute = 0x08;
constexpr std::uint32_t kDeviceAttribute = 0x40;
constexpr std::uint32_t kDirectoryAttribute = 0x10;

// Whether an entry's header fields are those of one the tool expands as this check reads it:
// not encrypted (the tool would ask for a password), no Unix link, no VMS host, and MS-DOS
// attributes of a plain file or directory.
int EntryIsPlain(unsigned madeBy, unsigned needed, unsigned flags, unsigned method,
                 std::uint32_t externalAttributes, bool isDirectory) {
  if ((flags & 0x0001) != 0 || (flags & 0x0040) != 0 || method == 99) return Refuse("encrypted");
  if ((madeBy >> 8) == 3 && ((externalAttributes >> 16) & 0170000) == 0120000) {
    return Refuse("a Unix link");
  }
  if ((madeBy >> 8) == kHostVms || (needed >> 8) == kHostVms) return Refuse("made on or for VMS");
  if ((externalAttributes & (kVolumeLabelAttribute | kDeviceAttribute)) != 0) {
    return Refuse("MS-DOS attributes of a volume label or a device");
  }
  if (!isDirectory && (externalAttributes & kDirectoryAttribute) != 0) {
    return Refuse("the directory attribute on a name without a trailing '/'");
  }
  return 1;
}

// Names, for a refusal, the first entry whose name or one of whose directory paths has the
// folded hash clash: the names are not kept, so the directory, read once already, is read
// again. Names nothing when it cannot be read again.
void NoteClashingEntry(ByteWindow* window, const CentralDirectory& directory,
                       const std::uint64_t key[2], std::uint64_t clash) {
  std::uint64_t position = directory.start;
  for (std::uint64_t index = 0; index < directory.entries; ++index) {
    const unsigned char* header = BytesAt(window, position, kCentralSize);
    if (header == nullptr) return;
    const std::size_t nameLength = Read16(header + 28);
    const std::size_t entryLength =
        kCentralSize + nameLength + Read16(header + 30) + Read16(header + 32);
    const unsigned char* body = BytesAt(window, position, kCentralSize + nameLength);
    if (body == nullptr || nameLength == 0) return;
    const char* name = reinterpret_cast<const char*>(body + kCentralSize);
    for (std::size_t at = 1; at <= nameLength; ++at) {
      if ((at == nameLength || name[at] == '/') && KeyedHash(key, name, at, true) == clash) {
        RefuseEntry(name, nameLength);
        return;
      }
    }
    position += entryLength;
  }
}

// Reads every entry of the central directory and checks it; then checks the names together.
// What it accepts goes to checked, each accepted name to acceptedName.
int EntriesAreSafe(ByteWindow* window, const CentralDirectory& directory, std::size_t longestName,
                   CheckedArchive* checked,
                   const std::function<void(const char*, std::size_t)>& acceptedName) {
  std::vector<CheckedEntry>& entries = checked->entries;
  entries.clear();
  checked->nameSum = 0;
  checked->totalSize = 0;
  checked->ownFileEntries = 0;
  checked->ownFileNameSum = 0;
  DrawHashKey(checked->hashKey);
  // Room for every entry, taken at once: growing by doubling would copy the entries and hold
  // both copies for a moment. The end records' count is at most the directory's size allows.
  entries.reserve(static_cast<std::size_t>(directory.entries));
  std::vector<DirectoryPath> paths;
  std::string previous;  // the name before, as written
  std::size_t nameBytes = 0;
  const std::uint64_t directoryEnd = directory.start + directory.size;
  std::uint64_t position = directory.start;
  for (std::uint64_t index = 0; index < directory.entries; ++index) {
    if (directoryEnd - position < kCentralSize) return 0;
    const unsigned char* header = BytesAt(window, position, kCentralSize);
    if (header == nullptr || Read32(header) != kCentralSignature) return 0;
    const unsigned madeBy = Read16(header + 4);
    const unsigned needed = Read16(header + 6);
    const unsigned flags = Read16(header + 8);
    const unsigned method = Read16(header + 10);
    const std::uint32_t crc = Read32(header + 16);
    std::uint64_t compressed = Read32(header + 20);
    std::uint64_t uncompressed = Read32(header + 24);
    const std::size_t nameLength = Read16(header + 28);
    const std::size_t extraLength = Read16(header + 30);
    const std::size_t commentLength = Read16(header + 32);
    std::uint64_t diskStart = Read16(header + 34);
    const std::uint32_t externalAttributes = Read32(header + 38);
    std::uint64_t localOffset = Read32(header + 42);
    const std::size_t entryLength = kCentralSize + nameLength + extraLength + commentLength;
    if (entryLength > directoryEnd - position) return 0;
    if (nameLength == 0) return Refuse("an entry with an empty name");

    const unsigned char* body = BytesAt(window, position, kCentralSize + nameLength + extraLength);
    if (body == nullptr) return 0;
    const char* name = reinterpret_cast<const char*>(body + kCentralSize);
    const unsigned char* extra = body + kCentralSize + nameLength;
    const bool isDirectory = name[nameLength - 1] == '/';
    if (!EntryIsPlain(madeBy, needed, flags, method, externalAttributes, isDirectory)) {
      return RefuseEntry(name, nameLength);
    }
    if (!ReadZip64Values(extra, extraLength, &compressed, &uncompressed, &localOffset,
                         &diskStart)) {
      return RefuseEntry(name, nameLength, "zip64 values missing, or extra fields that overrun");
    }
    if (CarriesUnicodePath(extra, extraLength)) {
      return RefuseEntry(name, nameLength, "the Info-ZIP Unicode Path extra field");
    }
    // The entry's data lies on this disk, in the file, before the central directory.
    constexpr char kDataOutside[] = "data outside the archive before the central directory";
    if (diskStart != 0 || directory.start < kLocalSize) {
      return RefuseEntry(name, nameLength, kDataOutside);
    }
    const std::uint64_t lastLocalStart = directory.start - kLocalSize;
    if (directory.shift > lastLocalStart || localOffset > lastLocalStart - directory.shift) {
      return RefuseEntry(name, nameLength, kDataOutside);
    }
    const std::uint64_t localStart = localOffset + directory.shift;
    if (compressed > lastLocalStart - localStart) {
      return RefuseEntry(name, nameLength, kDataOutside);
    }

    const std::size_t keptLength = isDirectory ? nameLength - 1 : nameLength;
    if (!NameIsSafe(name, keptLength, isDirectory, longestName)) {
      return RefuseEntry(name, nameLength);
    }
    if (keptLength > kMostNameBytes - nameBytes) {
      return RefuseEntry(name, nameLength, "more name bytes than the check holds");
    }
    nameBytes += keptLength;
    // No file is as large as the mark of a directory: no volume holds it anyway.
    if (!isDirectory && uncompressed >= kDirectorySize) {
      return RefuseEntry(name, nameLength, "a size no volume holds");
    }
    if (!NoteDirectoryPaths(checked->hashKey, name, keptLength, isDirectory, previous, &paths)) {
      return RefuseEntry(name, nameLength, "more directory paths than the check holds");
    }
    previous.assign(name, keptLength);
    const std::uint64_t size = isDirectory ? kDirectorySize : uncompressed;
    CheckedEntry entry;
    entry.key = KeyedHash(checked->hashKey, name, keptLength, true);
    entry.sizeHigh = size >> 32;
    entry.sizeLow = static_cast<std::uint32_t>(size);
    entry.crc = isDirectory ? 0 : crc;
    entries.push_back(entry);
    const std::uint64_t exactHash = KeyedHash(checked->hashKey, name, keptLength, false);
    checked->nameSum += exactHash;
    if (!isDirectory && IsOwnFileName(name, keptLength)) {
      ++checked->ownFileEntries;
      checked->ownFileNameSum += exactHash;
    }
    if (!isDirectory) {
      checked->totalSize += std::min(uncompressed, UINT64_MAX - checked->totalSize);
    }
    if (acceptedName) acceptedName(name, keptLength);
    position += entryLength;
  }
  if (position != directoryEnd) return 0;
  std::uint64_t clash = 0;
  if (NamesFormOneTree(&entries, &paths, &clash)) return 1;
  NoteClashingEntry(window, directory, checked->hashKey, clash);
  return 0;
}

struct MemoryView {
  const unsigned char* bytes;
  std::size_t size;
};

int ReadFromMemory(void* context, std::uint64_t offset, void* buffer, std::size_t length) {
  const MemoryView* view = static_cast<const MemoryView*>(context);
  if (offset > view->size || length > view->size - offset) return 0;
  std::memcpy(buffer, view->bytes + offset, length);
  return 1;
}

int ReadFromFile(void* context, std::uint64_t offset, void* buffer, std::size_t length) {
  return platform::ReadLocalFileAt(static_cast<platform::LocalFile*>(context), offset, buffer,
                                   length);
}

}  // namespace

int ArchiveEntriesAreSafe(const ArchiveSource& source, std::size_t longestName,
                          CheckedArchive* checked,
                          const std::function<void(const char*, std::size_t)>& acceptedName) {
  CheckedArchive unused;
  if (checked == nullptr) checked = &unused;
  ByteWindow window{&source, {}, 0, 0};
  CentralDirectory directory;
  gRefusingRule = nullptr;
  gRefusedName.clear();
  const int safe = FindCentralDirectory(&window, &directory) &&
                   EntriesAreSafe(&window, directory, longestName, checked, acceptedName);
  if (!safe) {
    *checked = CheckedArchive{};
    checked->refusedBy =
        gRefusingRule != nullptr ? gRefusingRule : "central directory or end records unreadable";
    checked->refusedName.swap(gRefusedName);
  }
  return safe ? 1 : 0;
}

int ArchiveBytesAreSafe(const unsigned char* bytes, std::size_t size, std::size_t longestName,
                        CheckedArchive* checked,
                        const std::function<void(const char*, std::size_t)>& acceptedName) {
  MemoryView view{bytes, size};
  const ArchiveSource source{size, &ReadFromMemory, &view};
  return ArchiveEntriesAreSafe(source, longestName, checked, acceptedName);
}

long FindCheckedEntry(const CheckedArchive& checked, const char* name, std::size_t length) {
  const std::uint64_t key = KeyedHash(checked.hashKey, name, length, true);
  const auto found = std::lower_bound(
      checked.entries.begin(), checked.entries.end(), key,
      [](const CheckedEntry& entry, std::uint64_t sought) { return entry.key < sought; });
  if (found == checked.entries.end() || found->key != key) return -1;
  return static_cast<long>(found - checked.entries.begin());
}

std::uint64_t NameHash(const CheckedArchive& checked, const char* name, std::size_t length) {
  return KeyedHash(checked.hashKey, name, length, false);
}

bool IsOwnFileName(const char* name, std::size_t length) {
  static constexpr std::string_view kOwnFiles[] = {"valdconf.ini", "valdconf.txt", "network.ini"};
  for (const std::string_view own : kOwnFiles) {
    if (ascii::EqualIgnoringCase(name, length, own.data(), own.size())) return true;
  }
  return false;
}

int CheckPackageArchive(CheckedArchive* checked) {
  // The archive the tool is given, named as the tool's own path is.
  LocalPathBuffer archivePath;
  if (!JoinBesideDirectory(archivePath, runContext.sourceDir, "eVL_VALD.zip")) return 0;

  // A staged file's path is the staging directory, the separator and the name.
  const std::size_t stagingLength = std::strlen(runContext.stagingDir);
  const std::size_t longestName =
      stagingLength + 1 < platform::kMaxLocalPath ? platform::kMaxLocalPath - stagingLength - 1 : 0;

  platform::LocalFile* file = platform::OpenLocalFile(archivePath, "rb");
  if (file == nullptr) return 0;
  std::uint64_t size = 0;
  int safe = 0;
  if (platform::LocalFileSize(file, &size)) {
    const ArchiveSource source{size, &ReadFromFile, file};
    safe = ArchiveEntriesAreSafe(source, longestName, checked);
  }
  platform::CloseLocalFile(file);
  return safe;
}
