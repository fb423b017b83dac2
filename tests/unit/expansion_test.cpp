// Expanding the package: the archive tool's exact command line, its exit code, and a real
// expansion by Info-ZIP UnZip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "run_context.h"
#include "staging/package_expansion.h"
#include "unit_support.h"

namespace fs = std::filesystem;

namespace {

// The expansion, with what the check accepted left to it.
int Expand() {
  CheckedArchive checked;
  return ExpandPackage(&checked);
}

const bool kWindows = platform::kPathSeparator[0] == '\\';

// The outside program and the run context as a test leaves them.
class ExpansionTest : public ::testing::Test {
 protected:
  ExpansionTest() : saved_(runContext), savedWorkingDir_(fs::current_path()) {
    logPath_ = scratch_.Join("tool.log");
    SetStateDir(state_.path());
    unit::SetEnvironment("FAKE_TOOL_LOG", logPath_.c_str());
    unit::SetEnvironment("FAKE_TOOL_EXIT", nullptr);
  }
  ~ExpansionTest() override {
    fs::current_path(savedWorkingDir_);
    runContext = saved_;
    unit::SetEnvironment("FAKE_TOOL_LOG", nullptr);
    unit::SetEnvironment("FAKE_TOOL_EXIT", nullptr);
  }

  // Places the test double in directory as the package's archive tool, beside an archive of
  // no entries (its end record alone), which the archive check lets through.
  static void InstallFakeTool(const std::string& directory) {
    unit::MakeDirectories(directory);
    fs::copy_file(unit::FakeToolPath(), fs::path(directory) / "unzip.exe");
    unit::WriteFileBytes((fs::path(directory) / "eVL_VALD.zip").string(),
                         std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  }

  // The package directory, as the command line gives it.
  static void SetSourceDir(const std::string& sourceDir) {
    runContext.sourceDir = sourceDir.c_str();
    std::snprintf(runContext.packageDir, sizeof runContext.packageDir, "%s", sourceDir.c_str());
  }
  // The machine's state directory, which holds the staging directory.
  static void SetStateDir(const std::string& stateDir) {
    std::snprintf(runContext.stateDir, sizeof runContext.stateDir, "%s", stateDir.c_str());
    std::snprintf(runContext.stagingDir, sizeof runContext.stagingDir, "%s%s%s", stateDir.c_str(),
                  platform::kPathSeparator, kStagingDirName);
  }

  // Command lines the tool recorded, one per start.
  std::string Log() const {
    return unit::PathExists(logPath_) ? unit::ReadFileBytes(logPath_) : std::string();
  }

  unit::TempDir scratch_;
  unit::TempDir state_;
  std::string logPath_;

 private:
  RunContext saved_;
  fs::path savedWorkingDir_;
};

// The tool, the staging directory and the archive by their full paths; on Windows, where the
// tool sees the raw command line, each path that holds a blank is quoted.
TEST_F(ExpansionTest, StartsThePackagesToolWithItsExactCommandLine) {
  const std::string local = platform::kPathSeparator;
  struct Case {
    const char* directory;  // below a temporary directory
    std::string ending;     // appended to sourceDir as it stands
    std::string join;       // expected between the directory and "unzip.exe"
    const char* state;      // the state directory below another one
  };
  const Case cases[] = {
      {"pkg", "", local, "state"}, {"pkg", local, local, "state"},  {"pkg", "/", "/", "state"},
      {"x y", "", local, "state"}, {"x y", local, local, "st ate"},
  };
  const auto quoted = [](const std::string& path) {
    return kWindows && path.find(' ') != std::string::npos ? "\"" + path + "\"" : path;
  };
  for (const Case& c : cases) {
    unit::TempDir base;
    const std::string directory = base.Join(c.directory);
    InstallFakeTool(directory);
    const std::string sourceDir = directory + c.ending;
    SetSourceDir(sourceDir);
    const std::string stateDir = base.Join(c.state);
    unit::MakeDirectories(stateDir);
    SetStateDir(stateDir);
    fs::remove(logPath_);

    const std::string tool = directory + c.join + "unzip.exe";
    const std::string archive = directory + c.join + "eVL_VALD.zip";
    const std::string expected = quoted(tool) + " -qq -d " + quoted(stateDir + local + "expanded") +
                                 " " + quoted(archive) + "\n";

    EXPECT_EQ(Expand(), 1) << sourceDir;
    EXPECT_EQ(Log(), expected) << sourceDir;
  }
}

TEST_F(ExpansionTest, OnlyExitCodeZeroIsSuccess) {
  unit::TempDir package;
  InstallFakeTool(package.path());
  SetSourceDir(package.path());
  const struct {
    const char* exitCode;
    int result;
  } cases[] = {{"0", 1}, {"1", 0}, {"2", 0}, {"82", 0}, {"-1", 0}};
  for (const auto& c : cases) {
    unit::SetEnvironment("FAKE_TOOL_EXIT", c.exitCode);
    EXPECT_EQ(Expand(), c.result) << "exit code " << c.exitCode;
  }
}

TEST_F(ExpansionTest, WithoutTheToolNothingIsStarted) {
  // A directory by the tool's name is no tool either.
  const struct {
    const char* name;
    bool asDirectory;
  } cases[] = {{"other.exe", false}, {"unzip.exe", true}};
  for (const auto& c : cases) {
    unit::TempDir directory;
    if (c.asDirectory) {
      unit::MakeDirectories(directory.Join(c.name));
    } else {
      fs::copy_file(unit::FakeToolPath(), fs::path(directory.Join(c.name)));
    }
    SetSourceDir(directory.path());
    EXPECT_EQ(Expand(), 0) << c.name;
    EXPECT_EQ(Log(), "") << c.name;
  }
}

// Every local path of the expansion has room for 259 characters: with a tool path of 259 the
// archive's ("eVL_VALD.zip" is three characters longer than "unzip.exe") does not fit, and with
// 260 neither does the tool's. Nothing is started, even where a path cut to 259 characters
// would name a program.
TEST_F(ExpansionTest, PathsLongerThan259CharactersStartNothing) {
  const std::string toolName = std::string(platform::kPathSeparator) + "unzip.exe";
  for (const std::size_t toolLength : {std::size_t{259}, std::size_t{260}}) {
    unit::TempDir base;
    const std::size_t padding = toolLength - toolName.size() - base.path().size() - 1;
    const std::string directory = base.Join(std::string(padding, 'd'));
    std::error_code error;
    fs::create_directory(directory, error);
    if (error) GTEST_SKIP() << "cannot make a directory of " << directory.size() << " characters";
    ASSERT_EQ((directory + toolName).size(), toolLength);
    const std::string cutTool = (directory + toolName).substr(0, 259);
    fs::copy_file(unit::FakeToolPath(),
                  fs::path(toolLength == 259 ? directory + toolName : cutTool), error);
    if (error) GTEST_SKIP() << "cannot place a file at a path of 259 characters";
    SetSourceDir(directory);
    fs::remove(logPath_);

    EXPECT_EQ(Expand(), 0) << toolLength;
    EXPECT_TRUE(Log().empty()) << toolLength;
  }
}

// Info-ZIP UnZip itself, as the package carries it natively: the archive's tree lands in
// "expanded" of the state directory, started from another working directory; nothing lands in
// the package directory nor in the working directory.
TEST_F(ExpansionTest, TheRealArchiveToolExpandsIntoTheStagingDirectory) {
  if (kWindows || !fs::exists("/usr/bin/unzip") || std::system("zip -v > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "the native archive tools are not at hand";
  }
  unit::TempDir content;
  unit::WriteFileBytes(content.Join("valdconf.ini"), "[Version]\r\nVersion=2.1\r\n");
  unit::WriteFileBytes(content.Join("TOOLS/DIAG/run.bat"), "echo run\r\n");
  unit::PackageContext context(1);
  const unit::TempDir& package = context.directory();
  fs::copy_file("/usr/bin/unzip", fs::path(package.Join("unzip.exe")));
  const std::string zip = "cd '" + content.path() + "' && zip -qr '" +
                          package.Join("eVL_VALD.zip") + "' valdconf.ini TOOLS";
  ASSERT_EQ(std::system(zip.c_str()), 0);
  SetStateDir(state_.path());
  unit::TempDir elsewhere;
  fs::current_path(elsewhere.path());

  EXPECT_EQ(Expand(), 1);
  EXPECT_EQ(unit::DirectoryNames(package.path()),
            (std::vector<std::string>{"eVL_VALD.zip", "unzip.exe"}));
  EXPECT_EQ(unit::DirectoryNames(elsewhere.path()), std::vector<std::string>{});
  EXPECT_EQ(unit::ReadFileBytes(state_.Join("expanded/valdconf.ini")),
            "[Version]\r\nVersion=2.1\r\n");
  EXPECT_EQ(unit::ReadFileBytes(state_.Join("expanded/TOOLS/DIAG/run.bat")), "echo run\r\n");
}

}  // namespace
