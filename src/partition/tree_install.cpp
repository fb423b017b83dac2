#include "partition/tree_install.h"

#include <cstdio>

#include "driver/run_context.h"
#include "partition/file_transfer.h"
#include "partition/vald_library.h"
#include "platform/local_path.h"
#include "platform/platform.h"

namespace {

// Moves one directory's entries onto the partition: a subdirectory is made there before its
// contents and removed locally after them, a file is deleted locally once uploaded. A link is
// never followed nor uploaded: it fails the walk. Returns 1 when everything was moved, 0 at
// the first failure, which ends the walk of every level.
int MoveDirectoryContents(const char* dir) {
  LocalPathBuffer pattern;
  if (!JoinLocalPath(pattern, dir, "*.*")) return 0;

  platform::ListingEntry entry;
  platform::ListingHandle listing = platform::OpenListing(pattern, &entry);
  if (listing == nullptr) return 1;

  // The first two entries are the directory's own "." and "..".
  int result = 1;
  if (platform::NextListingEntry(listing, &entry) && platform::NextListingEntry(listing, &entry)) {
    do {
      LocalPathBuffer path;
      if ((entry.attributes & platform::kAttributeLink) != 0 ||
          !JoinLocalPath(path, dir, entry.name)) {
        result = 0;
        break;
      }

      if ((entry.attributes & platform::kAttributeDirectory) != 0) {
        LocalPathBuffer partitionPath;
        if (!PartitionPathOf(path, partitionPath, sizeof partitionPath)) {
          result = 0;
          break;
        }
        // A directory the library reports as not made would be missing from an installation
        // reported whole, when nothing inside it fails on its own (an empty one).
        if (ValdMakeDir(partitionPath) < 0 || !MoveDirectoryContents(path)) {
          result = 0;
          break;
        }
        platform::RemoveLocalDirectory(path);
      } else {
        platform::ClearReadOnlyAttribute(path);
        if (!UploadStagedFile(path)) {
          result = 0;
          break;
        }
        platform::RemoveLocalFile(path);
      }
    } while (platform::NextListingEntry(listing, &entry));
  }

  platform::CloseListing(listing);
  return result;
}

}  // namespace

int InstallTree(const char* dir) {
  const int result = MoveDirectoryContents(dir);

  // The staging directory goes too, when nothing is left in it.
  LocalPathBuffer stagingPath;
  if (JoinLocalPath(stagingPath, runContext.sourceDir, "Expanded")) {
    platform::RemoveLocalDirectory(stagingPath);
  }
  return result;
}

// The library reports a failed delete, rename or directory with a negative result. The
// delete's own result does not count: a current file that is missing is no failure, and one
// that could not be deleted keeps the rename from taking its name.
int CommitConfiguration() {
  ValdFileDelete("\\valdconf.ini");
  return ValdFileRename("\\valdconf.txt", "valdconf.ini") < 0 ? 0 : 1;
}

int CreatePersistDirectory() {
  return ValdMakeDir("\\Persist") < 0 ? 0 : 1;
}
