/*
 * Ignores both parameters; quotes and spacing stay as the caller wrote them.
 */
#include <windows.h>

#include "own_command_line.h"

std::string OwnCommandLine(int, char**) {
  return GetCommandLineA();
}
