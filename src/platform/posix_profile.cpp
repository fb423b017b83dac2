// Profile (INI) files for the POSIX build, behaving as the Windows profile functions do where
// the program relies on it: section and key names match without regard to case, blanks around
// names and values do not count, a missing file, section or key gives the default, and a write
// changes only the line of its key (or adds it), keeping every other line byte for byte.
#include "platform/posix_profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

// One line of the file: its text and the line end that followed it ("" for a last line
// without one).
struct ProfileLine {
  std::string text;
  std::string end;
};

bool IsBlank(char character) {
  return character == ' ' || character == '\t' || character == '\r' || character == '\n' ||
         character == '\v' || character == '\f';
}

std::string Trimmed(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

bool SameName(const std::string& left, const std::string& right) {
  if (left.size() != right.size()) return false;
  for (std::size_t index = 0; index < left.size(); ++index) {
    unsigned char a = static_cast<unsigned char>(left[index]);
    unsigned char b = static_cast<unsigned char>(right[index]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Reads the whole file. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* content) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  content->clear();
  char block[4096];
  std::size_t count;
  while ((count = std::fread(block, 1, sizeof block, file)) > 0) content->append(block, count);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

std::vector<ProfileLine> SplitLines(const std::string& content) {
  std::vector<ProfileLine> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t newline = content.find('\n', start);
    if (newline == std::string::npos) {
      lines.push_back({content.substr(start), ""});
      break;
    }
    std::size_t textEnd = newline;
    if (textEnd > start && content[textEnd - 1] == '\r') --textEnd;
    lines.push_back(
        {content.substr(start, textEnd - start), content.substr(textEnd, newline + 1 - textEnd)});
    start = newline + 1;
  }
  return lines;
}

// The section a line opens ("[name]", blanks around it allowed), or false.
bool SectionOfLine(const std::string& text, std::string* name) {
  const std::string line = Trimmed(text);
  if (line.empty() || line[0] != '[') return false;
  const std::size_t close = line.rfind(']');
  if (close == std::string::npos) return false;
  *name = Trimmed(line.substr(1, close - 1));
  return true;
}

// The key and value a line sets ("name = value"), or false for a line without '='.
bool KeyOfLine(const std::string& text, std::string* name, std::string* value) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) return false;
  *name = Trimmed(text.substr(0, equals));
  *value = Trimmed(text.substr(equals + 1));
  return true;
}

// Where a key lives in the file: the section's header line and the key's line, -1 where
// missing; endOfSection is the line after which a new key of the section goes.
struct KeyPlace {
  long sectionLine = -1;
  long keyLine = -1;
  long endOfSection = -1;
  std::string value;
};

KeyPlace FindKey(const std::vector<ProfileLine>& lines, const std::string& section,
                 const std::string& key) {
  KeyPlace place;
  bool inSection = false;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const long lineNumber = static_cast<long>(index);
    std::string name;
    std::string value;
    if (SectionOfLine(lines[index].text, &name)) {
      if (inSection) break;  // the section ended; a later one of the same name is not looked at
      if (SameName(name, section)) {
        inSection = true;
        place.sectionLine = lineNumber;
        place.endOfSection = lineNumber;
      }
      continue;
    }
    if (!inSection) continue;
    if (!Trimmed(lines[index].text).empty()) place.endOfSection = lineNumber;
    if (KeyOfLine(lines[index].text, &name, &value) && SameName(name, key)) {
      place.keyLine = lineNumber;
      place.value = value;
      return place;
    }
  }
  return place;
}

// A value in matching quotes is given without them.
std::string WithoutQuotes(const std::string& value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Writes content as the whole file at path: into a new file in the same directory, which
// then takes the place of the old one, so the file is never seen half written.
bool WriteWholeFile(const std::string& path, const std::string& content, bool existed,
                    mode_t mode) {
  const std::size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string pattern = directory + ".vlupdate-profile.XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) return false;
  if (!existed) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = static_cast<mode_t>(0666 & ~mask);
  }
  bool written = fchmod(descriptor, mode & 07777) == 0;
  std::size_t done = 0;
  while (written && done < content.size()) {
    const ssize_t count = write(descriptor, content.data() + done, content.size() - done);
    if (count <= 0) {
      if (count < 0 && errno == EINTR) continue;
      written = false;
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  if (close(descriptor) != 0) written = false;
  if (written && rename(temporary.data(), path.c_str()) == 0) return true;
  unlink(temporary.data());
  return false;
}

}  // namespace

int ReadProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                      int bufferSize, const char* path) {
  if (buffer == nullptr || bufferSize <= 0) return 0;
  std::string result = Trimmed(defaultValue == nullptr ? std::string() : defaultValue);
  std::string content;
  if (section != nullptr && key != nullptr && path != nullptr &&
      ReadWholeFile(ResolveLetterCase(path), &content)) {
    const KeyPlace place = FindKey(SplitLines(content), Trimmed(section), Trimmed(key));
    if (place.keyLine >= 0) result = WithoutQuotes(place.value);
  }
  const std::size_t length = result.size() < static_cast<std::size_t>(bufferSize)
                                 ? result.size()
                                 : static_cast<std::size_t>(bufferSize) - 1;
  std::memcpy(buffer, result.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

int WriteProfileString(const char* section, const char* key, const char* value, const char* path) {
  if (section == nullptr || key == nullptr || value == nullptr || path == nullptr) return 0;
  const std::string resolved = ResolveLetterCase(path);
  const std::string sectionName = Trimmed(section);
  const std::string keyName = Trimmed(key);
  std::string newValue = value;
  newValue.erase(0, newValue.find_first_not_of(" \t"));

  struct stat status;
  const bool existed = stat(resolved.c_str(), &status) == 0;
  // A read-only file is not written, as on Windows (even for the superuser).
  if (existed && (S_ISDIR(status.st_mode) || (status.st_mode & S_IWUSR) == 0)) return 0;
  std::string content;
  if (existed && !ReadWholeFile(resolved, &content)) return 0;

  std::vector<ProfileLine> lines = SplitLines(content);
  const KeyPlace place = FindKey(lines, sectionName, keyName);
  const std::string keyText = keyName + "=" + newValue;
  if (place.keyLine >= 0) {
    // The key's own line is written anew with the name as the file spells it.
    ProfileLine& line = lines[static_cast<std::size_t>(place.keyLine)];
    std::string fileName;
    std::string oldValue;
    KeyOfLine(line.text, &fileName, &oldValue);
    line.text = fileName + "=" + newValue;
  } else {
    std::vector<ProfileLine> added;
    if (place.sectionLine < 0) added.push_back({"[" + sectionName + "]", "\r\n"});
    added.push_back({keyText, "\r\n"});
    const std::size_t after =
        place.sectionLine < 0 ? lines.size() : static_cast<std::size_t>(place.endOfSection) + 1;
    // The line before the new ones needs a line end of its own.
    if (after > 0 && lines[after - 1].end.empty()) lines[after - 1].end = "\r\n";
    lines.insert(lines.begin() + static_cast<long>(after), added.begin(), added.end());
  }

  std::string updated;
  for (const ProfileLine& line : lines) updated += line.text + line.end;
  if (existed && updated == content) return 1;
  return WriteWholeFile(resolved, updated, existed, existed ? status.st_mode : 0) ? 1 : 0;
}

}  // namespace platform
