// Runs a script of profile reads and writes through the platform layer and prints one result
// line per operation, so that two implementations can be held against each other on the same
// files. Usage: profile_script SCRIPT. Each line of SCRIPT is one operation, fields separated
// by '|' and taken exactly as written (blanks included):
//   read|section|key|default|size|file   prints "count|value"
//   write|section|key|value|file         prints the write's result, 0 or 1
// Files are named relative to the working directory. Empty lines are passed over; a line that
// is not an operation prints "bad line". A read that touches its buffer beyond size bytes, or
// leaves it unterminated, prints "overrun". A read's value is printed as the count's bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type bar = line.find('|', start);
    fields.push_back(line.substr(start, bar - start));
    if (bar == std::string::npos) return fields;
    start = bar + 1;
  }
}

// A file relative to the working directory, named with a directory part: a bare name would
// send the Windows profile functions to the Windows directory.
std::string LocalFile(const std::string& name) {
  return std::string(".") + platform::kPathSeparator + name;
}

void RunRead(const std::vector<std::string>& fields) {
  const int size = std::atoi(fields[4].c_str());
  const std::size_t kGuard = 16;
  const char kFill = '\x7f';
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 0) + kGuard, kFill);
  const int count =
      platform::ReadProfileString(fields[1].c_str(), fields[2].c_str(), fields[3].c_str(),
                                  buffer.data(), size, LocalFile(fields[5]).c_str());
  bool overrun = count < 0 || (size > 0 && count >= size);
  for (std::size_t index = static_cast<std::size_t>(size > 0 ? size : 0); index < buffer.size();
       ++index) {
    if (buffer[index] != kFill) overrun = true;
  }
  if (!overrun && size > 0 && buffer[static_cast<std::size_t>(count)] != '\0') overrun = true;
  if (overrun) {
    std::printf("overrun\n");
    return;
  }
  // The count's bytes as they are, so that a NUL within them would show.
  std::printf("%d|", count);
  std::fwrite(buffer.data(), 1, static_cast<std::size_t>(count), stdout);
  std::printf("\n");
}

void RunWrite(const std::vector<std::string>& fields) {
  const int result = platform::WriteProfileString(fields[1].c_str(), fields[2].c_str(),
                                                  fields[3].c_str(), LocalFile(fields[4]).c_str());
  std::printf("%d\n", result != 0 ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: profile_script SCRIPT\n");
    return 2;
  }
  std::FILE* script = std::fopen(argv[1], "rb");
  if (script == nullptr) {
    std::fprintf(stderr, "profile_script: cannot open %s\n", argv[1]);
    return 2;
  }
  std::string line;
  for (int character = std::fgetc(script);; character = std::fgetc(script)) {
    if (character != EOF && character != '\n') {
      if (character != '\r') line += static_cast<char>(character);
      continue;
    }
    if (!line.empty()) {
      const std::vector<std::string> fields = SplitFields(line);
      if (fields[0] == "read" && fields.size() == 6) {
        RunRead(fields);
      } else if (fields[0] == "write" && fields.size() == 5) {
        RunWrite(fields);
      } else {
        std::printf("bad line\n");
      }
    }
    line.clear();
    if (character == EOF) break;
  }
  std::fclose(script);
  return 0;
}
