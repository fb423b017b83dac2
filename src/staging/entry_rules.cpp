#include "staging/entry_rules.h"

#include <string_view>

#include "platform/ascii_case.h"

namespace {

// Hosts of the "version made by" and "version needed" fields that change how the tool reads an
// entry: on VMS it drops version suffixes and may ask whether to expand a file at all.
constexpr unsigned kHostVms = 2;
constexpr unsigned kHostUnix = 3;

// MS-DOS attributes of no file: a volume label, which the tool passes over, and a device.
constexpr std::uint32_t kVolumeLabelAttribute = 0x08;
constexpr std::uint32_t kDeviceAttribute = 0x40;
constexpr std::uint32_t kDirectoryAttribute = 0x10;

// A name Windows keeps for a device whatever the extension: the part before the first dot,
// without trailing blanks.
int IsDeviceName(const char* component, std::size_t length) {
  std::size_t stem = 0;
  while (stem < length && component[stem] != '.') ++stem;
  while (stem > 0 && component[stem - 1] == ' ') --stem;
  // Every name below has 3 to 7 characters and begins with one of five letters.
  if (stem < 3 || stem > 7) return 0;
  switch (ascii::ToLower(component[0])) {
    case 'a':
    case 'c':
    case 'l':
    case 'n':
    case 'p':
      break;
    default:
      return 0;
  }
  static constexpr std::string_view kDevices[] = {
      "CON",  "NUL",  "AUX",  "PRN",  "COM1", "COM2", "COM3",   "COM4",
      "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2",   "LPT3",
      "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$"};
  for (const std::string_view device : kDevices) {
    if (ascii::EqualIgnoringCase(component, stem, device.data(), device.size())) return 1;
  }
  return 0;
}

// One of the characters that EntryNameRule keeps out, told without searching a text for each byte.
int IsReservedCharacter(char character) {
  switch (character) {
    case ':':
    case '\\':
    case '<':
    case '>':
    case '"':
    case '|':
    case '?':
    case '*':
      return 1;
    default:
      return 0;
  }
}

// Whether a component ends in a VMS version (';' and nothing but digits after it), which the
// tool drops from the name it writes.
int EndsInVersion(const char* component, std::size_t length) {
  std::size_t at = length;
  while (at > 0 && component[at - 1] >= '0' && component[at - 1] <= '9') --at;
  return at > 0 && component[at - 1] == ';';
}

// Whether a component holds '~' followed by a letter or a digit, the shape of a short name
// (Windows writes "LONGFI~1.EXE", Wine "LONG~I1N.EXE"): on Windows the name may then be the
// short name of another entry, which the tool would open in its place.
int MayBeShortName(const char* component, std::size_t length) {
  for (std::size_t at = 1; at < length; ++at) {
    const char next = ascii::ToLower(component[at]);
    if (component[at - 1] == '~' &&
        ((next >= '0' && next <= '9') || (next >= 'a' && next <= 'z'))) {
      return 1;
    }
  }
  return 0;
}

}  // namespace

ArchiveRule EntryHeaderRule(unsigned madeBy, unsigned needed, unsigned flags, unsigned method,
                            std::uint32_t externalAttributes, bool isDirectory) {
  if ((flags & 0x0001) != 0 || (flags & 0x0040) != 0 || method == 99) return kEncryptedRule;
  if ((madeBy >> 8) == kHostUnix && ((externalAttributes >> 16) & 0170000) == 0120000) {
    return kUnixLinkRule;
  }
  if ((madeBy >> 8) == kHostVms || (needed >> 8) == kHostVms) return kVmsHostRule;
  if ((externalAttributes & (kVolumeLabelAttribute | kDeviceAttribute)) != 0) {
    return kVolumeOrDeviceRule;
  }
  if (!isDirectory && (externalAttributes & kDirectoryAttribute) != 0) {
    return kDirectoryAttributeRule;
  }
  return kNoArchiveRule;
}

ArchiveRule EntryNameRule(const char* name, std::size_t keptLength, bool directory,
                          std::size_t longestName) {
  if (keptLength == 0 || keptLength > longestName) return kNameLengthRule;
  // Printable ASCII only: any other byte is spelled on disk as the tool's host, code page,
  // locale and best-fit tables make it, which no check can foresee (and NUL and control
  // characters name nothing). Of those, the characters Windows keeps out of names (the tool
  // would store them under another name, which may be another entry's), and the backslash,
  // which the POSIX file system keeps as a character where the partition reads a separator.
  for (std::size_t i = 0; i < keptLength; ++i) {
    const unsigned char byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x20 || byte > 0x7E || IsReservedCharacter(name[i])) return kNameByteRule;
  }
  std::size_t begin = 0;
  while (begin <= keptLength) {
    std::size_t end = begin;
    while (end < keptLength && name[end] != '/') ++end;
    const char* component = name + begin;
    const std::size_t length = end - begin;
    // Empty components (a leading '/', "a//b") and ones ending in a dot or a blank ("..", ".",
    // "name.") would name another file than written.
    if (length == 0) return kEmptyComponentRule;
    if (component[length - 1] == '.' || component[length - 1] == ' ') return kComponentEndRule;
    if (IsDeviceName(component, length)) return kDeviceNameRule;
    if (EndsInVersion(component, length) || MayBeShortName(component, length)) {
      return kVersionOrShortNameRule;
    }
    if (begin == 0 && (directory || end < keptLength)) {
      for (const std::string_view own : {"valdconf.ini", "VALDCONF.TXT", "network.ini"}) {
        if (ascii::EqualIgnoringCase(name, end, own.data(), own.size())) {
          return kOwnFileDirectoryRule;
        }
      }
    }
    begin = end + 1;
  }
  return kNoArchiveRule;
}

bool IsOwnFileName(const char* name, std::size_t length) {
  static constexpr std::string_view kOwnFiles[] = {"valdconf.ini", "valdconf.txt", "network.ini"};
  for (const std::string_view own : kOwnFiles) {
    if (ascii::EqualIgnoringCase(name, length, own.data(), own.size())) return true;
  }
  return false;
}
