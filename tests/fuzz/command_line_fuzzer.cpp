// Fuzzes the command-line check with arbitrary argument vectors. The input is split at NUL
// bytes into the arguments, element 0 included; each argument lives in an allocation of its
// own exact size, so a read past its terminator is caught. What must hold for every vector:
// - silent is 1 exactly when an argument after element 0 is a silent switch, else 0;
// - a vector is accepted exactly when it has one of the two forms (source directory and
//   marker; three arguments, one of them a silent switch, ending in the marker) and the source
//   directory is short enough for every local path built from it;
// - when accepted, sourceDir is the argument itself, not a copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "run_context.h"

namespace {

const std::string kMarker = "-VorLink_Setup";

// The longest local path built from the source directory: staging directory and its
// network file, each joined with a one-character separator.
constexpr std::size_t kLongestSuffix = std::char_traits<char>::length("/expanded/valdconf.ini");
constexpr std::size_t kLocalPathLimit = 259;

bool IsSwitch(const std::string& argument) {
  return argument.size() >= 2 && (argument[0] == '-' || argument[0] == '/') &&
         (argument[1] == 's' || argument[1] == 'S');
}

void Fail(const char* what) {
  std::fprintf(stderr, "command-line check: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> texts;
  std::string current;
  for (std::size_t index = 0; index < size; ++index) {
    if (data[index] == 0) {
      texts.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[index]));
    }
  }
  if (size > 0) texts.push_back(current);

  std::vector<std::unique_ptr<char[]>> storage;
  std::vector<char*> arguments;
  for (const std::string& text : texts) {
    storage.emplace_back(new char[text.size() + 1]);
    std::memcpy(storage.back().get(), text.c_str(), text.size() + 1);
    arguments.push_back(storage.back().get());
  }
  arguments.push_back(nullptr);  // as the platform hands it over

  // Whatever an earlier check left must not count.
  runContext.silent = 7;
  runContext.sourceDir = nullptr;
  const int argumentCount = static_cast<int>(texts.size());
  const int accepted = AcceptCommandLine(argumentCount, arguments.data());

  bool switchPresent = false;
  for (std::size_t index = 1; index < texts.size(); ++index) {
    if (IsSwitch(texts[index])) switchPresent = true;
  }
  if (runContext.silent != (switchPresent ? 1 : 0)) Fail("silent does not match the switches");

  // The source directory's place in each accepted form.
  std::size_t sourceIndex = 0;
  if (!switchPresent && texts.size() == 3 && texts[2] == kMarker) sourceIndex = 1;
  if (switchPresent && texts.size() == 4 && texts[3] == kMarker) sourceIndex = 2;
  // Every local path built from it fits, and it is not empty.
  const bool fits = sourceIndex != 0 && !texts[sourceIndex].empty() &&
                    texts[sourceIndex].size() + kLongestSuffix <= kLocalPathLimit;

  if (accepted && !fits) Fail("accepted a command line outside the accepted forms");
  if (!accepted && fits) Fail("refused a command line of an accepted form");
  if (accepted && runContext.sourceDir != arguments[sourceIndex]) {
    Fail("sourceDir is not the source directory argument itself");
  }
  return 0;
}
