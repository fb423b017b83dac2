#include "staging/stale_staging.h"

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

// Removes everything below dir, read-only files included; links are removed themselves and
// never followed, so nothing outside the tree is touched.
void RemoveContents(const char* dir) {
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
      if (entry.attributes & platform::kAttributeLink) {
        platform::RemoveLink(path);
      } else if (entry.attributes & platform::kAttributeDirectory) {
        if (entry.attributes & platform::kAttributeReadOnly) platform::ClearReadOnlyAttribute(path);
        RemoveContents(path);
        platform::RemoveLocalDirectory(path);
      } else {
        platform::ClearReadOnlyAttribute(path);
        platform::RemoveLocalFile(path);
      }
    }
  }
  platform::CloseListing(listing);
}

}  // namespace

void RemoveStaleStagingTree() {
  const char* stagingDir = runContext.stagingDir;
  unsigned attributes = 0;
  if (!platform::ReadLocalAttributes(stagingDir, &attributes)) return;
  if (attributes & platform::kAttributeLink) {
    platform::RemoveLink(stagingDir);
    return;
  }
  if ((attributes & platform::kAttributeDirectory) == 0) return;
  if (attributes & platform::kAttributeReadOnly) platform::ClearReadOnlyAttribute(stagingDir);
  RemoveContents(stagingDir);
  platform::RemoveLocalDirectory(stagingDir);
}
