// The command line: which forms are accepted, and what a refused one shows and ends with.
// No partition is present, so an accepted command line ends with the not-found message and
// code 3, a refused one with code 1 (banner and note when interactive, nothing when silent).
#include "harness.h"

namespace e2e {
namespace {

enum class Ending { kRefused, kRefusedSilently, kAccepted, kAcceptedSilently };

struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;  // "SRC" stands for the package directory
  Ending ending;
};

// A source directory of the given length that still names a place below /tmp.
std::string SourceDirOfLength(std::size_t length) {
  const std::string prefix = IsWindowsTarget() ? "Z:\\tmp\\" : "/tmp/";
  return prefix + std::string(length - prefix.size(), 'd');
}

const CommandLineCase kCases[] = {
    {"NoArguments", {}, Ending::kRefused},
    {"SourceDirOnly", {"SRC"}, Ending::kRefused},
    {"MarkerOnly", {"-VorLink_Setup"}, Ending::kRefused},
    {"MarkerInSmallLetters", {"SRC", "-vorlink_setup"}, Ending::kRefused},
    {"MarkerInCapitals", {"SRC", "-VORLINK_SETUP"}, Ending::kRefused},
    {"MarkerWithTrailingText", {"SRC", "-VorLink_Setup2"}, Ending::kRefused},
    {"MarkerBeforeSourceDir", {"-VorLink_Setup", "SRC"}, Ending::kRefused},
    {"ExtraArgument", {"SRC", "-VorLink_Setup", "extra"}, Ending::kRefused},
    {"SourceDirAndMarker", {"SRC", "-VorLink_Setup"}, Ending::kAccepted},
    {"LoneHyphenAsSourceDir", {"-", "-VorLink_Setup"}, Ending::kAccepted},
    {"SourceDirThatReadsAsSlashSwitch", {"/system", "-VorLink_Setup"}, Ending::kRefusedSilently},
    {"SourceDirThatReadsAsHyphenSwitch", {"-Spackage", "-VorLink_Setup"}, Ending::kRefusedSilently},
    {"SwitchAlone", {"-s"}, Ending::kRefusedSilently},
    {"SwitchAndMarker", {"-s", "-VorLink_Setup"}, Ending::kRefusedSilently},
    {"SwitchAndSourceDir", {"-s", "SRC"}, Ending::kRefusedSilently},
    {"SwitchWithMarkerInSmallLetters", {"-s", "SRC", "-vorlink_setup"}, Ending::kRefusedSilently},
    {"SwitchWithExtraArgument", {"-s", "SRC", "-VorLink_Setup", "extra"}, Ending::kRefusedSilently},
    {"SwitchLast", {"SRC", "-VorLink_Setup", "-s"}, Ending::kRefusedSilently},
    {"HyphenSwitchFirst", {"-s", "SRC", "-VorLink_Setup"}, Ending::kAcceptedSilently},
    {"SlashCapitalSwitchFirst", {"/S", "SRC", "-VorLink_Setup"}, Ending::kAcceptedSilently},
    {"LongSwitchFirst", {"-Silent", "SRC", "-VorLink_Setup"}, Ending::kAcceptedSilently},
    // The second argument is the source directory, even when it is itself the switch.
    {"SwitchInTheMiddle", {"SRC", "-s", "-VorLink_Setup"}, Ending::kAcceptedSilently},
    {"TwoSwitches", {"-s", "/S", "-VorLink_Setup"}, Ending::kAcceptedSilently},
    // The staging paths of a longer source directory would not fit: the staged
    // "valdconf.ini" of a source directory of 237 characters has 259.
    {"LongestSourceDir", {"LONGEST", "-VorLink_Setup"}, Ending::kAccepted},
    {"OverLongSourceDir", {"OVERLONG", "-VorLink_Setup"}, Ending::kRefused},
    {"LongestSourceDirSilent", {"-s", "LONGEST", "-VorLink_Setup"}, Ending::kAcceptedSilently},
    {"OverLongSourceDirSilent", {"-s", "OVERLONG", "-VorLink_Setup"}, Ending::kRefusedSilently},
    // An empty one would put the staging tree at the root of the drive.
    {"EmptySourceDir", {"", "-VorLink_Setup"}, Ending::kRefused},
    {"EmptySourceDirSilent", {"-s", "", "-VorLink_Setup"}, Ending::kRefusedSilently},
};

class CommandLineTest : public EndToEndTest,
                        public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTest, EndsAsTheFormRequires) {
  const CommandLineCase& testCase = GetParam();

  RunOptions options;
  for (const std::string& argument : testCase.arguments) {
    if (argument == "SRC") {
      options.arguments.push_back(SourceDirArgument());
    } else if (argument == "LONGEST") {
      options.arguments.push_back(SourceDirOfLength(237));
    } else if (argument == "OVERLONG") {
      options.arguments.push_back(SourceDirOfLength(238));
    } else {
      options.arguments.push_back(argument);
    }
  }
  // An accepted interactive run waits for a key after the not-found message.
  options.keys = {{"x"}};
  const RunResult result = RunWithoutPartition(options);

  std::string expectedOutput;
  int expectedCode = 1;
  switch (testCase.ending) {
    case Ending::kRefused:
      expectedOutput = text::Banner() + text::kNote;
      break;
    case Ending::kRefusedSilently:
      break;
    case Ending::kAccepted:
      expectedOutput = text::kNotFound;
      expectedCode = 3;
      break;
    case Ending::kAcceptedSilently:
      expectedCode = 3;
      break;
  }
  EXPECT_BYTES_EQ(Console(expectedOutput), result.output);
  EXPECT_EQ(expectedCode, result.exitCode) << Describe(result);
  // Nothing is expanded before the partition is found.
  EXPECT_FALSE(PathExists(StagingPath()));
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineTest, ::testing::ValuesIn(kCases),
                         CaseName<CommandLineCase>);

}  // namespace
}  // namespace e2e
