// The staged tree held against the entries the archive check accepted: the comparison after
// the archive tool, the one right before the partition is prepared, and the walk the upload
// goes by.
#pragma once

#include <functional>

#include "platform/platform.h"
#include "staging/archive_check.h"

// What a walk of the staged tree does with the entries it finds to be checked ones. Each
// callable may be left empty.
struct CheckedTreeVisitor {
  // A directory, before anything below it: one the archive names at once, one that only lies
  // above names the archive holds when the first of them is found, so that a directory no
  // entry accounts for is never entered. Returns whether the walk goes on.
  std::function<bool(const char* path)> enterDirectory;
  // A directory that was entered, once everything below it was visited.
  std::function<void(const char* path)> leaveDirectory;
  // A file: its checked entry (name, size and CRC-32), or nullptr for one of the program's own
  // files at the top (IsOwnFileName) when they are staged. Returns whether the walk goes on.
  std::function<bool(const char* path, const CheckedEntry* entry)> file;
  // The file visit holds every file's bytes to its entry's size and CRC-32 as it reads them:
  // the walk then leaves the sizes to it, and its listings give the entries' kinds only
  // (platform::ListingDetail::kKindsOnly, so no read-only attribute either).
  bool filesReadAgainstEntries = false;
};

// Walks the tree at stagingDir depth-first in the order the system lists it, matching every
// entry against checked, and visits the matching ones; the first difference ends the walk.
// A difference is a link, a name no entry has (under its name without regard to letter case,
// and then as a directory or a file of exactly the entry's size, unless the visitor holds the
// files to their entries itself), or a directory that neither
// an entry names nor holds any; and at the end an entry not found, or found under a name
// other than its own (the letter case shows in the sum of the names' hashes). With
// ownFilesStaged, the files at the top named as the program's own files are the program's:
// visited with no entry, and the archive's entries of those names are not looked for. A tree
// that is not there holds no entry. Returns 1 when the tree is exactly the entries and every
// visit went on, else 0.
int WalkCheckedTree(const char* stagingDir, const CheckedArchive& checked, bool ownFilesStaged,
                    const CheckedTreeVisitor& visitor);

// Whether the tree at stagingDir is exactly what checked describes: every entry under exactly
// its checked name (the same bytes, letter case included), a file of exactly its size or a
// directory, and nothing else (no link, no further file, no directory that no entry names or
// lies in); with ownFilesStaged, the program's own files at the top aside. A tree that is not
// there matches an archive of no entries. Returns 1 or 0.
int StagedTreeIsArchive(const char* stagingDir, const CheckedArchive& checked,
                        bool ownFilesStaged = false);
