// Making the missing directories above a file, as "mkdir -p" does, for the run log (a
// deployment names \\server\logs\<machine>\vlupdate.log or a directory of its own below
// ProgramData). Each target says what a separator is, whether a directory is there and how one
// is made; the order is the same on both. Used by the seam's implementations only.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Makes every directory above path's last component that is missing, from the one below the
// deepest that is there down to the file's own, so that nothing at or above an existing
// directory (a share's \\server\share, a drive) is ever made. isSeparator(c) tells a separator,
// isDirectory(prefix) whether a directory is at prefix, makeDirectory(prefix) makes one and says
// whether it did. Returns true when every missing one was made.
template <typename IsSeparator, typename IsDirectory, typename MakeDirectory>
bool MakeDirectoriesAbove(const std::string& path, IsSeparator isSeparator, IsDirectory isDirectory,
                          MakeDirectory makeDirectory) {
  // The directories above the file, outermost first: each prefix that ends before a separator
  // and not in one (a root, a doubled separator, a share's leading pair are no level of their
  // own).
  std::vector<std::string> levels;
  for (std::size_t at = 1; at < path.size(); ++at) {
    if (isSeparator(path[at]) && !isSeparator(path[at - 1])) levels.push_back(path.substr(0, at));
  }
  std::size_t missingFrom = levels.size();
  while (missingFrom > 0 && !isDirectory(levels[missingFrom - 1])) --missingFrom;
  for (std::size_t level = missingFrom; level < levels.size(); ++level) {
    if (!makeDirectory(levels[level])) return false;
  }
  return true;
}

}  // namespace platform
