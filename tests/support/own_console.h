// What this process can tell of the console it runs on, for a test to check how it was started.
#pragma once

#include <string>

// Windows: "processes N window yes|no code page C", where N is the number of processes that
// share its console (0: it has none), whether that console has a window, and its input code
// page (0 where a console cannot answer). POSIX: "terminal yes|no", whether it has one.
std::string OwnConsole();
