// The archive tool expands exactly what the program checked, and can never wait. Archives
// written byte by byte that the tool reads otherwise than a plain reading of the central
// directory (other names through extra fields, VMS versions, code pages and best fit, entries
// it passes over, sizes that lie, a volume that fills up), each in a silent run started as a
// setup may start it: on a console no one types at, on a console without a window, and
// without a console with standard input an empty pipe that stays open. Every run ends within
// 30 s: with 4, the partition untouched and nothing left expanded, or with 0 and exactly the
// archive's files on the partition.
#include <sys/mount.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "outside_check.h"
#include "targets.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// ---- How the program is started --------------------------------------------------------------

struct Launch {
  const char* name;
  // Under Wine, the launcher's creation flags and the program's standard handles: "pipe"
  // passes on the launcher's own input (the terminal, or the harness's empty pipe) and hands
  // output and errors back as they come, as a deployment tool that reads them does.
  std::string creationFlags;
  std::string standardHandles;
  bool emptyPipeInput;
  bool windowsOnly;  // natively the same as another way
};

const Launch kLaunches[] = {
    {"OnAConsole", "", "", false, false},
    {"OnAConsoleWithoutWindow", "08000000", "pipe", false, true},        // CREATE_NO_WINDOW
    {"WithoutConsoleFromAnEmptyPipe", "00000008", "pipe", true, false},  // DETACHED_PROCESS
};

void PrintTo(const Launch& launch, std::ostream* stream) {
  *stream << launch.name;
}

// ---- The cases -------------------------------------------------------------------------------

// A small volume for the staging directory, where the system lets the test mount one.
constexpr const char* kSmallVolume = "size=4m";

struct AgreementCase {
  const char* name;
  // The archive's entries beside the package's configuration file.
  std::vector<ZipEntry> (*entries)();
  // 0: the entries are installed exactly; 4: the package is refused, nothing changed.
  int exitCode;
  // The archive check lets it through and the tool runs: a refusal then leaves what the tool
  // wrote below the top of the staging tree, for the next run to remove, as any failed
  // expansion does.
  bool toolRuns = false;
  bool onSmallVolume = false;
  // Replaces the written archive by one the zip tool makes (a compressed entry), when given.
  void (*makeArchive)(const std::string& packageDir) = nullptr;
  // What the tool says on standard error, where it ran and failed.
  const char* toolSays = "";
};

void PrintTo(const AgreementCase& testCase, std::ostream* stream) {
  *stream << testCase.name;
}

ZipEntry Utf8Named(const std::string& name) {
  // Flag bit 11 (UTF-8 name), with an extended time stamp field, as zip writes one.
  ZipEntry entry{name, "utf-8 name"};
  entry.flags = 0x0800;
  entry.extra = std::string("UT\x05\x00\x01\x00\x00\x00\x00", 9);
  return entry;
}

ZipEntry MadeOnDos(const std::string& name, std::uint32_t attributes) {
  ZipEntry entry{name, name.back() == '/' ? "" : "dos entry"};
  entry.madeBy = 20;  // MS-DOS, version 2.0
  entry.externalAttributes = attributes;
  return entry;
}

ZipEntry WithUnicodePath(const std::string& name, const std::string& unicodeName) {
  ZipEntry entry{name, "unicode path"};
  entry.extra = UnicodePathField(name, unicodeName);
  return entry;
}

// The zip tool's own archive of the package's configuration file and a file of 8 MiB of zeros
// (a few kilobytes compressed), whose central directory then says it holds 1 KiB: it passes
// any comparison with the free space, and fills a small volume when expanded.
void ArchiveThatExpandsPastItsStatedSize(const std::string& packageDir) {
  const std::string work = packageDir + "/../zip-work";
  fs::create_directories(work);
  WriteFileBytes(work + "/valdconf.ini", fixture::kPackageConfig);
  WriteFileBytes(work + "/ZEROS.BIN", std::string(8u << 20, '\0'));
  const std::string archive = packageDir + "/eVL_VALD.zip";
  fs::remove(archive);
  const std::string command = "cd '" + work + "' && zip -q -X '" + archive +
                              "' valdconf.ini ZEROS.BIN && rm -rf '" + work + "'";
  ASSERT_EQ(0, std::system(command.c_str())) << command;
  std::string bytes = FileBytesOrEmpty(archive);
  const std::string name = "ZEROS.BIN";
  std::size_t at = 0;
  while ((at = bytes.find("PK\x01\x02", at)) != std::string::npos &&
         bytes.compare(at + 46, name.size(), name) != 0) {
    ++at;
  }
  ASSERT_NE(std::string::npos, at) << "no central header of " << name;
  const std::string stated("\x00\x04\x00\x00", 4);  // 1,024
  bytes.replace(at + 24, 4, stated);
  WriteFileBytes(archive, bytes);
}

const AgreementCase kCases[] = {
    // The tool would write another name than the header's, or would leave the tree.
    {"UnicodePathRenamesAFile",
     [] { return std::vector<ZipEntry>{WithUnicodePath("DIAG/B.EXE", "DIAG/C.EXE")}; }, 4},
    {"UnicodePathLeavesTheTree",
     [] {
       return std::vector<ZipEntry>{WithUnicodePath("DIAG/VICTIM.TXT", "../../outside/victim.txt")};
     },
     4},
    {"UnicodePathWithBackslashes",
     [] { return std::vector<ZipEntry>{WithUnicodePath("ESCAPE.TXT", "..\\..\\ESCAPE.TXT")}; }, 4},
    {"VmsVersionSuffix",
     [] {
       return std::vector<ZipEntry>{{"DIAG/B.EXE;12", "vms"}};
     },
     4},
    {"MadeOnVms",
     [] {
       ZipEntry entry{"DIAG/B.EXE", "vms host"};
       entry.madeBy = (2u << 8) | 20;
       return std::vector<ZipEntry>{entry};
     },
     4},
    {"NeededForVms",
     [] {
       ZipEntry entry{"DIAG/B.EXE", "vms needed"};
       entry.versionNeeded = (2u << 8) | 10;
       return std::vector<ZipEntry>{entry};
     },
     4},
    // Entries the tool passes over, or that are no file.
    {"VolumeLabel", [] { return std::vector<ZipEntry>{MadeOnDos("DISKLABEL", 0x08)}; }, 4},
    {"DeviceAttribute", [] { return std::vector<ZipEntry>{MadeOnDos("DIAG/DEV", 0x40)}; }, 4},
    {"DirectoryAttributeOnAFile",
     [] { return std::vector<ZipEntry>{MadeOnDos("DIAG/NOTADIR", 0x10)}; }, 4},
    // Names spelled on disk as the tool's host, code page, locale and best fit make them.
    {"WindowsCodePageName",
     [] {
       return std::vector<ZipEntry>{{"Caf\xe9.txt", "8-bit"}};
     },
     4},
    {"DosNameThroughCodePage437",
     [] { return std::vector<ZipEntry>{MadeOnDos("DIAG/\x82T\x82.TXT", 0x20)}; }, 4},
    {"Utf8DivisionSlash",
     [] {
       return std::vector<ZipEntry>{
           Utf8Named("DIAG\xe2\x88\x95"
                     "B.EXE")};
     },
     4},
    {"Utf8FullwidthBackslash",
     [] {
       return std::vector<ZipEntry>{
           Utf8Named("DIAG\xef\xbc\xbc"
                     "B.EXE")};
     },
     4},
    {"Utf8AccentedLetter", [] { return std::vector<ZipEntry>{Utf8Named("DIAG/\xc3\xa9.TXT")}; }, 4},
    // On Windows a name of this shape may be another entry's short name.
    {"ShortNameAlias",
     [] {
       return std::vector<ZipEntry>{{"LONGFILENAME.EXE", "long"}, {"LONG~I1N.EXE", "alias"}};
     },
     4},
    {"ShortNameWithDigit",
     [] {
       return std::vector<ZipEntry>{{"LONGFILENAME.EXE", "long"}, {"LONGFI~1.EXE", "alias"}};
     },
     4},
    // The central directory understates a file: the tool writes the whole file and ends
    // with 0, and only the staged tree shows it.
    {"UnderstatedSize",
     [] {
       ZipEntry entry{"DIAG/B.EXE", "0123456789"};
       entry.statedSize = 5;
       return std::vector<ZipEntry>{entry};
     },
     4, true},
    // More than the package directory's volume can take, as the archive says.
    {"ClaimsMoreThanTheVolumeHolds",
     [] {
       ZipEntry entry{"DIAG/BIG.BIN", "small"};
       entry.statedSize = 64u << 20;
       return std::vector<ZipEntry>{entry};
     },
     4, false, true},
    // Understated so that it passes that comparison: the volume fills up during the expansion
    // and the tool asks whether to go on, where only the end of its input answers.
    {"ExpandsPastAFullVolume", [] { return std::vector<ZipEntry>{}; }, 4, true, true,
     ArchiveThatExpandsPastItsStatedSize, "write error (disk full?)"},
    // Close to the rules, and installed as written.
    {"NamesCloseToTheRules",
     [] {
       return std::vector<ZipEntry>{{"A;B.TXT", "semicolon inside"},
                                    {"DIAG/X;1A", "digits, then a letter"},
                                    {"A~.TXT", "tilde at the end of the stem"},
                                    {"DIAG/~$W.TXT", "tilde and a dollar"},
                                    Utf8Named("PLAIN.TXT"),
                                    MadeOnDos("DOSDIR/", 0x10),
                                    MadeOnDos("DOSDIR/ARCHIVE.TXT", 0x20)};
     },
     0, true},
};

// ---- The test --------------------------------------------------------------------------------

class ArchiveAgreementTest
    : public OutsideCheckTest,
      public ::testing::WithParamInterface<std::tuple<AgreementCase, Launch>> {
 protected:
  ~ArchiveAgreementTest() override {
    if (mounted_) umount2(stateDir().c_str(), MNT_DETACH);
  }

  // Puts the state directory, which holds the staging directory, on a volume of its own with
  // little room; false when the system does not let the test mount one.
  bool MountSmallVolume() {
    fs::create_directories(stateDir());
    mounted_ = mount("tmpfs", stateDir().c_str(), "tmpfs", 0, kSmallVolume) == 0;
    // A fresh tmpfs's root is open to everyone (1777): the program's own only once it is 0755.
    if (mounted_) fs::permissions(stateDir(), fs::perms(0755));
    return mounted_;
  }

 private:
  bool mounted_ = false;
};

Tree FilesOf(const std::vector<ZipEntry>& entries) {
  Tree files;
  for (const ZipEntry& entry : entries) files.push_back({entry.name, entry.content});
  return files;
}

TEST_P(ArchiveAgreementTest, EndsInTimeWithTheArchiveOrNothing) {
  const auto& [testCase, launch] = GetParam();
  if (testCase.onSmallVolume && !MountSmallVolume()) {
    GTEST_SKIP() << "a small volume cannot be mounted here (needs root)";
  }
  std::vector<ZipEntry> entries = testCase.entries();
  entries.insert(entries.begin(), {"valdconf.ini", fixture::kPackageConfig});
  const OutsideCase outside{
      testCase.name,
      [&](OutsideCheckTest& test, RunOptions& options) {
        test.MakePackage(fixture::PackageTree());
        test.MakePartition(fixture::InstalledPartition());
        if (testCase.makeArchive != nullptr) {
          testCase.makeArchive(test.packageDir());
        } else {
          test.ReplaceArchive(ZipArchive(entries));
        }
        options.arguments = test.SilentArguments();
        options.timeoutSeconds = 30;
        options.creationFlags = launch.creationFlags;
        options.standardHandles = launch.standardHandles;
        options.inputFromOpenEmptyPipe = launch.emptyPipeInput;
      },
      testCase.exitCode,
      NoOutput,
      [&](OutsideCheckTest& test, const TreeContents& before) {
        if (testCase.exitCode == 0) {
          Tree files = FilesOf(entries);
          files.erase(files.begin());  // the configuration file, installed as the system does
          EXPECT_EQ(InstalledOver(before, files), test.PartitionContents());
        } else {
          ExpectUntouched(test, before);
        }
        if (!testCase.toolRuns || testCase.exitCode == 0) {
          EXPECT_FALSE(PathExists(test.StagingPath()));
          test.ExpectOnlyThePackage();
        }
      },
      kSameOnBoth,
      false,
      testCase.toolSays};
  RunCase(outside);
}

std::string AgreementName(const ::testing::TestParamInfo<std::tuple<AgreementCase, Launch>>& info) {
  return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(ArchiveAgreement, ArchiveAgreementTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::ValuesIn(RowsForThisTarget(kLaunches))),
                         AgreementName);

}  // namespace
}  // namespace e2e
