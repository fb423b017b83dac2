#include "config/config_file.h"

#include <cstdio>
#include <cstring>

#include "common/local_path.h"
#include "partition/file_transfer.h"
#include "platform/platform.h"
#include "run_context.h"
#include "run_log.h"

namespace {

constexpr std::size_t kCopyBlockSize = 1024;

// Runs the package's machine identification tool, in the package directory, and turns its
// exit code into the value of "Use_Net". Never one from the working directory: whoever could
// write there would run a program as administrator. A tool that is not there or cannot be
// started counts as -1, which gives "YES".
const char* UseNetValue() {
  LocalPathBuffer toolPath;
  int exitCode = -1;
  const char* useNet = "YES";
  if (runContext.packageDir[0] != '\0' &&
      JoinBesideDirectory(toolPath, runContext.packageDir, "idostrim.exe") &&
      platform::LocalFileExists(toolPath)) {
    const char* const arguments[] = {"idostrim.exe", nullptr};
    exitCode = platform::RunProgramAndWait(toolPath, arguments, platform::ChildInput::kInherited,
                                           runContext.packageDir);
    if (exitCode == 0 || exitCode == 255) useNet = "NO";
    if (exitCode == -1) {
      LogFailure("identification tool: exit code -1 (not started, or ended so); Use_Net %s",
                 useNet);
    } else {
      LogEvent("identification tool: exit code %d; Use_Net %s", exitCode, useNet);
    }
  } else {
    LogEvent("identification tool: not in the package directory; Use_Net %s", useNet);
  }
  return useNet;
}

// Ends a failed copy: both files closed, the partial target removed.
int AbandonCopy(platform::LocalFile* source, platform::LocalFile* target, const char* targetPath) {
  platform::CloseLocalFile(source);
  platform::CloseLocalFile(target);
  platform::RemoveLocalFile(targetPath);
  return 1;
}

}  // namespace

int ReadPackageVersion(const char* stagingDir, char* packageVersion) {
  LocalPathBuffer path;
  if (!JoinLocalPath(path, stagingDir, "valdconf.ini")) {
    packageVersion[0] = '\0';
    return 0;
  }
  const int length = platform::ReadProfileString("VorLink", "Version", "", packageVersion,
                                                 kVersionBufferSize, path);
  return length > 0 ? 1 : 0;
}

int MakeConfigFiles(const char* stagingDir, char* packageVersion) {
  LocalPathBuffer interimPath;
  LocalPathBuffer finalPath;
  if (!JoinLocalPath(interimPath, stagingDir, "VALDCONF.INI") ||
      !JoinLocalPath(finalPath, stagingDir, "VALDCONF.TXT")) {
    return 0;
  }

  // A package may carry its files read-only; the profile writer would refuse them.
  platform::ClearReadOnlyAttribute(interimPath);
  platform::ClearReadOnlyAttribute(finalPath);

  // The final file starts as the package's file, byte for byte, before anything changes it: a
  // final file that lacked the package's keys would be committed as the new configuration. A
  // package without a configuration file gets one of the writes below alone.
  const bool packageHasFile = platform::LocalFileExists(interimPath);
  if (CopyLocalFile(interimPath, finalPath) != 0 && packageHasFile) return 0;

  // Until the commit the interim file stands as the partition's configuration: its version
  // "empty" makes the next run install without asking. A setting that is not written would
  // be missing from the partition's configuration.
  if (!platform::WriteProfileString("Vorlink", "version", "empty", interimPath) ||
      !platform::WriteProfileString("Valdconf", "timeout", "0", interimPath)) {
    return 0;
  }
  if (!platform::WriteProfileString("Valdconf", "Use_Net", UseNetValue(), finalPath)) return 0;

  // The version the commit is to make current is the final file's own.
  platform::ReadProfileString("VorLink", "Version", "", packageVersion, kVersionBufferSize,
                              finalPath);
  char version[kVersionBufferSize];
  platform::ReadProfileString("Vorlink", "version", "", version, sizeof version, interimPath);
  return std::strcmp(version, "empty") == 0 && platform::LocalFileExists(finalPath) ? 1 : 0;
}

int UploadConfigFile(ConfigFileRole role) {
  LocalPathBuffer path;
  if (!JoinLocalPath(path, runContext.stagingDir,
                     role == kInterimConfig ? "VALDCONF.INI" : "VALDCONF.TXT")) {
    return 0;
  }
  return MoveStagedFile(path);
}

int CopyLocalFile(const char* sourcePath, const char* targetPath) {
  platform::LocalFile* source = platform::OpenLocalFile(sourcePath, "rb");
  if (source == nullptr) return 1;
  platform::LocalFile* target = platform::OpenLocalFile(targetPath, "wb");
  if (target == nullptr) {
    platform::CloseLocalFile(source);
    return 1;
  }

  unsigned char block[kCopyBlockSize];
  for (;;) {
    const long count = platform::ReadLocalFile(source, block, sizeof block);
    // A read error is no end of the file: the copy would be cut short.
    if (count < 0) return AbandonCopy(source, target, targetPath);
    if (count == 0) break;
    const std::size_t size = static_cast<std::size_t>(count);
    if (platform::WriteLocalFile(target, block, size) != size) {
      return AbandonCopy(source, target, targetPath);
    }
    // Fewer bytes than asked for: the end of the file.
    if (size < sizeof block) break;
  }

  platform::CloseLocalFile(source);
  // A close that fails leaves the copy short.
  if (platform::CloseLocalFile(target) != 0) {
    platform::RemoveLocalFile(targetPath);
    return 1;
  }
  return 0;
}
