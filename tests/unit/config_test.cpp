// The package's configuration file: its version, the interim and final files made from it
// with the identification tool's answer, their uploads, and the local file copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "platform/platform.h"
#include "run_context.h"
#include "unit_support.h"

namespace fs = std::filesystem;

namespace {

const bool kWindows = platform::kPathSeparator[0] == '\\';

using unit::ScopedEnvironment;

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Every key of a profile file as "section.key=value" (names in small letters, since they match
// without regard to case), sorted; a key that occurs twice shows twice.
std::vector<std::string> ProfileKeys(const std::string& path) {
  std::vector<std::string> keys;
  const std::string text = unit::ReadFileBytes(path);
  std::string section;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = Lower(Trim(line.substr(1, line.size() - 2)));
    } else if (const auto equals = line.find('='); equals != std::string::npos) {
      keys.push_back(section + "." + Lower(Trim(line.substr(0, equals))) + "=" +
                     Trim(line.substr(equals + 1)));
    }
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

std::vector<std::string> Sorted(std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end());
  return keys;
}

// A package directory as the working directory, its staging directory in runContext, and the
// identification tool's log; all given back after the test.
class ConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    fakeTool_ = unit::FakeToolPath();  // resolved while the working directory is bin/
    savedWorkingDir_ = fs::current_path();
    unit::MakeDirectories(staging_);
    fs::current_path(package_.path());
  }
  void TearDown() override { fs::current_path(savedWorkingDir_); }

  // Places the test double as "idostrim.exe" in directory.
  void InstallTool(const std::string& directory) const {
    fs::copy_file(fakeTool_, fs::path(directory) / "idostrim.exe");
  }
  std::string ToolLog() const {
    return unit::PathExists(toolLog_) ? unit::ReadFileBytes(toolLog_) : std::string();
  }

  unit::PackageContext context_{1};
  const unit::TempDir& package_ = context_.directory();
  unit::TempDir scratch_;
  const std::string staging_ = runContext.stagingDir;
  const std::string toolLog_ = scratch_.Join("tool.log");
  ScopedEnvironment logSetting_{"FAKE_TOOL_LOG", toolLog_.c_str()};
  ScopedEnvironment exitSetting_{"FAKE_TOOL_EXIT", nullptr};

 private:
  std::string fakeTool_;
  fs::path savedWorkingDir_;
};

// ---- The package's version ---------------------------------------------------------------

struct VersionCase {
  const char* title;
  const char* fileName;  // name of the package's file in the staging directory; "" for none
  std::string content;
  int expectedResult;
  std::string expectedVersion;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << c.title;
}

class PackageVersionTest : public ConfigTest, public testing::WithParamInterface<VersionCase> {};

TEST_P(PackageVersionTest, ReadsTheStagedVersion) {
  const VersionCase& c = GetParam();
  if (*c.fileName != '\0')
    unit::WriteFileBytes(staging_ + platform::kPathSeparator + c.fileName, c.content);
  std::strcpy(runContext.packageVersion, "stale");

  EXPECT_EQ(ReadPackageVersion(runContext.stagingDir, runContext.packageVersion), c.expectedResult);
  EXPECT_EQ(std::string(runContext.packageVersion), c.expectedVersion);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageVersionTest,
    testing::Values(
        VersionCase{"Plain", "valdconf.ini", "[VorLink]\r\nVersion=4.1.0\r\n", 1, "4.1.0"},
        VersionCase{"NamesInCapitals", "valdconf.ini", "[VORLINK]\r\nVERSION=4.1.0\r\n", 1,
                    "4.1.0"},
        VersionCase{"FileNamedInCapitals", "VALDCONF.INI", "[VorLink]\r\nVersion=4.1.0\r\n", 1,
                    "4.1.0"},
        VersionCase{"TwentyFiveCharactersCutTo19", "valdconf.ini",
                    "[VorLink]\r\nVersion=ABCDEFGHIJKLMNOPQRSTUVWXY\r\n", 1, "ABCDEFGHIJKLMNOPQRS"},
        VersionCase{"EmptyValue", "valdconf.ini", "[VorLink]\r\nVersion=\r\n", 0, ""},
        VersionCase{"KeyInAnotherSection", "valdconf.ini", "[Valdconf]\r\nVersion=4.1.0\r\n", 0,
                    ""},
        VersionCase{"NoFile", "", "", 0, ""}),
    [](const testing::TestParamInfo<VersionCase>& row) { return row.param.title; });

// ---- The interim and final files -----------------------------------------------------------

const std::string kPackageFile =
    "[VorLink]\r\nVersion=4.1.0\r\n[Valdconf]\r\ntimeout=30\r\nMode=full\r\n"
    "[Extra]\r\nColour=blue\r\n";
const std::vector<std::string> kPackageKeys = {"extra.colour=blue", "valdconf.mode=full",
                                               "valdconf.timeout=30", "vorlink.version=4.1.0"};
const std::vector<std::string> kPackageInterim = {"extra.colour=blue", "valdconf.mode=full",
                                                  "valdconf.timeout=0", "vorlink.version=empty"};

std::vector<std::string> With(std::vector<std::string> keys, const std::string& key) {
  keys.push_back(key);
  return Sorted(keys);
}

enum ToolPlace { kNoTool, kToolInWorkingDir, kToolInStagingDir };

struct PrepareCase {
  const char* title;
  const char* packageFile;  // content of the staged "valdconf.ini"; nullptr for none
  ToolPlace tool;
  const char* toolExit;  // FAKE_TOOL_EXIT
  const char* failSpec;
  int expectedResult;
  std::vector<std::string> expectedInterim;
  std::vector<std::string> expectedFinal;
  bool packageFileReadOnly = false;
};

// The run's order: both files made, the interim file uploaded, and the final one only after it.
int MakeAndUploadConfigFiles() {
  return MakeConfigFiles(runContext.stagingDir, runContext.packageVersion) &&
         UploadConfigFile(kInterimConfig) && UploadConfigFile(kFinalConfig);
}

void PrintTo(const PrepareCase& c, std::ostream* os) {
  *os << c.title;
}

class PrepareTest : public ConfigTest, public testing::WithParamInterface<PrepareCase> {};

TEST_P(PrepareTest, MakesAndUploadsBothFiles) {
  const PrepareCase& c = GetParam();
  unit::StandInPartition partition(c.failSpec);
  unit::WriteFileBytes(partition.File("valdconf.ini"), "[VorLink]\r\nVersion=3.0\r\n");
  const std::string packagePath = staging_ + platform::kPathSeparator + "valdconf.ini";
  if (c.packageFile != nullptr) unit::WriteFileBytes(packagePath, c.packageFile);
  if (c.packageFileReadOnly) unit::SetReadOnly(packagePath);
  if (c.tool == kToolInWorkingDir) InstallTool(package_.path());
  if (c.tool == kToolInStagingDir) InstallTool(staging_);
  ScopedEnvironment exitCode("FAKE_TOOL_EXIT", c.toolExit);

  EXPECT_EQ(MakeAndUploadConfigFiles(), c.expectedResult);

  // Started from the working directory with nothing but its name, or not at all.
  EXPECT_EQ(ToolLog(), c.tool == kToolInWorkingDir ? "idostrim.exe\n" : "");

  const std::string interimLocal =
      c.packageFile != nullptr ? packagePath : staging_ + platform::kPathSeparator + "VALDCONF.INI";
  const std::string finalLocal = staging_ + platform::kPathSeparator + "VALDCONF.TXT";
  if (c.expectedResult == 1) {
    // The interim file first, so it replaces the partition's file before anything else.
    EXPECT_EQ(partition.Calls("ValdFileOpen"),
              (std::vector<std::string>{"ValdFileOpen \\VALDCONF.INI w",
                                        "ValdFileOpen \\VALDCONF.TXT w"}));
    EXPECT_EQ(ProfileKeys(partition.File("valdconf.ini")), c.expectedInterim);
    EXPECT_EQ(ProfileKeys(partition.File("VALDCONF.TXT")), c.expectedFinal);
    const std::vector<std::string> left = c.tool == kToolInStagingDir
                                              ? std::vector<std::string>{"idostrim.exe"}
                                              : std::vector<std::string>{};
    EXPECT_EQ(unit::DirectoryNames(staging_), left);
  } else {
    // The final file is not uploaded after the interim one failed; both stay for the tree.
    EXPECT_EQ(partition.Calls("ValdFileOpen"),
              std::vector<std::string>{"ValdFileOpen \\VALDCONF.INI w"});
    EXPECT_EQ(unit::DirectoryNames(partition.root()), std::vector<std::string>{"valdconf.ini"});
    EXPECT_EQ(ProfileKeys(interimLocal), c.expectedInterim);
    EXPECT_EQ(ProfileKeys(finalLocal), c.expectedFinal);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareTest,
    testing::Values(
        PrepareCase{"ToolExit0GivesNo", kPackageFile.c_str(), kToolInWorkingDir, "0", "", 1,
                    kPackageInterim, With(kPackageKeys, "valdconf.use_net=NO")},
        PrepareCase{"ToolExit255GivesNo", kPackageFile.c_str(), kToolInWorkingDir, "255", "", 1,
                    kPackageInterim, With(kPackageKeys, "valdconf.use_net=NO")},
        PrepareCase{"ToolExit1GivesYes", kPackageFile.c_str(), kToolInWorkingDir, "1", "", 1,
                    kPackageInterim, With(kPackageKeys, "valdconf.use_net=YES")},
        PrepareCase{"ToolExit254GivesYes", kPackageFile.c_str(), kToolInWorkingDir, "254", "", 1,
                    kPackageInterim, With(kPackageKeys, "valdconf.use_net=YES")},
#ifdef _WIN32
        // Only a Windows process can end with a code above 255.
        PrepareCase{"ToolExit256GivesYes", kPackageFile.c_str(), kToolInWorkingDir, "256", "", 1,
                    kPackageInterim, With(kPackageKeys, "valdconf.use_net=YES")},
#endif
        PrepareCase{"MissingToolGivesYes", kPackageFile.c_str(), kNoTool, "0", "", 1,
                    kPackageInterim, With(kPackageKeys, "valdconf.use_net=YES")},
        PrepareCase{"ToolOnlyInStagingDirectoryIsNotStarted", kPackageFile.c_str(),
                    kToolInStagingDir, "0", "", 1, kPackageInterim,
                    With(kPackageKeys, "valdconf.use_net=YES")},
        PrepareCase{"ValdconfSectionAdded",
                    "[VorLink]\nVersion=4.1.0\n[Extra]\nColour=blue\n",
                    kToolInWorkingDir,
                    "0",
                    "",
                    1,
                    {"extra.colour=blue", "valdconf.timeout=0", "vorlink.version=empty"},
                    {"extra.colour=blue", "valdconf.use_net=NO", "vorlink.version=4.1.0"}},
        PrepareCase{"PackagesUseNetReplacedInFinalKeptInInterim",
                    "[VorLink]\nVersion=4.1.0\n[Valdconf]\ntimeout=30\nUse_Net=MAYBE\n",
                    kToolInWorkingDir,
                    "0",
                    "",
                    1,
                    {"valdconf.timeout=0", "valdconf.use_net=MAYBE", "vorlink.version=empty"},
                    {"valdconf.timeout=30", "valdconf.use_net=NO", "vorlink.version=4.1.0"}},
        PrepareCase{"NoPackageFile",
                    nullptr,
                    kToolInWorkingDir,
                    "1",
                    "",
                    1,
                    {"valdconf.timeout=0", "vorlink.version=empty"},
                    {"valdconf.use_net=YES"}},
        PrepareCase{"FailedInterimUploadKeepsBothAndStops", kPackageFile.c_str(), kToolInWorkingDir,
                    "0", "ValdFileOpen:1", 0, kPackageInterim,
                    With(kPackageKeys, "valdconf.use_net=NO")},
        // The interim file on the partition reads "empty" even when the package's file is
        // read-only, which the profile writer would refuse.
        PrepareCase{"ReadOnlyPackageFileStillGivesAnEmptyInterim", kPackageFile.c_str(),
                    kToolInWorkingDir, "0", "", 1, kPackageInterim,
                    With(kPackageKeys, "valdconf.use_net=NO"), true}),
    [](const testing::TestParamInfo<PrepareCase>& row) { return row.param.title; });

TEST_F(ConfigTest, PathsThatDoNotFitChangeNothing) {
  unit::StandInPartition partition;
  InstallTool(package_.path());
  const std::string longStaging = staging_ + platform::kPathSeparator + std::string(240, 'x');
  std::snprintf(runContext.stagingDir, sizeof runContext.stagingDir, "%s", longStaging.c_str());
  ASSERT_EQ(std::strlen(runContext.stagingDir), platform::kMaxLocalPath);
  std::strcpy(runContext.packageVersion, "stale");

  EXPECT_EQ(ReadPackageVersion(runContext.stagingDir, runContext.packageVersion), 0);
  EXPECT_EQ(MakeConfigFiles(runContext.stagingDir, runContext.packageVersion), 0);
  EXPECT_EQ(UploadConfigFile(kInterimConfig), 0);
  EXPECT_EQ(ToolLog(), "");
  EXPECT_EQ(partition.Calls(), std::vector<std::string>{});
}

// An interim file that cannot be made to read "empty" is never made current: the run learns it
// before anything is uploaded.
TEST_F(ConfigTest, InterimFileThatCannotReadEmptyIsRefused) {
  unit::StandInPartition partition;
  InstallTool(package_.path());
  unit::MakeDirectories(staging_ + platform::kPathSeparator + "VALDCONF.INI");

  EXPECT_EQ(MakeConfigFiles(runContext.stagingDir, runContext.packageVersion), 0);
  EXPECT_EQ(partition.Calls(), std::vector<std::string>{});
}

// The version goes where the caller says, and nowhere else: the run record keeps its own.
TEST_F(ConfigTest, MakingTheFilesReadsTheFinalFilesVersionIntoItsArgument) {
  unit::WriteFileBytes(staging_ + platform::kPathSeparator + "valdconf.ini", kPackageFile);
  std::strcpy(runContext.packageVersion, "recorded");
  char version[kVersionBufferSize] = "stale";

  EXPECT_EQ(MakeConfigFiles(staging_.c_str(), version), 1);
  EXPECT_STREQ(version, "4.1.0");
  EXPECT_STREQ(runContext.packageVersion, "recorded");
}

// ---- The local copy ------------------------------------------------------------------------

// Bytes that tell each position apart, line ends and zero bytes included.
std::string PatternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  return bytes;
}

enum SourceKind { kSourceFile, kSourceMissing, kSourceUnreadable };

// A source that opens but whose first read fails: the process's own memory at offset 0, which
// is never mapped (under Wine reached through drive Z:).
const char* UnreadableSource() {
  return kWindows ? "Z:\\proc\\self\\mem" : "/proc/self/mem";
}

struct CopyCase {
  const char* title;
  SourceKind source;
  std::size_t size;
  const char* target;  // relative to the test's directory
  int expectedResult;
  bool targetExpected;
};

void PrintTo(const CopyCase& c, std::ostream* os) {
  *os << c.title;
}

class CopyTest : public testing::TestWithParam<CopyCase> {};

TEST_P(CopyTest, CopiesWholeOrLeavesNoTarget) {
  const CopyCase& c = GetParam();
  unit::TempDir directory;
  const std::string source = c.source == kSourceUnreadable ? std::string(UnreadableSource())
                                                           : directory.Join("source.bin");
  const std::string target = directory.Join(c.target);
  const std::string bytes = PatternBytes(c.size);
  if (c.source == kSourceFile) unit::WriteFileBytes(source, bytes);
  // A longer file at the target is emptied, not overlaid.
  if (c.targetExpected) unit::WriteFileBytes(target, PatternBytes(3000) + "old");

  EXPECT_EQ(CopyLocalFile(source.c_str(), target.c_str()), c.expectedResult);
  if (c.targetExpected) {
    EXPECT_EQ(unit::ReadFileBytes(target), bytes);
  } else {
    EXPECT_FALSE(unit::PathExists(target));
  }
  if (c.source == kSourceFile) {
    EXPECT_EQ(unit::ReadFileBytes(source), bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyTest,
    testing::Values(CopyCase{"Empty", kSourceFile, 0, "target.bin", 0, true},
                    CopyCase{"OneBlock", kSourceFile, 1024, "target.bin", 0, true},
                    CopyCase{"BlocksAndPart", kSourceFile, 2 * 1024 + 17, "target.bin", 0, true},
                    CopyCase{"MissingSource", kSourceMissing, 0, "target.bin", 1, false},
                    // A read error is no end of the file: no copy is claimed, no target left.
                    CopyCase{"UnreadableSource", kSourceUnreadable, 0, "target.bin", 1, false},
                    CopyCase{"TargetCannotBeCreated", kSourceFile, 10, "missing/target.bin", 1,
                             false}),
    [](const testing::TestParamInfo<CopyCase>& row) { return row.param.title; });

}  // namespace
