// Test double of an outside program (the archive tool, the identification tool). It appends
// its own command line, as one line, to the file named by FAKE_TOOL_LOG (when set), and what it
// can tell of its console, as one line, to the file named by FAKE_TOOL_CONSOLE (when set), and
// the text of FAKE_TOOL_SAY, as one line, to its standard output (when set). It then waits
// FAKE_TOOL_WAIT seconds (when set), as a tool that waits for an answer, and until a file exists
// at the path in FAKE_TOOL_WAIT_FOR (when set; for 120 s at most), and ends with the exit code
// given in FAKE_TOOL_EXIT (decimal; 0 when unset).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "own_command_line.h"
#include "own_console.h"

namespace {

void AppendLine(const char* variable, const std::string& text) {
  const char* path = std::getenv(variable);
  if (path == nullptr) return;
  if (std::FILE* file = std::fopen(path, "ab")) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}

}  // namespace

int main(int argumentCount, char** arguments) {
  AppendLine("FAKE_TOOL_LOG", OwnCommandLine(argumentCount, arguments));
  AppendLine("FAKE_TOOL_CONSOLE", OwnConsole());
  if (const char* say = std::getenv("FAKE_TOOL_SAY")) {
    std::printf("%s\n", say);
    std::fflush(stdout);
  }
  if (const char* wait = std::getenv("FAKE_TOOL_WAIT")) {
    std::this_thread::sleep_for(std::chrono::seconds(std::strtol(wait, nullptr, 10)));
  }
  if (const char* release = std::getenv("FAKE_TOOL_WAIT_FOR")) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
      if (std::FILE* file = std::fopen(release, "rb")) {
        std::fclose(file);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  const char* code = std::getenv("FAKE_TOOL_EXIT");
  return code != nullptr ? static_cast<int>(std::strtol(code, nullptr, 10)) : 0;
}
