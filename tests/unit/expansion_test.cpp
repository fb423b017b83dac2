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

const bool kWindows = platform::kPathSeparator[0] == '\\';

// The outside program and the run context as a test leaves them.
class ExpansionTest : public ::testing::Test {
 protected:
  ExpansionTest() : savedSourceDir_(runContext.sourceDir), savedWorkingDir_(fs::current_path()) {
    logPath_ = scratch_.Join("tool.log");
    unit::SetEnvironment("FAKE_TOOL_LOG", logPath_.c_str());
    unit::SetEnvironment("FAKE_TOOL_EXIT", nullptr);
  }
  ~ExpansionTest() override {
    fs::current_path(savedWorkingDir_);
    runContext.sourceDir = savedSourceDir_;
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

  // Command lines the tool recorded, one per start.
  std::string Log() const {
    return unit::PathExists(logPath_) ? unit::ReadFileBytes(logPath_) : std::string();
  }

  unit::TempDir scratch_;
  std::string logPath_;

 private:
  const char* savedSourceDir_;
  fs::path savedWorkingDir_;
};

TEST_F(ExpansionTest, StartsThePackagesToolWithItsExactCommandLine) {
  const std::string local = platform::kPathSeparator;
  struct Case {
    const char* directory;  // below a temporary directory
    std::string ending;     // appended to sourceDir as it stands
    std::string join;       // expected between the directory and "unzip.exe"
  };
  const Case cases[] = {
      {"pkg", "", local}, {"pkg", local, local}, {"pkg", "/", "/"},
      {"x y", "", local}, {"x y", local, local},
  };
  for (const Case& c : cases) {
    unit::TempDir base;
    const std::string directory = base.Join(c.directory);
    InstallFakeTool(directory);
    const std::string sourceDir = directory + c.ending;
    runContext.sourceDir = sourceDir.c_str();
    fs::remove(logPath_);

    // Windows shows the raw command line, with a tool path that holds a blank quoted.
    const std::string tool = directory + c.join + "unzip.exe";
    const bool quoted = kWindows && tool.find(' ') != std::string::npos;
    const std::string expected =
        (quoted ? "\"" + tool + "\"" : tool) + " -qq -d ." + local + "expanded eVL_VALD.zip\n";

    EXPECT_EQ(ExpandPackage(), 1) << sourceDir;
    EXPECT_EQ(Log(), expected) << sourceDir;
  }
}

TEST_F(ExpansionTest, OnlyExitCodeZeroIsSuccess) {
  unit::TempDir package;
  InstallFakeTool(package.path());
  runContext.sourceDir = package.path().c_str();
  const struct {
    const char* exitCode;
    int result;
  } cases[] = {{"0", 1}, {"1", 0}, {"2", 0}, {"82", 0}, {"-1", 0}};
  for (const auto& c : cases) {
    unit::SetEnvironment("FAKE_TOOL_EXIT", c.exitCode);
    EXPECT_EQ(ExpandPackage(), c.result) << "exit code " << c.exitCode;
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
    runContext.sourceDir = directory.path().c_str();
    EXPECT_EQ(ExpandPackage(), 0) << c.name;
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
    runContext.sourceDir = directory.c_str();
    fs::remove(logPath_);

    EXPECT_EQ(ExpandPackage(), 0) << toolLength;
    EXPECT_TRUE(Log().empty()) << toolLength;
  }
}

// Info-ZIP UnZip itself, as the package carries it natively: the archive's tree lands in
// "expanded" below the working directory, which is sourceDir.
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
  fs::current_path(package.path());

  EXPECT_EQ(ExpandPackage(), 1);
  EXPECT_EQ(unit::DirectoryNames(package.path()),
            (std::vector<std::string>{"eVL_VALD.zip", "expanded", "unzip.exe"}));
  EXPECT_EQ(unit::ReadFileBytes(package.Join("expanded/valdconf.ini")),
            "[Version]\r\nVersion=2.1\r\n");
  EXPECT_EQ(unit::ReadFileBytes(package.Join("expanded/TOOLS/DIAG/run.bat")), "echo run\r\n");
}

}  // namespace
