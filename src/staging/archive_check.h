// Looks at the package's archive before the archive tool is started: reads its central
// directory (read only) and refuses an archive whose entries the tool would ask questions
// about in a silent run, or that would not land inside the staging tree, exactly as named.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of an archive, read at any offset below size. readAt places exactly length bytes at
// offset in buffer and returns nonzero when it could; it is only asked for bytes below size.
struct ArchiveSource {
  std::uint64_t size;
  int (*readAt)(void* context, std::uint64_t offset, void* buffer, std::size_t length);
  void* context;
};

// Returns 1 when the archive's central directory (zip64 included, with data before the archive
// allowed) parses consistently and every entry is safe to expand; 0 otherwise. An entry is
// unsafe when it is encrypted or a Unix link; when its name is empty, absolute, holds a ':', a
// '\\' or a NUL, an empty, "." or ".." component, a component ending in a dot or a blank, or a
// Windows device name; when its name is longer than longestName; when it names a file or a
// directory that another entry names without regard to ASCII letter case (a file where another
// entry implies a directory, or one directory spelled in two letter cases); or when it makes a
// directory of "valdconf.ini", "VALDCONF.TXT" or "network.ini" at the top of the tree.
// Nothing is read beyond the source's size, and memory stays bounded whatever the archive
// claims: an archive with more than about a million entries or 32 MiB of names is refused.
int ArchiveEntriesAreSafe(const ArchiveSource& source, std::size_t longestName);

// The same over an archive held in memory.
int ArchiveBytesAreSafe(const unsigned char* bytes, std::size_t size, std::size_t longestName);

// Checks "eVL_VALD.zip" of runContext.sourceDir (joined as for the archive tool, with no doubled
// separator), allowing names that fit below runContext.stagingDir within the longest local
// path: the staging directory, the separator and the name at most 259 characters. Returns 1
// when the archive is safe to expand, 0 when it is not or cannot be read.
int CheckPackageArchive();
