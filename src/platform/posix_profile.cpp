// Profile (INI) files for the POSIX build, behaving as the Windows profile functions do: section
// and key names match without regard to ASCII letter case, blanks around names and values do not
// count, a missing file, section or key gives the default, and a write changes only the line of
// its key (or adds it), keeping every other line byte for byte.
//
// The file's text is read as Windows reads it. A carriage return and a line feed each end a
// line. A name or value ends at its first NUL byte. Lines before the first section header form
// the section with the empty name. A line without "=" is a key without a value, which reads as
// missing. A file that begins with a UTF-8 byte-order mark holds UTF-8, which reads are given in
// the Windows-1252 code page (characters it lacks as "?") and writes put back as UTF-8, keeping
// the mark. A path whose last component is a symbolic link is neither read nor written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/held_retry.h"
#include "platform/local_call_record.h"
#include "platform/platform.h"
#include "platform/posix_private.h"

namespace platform {

namespace {

// One line of the file: its text and the line end that followed it ("" for a last line
// without one).
struct ProfileLine {
  std::string text;
  std::string end;
};

// The file as lines, and whether it began with a UTF-8 byte-order mark (not part of the lines).
struct ProfileText {
  bool utf8 = false;
  std::vector<ProfileLine> lines;
};

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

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

// A name or value as the functions see it: up to its first NUL byte.
std::string CutAtNul(const std::string& text) {
  return text.substr(0, text.find('\0'));
}

bool SameName(const std::string& left, const std::string& right) {
  return ascii::EqualIgnoringCase(left.data(), left.size(), right.data(), right.size());
}

// ---- Windows-1252 and UTF-8 ----

// The characters of bytes 0x80 to 0x9F in Windows-1252; the five bytes it leaves undefined
// stand for the control characters of the same number.
constexpr unsigned kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char AnsiOfCharacter(unsigned character) {
  if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
    return static_cast<char>(character);
  }
  for (unsigned index = 0; index < 32; ++index) {
    if (kHighControls[index] == character) return static_cast<char>(0x80 + index);
  }
  return '?';
}

// Windows-1252 text as UTF-8.
std::string Utf8OfAnsi(const std::string& text) {
  std::string result;
  for (const char byte : text) {
    const unsigned code = static_cast<unsigned char>(byte);
    const unsigned character = code >= 0x80 && code < 0xA0 ? kHighControls[code - 0x80] : code;
    if (character < 0x80) {
      result += static_cast<char>(character);
    } else if (character < 0x800) {
      result += static_cast<char>(0xC0 | (character >> 6));
      result += static_cast<char>(0x80 | (character & 0x3F));
    } else {
      result += static_cast<char>(0xE0 | (character >> 12));
      result += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (character & 0x3F));
    }
  }
  return result;
}

// UTF-8 text in Windows-1252, as Windows converts it: a malformed sequence is one "?" for its
// lead byte with the continuation bytes up to the first one out of place (a second byte out of
// its lead's range included), and a character beyond the 16-bit range is two (its halves).
std::string AnsiOfUtf8(const std::string& text) {
  std::string result;
  std::size_t index = 0;
  while (index < text.size()) {
    const unsigned lead = static_cast<unsigned char>(text[index++]);
    if (lead < 0x80) {
      result += static_cast<char>(lead);
      continue;
    }
    int following = 0;
    unsigned character = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      following = 1;
      character = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      following = 2;
      character = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;   // shorter forms
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      following = 3;
      character = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
      result += '?';
      continue;
    }
    bool complete = true;
    for (int count = 0; count < following; ++count) {
      const unsigned next = index < text.size() ? static_cast<unsigned char>(text[index]) : 0;
      if ((next & 0xC0) != 0x80) {
        complete = false;
        break;
      }
      ++index;
      if (count == 0 && (next < low || next > high)) {
        complete = false;
        break;
      }
      character = (character << 6) | (next & 0x3F);
    }
    if (!complete) {
      result += '?';
    } else if (character > 0xFFFF) {
      result += "??";
    } else {
      result += AnsiOfCharacter(character);
    }
  }
  return result;
}

// ---- The file ----

// The regular file at path, opened for reading without following a link at its last
// component; its status from the open descriptor. -1 with errno
// set when there is none.
int OpenRegularFile(const std::string& path, struct stat* status) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return -1;
  if (fstat(descriptor, status) != 0 || !S_ISREG(status->st_mode)) {
    close(descriptor);
    errno = EISDIR;
    return -1;
  }
  return descriptor;
}

bool ReadDescriptor(int descriptor, std::string* content) {
  content->clear();
  char block[4096];
  for (;;) {
    const ssize_t count = read(descriptor, block, sizeof block);
    if (count == 0) return true;
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content->append(block, static_cast<std::size_t>(count));
  }
}

// Reads the whole file. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* content) {
  struct stat status;
  const int descriptor = OpenRegularFile(path, &status);
  if (descriptor < 0) return false;
  const bool read = ReadDescriptor(descriptor, content);
  close(descriptor);
  return read;
}

ProfileText SplitLines(const std::string& content) {
  ProfileText text;
  std::size_t start = 0;
  if (content.compare(0, 3, kUtf8Mark) == 0) {
    text.utf8 = true;
    start = 3;
  }
  while (start < content.size()) {
    const std::size_t end = content.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      text.lines.push_back({content.substr(start), ""});
      break;
    }
    const std::size_t endLength =
        content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n' ? 2 : 1;
    text.lines.push_back({content.substr(start, end - start), content.substr(end, endLength)});
    start = end + endLength;
  }
  return text;
}

// The section a line opens ("[name]", blanks around it allowed), or false.
bool SectionOfLine(const std::string& text, std::string* name) {
  const std::string line = Trimmed(text);
  if (line.empty() || line[0] != '[') return false;
  const std::size_t close = line.rfind(']');
  if (close == std::string::npos) return false;
  *name = CutAtNul(Trimmed(line.substr(1, close - 1)));
  return true;
}

// The key a line names ("name = value", or a name alone for a key without a value), or false
// for a blank line.
bool KeyOfLine(const std::string& text, std::string* name, std::string* value, bool* hasValue) {
  const std::size_t equals = text.find('=');
  *hasValue = equals != std::string::npos;
  *name = CutAtNul(Trimmed(text.substr(0, equals)));
  *value = *hasValue ? CutAtNul(Trimmed(text.substr(equals + 1))) : std::string();
  return *hasValue || !Trimmed(text).empty();
}

// Where a key lives in the file: the section's header line (-1 for the lines before the first
// header, which are the section with the empty name) and the key's line, -1 where missing;
// endOfSection is the line after which a new key of the section goes.
struct KeyPlace {
  bool sectionFound = false;
  long sectionLine = -1;
  long keyLine = -1;
  long endOfSection = -1;
  bool hasValue = false;
  std::string value;
};

// Finds key in the first section named section; names as the file holds them.
KeyPlace FindKey(const std::vector<ProfileLine>& lines, const std::string& section,
                 const std::string& key) {
  KeyPlace place;
  bool inSection = section.empty();
  place.sectionFound = inSection;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const long lineNumber = static_cast<long>(index);
    std::string name;
    std::string value;
    bool hasValue = false;
    if (SectionOfLine(lines[index].text, &name)) {
      if (inSection) break;  // the section ended; a later one of the same name is not looked at
      if (!name.empty() && SameName(name, section)) {
        inSection = true;
        place.sectionFound = true;
        place.sectionLine = lineNumber;
        place.endOfSection = lineNumber;
      }
      continue;
    }
    if (!inSection || !KeyOfLine(lines[index].text, &name, &value, &hasValue)) continue;
    place.endOfSection = lineNumber;
    if (SameName(name, key)) {
      place.keyLine = lineNumber;
      place.hasValue = hasValue;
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

// Writes content as the whole file at path: into a new file made exclusively in the same
// directory, which then takes the place of the old one, so the file is never seen half
// written. The old file must still be the one read (or, for a new file, nothing be there), so
// that a link put in its place meanwhile is not replaced. False with errno of the step that
// failed.
bool WriteWholeFile(const std::string& path, const std::string& content, bool existed,
                    const struct stat& old) {
  const std::size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string pattern = directory + ".vlupdate-profile.XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) return false;
  mode_t mode = old.st_mode;
  if (!existed) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = static_cast<mode_t>(0666 & ~mask);
  }
  bool written = fchmod(descriptor, mode & 07777) == 0;
  int error = written ? 0 : errno;
  std::size_t done = 0;
  while (written && done < content.size()) {
    const ssize_t count = write(descriptor, content.data() + done, content.size() - done);
    if (count <= 0) {
      if (count < 0 && errno == EINTR) continue;
      written = false;
      error = count < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(count);
  }
  if (close(descriptor) != 0 && written) {
    written = false;
    error = errno;
  }
  struct stat now;
  const bool present = lstat(path.c_str(), &now) == 0;
  const bool unchanged = existed ? present && S_ISREG(now.st_mode) && now.st_dev == old.st_dev &&
                                       now.st_ino == old.st_ino
                                 : !present && errno == ENOENT;
  if (written && unchanged) {
    if (rename(temporary.data(), path.c_str()) == 0) return true;
    error = errno;
  } else if (written) {
    // Something else took the file's place meanwhile.
    error = EEXIST;
  }
  unlink(temporary.data());
  errno = error;
  return false;
}

}  // namespace

int ReadProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                      int bufferSize, const char* path) {
  if (buffer == nullptr || bufferSize <= 0) return 0;
  // A file that cannot be read gives the default, as a missing one does.
  const bool readFails = InjectedFailure(LocalCall::kReadProfileString, path);
  std::string result = Trimmed(defaultValue == nullptr ? std::string() : defaultValue);
  std::string content;
  if (!readFails && section != nullptr && key != nullptr && path != nullptr &&
      ReadWholeFile(ResolveLetterCase(path), &content)) {
    const ProfileText text = SplitLines(content);
    std::string sectionName = Trimmed(section);
    std::string keyName = Trimmed(key);
    if (text.utf8) {
      sectionName = Utf8OfAnsi(sectionName);
      keyName = Utf8OfAnsi(keyName);
    }
    const KeyPlace place = FindKey(text.lines, sectionName, keyName);
    if (place.keyLine >= 0 && place.hasValue) {
      result = WithoutQuotes(place.value);
      if (text.utf8) result = AnsiOfUtf8(result);
    }
  }
  const std::size_t length = result.size() < static_cast<std::size_t>(bufferSize)
                                 ? result.size()
                                 : static_cast<std::size_t>(bufferSize) - 1;
  std::memcpy(buffer, result.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

namespace {

bool WriteProfileStringOnce(const char* section, const char* key, const char* value,
                            const char* path) {
  const std::string resolved = ResolveLetterCase(path);
  std::string sectionName = Trimmed(section);
  std::string keyName = Trimmed(key);
  std::string newValue = value;
  newValue.erase(0, newValue.find_first_not_of(" \t"));

  // The file as it is, looked at through the descriptor it is read from. A link is not
  // followed: nothing is written through it or in its place.
  struct stat status {};
  std::string content;
  const int descriptor = OpenRegularFile(resolved, &status);
  const bool existed = descriptor >= 0;
  if (!existed && errno != ENOENT) return false;
  if (existed) {
    // A read-only file is not written, as on Windows (even for the superuser).
    const bool writable = (status.st_mode & S_IWUSR) != 0;
    const bool read = writable && ReadDescriptor(descriptor, &content);
    const int error = writable ? errno : EACCES;
    close(descriptor);
    if (!read) {
      errno = error;
      return false;
    }
  }

  ProfileText text = SplitLines(content);
  if (text.utf8) {
    sectionName = Utf8OfAnsi(sectionName);
    keyName = Utf8OfAnsi(keyName);
    newValue = Utf8OfAnsi(newValue);
  }
  std::vector<ProfileLine>& lines = text.lines;
  const KeyPlace place = FindKey(lines, sectionName, keyName);
  if (place.keyLine >= 0) {
    // The key's own line is written anew, its name as the file spells it (up to the "=").
    ProfileLine& line = lines[static_cast<std::size_t>(place.keyLine)];
    line.text = Trimmed(line.text.substr(0, line.text.find('='))) + "=" + newValue;
  } else {
    std::vector<ProfileLine> added;
    if (!place.sectionFound) added.push_back({"[" + sectionName + "]", "\r\n"});
    added.push_back({keyName + "=" + newValue, "\r\n"});
    const std::size_t after =
        !place.sectionFound ? lines.size() : static_cast<std::size_t>(place.endOfSection + 1);
    // The line before the new ones needs a line end of its own.
    if (after > 0 && lines[after - 1].end.empty()) lines[after - 1].end = "\r\n";
    lines.insert(lines.begin() + static_cast<long>(after), added.begin(), added.end());
  }

  std::string updated = text.utf8 ? kUtf8Mark : "";
  for (const ProfileLine& line : lines) updated += line.text + line.end;
  if (existed && updated == content) return true;
  return WriteWholeFile(resolved, updated, existed, status);
}

}  // namespace

int WriteProfileString(const char* section, const char* key, const char* value, const char* path) {
  if (InjectedFailure(LocalCall::kWriteProfileString, path)) return 0;
  if (section == nullptr || key == nullptr || value == nullptr || path == nullptr) {
    KeepLocalError(EINVAL);
    return 0;
  }
  if (RetryWhileHeld([&] { return WriteProfileStringOnce(section, key, value, path); },
                     ErrnoSaysHeld)) {
    return 1;
  }
  KeepLocalError(errno);
  return 0;
}

}  // namespace platform
