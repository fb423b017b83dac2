#include "staging/package_expansion.h"

#include <cstdio>
#include <cstring>

#include "driver/run_context.h"
#include "platform/local_path.h"
#include "platform/platform.h"
#include "staging/archive_check.h"

namespace {

// Whether the directory at dir, known to be one and no link, holds no link or junction at any
// depth. Its subdirectories are known so from its listing, and a listing never goes through a
// link in any case. A path too long to look at, or a directory that cannot be listed, counts
// as one that may: the tree is then no package to install.
bool DirectoryHoldsNoLink(const char* dir) {
  LocalPathBuffer pattern;
  if (!JoinLocalPath(pattern, dir, "*.*")) return false;
  platform::ListingEntry entry;
  platform::ListingHandle listing = platform::OpenListingOfKinds(pattern, &entry);
  if (listing == nullptr) return false;
  bool clean = true;
  // The first two entries are the directory's own "." and "..".
  if (platform::NextListingEntry(listing, &entry)) {
    while (clean && platform::NextListingEntry(listing, &entry)) {
      LocalPathBuffer path;
      if ((entry.attributes & platform::kAttributeLink) != 0 ||
          !JoinLocalPath(path, dir, entry.name)) {
        clean = false;
      } else if ((entry.attributes & platform::kAttributeDirectory) != 0) {
        clean = DirectoryHoldsNoLink(path);
      }
    }
  }
  platform::CloseListing(listing);
  return clean;
}

// Whether the tree at dir holds no link, dir itself included; a tree that is not there holds
// none.
bool HoldsNoLink(const char* dir) {
  unsigned attributes = 0;
  if (!platform::ReadLocalAttributes(dir, &attributes)) return true;
  if ((attributes & platform::kAttributeLink) != 0) return false;
  return DirectoryHoldsNoLink(dir);
}

}  // namespace

int ExpandPackage() {
  // The package's own archive tool. A tool path that does not fit is never shortened into the
  // name of another program.
  LocalPathBuffer toolPath;
  if (!JoinBesideDirectory(toolPath, runContext.sourceDir, "unzip.exe")) return 0;

  // The target is relative: the tool expands below the working directory, which is sourceDir.
  char target[16];
  std::snprintf(target, sizeof target, ".%s%s", platform::kPathSeparator, kStagingDirName);

  if (!platform::LocalFileExists(toolPath)) return 0;
  // The tool would ask on the console about some entries (and a silent run would wait for
  // ever), and others could land outside the staging tree: such a package is refused unread.
  if (!CheckPackageArchive()) return 0;

  const char* const arguments[] = {toolPath, "-qq", "-d", target, "eVL_VALD.zip", nullptr};
  if (platform::RunProgramAndWait(toolPath, arguments) != 0) return 0;

  // Every later step reads, writes and removes files of the tree by their paths: a link
  // anywhere in it would lead them outside. A tool may make links that the archive did not
  // announce as such.
  return HoldsNoLink(runContext.stagingDir) ? 1 : 0;
}
