#include "driver/update_sequence.h"

#include <cstdio>
#include <cstring>
#include <string>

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
#include "product_info.h"
#include "run_context.h"
#include "run_log.h"
#include "staging/checked_tree.h"
#include "staging/package_expansion.h"
#include "staging/staging_cleanup.h"

namespace {

// The end of a step in the run log: "done" or "failed", with what failed.
int LogStepOutcome(const char* step, int succeeded) {
  LogStepEnd(step, succeeded ? "done" : "failed", !succeeded);
  return succeeded;
}

const char* StateText(int state) {
  switch (state) {
    case kStateInstalled:
      return "state 0, a version is installed";
    case kStateInstallFreely:
      return "state 1, install without asking";
    default:
      return "state 2, no partition";
  }
}

int LoggedProbe() {
  const int state = ProbePartition();
  LogStepEnd("probe the partition", StateText(state), state == kStateNoPartition);
  return state;
}

// A version read, in the run log.
int LogVersionRead(const char* step, int read, const char* version) {
  if (read) {
    LogStepEnd(step, QuotedForLog(version).c_str(), false);
  } else {
    LogStepEnd(step, "failed", true);
  }
  return read;
}

void CleanUpStagingTree() {
  DeleteTree(runContext.stagingDir);
  RemoveExpandedDirectory();
  LogStepEnd("clean up the staging tree", "done", false);
}

// The endings that clean the staging tree before they report.
int EndWithNoUpdate() {
  ShowNoUpdate();
  CleanUpStagingTree();
  return kExitUserQuit;
}

int EndWithCopyError() {
  ShowCopyError();
  CleanUpStagingTree();
  return kExitFailed;
}

// The update sequence proper, once the command line is accepted.
int RunSequence() {
  // The outside tools are named, and started, by the package directory's full path: they run
  // there, whatever the program's own working directory is. One that does not fit stays "",
  // which names no tool.
  if (!platform::FullLocalPath(runContext.sourceDir, runContext.packageDir,
                               sizeof runContext.packageDir)) {
    runContext.packageDir[0] = '\0';
  }

  if (!LogStepOutcome("open the partition library", ValdOpen())) {
    ShowPartitionNotFound();
    return kExitNoPartition;
  }
  // Before the introduction only whether there is a partition at all counts.
  if (LoggedProbe() == kStateNoPartition) {
    const int qualifies = CheckPartitionRoot();
    LogStepEnd("check the partition's root", qualifies ? "qualifies" : "does not qualify",
               !qualifies);
    if (!qualifies) {
      ShowPartitionNotFound();
      return kExitNoPartition;
    }
  }
  const int goOn = ShowIntroduction();
  LogStepEnd("introduction", goOn ? "go on" : "the user quit", false);
  if (!goOn) return kExitUserQuit;

  // One update at a time per machine, from here to the end of the run: a second run started
  // meanwhile (a setup started twice) ends at once, before it touches anything, and the caller
  // decides what to do. The lock goes with the process, however it ends. From here on the
  // staging tree, in the state directory, is this run's.
  switch (TakeUpdateLock()) {
    case kUpdateLockTaken:
      LogStepEnd("take the update lock", "taken", false);
      break;
    case kUpdateLockHeld:
      LogStepEnd("take the update lock", "held by another run", true);
      ShowError("another update is in progress");
      return kExitFailed;
    case kUpdateLockUnavailable:
      LogStepEnd("take the update lock", "failed", true);
      ShowCopyError();
      return kExitFailed;
  }

  // What an earlier, unfinished run left in the staging directory must neither meet the
  // archive tool nor reach the partition. What cannot be removed (a path too long to reach, a
  // file in use) would make the tool ask on standard input whether to replace it, which a
  // silent run started from a console would wait for without end: the package counts as
  // unusable instead.
  // What the archive check accepted: every later step goes by it.
  CheckedArchive checked;
  if (!LogStepOutcome("remove the stale staging tree", RemoveStaleStagingTree()) ||
      !LogStepOutcome("expand the package", ExpandPackage(&checked))) {
    ShowError("expanding Orvane Image File");
    RemoveExpandedDirectory();
    LogStepEnd("clean up the staging tree", "done", false);
    return kExitPackageUnusable;
  }

  const int state = LoggedProbe();
  switch (state) {
    case kStateInstalled: {
      if (!LogVersionRead("read the installed version",
                          ReadInstalledVersion(runContext.installedVersion),
                          runContext.installedVersion)) {
        return kExitFailed;
      }
      if (!LogVersionRead("read the package version",
                          ReadPackageVersion(runContext.stagingDir, runContext.packageVersion),
                          runContext.packageVersion)) {
        return kExitPackageUnusable;
      }
      const int overwrite = AskToOverwrite();
      LogStepEnd("ask before overwriting", overwrite ? "yes" : "no", false);
      if (!overwrite) {
        return EndWithNoUpdate();
      }
      break;
    }
    case kStateInstallFreely:
      break;
    default:
      DeleteTree(runContext.stagingDir);
      LogStepEnd("clean up the staging tree", "done", false);
      return kExitNoPartition;
  }

  // Everything local is made ready while the partition is still untouched: its own network
  // file copied whole, and the two configuration files, the interim one reading "empty". What
  // cannot be made ends the run before the first write.
  const NetworkCarryResult carried = CarryNetworkFileOver(state);
  LogStepEnd("carry the partition's network file over",
             carried == kNetworkCarried ? "carried"
             : carried == kNetworkNone  ? "none to carry"
                                        : "failed",
             carried == kNetworkCopyFailed);
  if (carried == kNetworkCopyFailed) return EndWithCopyError();
  if (!LogVersionRead("make the configuration files, package version",
                      MakeConfigFiles(runContext.stagingDir, runContext.packageVersion),
                      runContext.packageVersion)) {
    return EndWithCopyError();
  }

  // The interim file goes first: from then on the next run finds an unfinished update. The
  // network file follows at once, so the partition holds it again as early as it can; then the
  // final file and the tree. Nothing goes up before the interim file is there (a root that the
  // preparation left bare must stay recognisable); what fails to go up here goes up with the
  // tree.
  // The question may have waited for as long as the user took, and the staged tree may have
  // changed meanwhile (a scanner that took a file away): it is held against the checked
  // entries once more, with the program's own files now in it, while the partition is still
  // untouched. A change ends the run as an expansion that failed. A run that asked nothing
  // came here milliseconds after the first comparison; its upload holds every entry to the
  // archive all the same, and the walk would cost it a listing of the whole tree.
  const bool asked = state == kStateInstalled && !runContext.silent;
  if (asked && !StagedTreeIsArchive(runContext.stagingDir, checked, true)) {
    LogFailure("staged tree: not the archive that was checked");
    ShowError("expanding Orvane Image File");
    RemoveExpandedDirectory();
    LogStepEnd("clean up the staging tree", "done", false);
    return kExitPackageUnusable;
  }
  const int prepared = ValdPrepare();
  LogEvent("prepare the partition: result %d, not examined", prepared);
  if (LogStepOutcome("upload the interim configuration file", UploadConfigFile(kInterimConfig))) {
    UploadCarriedNetworkFile();
    LogStepEnd("upload the network file", "done", false);
    LogStepOutcome("upload the final configuration file", UploadConfigFile(kFinalConfig));
  }
  if (!LogStepOutcome("install the staging tree", InstallTree(checked))) return EndWithCopyError();

  // A commit that did not take place leaves no installed version: the run says so, and the
  // next run installs again.
  if (!LogStepOutcome("commit the configuration", CommitConfiguration())) {
    return EndWithCopyError();
  }
  CreatePersistDirectory();
  DropSetAsideNetworkFile();
  RemoveExpandedDirectory();
  LogStepEnd("create \\Persist, drop the set-aside network file, clean up", "done", false);
  ShowSuccess();
  return kExitInstalled;
}

// The run log's first lines: the program and its version, the command line as received (each
// argument quoted), the working directory, what the process may do, then the check's verdict.
void LogStart(int argumentCount, char** arguments, int accepted, CommandLineRule refusedBy) {
  if (!RunLogIsOpen()) return;
  char text[platform::kMaxLocalPath * 4];
  if (platform::OwnProgramFile(text, sizeof text)) {
    LogEvent("start: vlupdate %s, program %s", VLUPDATE_VERSION, QuotedForLog(text).c_str());
  } else {
    LogEvent("start: vlupdate %s, program not known", VLUPDATE_VERSION);
  }
  std::string commandLine;
  for (int i = 0; i < argumentCount; ++i) {
    if (i > 0) commandLine += ' ';
    commandLine += QuotedArgumentForLog(arguments[i]);
  }
  LogEvent("command line: %s", commandLine.c_str());
  if (platform::WorkingDirectory(text, sizeof text)) {
    LogEvent("working directory: %s", QuotedForLog(text).c_str());
  } else {
    LogEvent("working directory: not known");
  }
  platform::DescribePrivilege(text, sizeof text);
  LogEvent("%s", text);
  if (accepted) {
    LogEvent("command line accepted: silent %s, source directory %s",
             runContext.silent ? "yes" : "no", QuotedForLog(runContext.sourceDir).c_str());
  } else {
    DescribeRefusal(refusedBy, argumentCount, arguments, text, sizeof text);
    LogEvent("command line refused: silent %s, %s", runContext.silent ? "yes" : "no", text);
  }
}

int RefuseCommandLine() {
  // A refused command line speaks only in an interactive run.
  if (!runContext.silent) {
    ShowBanner();
    platform::WriteConsoleText("This utility is a part of e-VorLink update process.\n\n");
  }
  return kExitFailed;
}

}  // namespace

int RunUpdate(int argumentCount, char** arguments) {
  CommandLineRule refusedBy = kArgumentCountRule;
  const int accepted = AcceptCommandLine(argumentCount, arguments, &refusedBy);
  // The log never lies where the staging tree goes (its removal would meet the open log): the
  // staging directory's path is known before the lock that lets the run use it.
  LocalPathBuffer stagingDir = "";
  if (accepted && !StagingDirectoryPath(stagingDir)) stagingDir[0] = '\0';
  OpenRunLog(stagingDir);
  LogStart(argumentCount, arguments, accepted, refusedBy);
  const int exitCode = accepted ? RunSequence() : RefuseCommandLine();
  LogEvent("exit code %d", exitCode);
  CloseRunLog();
  return exitCode;
}
