// The ways a product's setup or a technician starts the program: a launcher's creation flags
// and standard handles, a batch file, and the program ended while its archive tool waits.
// Every run ends in time with its code, and no child of the program outlives it.
#include <filesystem>
#include <tuple>

#include "harness.h"
#include "targets.h"

namespace e2e {
namespace {

// The closing message's key, the answer typed at the console and Enter, another key.
const std::vector<Key> kKeysAndTypedAnswer = {{"x"}, {"y\r"}, {"x"}};

std::string IntroductionShown() {
  return std::string(text::kIntroduction) + "\n";
}

class LaunchTest : public EndToEndTest {
 protected:
  void MakePackageAndPartition(bool installed) {
    MakePackage(fixture::PackageTree());
    MakePartition(installed ? fixture::InstalledPartition() : fixture::BarePartition());
  }

  // Uses the test double of the outside programs as the package's archive tool as well.
  void MakeTheArchiveToolTheTestDouble() {
    ASSERT_TRUE(std::filesystem::copy_file(
        BuildBinDir() + (IsWindowsTarget() ? "/fake_tool.exe" : "/fake_tool"),
        packageDir() + "/unzip.exe", std::filesystem::copy_options::overwrite_existing));
  }

  void ExpectNoProcessLeft() {
    const std::vector<std::string> left = ProcessesLeft();
    EXPECT_TRUE(left.empty()) << "still running: " << left.front();
  }
};

struct StartCase {
  const char* name;
  const char* creationFlags;    // the launcher's, in hex; "" for 0
  const char* standardHandles;  // "" for the launcher's own
  bool throughBatchFile;
  bool sharesTheConsole;  // the program runs on the launcher's console, where keys are typed
};

// CREATE_NEW_CONSOLE (0x10) under Wine without a display gives a console without a window, as
// CREATE_NO_WINDOW (0x8000000) does; DETACHED_PROCESS (0x8) gives none.
const StartCase kStartCases[] = {
    {"Console", "", "", false, true},
    {"ConsoleNul", "", "nul", false, true},
    {"ConsolePipe", "", "pipe", false, true},
    {"ConsoleFile", "", "file", false, true},
    {"NewConsole", "10", "", false, false},
    {"NewConsolePipe", "10", "pipe", false, false},
    {"NoWindow", "8000000", "", false, false},
    {"NoWindowNul", "8000000", "nul", false, false},
    {"NoWindowPipe", "8000000", "pipe", false, false},
    {"NoWindowFile", "8000000", "file", false, false},
    {"Detached", "8", "", false, false},
    {"DetachedNul", "8", "nul", false, false},
    {"DetachedPipe", "8", "pipe", false, false},
    {"DetachedFile", "8", "file", false, false},
    {"BatchFile", "", "", true, true},
};

using StartParameters = std::tuple<StartCase, bool, bool>;  // the way, silent, installed

class StartTest : public LaunchTest, public ::testing::WithParamInterface<StartParameters> {};

// Silent runs always install; interactive ones install when the answer reaches standard input
// (fed by the launcher, or typed at a console that can be typed into) and otherwise meet the
// end of input, which declines. A console without a window, or none, ends the key waits at
// once; the output is seen wherever the launcher passes it on.
TEST_P(StartTest, EndsInTimeWithItsCodeAndLeavesNoChild) {
  const auto& [start, silent, installed] = GetParam();
  MakePackageAndPartition(installed);
  const TreeContents before = PartitionContents();
  RunOptions options;
  options.arguments = silent ? SilentArguments() : InteractiveArguments();
  options.creationFlags = start.creationFlags;
  options.standardHandles = start.standardHandles;
  options.throughBatchFile = start.throughBatchFile;
  const std::string handles = start.standardHandles;
  const bool fedByTheLauncher = handles == "pipe" || handles == "file";
  if (fedByTheLauncher) options.input = "y\n";
  options.keys = kKeysAndTypedAnswer;
  options.timeoutSeconds = 30;
  const RunResult result = Run(options);

  const bool answered = fedByTheLauncher || (handles.empty() && start.sharesTheConsole);
  const bool declined = !silent && installed && !answered;
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(declined ? 6 : 0, result.exitCode) << Describe(result);
  const bool outputSeen = fedByTheLauncher || (handles.empty() && start.sharesTheConsole);
  std::string expected;
  if (!silent && outputSeen) {
    expected =
        IntroductionShown() +
        (installed ? text::Question(fixture::kInstalledVersion, fixture::kPackageVersion) : "");
  }
  if (expected.empty()) {
    EXPECT_BYTES_EQ(std::string(), result.output);
  } else {
    std::vector<std::string> uploads = fixture::TreeUploads();
    ExpectOutputWithBlocks(expected + fixture::ConfigUploads(), uploads, text::kSuccess,
                           result.output);
  }
  if (declined) {
    EXPECT_EQ(before, PartitionContents());
  } else if (installed) {
    EXPECT_EQ(fixture::UpdatedPartition(before), PartitionContents());
  }
  // Keys reach the program only where it shares the console they are typed at.
  EXPECT_EQ(!silent && start.sharesTheConsole ? 3 : 0, result.keysPressed) << Describe(result);
  ExpectOnlyThePackage();
  ExpectNoProcessLeft();
}

std::string StartName(const ::testing::TestParamInfo<StartParameters>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) ? "Silent" : "Interactive") +
         (std::get<2>(info.param) ? "Installed" : "Bare");
}

INSTANTIATE_TEST_SUITE_P(Ways, StartTest,
                         ::testing::Combine(::testing::ValuesIn(kStartCases), ::testing::Bool(),
                                            ::testing::Bool()),
                         StartName);
// Creation flags, standard handles and batch files are Windows ways of starting the program;
// natively LaunchTest.NativeRunsLeaveNoChild holds the same.
[[maybe_unused]] const bool kStartIsWindows = OnlyOn(TargetKind::kWindows, "Ways/StartTest.*");

// Natively the program is started by a process of its own: silent and interactive runs end
// with their codes and leave no child behind. (The Windows ways have their own table.)
[[maybe_unused]] const bool kNativeRunsAreNative =
    OnlyOn(TargetKind::kNative, "LaunchTest.NativeRunsLeaveNoChild");
TEST_F(LaunchTest, NativeRunsLeaveNoChild) {
  for (const bool silent : {true, false}) {
    for (const bool installed : {true, false}) {
      SCOPED_TRACE(std::string(silent ? "silent" : "interactive") +
                   (installed ? ", installed" : ", bare"));
      MakePackageAndPartition(installed);
      RunOptions options;
      options.arguments = silent ? SilentArguments() : InteractiveArguments();
      options.input = "y\n";
      options.keys = {{"x"}, {"x"}};
      options.timeoutSeconds = 30;
      const RunResult result = Run(options);
      EXPECT_EQ(0, result.exitCode) << Describe(result);
      if (!silent) {
        EXPECT_EQ(0, result.keysLeft) << "a key wait was left out";
      }
      ExpectNoProcessLeft();
      ResetPartition({});
      ClearJournal();
    }
  }
}

// The program ended while its archive tool waits (as at one of its prompts): the tool ends
// with it, on both targets, and the next run installs the package.
TEST_F(LaunchTest, ToolEndsWithTheProgram) {
  for (const bool silent : {true, false}) {
    SCOPED_TRACE(silent ? "silent" : "interactive");
    MakePackageAndPartition(true);
    const TreeContents before = PartitionContents();
    MakeTheArchiveToolTheTestDouble();
    std::remove(toolLog().c_str());
    RunOptions options;
    options.arguments = silent ? SilentArguments() : InteractiveArguments();
    options.environment = {{"FAKE_TOOL_WAIT", "120"}};
    options.keys = {{"x"}};
    options.endProgramWhen = toolLog();  // the tool has started
    // What started the program stays a while after it: its ending neither hangs up the
    // terminal nor ends the tool that way.
    options.wrapper = {"sh", "-c", "\"$0\" \"$@\"; code=$?; sleep 5; exit $code"};
    options.timeoutSeconds = 60;
    const RunResult ended = Run(options);
    EXPECT_TRUE(ended.programEnded) << Describe(ended);
    EXPECT_FALSE(ended.timedOut);
    EXPECT_TRUE(ended.toolsLeft.empty()) << "outlived the program: " << ended.toolsLeft.front();
    ExpectNoProcessLeft();

    MakePackage(fixture::PackageTree());  // the real archive tool again
    ExpectTheNextRunCompletes(fixture::UpdatedPartition(before));
    ExpectNoProcessLeft();
    ResetPartition({});
    ClearJournal();
  }
}

struct ChildConsoleCase {
  const char* name;
  const char* creationFlags;  // the launcher's, in hex
  const char* console;        // what each child finds
};

// Under Wine a console made with a window cannot get one without a display and then gives no
// code page; one made without a window (CREATE_NO_WINDOW) answers with the OEM code page. A
// child that shares the program's console finds itself and the program on it, and the
// launcher too when the program shares the launcher's.
const ChildConsoleCase kChildConsoleCases[] = {
    {"ProgramOnAConsole", "", "processes 3 window yes code page 437"},
    {"ProgramOnAConsoleWithoutWindow", "8000000", "processes 2 window no code page 437"},
    {"ProgramWithoutConsole", "8", "processes 1 window no code page 437"},
};

// Which outside program is the test double that notes its console: the archive tool (the run
// then ends with the package refused, as the double expands nothing of the archive) or the
// identification tool beside the real archive tool (the run installs).
using ChildConsoleParameters = std::tuple<ChildConsoleCase, bool>;  // the case, identification

class ChildConsoleTest : public LaunchTest,
                         public ::testing::WithParamInterface<ChildConsoleParameters> {};

// An outside program shares the program's console when it has one, and gets a console without
// a window when it has none.
TEST_P(ChildConsoleTest, ChildSharesTheConsoleOrGetsNoWindow) {
  const auto& [testCase, identificationTool] = GetParam();
  MakePackageAndPartition(false);
  if (identificationTool) {
    ASSERT_TRUE(std::filesystem::copy_file(BuildBinDir() + "/fake_tool.exe",
                                           packageDir() + "/idostrim.exe",
                                           std::filesystem::copy_options::overwrite_existing));
  } else {
    MakeTheArchiveToolTheTestDouble();
  }
  const std::string consoleLog = root() + "/console.log";
  RunOptions options;
  options.arguments = SilentArguments();
  options.creationFlags = testCase.creationFlags;
  options.environment = {{"FAKE_TOOL_CONSOLE", ProgramPath(consoleLog)}};
  options.timeoutSeconds = 30;
  const RunResult result = Run(options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(identificationTool ? 0 : 4, result.exitCode) << Describe(result);
  const std::string line = std::string(testCase.console) + "\n";
  EXPECT_BYTES_EQ(line, FileBytesOrEmpty(consoleLog));
  ExpectNoProcessLeft();
}

std::string ChildConsoleName(const ::testing::TestParamInfo<ChildConsoleParameters>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) ? "IdentificationTool" : "ArchiveTool");
}

INSTANTIATE_TEST_SUITE_P(Consoles, ChildConsoleTest,
                         ::testing::Combine(::testing::ValuesIn(kChildConsoleCases),
                                            ::testing::Bool()),
                         ChildConsoleName);
// A POSIX child has its parent's terminal.
[[maybe_unused]] const bool kChildConsoleIsWindows =
    OnlyOn(TargetKind::kWindows, "Consoles/ChildConsoleTest.*");

// What the outside programs print goes where the program's output goes, in its place among the
// program's texts: each child gets the program's own standard handles, also when the program
// has no console (a deployment tool's CREATE_NO_WINDOW or DETACHED_PROCESS) and its output is a
// file or a pipe.
struct ToolOutputCase {
  const char* name;
  const char* creationFlags;    // the launcher's
  const char* standardHandles;  // the program's output: "pipe" or "file"
  bool onAConsole;              // keys are typed at the program's console
};

const ToolOutputCase kToolOutputCases[] = {
    {"ConsolePipe", "", "pipe", true},          {"ConsoleFile", "", "file", true},
    {"NoWindowPipe", "8000000", "pipe", false}, {"NoWindowFile", "8000000", "file", false},
    {"NoConsolePipe", "8", "pipe", false},      {"NoConsoleFile", "8", "file", false},
};

// The case, the archive tool (else the identification tool) as the double, silent.
using ToolOutputParameters = std::tuple<ToolOutputCase, bool, bool>;

class ToolOutputTest : public LaunchTest,
                       public ::testing::WithParamInterface<ToolOutputParameters> {};

TEST_P(ToolOutputTest, TheToolsLinesAppearInTheirPlace) {
  const auto& [testCase, archiveTool, silent] = GetParam();
  MakePackageAndPartition(true);
  if (archiveTool) MakeTheArchiveToolTheTestDouble();
  const std::string toolLine = archiveTool ? "the archive tool speaks" : "the identifier speaks";
  RunOptions options;
  options.arguments = silent ? SilentArguments() : InteractiveArguments();
  options.creationFlags = testCase.creationFlags;
  options.standardHandles = testCase.standardHandles;
  options.environment = {{"FAKE_TOOL_SAY", toolLine}};
  options.input = "y\n";
  if (!silent && testCase.onAConsole) options.keys = {{"x"}, {"x", true}};
  options.timeoutSeconds = 30;
  const RunResult result = Run(options);

  // The archive double expands nothing of the archive: the package is refused after it.
  EXPECT_EQ(archiveTool ? 4 : 0, result.exitCode) << Describe(result);
  const std::string said = toolLine + "\n";
  if (silent) {
    EXPECT_BYTES_EQ(Console(said), result.output);
  } else if (archiveTool) {
    EXPECT_BYTES_EQ(Console(IntroductionShown() + said + text::kExpansionError), result.output);
  } else {
    ExpectOutputWithBlocks(
        IntroductionShown() + text::Question(fixture::kInstalledVersion, fixture::kPackageVersion) +
            said + fixture::ConfigUploads(),
        fixture::TreeUploads(), text::kSuccess, result.output);
  }
  ExpectNoProcessLeft();
}

std::string ToolOutputName(const ::testing::TestParamInfo<ToolOutputParameters>& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) ? "ArchiveTool" : "IdentificationTool") +
         (std::get<2>(info.param) ? "Silent" : "Interactive");
}

// Natively the program's output is the harness's pipe, on its terminal.
bool RunsHere(const ToolOutputCase& testCase) {
  return IsWindowsTarget() ||
         (testCase.onAConsole && std::string(testCase.standardHandles) == "pipe");
}

INSTANTIATE_TEST_SUITE_P(Outputs, ToolOutputTest,
                         ::testing::Combine(::testing::ValuesIn(RowsThatRunHere(kToolOutputCases,
                                                                                RunsHere)),
                                            ::testing::Bool(), ::testing::Bool()),
                         ToolOutputName);

}  // namespace
}  // namespace e2e
