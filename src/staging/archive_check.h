// Looks at the package's archive before the archive tool is started: reads its central
// directory (read only) and refuses an archive whose entries the tool would ask questions
// about in a silent run, or that would not land inside the staging tree, exactly as named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "staging/archive_refusal.h"
#include "staging/checked_entry.h"
#include "staging/entry_rules.h"
#include "staging/name_hash.h"
#include "staging/zip_directory.h"

// Everything the check accepted of one archive: its entries, ordered for FindCheckedEntry, the
// sum of the keyed hashes of their exact names (letter case included, '/' between components,
// none at the end; wrapping), the total of their uncompressed sizes (held at the largest value
// rather than wrapped), and the hash key (name_hash.h), drawn anew for every check unless the
// caller gives one, so that no archive can be made to collide. The files at the top whose
// names are those of the program's own files (IsOwnFileName), which the program rewrites or
// replaces before the upload, are counted apart as well: how many, and the sum of their exact
// names' hashes (a part of nameSum).
// On a refusal, only the refusal: the rule, and the entry's name as the archive holds it.
struct CheckedArchive {
  std::vector<CheckedEntry> entries;
  std::uint64_t nameSum = 0;
  std::uint64_t totalSize = 0;
  std::size_t ownFileEntries = 0;
  std::uint64_t ownFileNameSum = 0;
  NameHashKey hashKey;
  ArchiveRefusal refusal;
};

// Returns 1 when the archive's central directory (zip64 included, with data before the archive
// allowed) parses consistently and every entry is safe to expand; 0 otherwise. Every rule
// below keeps out an entry that the tool would ask about in a silent run, that would land
// outside the staging tree, or that the tool would write under another name than the one
// checked: an entry is unsafe when its header fields or its name break a rule of
// entry_rules.h, or when it names a file or a directory that another entry names without regard
// to letter case (a file where another entry implies a directory, or one directory spelled in
// two letter cases: name_tree.h).
// Nothing is read beyond the source's size, and memory stays bounded whatever the archive
// claims: an archive with more than about a million entries, 32 MiB of names or four million
// directory paths is refused. What is accepted goes to checked when it is given (on a refusal,
// only what refused it); each accepted name (as CheckedArchive keeps names) goes to acceptedName
// when it is given, in the archive's order. The names are hashed under hashKey when it is
// given, else under a key drawn for this check.
int ArchiveEntriesAreSafe(const ArchiveSource& source, std::size_t longestName,
                          CheckedArchive* checked = nullptr,
                          const std::function<void(const char*, std::size_t)>& acceptedName = {},
                          const NameHashKey* hashKey = nullptr);

// The same over an archive held in memory.
int ArchiveBytesAreSafe(const unsigned char* bytes, std::size_t size, std::size_t longestName,
                        CheckedArchive* checked = nullptr,
                        const std::function<void(const char*, std::size_t)>& acceptedName = {});

// Index in checked.entries of the entry named so without regard to letter case ('/' between
// components, none at the end), or -1. Whether the letter case is the entry's own shows only
// in the sum of the names: see NameHash.
long FindCheckedEntry(const CheckedArchive& checked, const char* name, std::size_t length);

// The keyed hash of a name exactly as written (ExactNameHash under checked.hashKey), whose sum
// over the entries' names is checked.nameSum. Names matched one to one with the entries by
// FindCheckedEntry are the entries' own exactly when their hashes add up to it (but for a chance of
// 2^-64).
std::uint64_t NameHash(const CheckedArchive& checked, const char* name, std::size_t length);

// Checks "eVL_VALD.zip" of runContext.sourceDir (joined as for the archive tool, with no doubled
// separator), allowing names that fit below runContext.stagingDir within the longest local
// path: the staging directory, the separator and the name at most 259 characters. Returns 1
// when the archive is safe to expand, 0 when it is not or cannot be read; what it accepted
// goes to checked when it is given.
int CheckPackageArchive(CheckedArchive* checked = nullptr);
