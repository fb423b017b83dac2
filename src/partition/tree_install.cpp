#include "partition/tree_install.h"

#include <cstdio>
#include <cstring>

#include "common/local_path.h"
#include "partition/file_transfer.h"
#include "partition/state_probe.h"
#include "partition/vald_library.h"
#include "platform/platform.h"
#include "run_context.h"
#include "staging/checked_tree.h"

int InstallTree(const CheckedArchive& checked) {
  // The walk goes by the checked entries: a directory is made on the partition before its
  // contents and removed locally after them, a file goes up only as a checked entry, its bytes
  // held to the entry's size and CRC, and is deleted locally once uploaded. The program's own
  // files at the top (those that failed to go up before) go up as they are. A link is never
  // followed nor uploaded, and a listing never goes through one. The first difference, a
  // missing entry or a failed upload ends the walk of every level.
  CheckedTreeVisitor visitor;
  visitor.enterDirectory = [](const char* path) {
    LocalPathBuffer partitionPath;
    if (!PartitionPathOf(path, partitionPath, sizeof partitionPath)) return false;
    // The directory may exist already; the library's result tells nothing the walk may rely
    // on, and the uploads into it succeed or fail on their own.
    ValdMakeDir(partitionPath);
    return true;
  };
  visitor.leaveDirectory = [](const char* path) { platform::RemoveLocalDirectory(path); };
  // The upload holds each file to its entry as it reads it, and clears a read-only attribute
  // as it deletes the file: the walk needs the entries' kinds only.
  visitor.filesReadAgainstEntries = true;
  visitor.file = [](const char* path, const CheckedEntry* entry) {
    ExpectedContent expected{0, 0};
    if (entry != nullptr) expected = {EntrySize(*entry), entry->crc};
    return MoveStagedFile(path, entry != nullptr ? &expected : nullptr) != 0;
  };
  const int result = WalkCheckedTree(runContext.stagingDir, checked, true, visitor);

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
