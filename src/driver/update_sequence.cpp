#include "driver/update_sequence.h"

#include <cstdio>
#include <cstring>

#include "config/config_file.h"
#include "driver/console_dialogue.h"
#include "driver/network_file.h"
#include "driver/run_context.h"
#include "partition/file_transfer.h"
#include "partition/state_probe.h"
#include "partition/tree_install.h"
#include "partition/vald_library.h"
#include "platform/platform.h"
#include "staging/package_expansion.h"
#include "staging/staging_cleanup.h"

namespace {

constexpr const char kSetupMarker[] = "-VorLink_Setup";

// Longest source directory whose staging paths still fit: the longest of them is the
// staging directory followed by the separator and "network.ini".
constexpr std::size_t kMaxSourceDirLength =
    platform::kMaxLocalPath - std::strlen("/expanded") - std::strlen("/network.ini");

// A silent switch: "-" or "/" followed by "S" or "s"; the rest does not matter.
bool IsSilentSwitch(const char* argument) {
  return (argument[0] == '-' || argument[0] == '/') && (argument[1] == 'S' || argument[1] == 's');
}

// Checks the command line and fills silent and sourceDir. Returns nonzero when it is accepted.
int AcceptCommandLine(int argumentCount, char** arguments) {
  runContext.silent = 0;
  for (int i = 1; i < argumentCount; ++i) {
    if (IsSilentSwitch(arguments[i])) runContext.silent = 1;
  }
  // The silent form is switch, source directory, marker; the interactive one source
  // directory, marker.
  const int expectedCount = runContext.silent ? 4 : 3;
  if (argumentCount != expectedCount) return 0;
  if (std::strcmp(arguments[expectedCount - 1], kSetupMarker) != 0) return 0;
  runContext.sourceDir = arguments[expectedCount - 2];
  return std::strlen(runContext.sourceDir) <= kMaxSourceDirLength;
}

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
  std::snprintf(runContext.stagingDir, sizeof runContext.stagingDir, "%s%sexpanded",
                runContext.sourceDir, platform::kPathSeparator);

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

  // What an earlier, unfinished run left in the staging directory must neither meet the
  // archive tool nor reach the partition.
  RemoveStaleStagingTree();
  if (!ExpandPackage()) {
    ShowError("expanding Orvane Image File");
    RemoveExpandedDirectory();
    return kExitPackageUnusable;
  }

  switch (ProbePartition()) {
    case kStateInstalled:
      if (!ReadInstalledVersion(runContext.installedVersion)) return kExitFailed;
      if (!ReadPackageVersion(runContext.packageVersion)) return kExitPackageUnusable;
      if (!AskToOverwrite(runContext.installedVersion, runContext.packageVersion)) {
        return EndWithNoUpdate();
      }
      break;
    case kStateInstallFreely:
      break;
    default:
      DeleteTree(runContext.stagingDir);
      return kExitNoPartition;
  }

  // The partition's own network file goes back with the tree; if it exists but cannot be
  // copied whole, the run ends while the partition is still untouched.
  if (CarryNetworkFileOver() == kNetworkCopyFailed) return EndWithCopyError();

  ValdPrepare();
  PrepareConfigFiles(runContext.stagingDir);
  if (!InstallTree(runContext.stagingDir)) return EndWithCopyError();

  CommitConfiguration();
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
