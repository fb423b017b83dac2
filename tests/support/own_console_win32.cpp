/*
 * Asks the console API three questions; the count stays right even beyond 16 sharing processes.
 */
#include <windows.h>

#include "own_console.h"

std::string OwnConsole() {
  DWORD processIds[16];
  const DWORD sharing = GetConsoleProcessList(processIds, 16);
  return "processes " + std::to_string(sharing) + " window " +
         (GetConsoleWindow() != nullptr ? "yes" : "no") + " code page " +
         std::to_string(GetConsoleCP());
}
