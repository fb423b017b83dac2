// The safety rules of an update, one table each: links in the archive, links where the staging
// directory goes, the commit, the partition's network file, silent runs that must not wait,
// the interim configuration file and the longest paths. Every case checks its exit code, the
// partition, and that nothing outside the package directory and the partition was touched
// (the sentinel tree; natively also the traced paths).
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "outside_check.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class SafetyTest : public OutsideCheckTest, public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(SafetyTest, EndsAsExpectedAndTouchesNothingOutside) {
  RunCase(GetParam());
}

std::string Lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A key's value in profile text, section and key matched without regard to letter case.
std::string ProfileValue(const std::string& content, const std::string& section,
                         const std::string& key) {
  std::istringstream lines(content);
  bool inSection = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inSection = Lowered(line) == "[" + Lowered(section) + "]";
      continue;
    }
    const std::size_t equals = line.find('=');
    if (inSection && equals != std::string::npos && Lowered(line.substr(0, equals)) == key) {
      return line.substr(equals + 1);
    }
  }
  return "(no " + key + ")";
}

// The version the partition's configuration file (its name in any letter case) reads.
std::string PartitionConfigVersion(const OutsideCheckTest& test) {
  std::string version = "(no configuration file)";
  int files = 0;
  for (const auto& [path, content] : test.PartitionContents()) {
    if (Lowered(path) != "valdconf.ini") continue;
    ++files;
    version = ProfileValue(content, "VorLink", "version");
  }
  EXPECT_LE(files, 1) << "configuration files under two spellings";
  return version;
}

// The next run, silent and clean, finishes the update over the partition the failed run
// started from, and the partition keeps its own network file.
void NextCleanRunFinishes(OutsideCheckTest& test, const TreeContents& original) {
  RunOptions options;
  options.arguments = test.SilentArguments();
  const RunResult result = test.RunTraced(options);
  EXPECT_EQ(0, result.exitCode) << Describe(result);
  EXPECT_BYTES_EQ(std::string(), result.output);
  EXPECT_EQ(fixture::UpdatedPartition(original), test.PartitionContents());
  EXPECT_BYTES_EQ(std::string(fixture::kNetworkFile),
                  FileBytesOrEmpty(test.partitionDir() + "/network.ini"));
  test.ExpectOnlyThePackage();
}

// Refused before anything is expanded or written.
void ExpectRefusedUnexpanded(OutsideCheckTest& test, const TreeContents& before) {
  ExpectUntouched(test, before);
  EXPECT_FALSE(PathExists(test.StagingPath()));
}

// ---- Links in the archive never reach outside ------------------------------------------------
// Refused by the archive check before the tool runs, so the Windows program shows it as well.

const char kVersionedSentinel[] = "[VorLink]\r\nVersion=6.6.6\r\n[Valdconf]\r\ntimeout=5\r\n";

using ArchiveEntries = std::vector<ZipEntry> (*)(const OutsideCheckTest&);

OutsideCase LinkCase(const char* name, bool silent, ArchiveEntries entries) {
  return {name,
          [silent, entries](OutsideCheckTest& test, RunOptions& options) {
            StandardWorld(test, options, silent);
            test.AddToSentinel({{"VERSIONED.INI", kVersionedSentinel}});
            test.ReplaceArchive(ZipArchive(entries(test)));
          },
          4, silent ? NoOutput : ExpansionFailed,
          [](OutsideCheckTest& test, const TreeContents& before) {
            ExpectRefusedUnexpanded(test, before);
            EXPECT_FALSE(PathExists(test.SentinelDir() + "/MISSING.TXT"))
                << "the dangling link's target was made";
          }};
}

std::vector<ZipEntry> NetworkFileLink(const OutsideCheckTest& test) {
  return {{"valdconf.ini", fixture::kPackageConfig},
          {"network.ini", test.SentinelDir() + "/SENTINEL.TXT", true},
          {"DIAG/DIAG.EXE", "diag"}};
}

std::vector<ZipEntry> DanglingPendingFileLink(const OutsideCheckTest& test) {
  return {{"valdconf.ini", fixture::kPackageConfig},
          {"VALDCONF.TXT", test.SentinelDir() + "/MISSING.TXT", true},
          {"DIAG/DIAG.EXE", "diag"}};
}

std::vector<ZipEntry> ConfigFileLink(const OutsideCheckTest& test) {
  return {{"valdconf.ini", test.SentinelDir() + "/VERSIONED.INI", true}, {"DIAG/DIAG.EXE", "diag"}};
}

std::vector<ZipEntry> LinkDeeperInTheTree(const OutsideCheckTest& test) {
  return {{"valdconf.ini", fixture::kPackageConfig},
          {"DIAG/DIAG.EXE", "diag"},
          {"DIAG/HELP/README.TXT", test.SentinelDir() + "/SENTINEL.TXT", true}};
}

const OutsideCase kLinkCases[] = {
    LinkCase("NetworkFileSilent", true, NetworkFileLink),
    LinkCase("NetworkFileInteractive", false, NetworkFileLink),
    LinkCase("DanglingPendingFileSilent", true, DanglingPendingFileLink),
    LinkCase("DanglingPendingFileInteractive", false, DanglingPendingFileLink),
    LinkCase("ConfigurationFileSilent", true, ConfigFileLink),
    LinkCase("ConfigurationFileInteractive", false, ConfigFileLink),
    LinkCase("DeeperInTheTreeSilent", true, LinkDeeperInTheTree),
    LinkCase("DeeperInTheTreeInteractive", false, LinkDeeperInTheTree),
};

INSTANTIATE_TEST_SUITE_P(LinksInTheArchive, SafetyTest,
                         ::testing::ValuesIn(OutsideRowsForThisTarget(kLinkCases)),
                         CaseName<OutsideCase>);

// ---- No walk lists through a staging link ----------------------------------------------------
// Natively only: Wine shows a Unix link to a directory to a Windows program as a plain
// directory, and cannot make a reparse point.

OutsideCase StagingLinkCase(const char* name, const char* spelling) {
  return {name,
          [spelling](OutsideCheckTest& test, RunOptions& options) {
            StandardWorld(test, options, true);
            // The sentinel's top holds files, one of them read-only.
            fs::create_directories(test.stateDir());
            fs::create_directory_symlink(test.SentinelDir(), test.stateDir() + "/" + spelling);
          },
          0,
          NoOutput,
          ExpectUpdated,
          kSameOnBoth,
          true};
}

const OutsideCase kStagingLinkCases[] = {
    StagingLinkCase("ExpandedIsALink", "expanded"),
    StagingLinkCase("CapitalExpandedIsALink", "Expanded"),
};

INSTANTIATE_TEST_SUITE_P(StagingLinks, SafetyTest,
                         ::testing::ValuesIn(OutsideRowsForThisTarget(kStagingLinkCases)),
                         CaseName<OutsideCase>);

// ---- The commit -----------------------------------------------------------------------------

Tree PackageWith(const std::string& replaced, const TreeEntry& entry) {
  Tree tree;
  for (const TreeEntry& file : fixture::PackageTree()) {
    if (file.path != replaced) tree.push_back(file);
  }
  tree.push_back(entry);
  return tree;
}

// The commit fails (fault names the library call): the run says so, the partition's
// configuration file reads "empty", and the next clean run finishes.
OutsideCase FailedCommitCase(const char* name, const char* fault, bool silent) {
  return {name,
          [fault, silent](OutsideCheckTest& test, RunOptions& options) {
            StandardWorld(test, options, silent);
            options.environment["VALD_FAIL"] = fault;
          },
          1,
          [silent](const OutsideCheckTest&) {
            if (silent) return ExpectedOutput{""};
            return ExpectedOutput{IntroductionShown() + QuestionShown() + fixture::ConfigUploads(),
                                  fixture::TreeUploads(), text::kCopyError};
          },
          [](OutsideCheckTest& test, const TreeContents& before) {
            EXPECT_EQ("empty", PartitionConfigVersion(test));
            test.ExpectOnlyThePackage();
            NextCleanRunFinishes(test, before);
          }};
}

const OutsideCase kCommitCases[] = {
    {"DirectoryNamedAsThePendingFile",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true, PackageWith("", {"VALDCONF.TXT/"}));
     },
     4, NoOutput, ExpectRefusedUnexpanded},
    {"ConfigurationFileNameHoldingAFile",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, false,
                     PackageWith("valdconf.ini", {"valdconf.ini/x", fixture::kPackageConfig}));
     },
     4, ExpansionFailed, ExpectRefusedUnexpanded},
    {"DirectoryNamedAsTheNetworkFile",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true, PackageWith("network.ini", {"network.ini/"}));
     },
     4, NoOutput, ExpectRefusedUnexpanded},
    FailedCommitCase("RenameAfterTheDeleteFails", "ValdFileRename:1", false),
    FailedCommitCase("DeleteFails", "ValdFileDelete:1", true),
};

INSTANTIATE_TEST_SUITE_P(Commit, SafetyTest,
                         ::testing::ValuesIn(OutsideRowsForThisTarget(kCommitCases)),
                         CaseName<OutsideCase>);

// ---- The network file belongs to the partition ----------------------------------------------

const char kStaleNetworkFile[] = "[Network]\r\nDHCP=NO\r\nAddress=10.9.9.9\r\n";
const char kInterimConfig[] = "[VorLink]\r\nversion=empty\r\n[Valdconf]\r\ntimeout=0\r\n";

// A set-aside copy where the program kept it once: in the package directory, which may be
// stale or another machine's.
void StaleCopyInThePackage(OutsideCheckTest& test, RunOptions& options, const Tree& partition) {
  StandardWorld(test, options, true);
  test.ResetPartition(partition);
  WriteFileBytes(test.packageDir() + "/network.ini.saved", kStaleNetworkFile);
}

void ExpectStaleCopyIgnored(OutsideCheckTest& test, const TreeContents& expected) {
  EXPECT_EQ(expected, test.PartitionContents());
  EXPECT_BYTES_EQ(std::string(kStaleNetworkFile),
                  FileBytesOrEmpty(test.packageDir() + "/network.ini.saved"));
  EXPECT_FALSE(PathExists(test.StagingPath()));
}

TreeContents WithPackageNetworkFile(TreeContents partition) {
  partition["network.ini"] = fixture::kPackageNetworkFile;
  return partition;
}

// ---- The state directory ---------------------------------------------------------------------

// The user "nobody" of Debian's passwd.
constexpr uid_t kNobody = 65534;

// A set-aside copy in a state directory of the given mode, given to owner (-1: kept).
void PlantSetAsideCopy(OutsideCheckTest& test, unsigned mode, int owner) {
  WriteFileBytes(test.stateDir() + "/network.ini.saved", kStaleNetworkFile);
  WriteFileBytes(test.stateDir() + "/other.txt", "planted");
  ASSERT_EQ(0, chmod(test.stateDir().c_str(), mode));
  if (owner >= 0) {
    ASSERT_EQ(0, chown(test.stateDir().c_str(), static_cast<uid_t>(owner), -1));
  }
}

void ExpectPlantedCopyRemoved(OutsideCheckTest& test, const TreeContents& before) {
  EXPECT_EQ(WithPackageNetworkFile(fixture::UpdatedPartition(before)), test.PartitionContents());
  EXPECT_EQ((TreeContents{{"vlupdate.lock", ""}}), ReadTree(test.stateDir()));
  struct stat status {};
  ASSERT_EQ(0, lstat(test.stateDir().c_str(), &status));
  EXPECT_EQ(geteuid(), status.st_uid);
  EXPECT_EQ(0u, status.st_mode & 022) << std::oct << status.st_mode;
  test.ExpectOnlyThePackage();
}

const OutsideCase kNetworkCases[] = {
    // An unfinished update whose partition still has its own file.
    {"StaleCopyInThePackageDirectoryUnfinishedUpdate",
     [](OutsideCheckTest& test, RunOptions& options) {
       Tree partition = fixture::InstalledPartition();
       for (TreeEntry& entry : partition) {
         if (entry.path == "valdconf.ini") entry.content = kInterimConfig;
       }
       StaleCopyInThePackage(test, options, partition);
     },
     0, NoOutput,
     [](OutsideCheckTest& test, const TreeContents& before) {
       ExpectStaleCopyIgnored(test, fixture::UpdatedPartition(before));
     }},
    // A bare partition has no file of its own: the package's goes up.
    {"StaleCopyInThePackageDirectoryBarePartition",
     [](OutsideCheckTest& test, RunOptions& options) {
       StaleCopyInThePackage(test, options, fixture::BarePartition());
     },
     0, NoOutput,
     [](OutsideCheckTest& test, const TreeContents& before) {
       ExpectStaleCopyIgnored(test, WithPackageNetworkFile(fixture::UpdatedPartition(before)));
     }},
    {"StaleCopyInTheStateDirectoryInstalledPartition",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       WriteFileBytes(test.stateDir() + "/network.ini.saved", kStaleNetworkFile);
     },
     0, NoOutput,
     [](OutsideCheckTest& test, const TreeContents& before) {
       ExpectUpdated(test, before);
       // Nothing is left of the copies: the machine's lock file alone stays.
       EXPECT_EQ((TreeContents{{"vlupdate.lock", ""}}), ReadTree(test.stateDir()));
     }},
    // A run broken off right after the preparation wiped the partition; the next one starts
    // from another package directory on the same machine.
    {"BrokenOffAfterWipingThenRunFromAnotherPackageDirectory",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       options.environment["VALD_PREPARE"] = "wipe";
       ASSERT_EQ(0, test.Run(options).exitCode);
       const int crashAt = test.CallNumber("ValdPrepare\t") + 1;
       ASSERT_GT(crashAt, 1);
       test.ResetPartition(fixture::InstalledPartition());
       test.ClearJournal();
       RunOptions broken = options;
       broken.environment["VALD_CRASH"] = std::to_string(crashAt);
       ASSERT_EQ(99, test.Run(broken).exitCode);
       ASSERT_EQ(fixture::Wiped(ContentsOf(fixture::InstalledPartition())),
                 test.PartitionContents());

       test.SetPackageDirName("second package");
       test.MakePackage(fixture::PackageTree());
       options.arguments = test.SilentArguments();
     },
     0, NoOutput,
     [](OutsideCheckTest& test, const TreeContents& before) {
       ExpectUpdated(test, before);
       EXPECT_BYTES_EQ(std::string(fixture::kNetworkFile),
                       FileBytesOrEmpty(test.partitionDir() + "/network.ini"));
     }},
    // Natively only, as is the next case: Wine shows a link to a Windows program as the
    // file it points at.
    {"SetAsideCopyIsALinkBarePartition",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       test.ResetPartition(fixture::BarePartition());
       test.AddToSentinel({{"NETWORK.INI", kStaleNetworkFile}});
       fs::create_directories(test.stateDir());
       fs::create_symlink(test.SentinelDir() + "/NETWORK.INI",
                          test.stateDir() + "/network.ini.saved");
     },
     0, NoOutput,
     [](OutsideCheckTest& test, const TreeContents& before) {
       EXPECT_EQ(WithPackageNetworkFile(fixture::UpdatedPartition(before)),
                 test.PartitionContents());
       test.ExpectOnlyThePackage();
     },
     kSameOnBoth, true},
    // A state directory that another account could write to, or made: what is in it may be
    // anyone's. It is made the program's own and emptied; the planted copy never goes up (a
    // bare partition would otherwise take it). Natively only: under Wine everything runs as
    // root and no descriptor is kept (the unit tests hold the Windows descriptor and rule).
    {"SetAsideCopyInAWorldWritableStateDirectoryBarePartition",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       test.ResetPartition(fixture::BarePartition());
       PlantSetAsideCopy(test, 01777, -1);
     },
     0, NoOutput, ExpectPlantedCopyRemoved, kSameOnBoth, true},
    {"SetAsideCopyInAStateDirectoryOfAnotherUserBarePartition",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       test.ResetPartition(fixture::BarePartition());
       PlantSetAsideCopy(test, 0755, kNobody);
     },
     0, NoOutput, ExpectPlantedCopyRemoved, kSameOnBoth, true},
    // A link is never made the program's own, nor followed: the copy error before the
    // partition is touched, and what it points at stays as it was.
    {"StateDirectoryIsALink",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       ASSERT_EQ(0, chmod(test.SentinelDir().c_str(), 0777));
       fs::create_symlink(test.SentinelDir(), test.stateDir());
     },
     1, NoOutput, ExpectUntouched, kSameOnBoth, true},
    {"TemporaryNameIsALinkInstalledPartition",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       fs::create_directories(test.stateDir());
       fs::create_symlink(test.SentinelDir() + "/SENTINEL.TXT",
                          test.stateDir() + "/network.ini.saving");
     },
     0, NoOutput, ExpectUpdated, kSameOnBoth, true},
};

INSTANTIATE_TEST_SUITE_P(NetworkFile, SafetyTest,
                         ::testing::ValuesIn(OutsideRowsForThisTarget(kNetworkCases)),
                         CaseName<OutsideCase>);

// ---- No silent run waits on the archive tool ------------------------------------------------
// Standard input is the terminal, where no one types: an archive the tool would ask about, or
// one whose entries would land elsewhere than named, is refused before the tool starts.

OutsideCase NoWaitCase(const char* name, ArchiveEntries entries) {
  return {name,
          [entries](OutsideCheckTest& test, RunOptions& options) {
            test.MakePackage(fixture::PackageTree());
            test.MakePartition(fixture::InstalledPartition());
            options.arguments = test.SilentArguments();
            options.timeoutSeconds = 30;
            test.ReplaceArchive(ZipArchive(entries(test)));
          },
          4, NoOutput, ExpectRefusedUnexpanded};
}

std::vector<ZipEntry> WithConfigFile(std::vector<ZipEntry> entries) {
  entries.insert(entries.begin(), {"valdconf.ini", fixture::kPackageConfig});
  return entries;
}

const OutsideCase kNoWaitCases[] = {
    NoWaitCase("DuplicatedEntry",
               [](const OutsideCheckTest&) {
                 return WithConfigFile({{"DIAG/A.TXT", "first"}, {"DIAG/A.TXT", "second"}});
               }),
    NoWaitCase(
        "EntriesDifferingInLetterCase",
        [](const OutsideCheckTest&) {
          return WithConfigFile({{"DIAG/README.TXT", "upper"}, {"DIAG/readme.txt", "lower"}});
        }),
    {"EncryptedEntry",
     [](OutsideCheckTest& test, RunOptions& options) {
       test.MakePackage(fixture::PackageTree());
       test.MakePartition(fixture::InstalledPartition());
       options.arguments = test.SilentArguments();
       options.timeoutSeconds = 30;
       const std::string tree = test.root() + "/encrypted";
       WriteTree(tree, fixture::PackageTree());
       const std::string archive = test.packageDir() + "/eVL_VALD.zip";
       fs::remove(archive);
       const std::string command =
           "cd '" + tree + "' && zip -q -r -P secret '" + archive + "' . >/dev/null";
       ASSERT_EQ(0, std::system(command.c_str())) << command;
     },
     4, NoOutput, ExpectRefusedUnexpanded},
    NoWaitCase("ConsoleInputName",
               [](const OutsideCheckTest&) {
                 return WithConfigFile({{"CONIN$", "console"}});
               }),
    NoWaitCase("DeviceNameWithExtension",
               [](const OutsideCheckTest&) {
                 return WithConfigFile({{"CON.txt", "device"}});
               }),
    NoWaitCase("BackslashInAName",
               [](const OutsideCheckTest&) {
                 return WithConfigFile({{"DIAG\\BACK.TXT", "backslash"}});
               }),
    NoWaitCase("DriveLetter",
               [](const OutsideCheckTest&) {
                 return WithConfigFile({{"C:/x", "drive"}});
               }),
    NoWaitCase("AbsoluteName",
               [](const OutsideCheckTest& test) {
                 return WithConfigFile({{test.SentinelDir() + "/PLANTED.TXT", "absolute"}});
               }),
    NoWaitCase("ParentDirectoryComponent",
               [](const OutsideCheckTest&) {
                 return WithConfigFile({{"DIAG/../../PLANTED.TXT", "parent"}});
               }),
};

INSTANTIATE_TEST_SUITE_P(NoWaitingOnTheArchiveTool, SafetyTest,
                         ::testing::ValuesIn(OutsideRowsForThisTarget(kNoWaitCases)),
                         CaseName<OutsideCase>);

// ---- The interim file always says "empty" ---------------------------------------------------

const OutsideCase kInterimCases[] = {
    {"ReadOnlyConfigurationFileBrokenOffAfterTheInterimUpload",
     [](OutsideCheckTest& test, RunOptions& options) {
       Tree package = fixture::PackageTree();
       for (TreeEntry& entry : package) {
         if (entry.path == "valdconf.ini") entry.readOnly = true;
       }
       StandardWorld(test, options, true, package);
       // A complete run tells where the interim file's upload ends.
       ASSERT_EQ(0, test.Run(options).exitCode);
       const int interimOpen = test.CallNumber("ValdFileOpen\t\\VALDCONF.INI\tw");
       const int interimClose = test.CallNumber("ValdFileClose\t", interimOpen);
       ASSERT_GT(interimOpen, 0);
       ASSERT_GT(interimClose, interimOpen);
       test.ResetPartition(fixture::InstalledPartition());
       test.ClearJournal();
       RunOptions broken = options;
       broken.environment["VALD_CRASH"] = std::to_string(interimClose + 1);
       ASSERT_EQ(99, test.Run(broken).exitCode);
       EXPECT_EQ("empty", PartitionConfigVersion(test));

       options.arguments = test.InteractiveArguments();
       options.input = "n\n";  // would decline, were it asked
     },
     0,
     [](const OutsideCheckTest&) {
       return ExpectedOutput{IntroductionShown() + fixture::ConfigUploads(), fixture::TreeUploads(),
                             text::kSuccess};
     },
     [](OutsideCheckTest& test, const TreeContents&) {
       ExpectUpdated(test, ContentsOf(fixture::InstalledPartition()));
     }},
};

INSTANTIATE_TEST_SUITE_P(InterimFile, SafetyTest,
                         ::testing::ValuesIn(OutsideRowsForThisTarget(kInterimCases)),
                         CaseName<OutsideCase>);

// ---- Longest paths --------------------------------------------------------------------------

// A path below root whose last component makes it length characters long as the program sees
// it.
std::string PathOfLength(const OutsideCheckTest& test, std::size_t length, char filler) {
  const std::string base = test.root() + "/";
  const std::size_t seen = OutsideCheckTest::ProgramPath(base).size();
  return base + std::string(length - seen, filler);
}

// Names short enough for a staging directory of 246 characters: every staged path fits 259.
const Tree kShortNamesPackage = {{"valdconf.ini", fixture::kPackageConfig},
                                 {"network.ini", fixture::kPackageNetworkFile},
                                 {"D/X.EXE", "x"}};

const OutsideCase kLongestPathCases[] = {
    {"SourceDirectoryOf237Characters",
     [](OutsideCheckTest& test, RunOptions& options) {
       const std::string packageDir = PathOfLength(test, 237, 'p');
       test.SetPackageDirName(packageDir.substr(test.root().size() + 1));
       ASSERT_EQ(237u, test.ProgramPath(test.packageDir()).size());
       StandardWorld(test, options, true, kShortNamesPackage);
     },
     0, NoOutput,
     [](OutsideCheckTest& test, const TreeContents& before) {
       EXPECT_EQ(InstalledOver(before, {{"D/X.EXE", "x"}}), test.PartitionContents());
       test.ExpectOnlyThePackage();
     }},
    {"TempOf246Characters",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       test.tempDirectory = PathOfLength(test, 246, 't');
       ASSERT_EQ(246u, test.ProgramPath(test.tempDirectory).size());
       fs::create_directories(test.tempDirectory);
     },
     0, NoOutput,
     [](OutsideCheckTest& test, const TreeContents& before) {
       ExpectUpdated(test, before);
       EXPECT_TRUE(ReadTree(test.tempDirectory).empty()) << "the temporary copy was left";
     }},
    // The working directory is the package directory as spelled on disk.
    {"SourceDirectoryInOtherLetterCase",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       const std::string otherCase = test.root() + "/PACKAGE";
       ASSERT_EQ(test.root() + "/package", test.packageDir());
       test.alsoAllowed.push_back(otherCase);
       options.arguments = {"-s", test.ProgramPath(otherCase), "-VorLink_Setup"};
     },
     0, NoOutput, ExpectUpdated},
};

INSTANTIATE_TEST_SUITE_P(LongestPaths, SafetyTest,
                         ::testing::ValuesIn(OutsideRowsForThisTarget(kLongestPathCases)),
                         CaseName<OutsideCase>);

}  // namespace
}  // namespace e2e
