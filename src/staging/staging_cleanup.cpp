#include "staging/staging_cleanup.h"

#include <cstdio>

#include "driver/run_context.h"
#include "platform/platform.h"

namespace {

using LocalPath = char[platform::kMaxLocalPath + 1];

// Writes directory, the separator and name into path. Returns false, leaving path unusable,
// when the result would not fit.
bool JoinLocalPath(LocalPath& path, const char* directory, const char* name) {
  const int length =
      std::snprintf(path, sizeof path, "%s%s%s", directory, platform::kPathSeparator, name);
  return length >= 0 && static_cast<std::size_t>(length) < sizeof path;
}

bool IsLink(const platform::ListingEntry& entry) {
  return (entry.attributes & platform::kAttributeLink) != 0;
}

}  // namespace

void DeleteTree(const char* dir) {
  LocalPath pattern;
  if (!JoinLocalPath(pattern, dir, "*.*")) return;
  platform::ListingEntry entry;
  platform::ListingHandle listing = platform::OpenListing(pattern, &entry);
  if (listing == nullptr) return;

  // The first two entries are the directory's own "." and "..".
  if (platform::NextListingEntry(listing, &entry)) {
    while (platform::NextListingEntry(listing, &entry)) {
      LocalPath path;
      if (!JoinLocalPath(path, dir, entry.name)) continue;
      if (IsLink(entry)) {
        // Whatever a link points at lies outside the tree and stays untouched.
        platform::RemoveLink(path);
      } else if (entry.attributes & platform::kAttributeDirectory) {
        DeleteTree(path);
        platform::RemoveLocalDirectory(path);
      } else {
        // A read-only file is not deleted and stays.
        platform::RemoveLocalFile(path);
      }
    }
  }
  platform::CloseListing(listing);
}

void RemoveExpandedDirectory() {
  LocalPath directory;
  if (!JoinLocalPath(directory, runContext.sourceDir, "Expanded")) return;

  LocalPath pattern;
  platform::ListingEntry entry;
  platform::ListingHandle listing = nullptr;
  if (JoinLocalPath(pattern, directory, "*.*")) listing = platform::OpenListing(pattern, &entry);
  if (listing != nullptr) {
    // Only the top of the directory is emptied: every entry is deleted as a file, so
    // subdirectories stay with their contents.
    if (platform::NextListingEntry(listing, &entry)) {
      while (platform::NextListingEntry(listing, &entry)) {
        LocalPath path;
        if (!JoinLocalPath(path, directory, entry.name)) continue;
        if (IsLink(entry)) {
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
