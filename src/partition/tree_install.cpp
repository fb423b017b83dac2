#include "partition/tree_install.h"

#include <cstdio>
#include <cstring>

#include "partition/file_transfer.h"
#include "partition/state_probe.h"
#include "partition/vald_library.h"
#include "platform/directory_walk.h"
#include "platform/local_path.h"
#include "platform/platform.h"
#include "run_context.h"

namespace {

// Moves the entries of dir, a directory that is there, onto the partition: a subdirectory is
// made there before its contents and removed locally after them, a file is deleted locally
// once uploaded. A link is never followed nor uploaded: it fails the walk, and a listing never
// goes through one. A directory that cannot be listed holds files that would never reach the
// partition. Returns 1 when everything was moved, 0 at the first failure, which ends the walk
// of every level.
int MoveDirectoryContents(const char* dir) {
  int result = 1;
  const int listed = WalkDirectory(dir, [&](const platform::ListingEntry& entry) {
    LocalPathBuffer path;
    if ((entry.attributes & platform::kAttributeLink) != 0 ||
        !JoinLocalPath(path, dir, entry.name)) {
      result = 0;
      return false;
    }

    if ((entry.attributes & platform::kAttributeDirectory) != 0) {
      LocalPathBuffer partitionPath;
      if (!PartitionPathOf(path, partitionPath, sizeof partitionPath)) {
        result = 0;
        return false;
      }
      // The directory may exist already; the library's result tells nothing the walk may
      // rely on, and the uploads into it succeed or fail on their own.
      ValdMakeDir(partitionPath);
      if (!MoveDirectoryContents(path)) {
        result = 0;
        return false;
      }
      platform::RemoveLocalDirectory(path);
    } else {
      // The listing tells already whether there is an attribute to clear.
      if ((entry.attributes & platform::kAttributeReadOnly) != 0) {
        platform::ClearReadOnlyAttribute(path);
      }
      if (!UploadStagedFile(path)) {
        result = 0;
        return false;
      }
      platform::RemoveLocalFile(path);
    }
    return true;
  });
  return listed ? result : 0;
}

}  // namespace

int InstallTree() {
  // Looked at before it is listed; a directory that is not there holds nothing. Below it, the
  // listings tell which entries are directories and which are links.
  const char* dir = runContext.stagingDir;
  unsigned attributes = 0;
  int result = 1;
  if (platform::ReadLocalAttributes(dir, &attributes)) {
    result = (attributes & platform::kAttributeLink) == 0 ? MoveDirectoryContents(dir) : 0;
  }

  // The staging directory goes too, when nothing is left in it.
  LocalPathBuffer stagingPath;
  if (JoinLocalPath(stagingPath, runContext.stateDir, kStagingDirRemovalName)) {
    platform::RemoveLocalDirectory(stagingPath);
  }
  return result;
}

namespace {

// Puts an interim configuration file back at the partition's "\valdconf.ini", made from the
// pending file where it can be read (else from nothing): the version "empty" and the timeout
// "0", so that the next run finds an unfinished update and installs without asking.
void RestoreInterimConfiguration() {
  char copyPath[platform::kMaxLocalPath + 1];
  if (!MakeTemporaryFile(copyPath, sizeof copyPath)) return;
  // A pending file that cannot be read leaves the copy empty or removes it; the writes below
  // then make the file anew.
  FetchPartitionFile("\\valdconf.txt", copyPath);
  platform::WriteProfileString("Vorlink", "version", "empty", copyPath);
  platform::WriteProfileString("Valdconf", "timeout", "0", copyPath);
  CopyFileToPartition(copyPath, "\\valdconf.ini");
  platform::RemoveLocalFile(copyPath);
}

}  // namespace

// The library's delete and rename report nothing the program may rely on. The commit took
// place when the partition's configuration file reads back with the new configuration's
// version and the pending file can no longer be opened under its own name. Otherwise (a
// current file that could not be deleted, a rename that failed after the delete, something
// else standing at the pending file's name) the partition must not stay without a
// configuration file the next run can classify: the interim file is put back.
int CommitConfiguration() {
  ValdFileDelete("\\valdconf.ini");
  ValdFileRename("\\valdconf.txt", "valdconf.ini");

  char committed[kVersionBufferSize] = "";
  bool done = ReadPartitionConfigKey("VorLink", "Version", committed) &&
              std::strcmp(committed, runContext.packageVersion) == 0;
  const int pending = ValdFileOpen("\\valdconf.txt", "r");
  if (pending != 0) {
    ValdFileClose(pending);
    done = false;
  }
  if (done) return 1;
  RestoreInterimConfiguration();
  return 0;
}

void CreatePersistDirectory() {
  ValdMakeDir("\\Persist");
}
