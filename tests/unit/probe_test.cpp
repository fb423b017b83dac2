// Classifying the stand-in partition from its configuration file or its root, and reading the
// installed version, through a temporary copy that never touches a file already there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "partition/state_probe.h"
#include "platform/platform.h"
#include "run_context.h"
#include "unit_support.h"

namespace fs = std::filesystem;

namespace {

using unit::ScopedEnvironment;

template <typename Operation>
std::string Printed(Operation operation) {
  testing::internal::CaptureStdout();
  operation();
  return testing::internal::GetCapturedStdout();
}

// What sits at TEMP/valdconf.ini before each test. Read by mistake, it would say "install
// without asking".
const std::string kPlanted = "[Vorlink]\r\nversion=empty\r\n";

const std::string kOpenIni = "ValdFileOpen \\valdconf.ini r";
const std::string kOpenTxt = "ValdFileOpen \\valdconf.txt r";

using PartitionFiles = std::vector<std::pair<std::string, std::string>>;

enum TempSetting {
  kTempPlain,    // TEMP names a directory holding a planted valdconf.ini
  kTempLink,     // ... where valdconf.ini is a link to another file
  kTempMissing,  // TEMP names a directory that does not exist
  kTempTooLong,  // TEMP names a directory whose files' paths do not fit
  kTempLongest,  // TEMP names a directory of 246 characters, the longest that must work
  kTempUnset,
};

// A directory for TEMP with the planted file, and the run context as the test leaves it.
class ProbeTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = runContext; }
  void TearDown() override { runContext = saved_; }

  // Puts files on the partition; configuration files carry this test's marker, so a copy left
  // anywhere can be recognised.
  void PlaceFiles(const unit::StandInPartition& partition, const PartitionFiles& files) const {
    for (const auto& [name, content] : files) {
      const bool configuration = name.rfind("valdconf", 0) == 0 || name.rfind("VALDCONF", 0) == 0;
      unit::WriteFileBytes(
          partition.File(name),
          configuration ? content + "[Marker]\r\nid=" + marker() + "\r\n" : content);
    }
  }

  // Plants TEMP/valdconf.ini and gives the value for TEMP.
  std::string PrepareTemp(TempSetting setting) {
    const std::string planted = temp_.Join("valdconf.ini");
    if (setting == kTempLink) {
      unit::WriteFileBytes(victim_, kPlanted);
      std::error_code error;
      fs::create_symlink(victim_, planted, error);
      if (error) return "";
    } else {
      unit::WriteFileBytes(planted, kPlanted);
    }
    if (setting == kTempMissing) return temp_.Join("missing");
    if (setting == kTempTooLong || setting == kTempLongest) {
      // 246 characters leave room for a name of 12, as "valdconf.ini"; 251 for no name of the
      // program's.
      const std::size_t kLength = setting == kTempLongest ? 246 : 251;
      longDir_ = temp_.Join("long");
      while (longDir_.size() < kLength) {
        if (kLength - longDir_.size() < 2) {
          longDir_ += 'd';
          continue;
        }
        longDir_ += platform::kPathSeparator;
        longDir_ += std::string(std::min<std::size_t>(40, kLength - longDir_.size()), 'd');
      }
      unit::MakeDirectories(longDir_);
      return longDir_;
    }
    return temp_.path();
  }

  // The planted file is untouched and the probe left nothing of its own.
  void ExpectTempUntouched(TempSetting setting) const {
    const std::string planted = temp_.Join("valdconf.ini");
    const std::vector<std::string> expectedNames =
        setting == kTempTooLong || setting == kTempLongest
            ? std::vector<std::string>{"long", "valdconf.ini"}
            : std::vector<std::string>{"valdconf.ini"};
    EXPECT_EQ(unit::DirectoryNames(temp_.path()), expectedNames);
    if (setting == kTempLink) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(planted)));
      EXPECT_EQ(unit::ReadFileBytes(victim_), kPlanted);
    } else {
      EXPECT_EQ(unit::ReadFileBytes(planted), kPlanted);
    }
    if (setting == kTempTooLong || setting == kTempLongest) {
      EXPECT_EQ(unit::DirectoryNames(longDir_), std::vector<std::string>{});
    }
    if (setting == kTempUnset) {
      // The default directory is shared with every other user and program: look only at the
      // program's own temporary copies ("vlu..."), for this test's marker. Another user's
      // copy may not be readable; this test's own would be.
      const fs::path directory =
          std::string(platform::kDefaultTempDirectory) + platform::kPathSeparator;
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("vlu", 0) != 0) continue;
        std::error_code statError;
        if (!entry.is_regular_file(statError) || statError) continue;
        std::ifstream copy(entry.path(), std::ios::binary);
        if (!copy) continue;
        const std::string bytes{std::istreambuf_iterator<char>(copy), {}};
        EXPECT_EQ(bytes.find(marker()), std::string::npos) << entry.path() << " left behind";
      }
    }
  }

  const std::string& marker() const { return temp_.path(); }

  unit::TempDir temp_;
  unit::TempDir scratch_;
  const std::string victim_ = scratch_.Join("victim.ini");
  std::string longDir_;

 private:
  RunContext saved_{};
};

// ---- The partition's state -----------------------------------------------------------------

struct ProbeCase {
  const char* title;
  PartitionFiles files;
  TempSetting temp;
  const char* failSpec;
  int expectedState;
  const char* expectedOutput;
  std::vector<std::string> expectedOpens;  // ValdFileOpen calls, in order
  int findNextCalls;                       // -1: the root is not listed at all
};

void PrintTo(const ProbeCase& c, std::ostream* os) {
  *os << c.title;
}

class ProbeStateTest : public ProbeTest, public testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeStateTest, ClassifiesThePartition) {
  const ProbeCase& c = GetParam();
  unit::StandInPartition partition(c.failSpec);
  PlaceFiles(partition, c.files);
  const std::string tempValue = PrepareTemp(c.temp);
  if (tempValue.empty()) GTEST_SKIP() << "links cannot be made here";
  ScopedEnvironment temp("TEMP", c.temp == kTempUnset ? nullptr : tempValue.c_str());

  int state = -1;
  const std::string output = Printed([&] { state = ProbePartition(); });

  EXPECT_EQ(state, c.expectedState);
  EXPECT_EQ(output, c.expectedOutput);
  EXPECT_EQ(partition.Calls("ValdFileOpen"), c.expectedOpens);
  if (c.findNextCalls < 0) {
    EXPECT_EQ(partition.Calls("ValdFindFirst"), std::vector<std::string>{});
  } else {
    EXPECT_EQ(partition.Calls("ValdFindFirst"), std::vector<std::string>{"ValdFindFirst \\*.* 0"});
  }
  EXPECT_EQ(partition.Calls("ValdFindNext").size(),
            static_cast<std::size_t>(std::max(c.findNextCalls, 0)));
  ExpectTempUntouched(c.temp);
}

const PartitionFiles kInstalled = {{"valdconf.ini", "[VorLink]\r\nVersion=4.1.0\r\n"}};
const std::vector<std::string> kOnlyIni = {kOpenIni};
const std::vector<std::string> kBoth = {kOpenIni, kOpenTxt};

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeStateTest,
    testing::Values(
        ProbeCase{"EmptyInCapitals",
                  {{"valdconf.ini", "[Vorlink]\r\nversion=EMPTY\r\n"}},
                  kTempPlain,
                  "",
                  1,
                  "",
                  kOnlyIni,
                  -1},
        ProbeCase{"VersionInstalled", kInstalled, kTempPlain, "", 0, "", kOnlyIni, -1},
        ProbeCase{"NoVersionKey",
                  {{"valdconf.ini", "[Valdconf]\r\ntimeout=0\r\n"}},
                  kTempPlain,
                  "",
                  0,
                  "",
                  kOnlyIni,
                  -1},
        ProbeCase{"SystemFilesInSmallLetters",
                  {{"io.sys", ""}, {"msdos.sys", ""}},
                  kTempPlain,
                  "",
                  1,
                  "",
                  kBoth,
                  2},
        ProbeCase{"SystemFilesAndAnother",
                  {{"IO.SYS", ""}, {"MSDOS.SYS", ""}, {"DIAG.EXE", ""}},
                  kTempPlain,
                  "",
                  2,
                  "",
                  kBoth,
                  3},
        ProbeCase{"SystemFilesAndVadoriz",
                  {{"IO.SYS", ""}, {"MSDOS.SYS", ""}, {"VADORIZ.AVA", ""}},
                  kTempPlain,
                  "",
                  1,
                  "",
                  kBoth,
                  3},
        ProbeCase{"FourEntries",
                  {{"IO.SYS", ""}, {"MSDOS.SYS", ""}, {"VADORIZ.AVA", ""}, {"DIAG.EXE", ""}},
                  kTempPlain,
                  "",
                  2,
                  "",
                  kBoth,
                  4},
        // The listing is given up at the fifth entry.
        ProbeCase{"FiveEntriesAbort",
                  {{"IO.SYS", ""},
                   {"MSDOS.SYS", ""},
                   {"VADORIZ.AVA", ""},
                   {"DIAG.EXE", ""},
                   {"TOOLS.DAT", ""}},
                  kTempPlain,
                  "",
                  2,
                  "Aborted\n",
                  kBoth,
                  4},
        ProbeCase{"EmptyPartition", {}, kTempPlain, "", 2, "", kBoth, 0},
        // A commit cut between removing the current file and renaming the pending one.
        ProbeCase{"PendingConfigurationOnly",
                  {{"VALDCONF.TXT", "[VorLink]\r\nVersion=4.1.0\r\n"}, {"DIAG.EXE", ""}},
                  kTempPlain,
                  "",
                  1,
                  "",
                  kBoth,
                  -1},
        ProbeCase{
            "FailedDownloadLeavesNoCopy",
            {{"valdconf.ini", "[VorLink]\r\nVersion=4.1.0\r\n"}, {"IO.SYS", ""}, {"MSDOS.SYS", ""}},
            kTempPlain,
            "ValdFileOpen:1",
            2,
            "",
            kBoth,
            3},
        ProbeCase{"TempDirectoryMissing", kInstalled, kTempMissing, "", 2, "", {}, 1},
        ProbeCase{"TempPathDoesNotFit", kInstalled, kTempTooLong, "", 2, "", {}, 1},
        ProbeCase{"TempOfTheLongestLengthWorks", kInstalled, kTempLongest, "", 0, "", kOnlyIni, -1},
        ProbeCase{"TempUnsetUsesDefault", kInstalled, kTempUnset, "", 0, "", kOnlyIni, -1},
        ProbeCase{"LinkPlantedInTemp", kInstalled, kTempLink, "", 0, "", kOnlyIni, -1}),
    [](const testing::TestParamInfo<ProbeCase>& row) { return row.param.title; });

// ---- The installed version -----------------------------------------------------------------

struct InstalledCase {
  const char* title;
  PartitionFiles files;
  int expectedResult;
  const char* expectedVersion;
};

void PrintTo(const InstalledCase& c, std::ostream* os) {
  *os << c.title;
}

class InstalledVersionTest : public ProbeTest, public testing::WithParamInterface<InstalledCase> {};

TEST_P(InstalledVersionTest, ReadsThePartitionsVersion) {
  const InstalledCase& c = GetParam();
  unit::StandInPartition partition;
  PlaceFiles(partition, c.files);
  ScopedEnvironment temp("TEMP", PrepareTemp(kTempPlain).c_str());
  std::strcpy(runContext.installedVersion, "unchanged");

  EXPECT_EQ(ReadInstalledVersion(runContext.installedVersion), c.expectedResult);
  EXPECT_STREQ(runContext.installedVersion, c.expectedVersion);
  EXPECT_EQ(partition.Calls("ValdFileOpen"), kOnlyIni);
  ExpectTempUntouched(kTempPlain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstalledVersionTest,
    testing::Values(
        InstalledCase{
            "NamesInCapitals", {{"valdconf.ini", "[VORLINK]\r\nVERSION=4.1.0\r\n"}}, 1, "4.1.0"},
        InstalledCase{"NoVersionKey", {{"valdconf.ini", "[Valdconf]\r\ntimeout=0\r\n"}}, 1, ""},
        InstalledCase{"NoFile", {{"IO.SYS", ""}}, 0, "unchanged"}),
    [](const testing::TestParamInfo<InstalledCase>& row) { return row.param.title; });

}  // namespace
