// Helpers shared by the unit tests: real temporary directories and files, the process
// environment, and the stand-in partition library loaded the way the program loads it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run_context.h"

namespace unit {

// A fresh, empty directory under the system's temporary directory; removed with everything
// in it (read-only files included) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with a relative path written with '/' (turned into the local separator).
  std::string Join(const std::string& relative) const;

 private:
  std::string path_;
};

// Local path text with '/' turned into the local separator.
std::string LocalPath(const std::string& slashPath);

void WriteFileBytes(const std::string& path, const std::string& bytes);  // makes parents
std::string ReadFileBytes(const std::string& path);  // fails the test when missing
bool PathExists(const std::string& path);            // does not follow a final link
void MakeDirectories(const std::string& path);
void SetReadOnly(const std::string& path);
// Names directly in a directory, sorted; empty when it does not exist.
std::vector<std::string> DirectoryNames(const std::string& path);

// Full path of the test double of the outside programs (fake_tool), which ends with the code
// in FAKE_TOOL_EXIT and appends its command line to the file named by FAKE_TOOL_LOG. The tests
// run with the build's bin directory as their working directory, where it is built.
std::string FakeToolPath();

// Sets (value non-null) or removes (value null) an environment variable of this process.
void SetEnvironment(const char* name, const char* value);

// Sets an environment variable for one test and gives the previous value back afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// While it lives, this thread reads and searches directories as their permissions say, as an
// ordinary user does: a privileged user's right to pass over them (root's CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH) is set aside and given back at the end. Where there is no such right to
// set aside (Windows), nothing changes.
class OrdinaryDirectoryPermissions {
 public:
  OrdinaryDirectoryPermissions();
  ~OrdinaryDirectoryPermissions();
  OrdinaryDirectoryPermissions(const OrdinaryDirectoryPermissions&) = delete;
  OrdinaryDirectoryPermissions& operator=(const OrdinaryDirectoryPermissions&) = delete;

 private:
  bool setAside_ = false;
};

// A fresh package directory that runContext names for one test: sourceDir and packageDir are
// the directory, which also stands for the state directory (stateDir), stagingDir its
// "expanded" (which is not made), silent as given. runContext is given back as
// it was when the object goes.
class PackageContext {
 public:
  explicit PackageContext(int silent);
  ~PackageContext();
  PackageContext(const PackageContext&) = delete;
  PackageContext& operator=(const PackageContext&) = delete;

  const TempDir& directory() const { return directory_; }

 private:
  RunContext saved_;
  TempDir directory_;
};

// The stand-in partition: a fresh root directory and journal, settings put into the
// environment, and ValdOpen called (the stand-in reads its settings there, and its call
// counters start anew). The settings are cleared again when the object goes.
class StandInPartition {
 public:
  // failSpec: value of VALD_FAIL ("" for none); prepare: value of VALD_PREPARE ("" for none).
  explicit StandInPartition(const std::string& failSpec = "", const std::string& prepare = "");
  ~StandInPartition();
  StandInPartition(const StandInPartition&) = delete;
  StandInPartition& operator=(const StandInPartition&) = delete;

  // The partition's root as a local directory; files on the partition are plain files there.
  const std::string& root() const { return root_.path(); }
  // Local path of a partition file, given as "A/B/F.TXT" relative to the root.
  std::string File(const std::string& relative) const { return root_.Join(relative); }

  // The journal's lines so far, each "Operation<TAB>arg...<TAB>-> result[<TAB>name]".
  std::vector<std::string> JournalLines() const;
  // The journal's lines with the result dropped and tabs turned into blanks, for comparing
  // call sequences: "ValdMakeDir \A".
  std::vector<std::string> Calls() const;
  // Calls() of one operation only.
  std::vector<std::string> Calls(const std::string& operation) const;
  // Forgets the journal so far.
  void ClearJournal();

 private:
  TempDir root_;
  TempDir scratch_;
  std::string journal_;
};

}  // namespace unit
