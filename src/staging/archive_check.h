// Looks at the package's archive before the archive tool is started: reads its central
// directory (read only) and refuses an archive whose entries the tool would ask questions
// about in a silent run, or that would not land inside the staging tree, exactly as named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes of an archive, read at any offset below size. readAt places exactly length bytes at
// offset in buffer and returns nonzero when it could; it is only asked for bytes below size.
struct ArchiveSource {
  std::uint64_t size;
  int (*readAt)(void* context, std::uint64_t offset, void* buffer, std::size_t length);
  void* context;
};

// An entry the check accepted, as the tool is to write it below the staging directory: its name
// without a trailing '/' (length bytes at offset in CheckedArchive::names, '/' between
// components), whether it is a directory, and a file's uncompressed size.
struct CheckedEntry {
  std::uint32_t offset;
  std::uint32_t length;
  bool directory;
  std::uint64_t size;
};

// Everything the check accepted of one archive: its entries, ordered for FindCheckedEntry, and
// the total of their uncompressed sizes (held at the largest value rather than wrapped).
struct CheckedArchive {
  std::string names;
  std::vector<CheckedEntry> entries;
  std::uint64_t totalSize = 0;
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
// claims: an archive with more than about a million entries or 32 MiB of names is refused.
// What is accepted goes to checked when it is given (left empty on a refusal).
int ArchiveEntriesAreSafe(const ArchiveSource& source, std::size_t longestName,
                          CheckedArchive* checked = nullptr);

// The same over an archive held in memory.
int ArchiveBytesAreSafe(const unsigned char* bytes, std::size_t size, std::size_t longestName,
                        CheckedArchive* checked = nullptr);

// Index in checked.entries of the entry named exactly so (the same bytes, letter case
// included; '/' between components, none at the end), or -1.
long FindCheckedEntry(const CheckedArchive& checked, const char* name, std::size_t length);

// Checks "eVL_VALD.zip" of runContext.sourceDir (joined as for the archive tool, with no doubled
// separator), allowing names that fit below runContext.stagingDir within the longest local
// path: the staging directory, the separator and the name at most 259 characters. Returns 1
// when the archive is safe to expand, 0 when it is not or cannot be read; what it accepted
// goes to checked when it is given.
int CheckPackageArchive(CheckedArchive* checked = nullptr);
