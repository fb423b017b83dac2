#include "driver/update_sequence.h"

#include <cstdio>
#include <cstring>

#include "config/config_file.h"
#include "driver/command_line.h"
#include "driver/console_dialogue.h"
#include "driver/machine_state.h"
#include "driver/network_file.h"
#include "partition/file_transfer.h"
#include "partition/state_probe.h"
#include "partition/tree_install.h"
#include "partition/vald_library.h"
#include "platform/platform.h"
#include "run_context.h"
#include "staging/package_expansion.h"
#include "staging/staging_cleanup.h"

namespace {

// The endings that clean the staging tree before they report.
int EndWithNoUpdate() {
  ShowNoUpdate();
  DeleteTree(runContext.stagingDir);
  RemoveExpandedDirectory();
  return kExitUserQuit;
}

int EndWithCopyError() {
  ShowCopyError();
  DeleteTree(runContext.stagingDir);
  RemoveExpandedDirectory();
  return kExitFailed;
}

// The update sequence proper, once the command line is accepted.
int RunSequence() {
  std::snprintf(runContext.stagingDir, sizeof runContext.stagingDir, "%s%s%s", runContext.sourceDir,
                platform::kPathSeparator, kStagingDirName);

  if (!ValdOpen()) {
    ShowPartitionNotFound();
    return kExitNoPartition;
  }
  // Before the introduction only whether there is a partition at all counts.
  if (ProbePartition() == kStateNoPartition && !CheckPartitionRoot()) {
    ShowPartitionNotFound();
    return kExitNoPartition;
  }
  if (!ShowIntroduction()) return kExitUserQuit;

  // One update at a time per machine, from here to the end of the run: a second run started
  // meanwhile (a setup started twice) ends at once, before it touches anything, and the caller
  // decides what to do. The lock goes with the process, however it ends.
  switch (TakeUpdateLock()) {
    case kUpdateLockTaken:
      break;
    case kUpdateLockHeld:
      ShowError("another update is in progress");
      return kExitFailed;
    case kUpdateLockUnavailable:
      ShowCopyError();
      return kExitFailed;
  }

  // What an earlier, unfinished run left in the staging directory must neither meet the
  // archive tool nor reach the partition. What cannot be removed (a path too long to reach, a
  // file in use) would make the tool ask on standard input whether to replace it, which a
  // silent run started from a console would wait for without end: the package counts as
  // unusable instead.
  if (!RemoveStaleStagingTree() || !ExpandPackage()) {
    ShowError("expanding Orvane Image File");
    RemoveExpandedDirectory();
    return kExitPackageUnusable;
  }

  const int state = ProbePartition();
  switch (state) {
    case kStateInstalled:
      if (!ReadInstalledVersion(runContext.installedVersion)) return kExitFailed;
      if (!ReadPackageVersion(runContext.stagingDir, runContext.packageVersion)) {
        return kExitPackageUnusable;
      }
      if (!AskToOverwrite()) {
        return EndWithNoUpdate();
      }
      break;
    case kStateInstallFreely:
      break;
    default:
      DeleteTree(runContext.stagingDir);
      return kExitNoPartition;
  }

  // Everything local is made ready while the partition is still untouched: its own network
  // file copied whole, and the two configuration files, the interim one reading "empty". What
  // cannot be made ends the run before the first write.
  if (CarryNetworkFileOver(state) == kNetworkCopyFailed ||
      !MakeConfigFiles(runContext.stagingDir, runContext.packageVersion)) {
    return EndWithCopyError();
  }

  // The interim file goes first: from then on the next run finds an unfinished update. The
  // network file follows at once, so the partition holds it again as early as it can; then the
  // final file and the tree. Nothing goes up before the interim file is there (a root that the
  // preparation left bare must stay recognisable); what fails to go up here goes up with the
  // tree.
  ValdPrepare();
  if (UploadConfigFile(kInterimConfig)) {
    UploadCarriedNetworkFile();
    UploadConfigFile(kFinalConfig);
  }
  if (!InstallTree()) return EndWithCopyError();

  // A commit that did not take place leaves no installed version: the run says so, and the
  // next run installs again.
  if (!CommitConfiguration()) return EndWithCopyError();
  CreatePersistDirectory();
  DropSetAsideNetworkFile();
  RemoveExpandedDirectory();
  ShowSuccess();
  return kExitInstalled;
}

}  // namespace

int RunUpdate(int argumentCount, char** arguments) {
  if (!AcceptCommandLine(argumentCount, arguments)) {
    // A refused command line speaks only in an interactive run.
    if (!runContext.silent) {
      ShowBanner();
      platform::WriteConsoleText("This utility is a part of e-VorLink update process.\n\n");
    }
    return kExitFailed;
  }
  return RunSequence();
}
