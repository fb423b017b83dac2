// Starts a Windows program with the TEMP a test gives it. Wine hands every Windows program the
// TEMP of its own prefix, whatever the environment it was started with holds, so end-to-end
// runs under Wine go through this launcher.
// Usage: with_temp.exe TEMP PROGRAM [ARGUMENT...]; an empty TEMP starts the program without
// one. The program's part of the command line is passed on exactly as written; it inherits the
// console, the standard handles and the rest of the environment, and its exit code is the
// launcher's.
#include <windows.h>

#include <cstdio>

namespace {

// The command line after its first count arguments, by the rules the C runtime splits it by:
// blanks and tabs outside quotes end an argument, and a quote after an even number of
// backslashes opens or closes quoting.
const char* AfterArguments(const char* line, int count) {
  for (int skipped = 0; skipped < count; ++skipped) {
    while (*line == ' ' || *line == '\t') ++line;
    bool quoted = false;
    int backslashes = 0;
    for (; *line != '\0' && (quoted || (*line != ' ' && *line != '\t')); ++line) {
      if (*line == '"' && backslashes % 2 == 0) quoted = !quoted;
      backslashes = *line == '\\' ? backslashes + 1 : 0;
    }
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

// Ctrl+C reaches every process of the console: the launcher stays until its program ends. A
// handler, unlike ignoring the event outright, is not passed on to the program.
BOOL WINAPI OutlastControlEvents(DWORD) {
  return TRUE;
}

}  // namespace

int main(int argumentCount, char** arguments) {
  if (argumentCount < 3) {
    std::fprintf(stderr, "usage: with_temp.exe TEMP PROGRAM [ARGUMENT...]\n");
    return 125;
  }
  SetEnvironmentVariableA("TEMP", arguments[1][0] != '\0' ? arguments[1] : nullptr);
  SetConsoleCtrlHandler(OutlastControlEvents, TRUE);

  // CreateProcessA may change the text it is given.
  const char* programLine = AfterArguments(GetCommandLineA(), 2);
  char commandLine[32768];
  std::snprintf(commandLine, sizeof commandLine, "%s", programLine);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "with_temp.exe: cannot start %s (error %lu)\n", arguments[2],
                 GetLastError());
    return 126;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(exitCode);
}
