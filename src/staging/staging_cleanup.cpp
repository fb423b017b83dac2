#include "staging/staging_cleanup.h"

#include "driver/run_context.h"
#include "platform/local_path.h"
#include "platform/platform.h"

namespace {

bool HasAttribute(unsigned attributes, unsigned attribute) {
  return (attributes & attribute) != 0;
}

// Empties dir at every depth and keeps dir itself. Links are removed themselves: whatever a
// link points at lies outside the tree and stays untouched. Read-only entries stay unless
// clearReadOnly is set. No failure stops the walk; paths that do not fit are passed over.
void EmptyDirectory(const char* dir, bool clearReadOnly) {
  LocalPathBuffer pattern;
  if (!JoinLocalPath(pattern, dir, "*.*")) return;
  platform::ListingEntry entry;
  platform::ListingHandle listing = platform::OpenListing(pattern, &entry);
  if (listing == nullptr) return;

  // The first two entries are the directory's own "." and "..".
  if (platform::NextListingEntry(listing, &entry)) {
    while (platform::NextListingEntry(listing, &entry)) {
      LocalPathBuffer path;
      if (!JoinLocalPath(path, dir, entry.name)) continue;
      if (HasAttribute(entry.attributes, platform::kAttributeLink)) {
        platform::RemoveLink(path);
        continue;
      }
      if (clearReadOnly && HasAttribute(entry.attributes, platform::kAttributeReadOnly)) {
        platform::ClearReadOnlyAttribute(path);
      }
      if (HasAttribute(entry.attributes, platform::kAttributeDirectory)) {
        EmptyDirectory(path, clearReadOnly);
        platform::RemoveLocalDirectory(path);
      } else {
        platform::RemoveLocalFile(path);
      }
    }
  }
  platform::CloseListing(listing);
}

}  // namespace

void DeleteTree(const char* dir) {
  EmptyDirectory(dir, false);
}

void RemoveExpandedDirectory() {
  LocalPathBuffer directory;
  if (!JoinLocalPath(directory, runContext.sourceDir, "Expanded")) return;

  LocalPathBuffer pattern;
  platform::ListingEntry entry;
  platform::ListingHandle listing = nullptr;
  if (JoinLocalPath(pattern, directory, "*.*")) listing = platform::OpenListing(pattern, &entry);
  if (listing != nullptr) {
    // Only the top of the directory is emptied: every entry is deleted as a file, so
    // subdirectories stay with their contents.
    if (platform::NextListingEntry(listing, &entry)) {
      while (platform::NextListingEntry(listing, &entry)) {
        LocalPathBuffer path;
        if (!JoinLocalPath(path, directory, entry.name)) continue;
        if (HasAttribute(entry.attributes, platform::kAttributeLink)) {
          platform::RemoveLink(path);
        } else {
          platform::ClearReadOnlyAttribute(path);
          platform::RemoveLocalFile(path);
        }
      }
    }
    platform::CloseListing(listing);
  }
  // Succeeds only when nothing is left in it.
  platform::RemoveLocalDirectory(directory);
}

int RemoveStaleStagingTree() {
  const char* stagingDir = runContext.stagingDir;
  unsigned attributes = 0;
  if (!platform::ReadLocalAttributes(stagingDir, &attributes)) return 1;
  if (HasAttribute(attributes, platform::kAttributeLink)) {
    platform::RemoveLink(stagingDir);
  } else if (HasAttribute(attributes, platform::kAttributeDirectory)) {
    if (HasAttribute(attributes, platform::kAttributeReadOnly)) {
      platform::ClearReadOnlyAttribute(stagingDir);
    }
    EmptyDirectory(stagingDir, true);
    platform::RemoveLocalDirectory(stagingDir);
  }
  return !platform::ReadLocalAttributes(stagingDir, &attributes);
}
