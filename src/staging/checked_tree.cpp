#include "staging/checked_tree.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/directory_walk.h"
#include "common/local_path.h"

namespace {

struct CheckedWalk {
  const CheckedArchive* checked;
  bool ownFilesStaged;
  const CheckedTreeVisitor* visitor;
  // The sum of the hashes of the names under which checked entries were found.
  std::uint64_t nameSum = 0;
  // Directories no entry names, entered only once something below them is found.
  std::vector<std::string> pending;
};

// Enters the directories waiting above a checked name that was found.
bool EnterPending(CheckedWalk* walk) {
  bool goOn = true;
  for (const std::string& path : walk->pending) {
    if (goOn && walk->visitor->enterDirectory) goOn = walk->visitor->enterDirectory(path.c_str());
  }
  walk->pending.clear();
  return goOn;
}

// The entries of the directory at dir, whose name in the archive is relative ('/'-joined,
// empty for the top). Returns how many checked entries lie at and below dir, or -1 at the
// first difference or a visit that stopped. A tool that writes a name otherwise than the
// archive holds it, leaves an entry out, or adds one, shows here, whatever the reason; a link
// is no entry of any archive that the check lets through.
long MatchDirectory(const char* dir, std::string* relative, CheckedWalk* walk) {
  long found = 0;
  const CheckedArchive& checked = *walk->checked;
  const CheckedTreeVisitor& visitor = *walk->visitor;
  const std::size_t relativeLength = relative->size();
  const auto visitEntry = [&](const platform::ListingEntry& entry) {
    const bool isDirectory = (entry.attributes & platform::kAttributeDirectory) != 0;
    const bool isLink = (entry.attributes & platform::kAttributeLink) != 0;
    LocalPathBuffer path;
    if (isLink || !JoinLocalPath(path, dir, entry.name)) {
      found = -1;
      return false;
    }
    relative->resize(relativeLength);
    if (relativeLength != 0) *relative += '/';
    *relative += entry.name;
    // The program's own files at the top are its own, whatever the archive held there.
    if (walk->ownFilesStaged && relativeLength == 0 && !isDirectory &&
        IsOwnFileName(relative->data(), relative->size())) {
      if (visitor.file && !visitor.file(path, nullptr)) found = -1;
      return found >= 0;
    }
    const long index = FindCheckedEntry(checked, relative->data(), relative->size());
    const CheckedEntry* named = index >= 0 ? &checked.entries[index] : nullptr;
    if (named != nullptr && IsDirectoryEntry(*named) != isDirectory) {
      found = -1;
    } else if (isDirectory) {
      bool entered = named != nullptr;
      if (entered) {
        if (!EnterPending(walk) || (visitor.enterDirectory && !visitor.enterDirectory(path))) {
          found = -1;
          return false;
        }
      } else {
        walk->pending.emplace_back(path);
      }
      const long below = MatchDirectory(path, relative, walk);
      // A directory the archive does not name must hold something it does: the tool made it
      // for the names below, and the first of them entered it.
      entered = entered || (below > 0 && walk->pending.empty());
      if (below < 0 || !entered) {
        found = -1;
      } else {
        found += below;
        if (visitor.leaveDirectory) visitor.leaveDirectory(path);
      }
    } else if (named == nullptr ||
               (!visitor.filesReadAgainstEntries && EntrySize(*named) != entry.size)) {
      found = -1;
    } else if (!EnterPending(walk) || (visitor.file && !visitor.file(path, named))) {
      found = -1;
    }
    if (found >= 0 && named != nullptr) {
      walk->nameSum += NameHash(checked, relative->data(), relative->size());
      ++found;
    }
    // The first difference ends the walk.
    return found >= 0;
  };
  const int listed =
      WalkDirectory(dir, visitEntry,
                    visitor.filesReadAgainstEntries ? platform::ListingDetail::kKindsOnly
                                                    : platform::ListingDetail::kKindsAndSizes);
  if (!listed) return -1;
  relative->resize(relativeLength);
  return found;
}

}  // namespace

int WalkCheckedTree(const char* stagingDir, const CheckedArchive& checked, bool ownFilesStaged,
                    const CheckedTreeVisitor& visitor) {
  const std::size_t expected =
      checked.entries.size() - (ownFilesStaged ? checked.ownFileEntries : 0);
  const std::uint64_t expectedSum = checked.nameSum - (ownFilesStaged ? checked.ownFileNameSum : 0);
  unsigned attributes = 0;
  if (!platform::ReadLocalAttributes(stagingDir, &attributes)) return expected == 0;
  if ((attributes & platform::kAttributeLink) != 0 ||
      (attributes & platform::kAttributeDirectory) == 0) {
    return 0;
  }
  std::string relative;
  CheckedWalk walk{&checked, ownFilesStaged, &visitor, 0, {}};
  const long found = MatchDirectory(stagingDir, &relative, &walk);
  // As many found as there are entries, under names whose hashes add up to those of the
  // entries' own names: the names as the archive holds them, letter case included. An entry
  // found twice (under two names that differ only in letter case) leaves another one unfound,
  // and its second name shows in the sum.
  return found >= 0 && static_cast<std::size_t>(found) == expected && walk.nameSum == expectedSum
             ? 1
             : 0;
}

int StagedTreeIsArchive(const char* stagingDir, const CheckedArchive& checked,
                        bool ownFilesStaged) {
  return WalkCheckedTree(stagingDir, checked, ownFilesStaged, CheckedTreeVisitor{});
}
