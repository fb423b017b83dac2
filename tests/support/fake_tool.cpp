// Test double of an outside program (the archive tool, the identification tool). It appends
// its own command line, as one line, to the file named by FAKE_TOOL_LOG (when set), and ends
// with the exit code given in FAKE_TOOL_EXIT (decimal; 0 when unset).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "own_command_line.h"

int main(int argumentCount, char** arguments) {
  if (const char* log = std::getenv("FAKE_TOOL_LOG")) {
    if (std::FILE* file = std::fopen(log, "ab")) {
      const std::string line = OwnCommandLine(argumentCount, arguments) + "\n";
      std::fwrite(line.data(), 1, line.size(), file);
      std::fclose(file);
    }
  }
  const char* code = std::getenv("FAKE_TOOL_EXIT");
  return code != nullptr ? static_cast<int>(std::strtol(code, nullptr, 10)) : 0;
}
