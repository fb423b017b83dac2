// The names of an archive's entries held together, by their keyed hashes (name_hash.h): they
// must give one tree on a file system that keeps letter case and on one that does not. Letter
// case is folded as the program folds it everywhere (ascii_case.h): the ASCII letters only,
// which is the whole range of letters an accepted name holds (entry_rules.h lets through
// printable ASCII only), so two names that would be one file on Windows always meet here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "staging/archive_refusal.h"
#include "staging/checked_entry.h"
#include "staging/name_hash.h"

// A directory path that some name lies in, or that a directory entry names: its folded hash
// and its exact one.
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

// Bound of the directory paths an archive may make the check hold (with entries of names that
// share no directory with the entry before them, every name brings its own).
inline constexpr std::size_t kMostDirectoryPaths = std::size_t{4} << 20;

// The directory paths the names noted so far imply, and the last name noted, as written.
struct NameTree {
  std::vector<DirectoryPath> paths;
  std::string previous;
};

// Notes the directory paths of a name ('/' between components, none at the end; length of it)
// and, for a directory, of the name itself, that the name noted before it did not share: those
// it shares were noted with it. Returns 0 when there would be more than kMostDirectoryPaths.
int NoteNamePaths(NameTree* tree, const NameHashKey& key, const char* name, std::size_t length,
                  bool directory);

// Whether the entries (keyed by their names' folded hashes) and the paths noted for their names
// form one tree: no name twice in any letter case (kNameTwiceRule), no directory spelled two
// ways (kDirectoryTwoCasesRule), no file where a directory is implied (kBelowFileRule). Leaves
// the entries ordered by their keys; on a refusal, the folded hash of the name or directory
// path that clashed goes to clash.
ArchiveRule NamesFormOneTree(std::vector<CheckedEntry>* entries, NameTree* tree,
                             std::uint64_t* clash);

// Whether a name as an archive holds it (a directory's trailing '/' included) or one of the
// directory paths it lies in has the folded hash clash.
bool NameMeetsClash(const NameHashKey& key, const char* name, std::size_t length,
                    std::uint64_t clash);
