// The command line that started this process, as the system hands it over.
#pragma once

#include <string>

// Windows: the raw command line text. POSIX: the argument vector joined by single blanks.
std::string OwnCommandLine(int argumentCount, char** arguments);
