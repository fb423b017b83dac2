#include "staging/name_tree.h"

#include <algorithm>

int NoteNamePaths(NameTree* tree, const NameHashKey& key, const char* name, std::size_t length,
                  bool directory) {
  const std::string& previous = tree->previous;
  std::size_t shared = 0;
  while (shared < length && shared < previous.size() && name[shared] == previous[shared]) {
    ++shared;
  }
  for (std::size_t at = shared; at <= length; ++at) {
    if (at < length ? name[at] != '/' : !directory) continue;
    if (tree->paths.size() >= kMostDirectoryPaths) return 0;
    tree->paths.push_back({FoldedNameHash(key, name, at), ExactNameHash(key, name, at)});
  }
  tree->previous.assign(name, length);
  return 1;
}

ArchiveRule NamesFormOneTree(std::vector<CheckedEntry>* entries, NameTree* tree,
                             std::uint64_t* clash) {
  std::sort(entries->begin(), entries->end(),
            [](const CheckedEntry& a, const CheckedEntry& b) { return a.key < b.key; });
  for (std::size_t i = 1; i < entries->size(); ++i) {
    if ((*entries)[i - 1].key == (*entries)[i].key) {
      *clash = (*entries)[i].key;
      return kNameTwiceRule;
    }
  }
  std::vector<DirectoryPath>& paths = tree->paths;
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  for (std::size_t i = 1; i < paths.size(); ++i) {
    if (paths[i - 1].folded == paths[i].folded) {
      *clash = paths[i].folded;
      return kDirectoryTwoCasesRule;
    }
  }
  for (const CheckedEntry& entry : *entries) {
    if (IsDirectoryEntry(entry)) continue;
    const auto found = std::lower_bound(
        paths.begin(), paths.end(), entry.key,
        [](const DirectoryPath& path, std::uint64_t key) { return path.folded < key; });
    if (found != paths.end() && found->folded == entry.key) {
      *clash = entry.key;
      return kBelowFileRule;
    }
  }
  return kNoArchiveRule;
}

bool NameMeetsClash(const NameHashKey& key, const char* name, std::size_t length,
                    std::uint64_t clash) {
  for (std::size_t at = 1; at <= length; ++at) {
    if ((at == length || name[at] == '/') && FoldedNameHash(key, name, at) == clash) return true;
  }
  return false;
}
