#include "common/directory_walk.h"

#include "common/local_path.h"

int WalkDirectoryEntries(const char* dir,
                         bool (*visit)(void* context, const platform::ListingEntry& entry),
                         void* context, platform::ListingDetail detail) {
  LocalPathBuffer pattern;
  if (!JoinLocalPath(pattern, dir, "*.*")) return 0;
  platform::ListingEntry entry;
  platform::ListingHandle listing = platform::OpenListing(pattern, &entry, detail);
  if (listing == nullptr) return 0;
  // The first entry, in entry already, is ".", and the next one "..".
  if (platform::NextListingEntry(listing, &entry)) {
    while (platform::NextListingEntry(listing, &entry) && visit(context, entry)) {
    }
  }
  platform::CloseListing(listing);
  return 1;
}
