/*
 * Gives the unit tests scratch directories, byte-exact file access and a partition whose library
 * calls can be read back. StandInPartition points the library at temporary directories through
 * VALD_ environment variables, opens it, and later turns its journal into plain call lines for
 * comparison. PackageContext and ScopedEnvironment change the global runContext and the process
 * environment and restore them in their destructors, so objects changing the same state must end
 * in reverse order of creation.
 */
#include "unit_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "partition/vald_library.h"
#include "platform/platform.h"
#include "text_lines.h"

namespace fs = std::filesystem;

namespace unit {

namespace {

// Makes everything below path writable again, so it can be removed.
void MakeWritable(const fs::path& path) {
  std::error_code error;
  // Links are left alone, since changing permissions would reach through to a target that may lie
  // outside the tree.
  if (fs::is_symlink(fs::symlink_status(path, error))) return;
  // Comes before the listing, as a directory its owner may not read or search cannot be walked.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
  if (fs::is_directory(fs::symlink_status(path, error))) {
    for (const auto& entry : fs::directory_iterator(path, error)) MakeWritable(entry.path());
  }
}

}  // namespace

TempDir::TempDir() {
  // The counter keeps directories apart within the process, even under an equal time stamp. A name
  // already taken makes create_directory return false, and the loop goes on to the next number.
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (;;) {
    fs::path candidate = fs::temp_directory_path() / ("vlupdate-unit-" + std::to_string(stamp) +
                                                      "-" + std::to_string(counter++));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.string();
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code error;
  MakeWritable(path_);
  fs::remove_all(path_, error);
}

std::string TempDir::Join(const std::string& relative) const {
  return path_ + platform::kPathSeparator + LocalPath(relative);
}

std::string LocalPath(const std::string& slashPath) {
  std::string result = slashPath;
  std::replace(result.begin(), result.end(), '/', platform::kPathSeparator[0]);
  return result;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  const fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  // On failure this leaves the function without writing, but the calling test goes on.
  ASSERT_TRUE(out) << "cannot write " << path;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(fs::path(path), std::ios::binary);
  // EXPECT, because ASSERT cannot be used in a function that returns a value; an unreadable file
  // then gives an empty string.
  EXPECT_TRUE(in) << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool PathExists(const std::string& path) {
  std::error_code error;
  // Looks at the entry itself, so a link whose target is gone still counts as existing.
  return fs::exists(fs::symlink_status(fs::path(path), error));
}

void MakeDirectories(const std::string& path) {
  fs::create_directories(fs::path(path));
}

void SetReadOnly(const std::string& path) {
  fs::permissions(fs::path(path),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

std::vector<std::string> DirectoryNames(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(path), error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
  // Copied at once, because the pointer may not outlive the change below. An unset variable leaves
  // saved_ empty, and the destructor then removes the variable again.
  if (const char* previous = platform::GetEnvironmentText(name)) saved_ = previous;
  SetEnvironment(name, value);
}

ScopedEnvironment::~ScopedEnvironment() {
  SetEnvironment(name_, saved_ ? saved_->c_str() : nullptr);
}

PackageContext::PackageContext(int silent) : saved_(runContext) {
  runContext.silent = silent;
  // Borrows the text held by directory_, so it is good only while this object lives; the
  // destructor puts the old pointer back before directory_ goes.
  runContext.sourceDir = directory_.path().c_str();
  std::snprintf(runContext.packageDir, sizeof runContext.packageDir, "%s", runContext.sourceDir);
  // The one directory stands for the package's and the machine's state directory, which holds
  // the staging directory.
  std::snprintf(runContext.stateDir, sizeof runContext.stateDir, "%s", runContext.sourceDir);
  std::snprintf(runContext.stagingDir, sizeof runContext.stagingDir, "%s",
                directory_.Join("expanded").c_str());
}

PackageContext::~PackageContext() {
  runContext = saved_;
}

std::string FakeToolPath() {
  static const std::string path =
      (fs::current_path() / ("fake_tool" TEST_EXECUTABLE_SUFFIX)).string();
  return path;
}

StandInPartition::StandInPartition(const std::string& failSpec, const std::string& prepare) {
  journal_ = scratch_.Join("journal.txt");
  SetEnvironment("VALD_ROOT", root_.path().c_str());
  SetEnvironment("VALD_JOURNAL", journal_.c_str());
  SetEnvironment("VALD_FAIL", failSpec.empty() ? nullptr : failSpec.c_str());
  SetEnvironment("VALD_PREPARE", prepare.empty() ? nullptr : prepare.c_str());
  SetEnvironment("VALD_CRASH", nullptr);
  EXPECT_NE(ValdOpen(), 0) << "the stand-in partition library did not open";
  // Opening may itself be journalled; clearing afterwards makes Calls() begin with the test's own.
  ClearJournal();
}

StandInPartition::~StandInPartition() {
  SetEnvironment("VALD_ROOT", nullptr);
  SetEnvironment("VALD_JOURNAL", nullptr);
  SetEnvironment("VALD_FAIL", nullptr);
  SetEnvironment("VALD_PREPARE", nullptr);
}

std::vector<std::string> StandInPartition::JournalLines() const {
  return test_support::LinesOf(PathExists(journal_) ? ReadFileBytes(journal_) : "");
}

std::vector<std::string> StandInPartition::Calls() const {
  std::vector<std::string> calls;
  for (std::string line : JournalLines()) {
    // The arrow and the result after it are dropped: ValdFileClose, tab, 1, tab, arrow and result
    // becomes "ValdFileClose 1".
    const auto arrow = line.find("\t-> ");
    if (arrow != std::string::npos) line.erase(arrow);
    std::replace(line.begin(), line.end(), '\t', ' ');
    calls.push_back(line);
  }
  return calls;
}

std::vector<std::string> StandInPartition::Calls(const std::string& operation) const {
  std::vector<std::string> calls;
  for (const std::string& call : Calls()) {
    // The added space keeps "ValdFile" from matching "ValdFileOpen"; the equality covers a call
    // without arguments.
    if (call == operation || call.rfind(operation + " ", 0) == 0) calls.push_back(call);
  }
  return calls;
}

void StandInPartition::ClearJournal() {
  std::ofstream truncate(fs::path(journal_), std::ios::binary | std::ios::trunc);
}

}  // namespace unit
