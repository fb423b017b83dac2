// Starts a Windows program with the TEMP a test gives it, the way a product's setup or a
// technician's launcher may start it. Wine hands every Windows program the TEMP of its own
// prefix, whatever the environment it was started with holds, so end-to-end runs under Wine go
// through this launcher.
// Usage: with_temp.exe [OPTION...] TEMP PROGRAM [ARGUMENT...]; an empty TEMP starts the program
// without one. The program's part of the command line is passed on exactly as written; it
// inherits the rest of the environment, and its exit code is the launcher's. Options:
//   --creation-flags=HEX      CreateProcessA's creation flags (CREATE_NEW_CONSOLE,
//                             CREATE_NO_WINDOW, DETACHED_PROCESS); 0 when not given
//   --standard-handles=MODE   the program's standard handles: "inherit" (the launcher's own,
//                             the default), "nul" (all three NUL), "pipe" (pipes: the input
//                             file is fed in, the program's output and errors are passed on
//                             as they come), "file" (the input file; output and errors go to
//                             files in TEMP, passed on when the program has ended)
//   --standard-input=PATH     the input file of "pipe" and "file"; without it the launcher's
//                             own standard input
//   --control-c-when=PATH     once a file exists at PATH (checked every 10 ms while the
//                             program runs), sends Ctrl+C to every process of the console
//                             (GenerateConsoleCtrlEvent), as a caller does that breaks off what
//                             it started
//   --hold=PATH               holds the file at PATH open, as a virus scanner or the search
//                             indexer does, from as soon as it can be opened (checked every
//                             millisecond) until --hold-for milliseconds after the partition
//                             journal (VALD_JOURNAL) holds the text of --hold-after and, after
//                             it, that of --hold-then (each when given); the hold ends with the
//                             launcher at the latest. --hold-sharing gives the holder's sharing:
//                             "r" (read only) or "rwd" (read, write and delete).
//   --hold-report=PATH        the holder writes "held" there when it has the file, then
//                             "released" when it lets go
//   --exit-code-report=PATH   writes the program's exit code, as the launcher got it, to PATH
//                             once the program has ended: a caller that sees the launcher end
//                             without it knows that Wine ended the launcher, not the program
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// A file held open by the launcher for a while, as another program on the machine does.
struct Hold {
  std::string path;
  DWORD sharing = FILE_SHARE_READ;
  DWORD milliseconds = 500;
  std::string after;
  std::string then;
  std::string report;
};

std::string FileText(const char* path) {
  std::string text;
  if (path == nullptr) return text;
  const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  char block[4096];
  DWORD count = 0;
  while (ReadFile(file, block, sizeof block, &count, nullptr) && count > 0)
    text.append(block, count);
  CloseHandle(file);
  return text;
}

void AppendLine(const std::string& path, const char* line) {
  const HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
  CloseHandle(file);
}

void Report(const Hold& hold, const char* line) {
  AppendLine(hold.report, line);
}

DWORD WINAPI HoldFile(void* parameter) {
  const Hold& hold = *static_cast<const Hold*>(parameter);
  HANDLE file = INVALID_HANDLE_VALUE;
  while ((file = CreateFileA(hold.path.c_str(), GENERIC_READ, hold.sharing, nullptr, OPEN_EXISTING,
                             0, nullptr)) == INVALID_HANDLE_VALUE) {
    Sleep(1);
  }
  Report(hold, "held\n");
  // The texts, each after the one before, in the journal as it grows.
  const char* journal = std::getenv("VALD_JOURNAL");
  std::size_t from = 0;
  for (const std::string* text : {&hold.after, &hold.then}) {
    if (text->empty()) continue;
    std::size_t found;
    while ((found = FileText(journal).find(*text, from)) == std::string::npos) Sleep(1);
    from = found + text->size();
  }
  Sleep(hold.milliseconds);
  CloseHandle(file);
  Report(hold, "released\n");
  return 0;
}

bool TakeOption(const char* argument, const char* name, const char** value) {
  const std::size_t length = std::strlen(name);
  if (std::strncmp(argument, name, length) != 0) return false;
  *value = argument + length;
  return true;
}

HANDLE Inheritable(HANDLE handle) {
  SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return handle;
}

// Copies everything from one handle to another until the first ends; then closes the target
// when asked (a pipe's writing end, so the reader sees the end).
struct Relay {
  HANDLE from;
  HANDLE to;
  bool closeTarget;
};

DWORD WINAPI RunRelay(void* parameter) {
  const Relay* relay = static_cast<const Relay*>(parameter);
  char buffer[4096];
  DWORD count = 0;
  while (ReadFile(relay->from, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    DWORD written = 0;
    if (!WriteFile(relay->to, buffer, count, &written, nullptr)) break;
  }
  if (relay->closeTarget) CloseHandle(relay->to);
  return 0;
}

HANDLE StartRelay(Relay* relay) {
  return CreateThread(nullptr, 0, RunRelay, relay, 0, nullptr);
}

// The standard handles the program gets, and what the launcher does with their other ends.
struct Handles {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE errors = nullptr;
  Relay relays[3] = {};
  HANDLE relayThreads[3] = {};
  int relayCount = 0;
  std::string outputFile;
  std::string errorFile;
};

// Another process may still hold a file the program had (under Wine the console server of a
// console made for the program inherits its handles): never in the launcher's way.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool MakePipe(HANDLE* readEnd, HANDLE* writeEnd) {
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
  return CreatePipe(readEnd, writeEnd, &attributes, 0) != 0;
}

HANDLE CreateInheritableFile(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
  return CreateFileA(path.c_str(), access, kShareAll, &attributes, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool PrepareHandles(const std::string& mode, const std::string& inputPath, const char* temp,
                    Handles* handles) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!inputPath.empty() && (mode == "pipe" || mode == "file")) {
    input = CreateInheritableFile(inputPath, GENERIC_READ, OPEN_EXISTING);
    if (input == INVALID_HANDLE_VALUE) return false;
  }
  if (mode == "nul") {
    handles->input = CreateInheritableFile("NUL", GENERIC_READ, OPEN_EXISTING);
    handles->output = CreateInheritableFile("NUL", GENERIC_WRITE, OPEN_EXISTING);
    handles->errors = CreateInheritableFile("NUL", GENERIC_WRITE, OPEN_EXISTING);
  } else if (mode == "pipe") {
    HANDLE inputWrite = nullptr, outputRead = nullptr, errorRead = nullptr;
    if (!MakePipe(&handles->input, &inputWrite) || !MakePipe(&outputRead, &handles->output) ||
        !MakePipe(&errorRead, &handles->errors)) {
      return false;
    }
    Inheritable(handles->input);
    Inheritable(handles->output);
    Inheritable(handles->errors);
    handles->relays[0] = {input, inputWrite, true};
    handles->relays[1] = {outputRead, GetStdHandle(STD_OUTPUT_HANDLE), false};
    handles->relays[2] = {errorRead, GetStdHandle(STD_ERROR_HANDLE), false};
    handles->relayCount = 3;
  } else if (mode == "file") {
    const std::string directory = temp[0] != '\0' ? temp : ".";
    handles->outputFile = directory + "\\launcher-output.txt";
    handles->errorFile = directory + "\\launcher-errors.txt";
    DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), &handles->input, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    handles->output = CreateInheritableFile(handles->outputFile, GENERIC_WRITE, CREATE_ALWAYS);
    handles->errors = CreateInheritableFile(handles->errorFile, GENERIC_WRITE, CREATE_ALWAYS);
  } else {
    return mode == "inherit";
  }
  return handles->input != INVALID_HANDLE_VALUE && handles->output != INVALID_HANDLE_VALUE &&
         handles->errors != INVALID_HANDLE_VALUE;
}

// Passes the file at path on to target and removes it.
void PassOnFile(const std::string& path, HANDLE target) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  Relay relay = {file, target, false};
  RunRelay(&relay);
  CloseHandle(file);
  DeleteFileA(path.c_str());
}

}  // namespace

int main(int argumentCount, char** arguments) {
  int first = 1;
  DWORD creationFlags = 0;
  std::string handleMode = "inherit";
  std::string inputPath;
  std::string controlCWhen;
  std::string exitCodeReport;
  Hold hold;
  for (const char* value = nullptr; first < argumentCount; ++first) {
    if (TakeOption(arguments[first], "--creation-flags=", &value)) {
      creationFlags = static_cast<DWORD>(std::strtoul(value, nullptr, 16));
    } else if (TakeOption(arguments[first], "--standard-handles=", &value)) {
      handleMode = value;
    } else if (TakeOption(arguments[first], "--standard-input=", &value)) {
      inputPath = value;
    } else if (TakeOption(arguments[first], "--control-c-when=", &value)) {
      controlCWhen = value;
    } else if (TakeOption(arguments[first], "--hold=", &value)) {
      hold.path = value;
    } else if (TakeOption(arguments[first], "--hold-sharing=", &value)) {
      hold.sharing = std::strcmp(value, "rwd") == 0
                         ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                         : FILE_SHARE_READ;
    } else if (TakeOption(arguments[first], "--hold-for=", &value)) {
      hold.milliseconds = static_cast<DWORD>(std::strtoul(value, nullptr, 10));
    } else if (TakeOption(arguments[first], "--hold-after=", &value)) {
      hold.after = value;
    } else if (TakeOption(arguments[first], "--hold-then=", &value)) {
      hold.then = value;
    } else if (TakeOption(arguments[first], "--hold-report=", &value)) {
      hold.report = value;
    } else if (TakeOption(arguments[first], "--exit-code-report=", &value)) {
      exitCodeReport = value;
    } else {
      break;
    }
  }
  if (argumentCount - first < 2) {
    std::fprintf(stderr, "usage: with_temp.exe [OPTION...] TEMP PROGRAM [ARGUMENT...]\n");
    return 125;
  }
  const char* temp = arguments[first];
  SetEnvironmentVariableA("TEMP", temp[0] != '\0' ? temp : nullptr);
  SetConsoleCtrlHandler(OutlastControlEvents, TRUE);

  Handles handles;
  if (!PrepareHandles(handleMode, inputPath, temp, &handles)) {
    std::fprintf(stderr, "with_temp.exe: cannot make the standard handles \"%s\" (error %lu)\n",
                 handleMode.c_str(), GetLastError());
    return 125;
  }

  if (!hold.path.empty()) {
    const HANDLE holder = CreateThread(nullptr, 0, HoldFile, &hold, 0, nullptr);
    if (holder != nullptr) CloseHandle(holder);
  }

  // CreateProcessA may change the text it is given.
  const char* programLine = AfterArguments(GetCommandLineA(), first + 1);
  char commandLine[32768];
  std::snprintf(commandLine, sizeof commandLine, "%s", programLine);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  if (handleMode != "inherit") {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handles.input;
    startup.hStdOutput = handles.output;
    startup.hStdError = handles.errors;
  }
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE, creationFlags, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "with_temp.exe: cannot start %s (error %lu)\n", arguments[first + 1],
                 GetLastError());
    return 126;
  }
  // The program's ends are its own now: the output relays end when the program's do.
  if (handleMode != "inherit") {
    CloseHandle(handles.input);
    CloseHandle(handles.output);
    CloseHandle(handles.errors);
  }
  for (int index = 0; index < handles.relayCount; ++index) {
    handles.relayThreads[index] = StartRelay(&handles.relays[index]);
  }
  if (!controlCWhen.empty()) {
    while (WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
      if (GetFileAttributesA(controlCWhen.c_str()) != INVALID_FILE_ATTRIBUTES) {
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        break;
      }
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  if (!exitCodeReport.empty()) {
    DeleteFileA(exitCodeReport.c_str());
    AppendLine(exitCodeReport, (std::to_string(exitCode) + "\n").c_str());
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Output still on its way; a process left behind holding a pipe does not keep the launcher.
  if (handles.relayCount > 0) {
    WaitForMultipleObjects(2, handles.relayThreads + 1, TRUE, 5000);
  }
  if (handleMode == "file") {
    PassOnFile(handles.outputFile, GetStdHandle(STD_OUTPUT_HANDLE));
    PassOnFile(handles.errorFile, GetStdHandle(STD_ERROR_HANDLE));
  }
  return static_cast<int>(exitCode);
}
