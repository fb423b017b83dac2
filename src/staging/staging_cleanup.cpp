#include "staging/staging_cleanup.h"

#include "common/directory_walk.h"
#include "common/local_path.h"
#include "platform/platform.h"
#include "run_context.h"

namespace {

bool HasAttribute(unsigned attributes, unsigned attribute) {
  return (attributes & attribute) != 0;
}

// Whether path is a link itself. Every walk looks at its directory so before listing it, so
// that no listing, deletion or attribute change ever reaches through a link to what lies
// outside.
bool IsLink(const char* path) {
  unsigned attributes = 0;
  return platform::ReadLocalAttributes(path, &attributes) &&
         HasAttribute(attributes, platform::kAttributeLink);
}

// Empties dir at every depth and keeps dir itself. Links are removed themselves: whatever a
// link points at lies outside the tree and stays untouched. Read-only files stay. No failure
// stops the walk; paths that do not fit are passed over.
void EmptyDirectory(const char* dir) {
  if (IsLink(dir)) return;
  WalkDirectory(dir, [dir](const platform::ListingEntry& entry) {
    LocalPathBuffer path;
    if (!JoinLocalPath(path, dir, entry.name)) return true;
    if (HasAttribute(entry.attributes, platform::kAttributeLink)) {
      platform::RemoveLink(path);
    } else if (HasAttribute(entry.attributes, platform::kAttributeDirectory)) {
      EmptyDirectory(path);
      platform::RemoveLocalDirectory(path);
    } else {
      platform::RemoveLocalFile(path);
    }
    return true;
  });
}

// The staging directory under the spelling of the clean-up (kStagingDirRemovalName).
int OtherSpellingOfStagingDir(LocalPathBuffer& directory) {
  return JoinLocalPath(directory, runContext.stateDir, kStagingDirRemovalName);
}

}  // namespace

void DeleteTree(const char* dir) {
  EmptyDirectory(dir);
}

void RemoveExpandedDirectory() {
  LocalPathBuffer directory;
  if (!OtherSpellingOfStagingDir(directory)) return;
  // A staging directory that is a link goes itself; nothing is listed through it.
  if (IsLink(directory)) {
    platform::RemoveLink(directory);
    return;
  }

  // Only the top of the directory is emptied: every entry is deleted as a file, so
  // subdirectories stay with their contents.
  WalkDirectory(directory, [&directory](const platform::ListingEntry& entry) {
    LocalPathBuffer path;
    if (!JoinLocalPath(path, directory, entry.name)) return true;
    if (HasAttribute(entry.attributes, platform::kAttributeLink)) {
      platform::RemoveLink(path);
    } else {
      platform::ClearReadOnlyAttribute(path);
      platform::RemoveLocalFile(path);
    }
    return true;
  });
  // Succeeds only when nothing is left in it.
  platform::RemoveLocalDirectory(directory);
}

int RemoveStaleStagingTree() {
  // Both spellings: natively they may be two directories, and the clean-up works on the second.
  LocalPathBuffer otherSpelling;
  const int removed = platform::RemoveWholeTree(runContext.stagingDir);
  if (OtherSpellingOfStagingDir(otherSpelling)) platform::RemoveWholeTree(otherSpelling);
  unsigned attributes = 0;
  return removed && !platform::ReadLocalAttributes(runContext.stagingDir, &attributes);
}
