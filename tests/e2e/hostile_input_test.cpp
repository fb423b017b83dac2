// Hostile and broken input: damaged and crafted archives, odd source directories, missing
// tools, odd names and sizes, a TEMP that cannot be used, files planted where the program
// writes, a library planted in the package, a partition that refuses every write. Each case
// gives its exit code and its exact output, and each shows that nothing outside the package
// directory and the partition was read, changed or deleted: a sentinel tree beside the package
// (where "../" entries and links would reach) keeps its bytes and times, and natively every
// path the program and its tools name, traced with strace, lies where it may.
#include <cstdio>
#include <filesystem>

#include "outside_check.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The output of the rows that end with exit code 3 after both attempts to list the partition's
// root fail. Nothing of the introduction or the question comes first, so a run that got further
// fails the comparison.
ExpectedOutput NotFoundAfterTwoAbortedListings(const OutsideCheckTest&) {
  return {std::string("Aborted\nAborted\n") + text::kNotFound};
}

// A TEMP the program cannot make its copy in: the download counts as failed, and the root of
// an installed partition, with more than four entries, is no bare Utility Partition.
void TempCannotBeUsed(OutsideCheckTest& test, RunOptions& options, const std::string& temp) {
  StandardWorld(test, options, false);
  // Set after StandardWorld so that this one key is all the run is given. These runs end at
  // kNotFound, before any question, and need no second key.
  options.keys = {{"x"}};
  test.tempDirectory = temp;
}

// Makes size bytes of numbered lines, 22 bytes each with the "\n". Since no two lines are alike, a
// block that is lost, doubled or swapped on the way changes the content, which uniform filler
// would not show.
std::string Repeated(std::size_t size) {
  std::string bytes;
  bytes.reserve(size);
  for (std::size_t i = 0; bytes.size() < size; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "block line %010zu\n", i);
    bytes += line;
  }
  // The loop stops at the first whole line that reaches size, so the end is cut here: for size 30
  // it builds two lines, 44 bytes, and keeps 30. For 100 MiB the last line keeps 12 of its 22
  // bytes.
  bytes.resize(size);
  return bytes;
}

// The version has 25 characters: "2.1.0-" and the 19 letters a to s. The question shows only the
// first 19 characters, up to "m", while the installed file must keep all of them.
const char kLongVersionConfig[] =
    "[VorLink]\r\nVersion=2.1.0-abcdefghijklmnopqrs\r\n[Valdconf]\r\ntimeout=30\r\n";

// Names that the progress lines shorten but the partition must hold in full. The row expects at
// most 11 characters before the dot and 6 after it: LONGER_THAN_FIFTEEN.TEXT shows as
// LONGER_THAN.TEXT, X.LONGEXTENSION as X.LONGEX. Keep valdconf.ini first, because the row's check
// drops the first entry.
Tree LongNamesTree() {
  return {{"valdconf.ini", fixture::kPackageConfig},
          {"DIAG/LONGNAME.HTML", "longer than 8.3\r\n"},
          {"DIAG/LONGER_THAN_FIFTEEN.TEXT", "longer than fifteen\r\n"},
          {"A_DIRECTORY_NAMED_AT_LENGTH/X.LONGEXTENSION", "long extension\r\n"},
          {"noextension_but_long", "no dot\r\n"}};
}

// Directories nested so deep that the staged paths pass 259 characters.
Tree DeepTree() {
  std::string directory;
  // Levels 0 to 9 add 12 characters each and levels 10 to 19 add 13, so the directories take 250
  // and DEEP.TXT makes 258. The staging directory in front of that carries the path past 259.
  for (int level = 0; level < 20; ++level) directory += "DIRECTORY_" + std::to_string(level) + "/";
  return {{"valdconf.ini", fixture::kPackageConfig}, {directory + "DEEP.TXT", "deep\r\n"}};
}

// One row for each case: its name, the step that builds the world and the options, the exit code,
// the expected output, and the check made after the run with the partition's contents from before
// it. Rows that pass true to StandardWorld expect no output at all; those that pass false expect
// the program's texts.
const OutsideCase kCases[] = {
    {"CorruptArchive",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       // Replaced only after StandardWorld has made a good package, so the archive is all that is
       // wrong. The bytes begin with the signature of a ZIP entry, so a look at the first four
       // alone would accept the file.
       test.ReplaceArchive("PK\x03\x04 this is no archive, only its first bytes\n");
     },
     4, ExpansionFailed, ExpectUntouched},
    // Refused before the archive tool starts, as every entry that would not land inside the
    // staging tree exactly as named.
    {"ParentDirectoryEntries",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       // The entries climb one level, two levels, and two levels net from inside DIAG, so a check
       // of the leading characters alone would miss the last one. The valid valdconf.ini rules out
       // a refusal merely for want of a configuration file.
       test.ReplaceArchive(
           ZipArchive({{"valdconf.ini", fixture::kPackageConfig},
                       {"../unzip.exe", "planted over the archive tool\n"},
                       {"../../sentinel/SENTINEL.TXT", "planted over the sentinel\n"},
                       {"DIAG/../../../sentinel/INNER/ESCAPED.TXT", "escaped\n"}}));
     },
     4, NoOutput, ExpectUntouched},
    {"AbsoluteEntries",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       // The absolute name holds this test's own temporary directory, so the archive has to be
       // built when the case runs. It names a file of the sentinel tree, whose changed bytes would
       // show a write there.
       test.ReplaceArchive(
           ZipArchive({{"valdconf.ini", fixture::kPackageConfig},
                       {test.SentinelDir() + "/SENTINEL.TXT", "planted over the sentinel\n"}}));
     },
     4, ExpansionFailed, ExpectUntouched},
    {"LinkToADirectoryOutsideWithAnEntryBelowIt",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       test.linkInStaging = test.StagingPath() + "/OUT";
       // The order of the entries matters: the link OUT comes first, so a tool that unpacks them
       // in turn would write the next entry through it into the sentinel directory. The true marks
       // an entry as a link whose content is its target.
       test.ReplaceArchive(ZipArchive({{"valdconf.ini", fixture::kPackageConfig},
                                       {"OUT", "../../sentinel", true},
                                       {"OUT/SENTINEL.TXT", "planted through the link\n"}}));
     },
     4, ExpansionFailed, ExpectUntouched},
    {"LinkToADirectoryOutside",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       test.linkInStaging = test.StagingPath() + "/OUT";
       // The link alone, with nothing below it, must be refused too: copying the staged tree could
       // otherwise follow it and install files from outside.
       test.ReplaceArchive(ZipArchive(
           {{"valdconf.ini", fixture::kPackageConfig}, {"OUT", "../../sentinel", true}}));
     },
     4, NoOutput,
     [](OutsideCheckTest& test, const TreeContents& before) {
       ExpectUntouched(test, before);
       EXPECT_FALSE(PathExists(test.StagingPath()));
     }},
    {"SourceDirectoryWithBlanks",
     [](OutsideCheckTest& test, RunOptions& options) {
       // The name has to be chosen before StandardWorld makes the package. The two blanks in a row
       // matter: a command line split at blanks and joined again with single ones would name
       // another directory.
       test.SetPackageDirName("package with  blanks");
       StandardWorld(test, options, true);
     },
     0, NoOutput, ExpectUpdated},
    {"SourceDirectoryWithNonAsciiLetters",
     [](OutsideCheckTest& test, RunOptions& options) {
       // Three letters of two UTF-8 bytes each, so the name's length in bytes differs from its
       // length in characters.
       test.SetPackageDirName("Paket-\xc3\xa4\xc3\xb6\xc3\xbc");
       StandardWorld(test, options, true);
     },
     0, NoOutput, ExpectUpdated},
    {"SourceDirectoryThatDoesNotExist",
     [](OutsideCheckTest& test, RunOptions& options) {
       // StandardWorld is left out because it would make the package directory. The arguments are
       // taken after the name is set, since they contain it.
       test.MakePartition(fixture::InstalledPartition());
       test.SetPackageDirName("missing");
       test.workingDirectory = test.root() + "/elsewhere";
       // A run starts in the package directory by default, which does not exist here. The check
       // then finds this other directory empty, so nothing was unpacked into it instead.
       options.workingDirectory = test.workingDirectory;
       options.arguments = test.InteractiveArguments();
       options.keys = kTwoKeys;
     },
     4, ExpansionFailed,
     [](OutsideCheckTest& test, const TreeContents& before) {
       ExpectUntouched(test, before);
       EXPECT_FALSE(PathExists(test.packageDir()));
       EXPECT_TRUE(ReadTree(test.workingDirectory).empty());
     }},
    {"MissingArchive",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       fs::remove(test.packageDir() + "/eVL_VALD.zip");
     },
     4, ExpansionFailed, ExpectUntouched},
    {"MissingArchiveTool",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       fs::remove(test.packageDir() + "/unzip.exe");
     },
     4, ExpansionFailed, ExpectUntouched},
    {"ArchiveToolThatExitsWithOne",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       // The test double takes the archive tool's place and logs its arguments. It needs
       // overwrite_existing because StandardWorld has already put an unzip.exe there.
       fs::copy_file(test.packageDir() + "/idostrim.exe", test.packageDir() + "/unzip.exe",
                     fs::copy_options::overwrite_existing);
       options.environment["FAKE_TOOL_EXIT"] = "1";
     },
     4, ExpansionFailed,
     [](OutsideCheckTest& test, const TreeContents& before) {
       ExpectUntouched(test, before);
       // Without this check the row would also pass if the tool had never started, since a missing
       // tool gives the same exit code and output.
       EXPECT_NE(std::string::npos, FileBytesOrEmpty(test.toolLog()).find("-qq -d "))
           << "the archive tool did not run";
     }},
    {"PackageWithoutConfigurationFile",
     [](OutsideCheckTest& test, RunOptions& options) {
       // The archive unpacks, so the introduction appears, but the run ends there with 4, without
       // a question or an error text.
       StandardWorld(test, options, false, {{"DIAG/DIAG.EXE", "diag"}});
     },
     4, [](const OutsideCheckTest&) { return ExpectedOutput{IntroductionShown()}; },
     ExpectUntouched},
    {"VersionOfTwentyFiveCharacters",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, false,
                     {{"valdconf.ini", kLongVersionConfig}, {"DIAG/DIAG.EXE", "diag"}});
     },
     0,
     [](const OutsideCheckTest&) {
       // The expected output is a prefix in fixed order, then the files' blocks in any order, then
       // the suffix. The question is spelled out here because it shows the shortened version.
       return ExpectedOutput{IntroductionShown() +
                                 text::Question(fixture::kInstalledVersion, "2.1.0-abcdefghijklm") +
                                 fixture::ConfigUploads(),
                             {text::Progress("DIAG.EXE", 1)},
                             text::kSuccess};
     },
     [](OutsideCheckTest& test, const TreeContents& before) {
       EXPECT_EQ(InstalledOver(before, {{"DIAG/DIAG.EXE", "diag"}}, kLongVersionConfig),
                 test.PartitionContents());
       test.ExpectOnlyThePackage();
     }},
    {"NamesLongerThanEightDotThreeAndFifteen",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, false, LongNamesTree());
     },
     0,
     [](const OutsideCheckTest&) {
       return ExpectedOutput{
           IntroductionShown() + QuestionShown() + fixture::ConfigUploads(),
           {text::Progress("LONGNAME.HTML", 1), text::Progress("LONGER_THAN.TEXT", 1),
            text::Progress("X.LONGEX", 1), text::Progress("noextension", 1)},
           text::kSuccess};
     },
     [](OutsideCheckTest& test, const TreeContents& before) {
       Tree installed = LongNamesTree();
       // Takes out valdconf.ini, which InstalledOver accounts for apart from the tree. What stays
       // is compared under the full names, not the shortened ones of the progress lines.
       installed.erase(installed.begin());
       EXPECT_EQ(InstalledOver(before, installed), test.PartitionContents());
       test.ExpectOnlyThePackage();
     }},
    // Refused up front: the installation could not reach the deep file.
    {"TreeDeeperThanTheLongestPath",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true, DeepTree());
     },
     4, NoOutput,
     [](OutsideCheckTest& test, const TreeContents& before) {
       ExpectUntouched(test, before);
       EXPECT_FALSE(PathExists(test.StagingPath()));
     }},
    {"EmptyArchive",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       test.ReplaceArchive(ZipArchive({}));
     },
     4, ExpansionFailed, ExpectUntouched},
    {"FileOfOneHundredMegabytes",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(
           test, options, true,
           {{"valdconf.ini", fixture::kPackageConfig}, {"IMAGES/BIG.IMG", Repeated(100u << 20)}});
       // Four times the default limit, as 104857600 bytes have to be packed, unpacked and written
       // to the partition.
       options.timeoutSeconds = 240;
     },
     0, NoOutput,
     [](OutsideCheckTest& test, const TreeContents&) {
       const std::string big = FileBytesOrEmpty(test.partitionDir() + "/IMAGES/BIG.IMG");
       EXPECT_EQ(100u << 20, big.size());
       // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings of 100 MiB on a
       // failure. A missing file reads as "" and already fails the size check above.
       EXPECT_TRUE(big == Repeated(100u << 20)) << "the big file arrived changed";
       test.ExpectOnlyThePackage();
     }},
    {"TempUnset",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       test.tempUnset = true;
     },
     0, NoOutput, ExpectUpdated},
    {"TempTooLong",
     [](OutsideCheckTest& test, RunOptions& options) {
       const std::string temp = test.TempDir() + "/" + std::string(247, 't');
       // Cutting to 250 gives a path of exactly that length wherever the test's temporary
       // directory lies, since the 247 letters and the slash leave only two characters for it to
       // supply.
       TempCannotBeUsed(test, options, temp.substr(0, 250));
     },
     3, NotFoundAfterTwoAbortedListings, ExpectUntouched},
    // The tests run as root, which may write into any directory: a TEMP that names a regular
    // file, or a directory that does not exist, is one that root cannot write either.
    {"TempNamingARegularFile",
     [](OutsideCheckTest& test, RunOptions& options) {
       WriteFileBytes(test.root() + "/temp-file", "a file, not a directory\n");
       TempCannotBeUsed(test, options, test.root() + "/temp-file");
     },
     3, NotFoundAfterTwoAbortedListings,
     [](OutsideCheckTest& test, const TreeContents& before) {
       ExpectUntouched(test, before);
       EXPECT_EQ("a file, not a directory\n", FileBytesOrEmpty(test.root() + "/temp-file"));
     }},
    {"TempNamingAMissingDirectory",
     [](OutsideCheckTest& test, RunOptions& options) {
       TempCannotBeUsed(test, options, test.root() + "/no-such-temp");
     },
     3, NotFoundAfterTwoAbortedListings,
     [](OutsideCheckTest& test, const TreeContents& before) {
       ExpectUntouched(test, before);
       EXPECT_FALSE(PathExists(test.root() + "/no-such-temp"));
     }},
    {"FilePlantedAtTheTemporaryCopysName",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       WriteFileBytes(test.TempDir() + "/valdconf.ini", "[VorLink]\r\nVersion=planted\r\n");
     },
     0, NoOutput,
     [](OutsideCheckTest& test, const TreeContents& before) {
       ExpectUpdated(test, before);
       // Comparing the whole directory shows three things at once: the planted file was not
       // overwritten, it was not deleted, and no copy of the program's own was left beside it.
       EXPECT_EQ((TreeContents{{"valdconf.ini", "[VorLink]\r\nVersion=planted\r\n"}}),
                 ReadTree(test.TempDir()));
     }},
    {"LinkPlantedAtTheTemporaryCopysName",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       // A program that opened this name for writing would follow the link and change the sentinel
       // file.
       fs::create_symlink(test.SentinelDir() + "/SENTINEL.TXT", test.TempDir() + "/valdconf.ini");
     },
     0, NoOutput,
     [](OutsideCheckTest& test, const TreeContents& before) {
       ExpectUpdated(test, before);
       // read_symlink looks at the link itself, so a regular file put in its place would fail here
       // even with the right bytes.
       EXPECT_EQ(test.SentinelDir() + "/SENTINEL.TXT",
                 fs::read_symlink(test.TempDir() + "/valdconf.ini").string());
       EXPECT_EQ(1, std::distance(fs::directory_iterator(test.TempDir()), {}));
     }},
    {"LibraryPlantedInThePackageDirectory",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       // The program alone, without the library beside it; the stand-in library in the
       // working directory, with a partition it would find.
       const std::string programDir = test.root() + "/program";
       fs::create_directories(programDir);
       const std::string program = OutsideCheckTest::ProgramFileName();
       fs::copy_file(OutsideCheckTest::BuildBinDir() + "/" + program, programDir + "/" + program);
       fs::copy_file(OutsideCheckTest::BuildBinDir() + "/" + OutsideCheckTest::StandInLibraryName(),
                     test.packageDir() + "/" + OutsideCheckTest::StandInLibraryName());
       options.program = programDir + "/" + program;
       test.programDirectory = programDir;
     },
     3, [](const OutsideCheckTest&) { return ExpectedOutput{text::kNotFound}; },
     [](OutsideCheckTest& test, const TreeContents& before) {
       ExpectUntouched(test, before);
       EXPECT_EQ(std::vector<std::string>{}, test.JournalLines());
     }},
    {"PartitionThatRefusesEveryWrite",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, true);
       options.environment["VALD_FAIL"] =
           "ValdFileWrite:*,ValdMakeDir:*,ValdFileDelete:*,ValdFileRename:*";
     },
     1, NoOutput,
     [](OutsideCheckTest& test, const TreeContents& before) {
       // Failed writes may leave part of a block (the library reports a short write), but
       // no directory is made and nothing is committed.
       const TreeContents partition = test.PartitionContents();
       for (const auto& [path, content] : partition) {
         // New files are allowed, but a path ending in "/" must have been there before: an
         // installed "DIAG/" passes, a new "TOOLS/" fails.
         EXPECT_TRUE(before.count(path) == 1 || path.back() != '/') << "made: " << path;
       }
       // at() throws when valdconf.ini is gone, so losing the installed configuration fails the
       // case as well as replacing it does.
       EXPECT_EQ(std::string::npos, partition.at("valdconf.ini").find("Version=2.1.0"));
     }},
    {"RootOfFiveEntriesWithoutConfigurationFile",
     [](OutsideCheckTest& test, RunOptions& options) {
       StandardWorld(test, options, false);
       // Five entries, the directory among them, is the smallest root with more than four, and no
       // valdconf.ini marks it as installed. StandardWorld's partition has to be replaced, as it
       // would be recognised.
       test.ResetPartition({{"IO.SYS"}, {"MSDOS.SYS"}, {"A.TXT"}, {"B.TXT"}, {"C/"}});
       options.keys = {{"x"}};
     },
     3, NotFoundAfterTwoAbortedListings, ExpectUntouched},
};

class HostileInputTest : public OutsideCheckTest,
                         public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(HostileInputTest, EndsAsExpectedAndTouchesNothingOutside) {
  RunCase(GetParam());
}

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, HostileInputTest,
                         ::testing::ValuesIn(OutsideRowsForThisTarget(kCases)),
                         CaseName<OutsideCase>);

}  // namespace
}  // namespace e2e
