// One level of a local directory walk over the seam's listing: the directory is listed as
// itself, the separator and "*.*"; its first two entries, its own "." and "..", are passed over
// without a look at their names; every further entry is given to the walker in the order the
// system lists them. Each walk decides for itself what an entry means and what a failure ends.
#pragma once

#include "platform/platform.h"

// Gives the entries of dir after "." and ".." to visit(context, entry), one by one, until visit
// returns false or the listing ends, then closes the listing. Returns 1 when dir was listed
// (whatever visit said), 0 when its pattern does not fit a local path or it cannot be listed;
// nothing is visited then. detail says what the entries give besides their names.
int WalkDirectoryEntries(const char* dir,
                         bool (*visit)(void* context, const platform::ListingEntry& entry),
                         void* context, platform::ListingDetail detail);

// WalkDirectoryEntries with any callable visit(entry) that returns whether the walk goes on.
template <typename Visit>
int WalkDirectory(const char* dir, Visit visit,
                  platform::ListingDetail detail = platform::ListingDetail::kKindsAndSizes) {
  return WalkDirectoryEntries(
      dir,
      [](void* context, const platform::ListingEntry& entry) {
        return (*static_cast<Visit*>(context))(entry);
      },
      &visit, detail);
}
