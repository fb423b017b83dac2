// The console dialogue: keys at the introduction, answers to the question, the versions it
// shows, and silent runs that neither write nor read any of it.
#include "harness.h"

namespace e2e {
namespace {

std::string IntroductionShown() {
  return std::string(text::kIntroduction) + "\n";
}

class DialogueTest : public EndToEndTest {
 protected:
  // An installed partition and a package without its archive tool: a run that goes on past
  // the introduction ends at the expansion with code 4, one that quits there with code 6.
  void MakeUnexpandablePackage() {
    MakePackage(fixture::PackageTree());
    std::remove((packageDir() + "/unzip.exe").c_str());
    MakePartition(fixture::InstalledPartition());
  }
};

struct IntroductionCase {
  const char* name;
  Key key;
  bool quits;
};

const IntroductionCase kIntroductionCases[] = {
    {"EscapeTypedBeforeTheWait", {"\x1b"}, true},
    {"EscapeDuringTheWait", {"\x1b", true}, true},
    {"EnterTypedBeforeTheWait", {"\r"}, false},
    {"LetterTypedBeforeTheWait", {"q"}, false},
    {"LetterDuringTheWait", {"q", true}, false},
    {"Space", {" "}, false},
    {"CursorKey", {"\x1b[A"}, false},
    {"FunctionKey", {"\x1bOP"}, false},
};

class IntroductionTest : public DialogueTest,
                         public ::testing::WithParamInterface<IntroductionCase> {};

TEST_P(IntroductionTest, OnlyEscapeQuits) {
  const IntroductionCase& testCase = GetParam();
  MakeUnexpandablePackage();
  const TreeContents before = PartitionContents();
  RunOptions options;
  options.arguments = InteractiveArguments();
  options.keys = {testCase.key};
  const RunResult result = Run(options);

  EXPECT_BYTES_EQ(Console(IntroductionShown() + (testCase.quits ? "" : text::kExpansionError)),
                  result.output);
  EXPECT_EQ(testCase.quits ? 6 : 4, result.exitCode) << Describe(result);
  if (!IsWindowsTarget()) {
    EXPECT_EQ(0, result.keysLeft) << "the key was not read whole";
  }
  // Quitting at the introduction expands nothing and writes nothing to the partition.
  EXPECT_FALSE(PathExists(StagingPath()));
  EXPECT_EQ(before, PartitionContents());
  EXPECT_TRUE(PartitionWrites().empty()) << PartitionWrites().front();
}

INSTANTIATE_TEST_SUITE_P(Keys, IntroductionTest, ::testing::ValuesIn(kIntroductionCases),
                         CaseName<IntroductionCase>);

TEST_F(DialogueTest, CtrlCAtTheIntroduction) {
  MakeUnexpandablePackage();
  RunOptions options;
  options.arguments = InteractiveArguments();
  if (IsWindowsTarget()) {
    // Wine turns Ctrl+C into a console event, never a key: pressed once the first probe is
    // done and the introduction waits, it must not end the program; a key then goes on. The
    // event reaches the program a moment after the key is typed, and must do so while the wait
    // still runs: outside it, Ctrl+C ends the program.
    options.keys = {{"\x03", false, "ValdFileClose", 1500}, {"x", false, "ValdFileClose", 1500}};
  } else {
    options.keys = {{"\x03", true}};
  }
  const RunResult result = Run(options);
  EXPECT_BYTES_EQ(Console(IntroductionShown() + text::kExpansionError), result.output);
  EXPECT_EQ(4, result.exitCode) << Describe(result);
  if (!IsWindowsTarget()) {
    EXPECT_EQ(0, result.keysLeft);
  }
}

struct AnswerCase {
  const char* name;
  const char* input;  // standard input, then its end
  int questions;      // how often the question is written
  bool yes;
};

const AnswerCase kAnswerCases[] = {
    {"SmallY", "y\n", 1, true},
    {"CapitalY", "Y\n", 1, true},
    {"WordYes", "Yes\n", 1, true},
    {"SmallN", "n\n", 1, false},
    {"WordNo", "no\n", 1, false},
    {"NWithoutLineBreak", "N", 1, false},
    {"EmptyLineThenY", "\ny\n", 2, true},
    {"OtherCharacterThenY", "x\ny\n", 3, true},
    {"BlankBeforeY", " y\n", 2, true},
    {"EndOfInput", "", 1, false},
    {"EmptyLinesThenEndOfInput", "\n\n", 3, false},
};

class AnswerTest : public DialogueTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, QuestionIsAskedUntilYOrN) {
  const AnswerCase& testCase = GetParam();
  MakePackage(fixture::PackageTree());
  MakePartition(fixture::InstalledPartition());
  const TreeContents before = PartitionContents();
  RunOptions options;
  options.arguments = InteractiveArguments();
  options.input = testCase.input;
  options.keys = {{"x"}, {"x"}};  // the introduction's and the closing message's
  const RunResult result = Run(options);

  std::string questions;
  for (int i = 0; i < testCase.questions; ++i) {
    questions += text::Question(fixture::kInstalledVersion, fixture::kPackageVersion);
  }
  if (testCase.yes) {
    EXPECT_EQ(0, result.exitCode) << Describe(result);
    ExpectOutputWithBlocks(IntroductionShown() + questions + fixture::ConfigUploads(),
                           fixture::TreeUploads(), text::kSuccess, result.output);
    EXPECT_EQ(fixture::UpdatedPartition(before), PartitionContents());
  } else {
    EXPECT_EQ(6, result.exitCode) << Describe(result);
    EXPECT_BYTES_EQ(Console(IntroductionShown() + questions + text::kNoUpdate), result.output);
    EXPECT_EQ(before, PartitionContents());
    EXPECT_FALSE(PathExists(StagingPath()));
  }
  if (!IsWindowsTarget()) {
    EXPECT_EQ(0, result.keysLeft) << "a key wait was left out";
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest, ::testing::ValuesIn(kAnswerCases),
                         CaseName<AnswerCase>);

struct VersionCase {
  const char* name;
  const char* installedConfig;
  const char* packageConfig;
  const char* installedShown;
  const char* packageShown;
};

const VersionCase kVersionCases[] = {
    {"InstalledWithoutVersion", "[Valdconf]\r\ntimeout=5\r\n", fixture::kPackageConfig, "",
     fixture::kPackageVersion},
    {"LongVersionsCutTo19", "[VorLink]\r\nVersion=1.2.3.4.5.6.7.8.9.10.11\r\n",
     "[vorlink]\r\nVERSION=9876543210987654321-extra\r\n", "1.2.3.4.5.6.7.8.9.1",
     "9876543210987654321"},
};

class VersionTest : public DialogueTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTest, QuestionShowsBothVersions) {
  const VersionCase& testCase = GetParam();
  Tree package = fixture::PackageTree();
  package[0] = {"valdconf.ini", testCase.packageConfig};
  MakePackage(package);
  MakePartition({{"IO.SYS"}, {"MSDOS.SYS"}, {"valdconf.ini", testCase.installedConfig}});
  RunOptions options;
  options.arguments = InteractiveArguments();
  options.input = "n\n";
  options.keys = {{"x"}, {"x"}};
  const RunResult result = Run(options);
  EXPECT_BYTES_EQ(
      Console(IntroductionShown() + text::Question(testCase.installedShown, testCase.packageShown) +
              text::kNoUpdate),
      result.output);
  EXPECT_EQ(6, result.exitCode) << Describe(result);
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionTest, ::testing::ValuesIn(kVersionCases),
                         CaseName<VersionCase>);

TEST_F(DialogueTest, SilentRunWritesAndReadsNothingOfTheDialogue) {
  MakePackage(fixture::PackageTree());
  MakePartition(fixture::InstalledPartition());
  RunOptions options;
  options.arguments = SilentArguments();
  options.input = "n\n";      // a No, were the question read
  options.keys = {{"\x1b"}};  // an ESC, were the introduction's key read
  const RunResult result = Run(options);
  EXPECT_BYTES_EQ(std::string(), result.output);
  EXPECT_EQ(0, result.exitCode) << Describe(result);
  EXPECT_EQ(0, result.inputConsumed) << "standard input was read";
  EXPECT_EQ(1, result.keysLeft) << "the console was read";
}

}  // namespace
}  // namespace e2e
