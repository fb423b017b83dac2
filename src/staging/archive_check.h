// Looks at the package's archive before the archive tool is started: reads its central
// directory (read only) and refuses an archive whose entries the tool would ask questions
// about in a silent run, or that would not land inside the staging tree, exactly as named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Bytes of an archive, read at any offset below size. readAt places exactly length bytes at
// offset in buffer and returns nonzero when it could; it is only asked for bytes below size.
struct ArchiveSource {
  std::uint64_t size;
  int (*readAt)(void* context, std::uint64_t offset, void* buffer, std::size_t length);
  void* context;
};

// An entry the check accepted, as the tool is to write it below the staging directory. A
// package may hold hundreds of thousands of entries, so an entry keeps no name, only a keyed
// hash of it without regard to letter case (56 bits, unique among the entries, as the check
// allows no two names that differ only in case), its size (40 bits) and the CRC-32 the central
// directory states for its bytes: sixteen bytes.
struct CheckedEntry {
  std::uint64_t key : 56;
  std::uint64_t sizeHigh : 8;  // a file's uncompressed size, or kDirectorySize for a directory
  std::uint32_t sizeLow;
  std::uint32_t crc;  // 0 for a directory
};
static_assert(sizeof(CheckedEntry) == 16, "an entry takes sixteen bytes");

// The mark of a directory, larger than any file the check accepts.
inline constexpr std::uint64_t kDirectorySize = (std::uint64_t{1} << 40) - 1;

inline std::uint64_t EntrySize(const CheckedEntry& entry) {
  return static_cast<std::uint64_t>(entry.sizeHigh) << 32 | entry.sizeLow;
}

inline bool IsDirectoryEntry(const CheckedEntry& entry) {
  return EntrySize(entry) == kDirectorySize;
}

// Everything the check accepted of one archive: its entries, ordered for FindCheckedEntry, the
// sum of the keyed hashes of their exact names (letter case included, '/' between components,
// none at the end; wrapping), the total of their uncompressed sizes (held at the largest value
// rather than wrapped), and the hash key, drawn anew for every check so that no archive can be
// made to collide. The files at the top whose names are those of the program's own files
// ("valdconf.ini", "valdconf.txt", "network.ini" in any letter case), which the program
// rewrites or replaces before the upload, are counted apart as well: how many, and the sum of
// their exact names' hashes (a part of nameSum).
// On a refusal, only which rule refused the archive, and the entry's name as the archive holds
// it (empty where the rule concerns no one entry, as for the central directory's make-up).
struct CheckedArchive {
  std::vector<CheckedEntry> entries;
  std::uint64_t nameSum = 0;
  std::uint64_t totalSize = 0;
  std::size_t ownFileEntries = 0;
  std::uint64_t ownFileNameSum = 0;
  std::uint64_t hashKey[2] = {0, 0};
  const char* refusedBy = nullptr;
  std::string refusedName;
};

// Returns 1 when the archive's central directory (zip64 included, with data before the archive
// allowed) parses consistently and every entry is safe to expand; 0 otherwise. Every rule
// below keeps out an entry that the tool would ask about in a silent run, that would land
// outside the staging tree, or that the tool would write under another name than the one
// checked. An entry is unsafe when:
// - it is encrypted, a Unix link, made on or for VMS (the tool drops version suffixes and may
//   ask whether to expand it), carries the Info-ZIP Unicode Path extra field (the tool takes
//   that name instead), or has MS-DOS attributes of no plain file (a volume label, which the
//   tool passes over; a device; the directory bit on a name without a trailing '/');
// - its name is empty, longer than longestName, or holds a byte outside printable ASCII
//   (0x20-0x7E: any other byte lands as the tool's host, code page, locale and best-fit
//   tables spell it), one of  : \ < > " | ? *,  an empty, "." or ".." component, a component
//   ending in a dot or a blank, a Windows device name, a VMS version (';' and only digits up
//   to the end of a component), or '~' followed by a letter or a digit (on Windows possibly the
//   short name of another entry);
// - it names a file or a directory that another entry names without regard to letter case
//   (a file where another entry implies a directory, or one directory spelled in two letter
//   cases), with the ASCII letters folded: the only letters a name may hold;
// - it makes a directory of "valdconf.ini", "VALDCONF.TXT" or "network.ini" at the top of the
//   tree.
// Nothing is read beyond the source's size, and memory stays bounded whatever the archive
// claims: an archive with more than about a million entries, 32 MiB of names or four million
// directory paths is refused. What is accepted goes to checked when it is given (on a refusal,
// only what refused it); each accepted name (as CheckedArchive keeps names) goes to acceptedName
// when it is given, in the archive's order.
int ArchiveEntriesAreSafe(const ArchiveSource& source, std::size_t longestName,
                          CheckedArchive* checked = nullptr,
                          const std::function<void(const char*, std::size_t)>& acceptedName = {});

// The same over an archive held in memory.
int ArchiveBytesAreSafe(const unsigned char* bytes, std::size_t size, std::size_t longestName,
                        CheckedArchive* checked = nullptr,
                        const std::function<void(const char*, std::size_t)>& acceptedName = {});

// Index in checked.entries of the entry named so without regard to letter case ('/' between
// components, none at the end), or -1. Whether the letter case is the entry's own shows only
// in the sum of the names: see NameHash.
long FindCheckedEntry(const CheckedArchive& checked, const char* name, std::size_t length);

// The keyed hash of a name exactly as written, whose sum over the entries' names is
// checked.nameSum. Names matched one to one with the entries by FindCheckedEntry are the
// entries' own exactly when their hashes add up to it (but for a chance of 2^-64).
std::uint64_t NameHash(const CheckedArchive& checked, const char* name, std::size_t length);

// Checks "eVL_VALD.zip" of runContext.sourceDir (joined as for the archive tool, with no doubled
// separator), allowing names that fit below runContext.stagingDir within the longest local
// path: the staging directory, the separator and the name at most 259 characters. Returns 1
// when the archive is safe to expand, 0 when it is not or cannot be read; what it accepted
// goes to checked when it is given.
int CheckPackageArchive(CheckedArchive* checked = nullptr);

// Whether a name at the top of the staging tree (no '/') is one of the program's own files,
// made or replaced there by the program before the upload: "valdconf.ini", "valdconf.txt" or
// "network.ini" in any letter case.
bool IsOwnFileName(const char* name, std::size_t length);
