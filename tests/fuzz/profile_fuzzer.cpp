// Fuzzes the profile reader and writer over a real file in a temporary directory.
// Input: byte 0 the read buffer size, byte 1 flags (bit 0: no file at the start, bit 1: the
// path is given in capitals), then section, key and value separated by NUL bytes, and the rest
// is the file's content. What must hold:
// - a read writes nothing past its buffer (each buffer is an allocation of its exact size),
//   gives the value cut to the buffer less its terminator, and returns its length;
// - a missing key gives the default;
// - after a write of a name and value that the format can hold, the key reads back as written
//   (with its names in either letter case), and every other key that could be read before
//   reads the same after.
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

std::string scratchDirectory;

void Fail(const std::string& what) {
  std::fprintf(stderr, "profile functions: %s\n", what.c_str());
  std::abort();
}

struct Input {
  int bufferSize = 0;
  unsigned flags = 0;
  std::string section;
  std::string key;
  std::string value;
  std::string content;
};

Input ParseInput(const std::uint8_t* data, std::size_t size) {
  Input input;
  std::size_t index = 0;
  if (index < size) input.bufferSize = data[index++];
  if (index < size) input.flags = data[index++];
  std::string* fields[] = {&input.section, &input.key, &input.value};
  for (std::string* field : fields) {
    while (index < size && data[index] != 0) field->push_back(static_cast<char>(data[index++]));
    if (index < size) ++index;  // the NUL that ends the field
  }
  input.content.assign(reinterpret_cast<const char*>(data) + index, size - index);
  return input;
}

// One read through a buffer of exactly bufferSize bytes. Checks the length and terminator.
std::string ReadThrough(const std::string& section, const std::string& key,
                        const char* defaultValue, int bufferSize, const std::string& path) {
  std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(bufferSize)]);
  const int length = platform::ReadProfileString(section.c_str(), key.c_str(), defaultValue,
                                                 buffer.get(), bufferSize, path.c_str());
  if (length < 0 || length >= bufferSize) Fail("read length outside its buffer");
  if (buffer[static_cast<std::size_t>(length)] != '\0') Fail("read not terminated at its length");
  return std::string(buffer.get(), static_cast<std::size_t>(length));
}

// A key's whole value, read through a buffer larger than the file: found is false when the
// key is missing (two different defaults then come back, a present key gives its value).
struct Lookup {
  bool found = false;
  std::string value;
};

Lookup LookUp(const std::string& section, const std::string& key, const std::string& path,
              std::size_t contentSize) {
  const int size = static_cast<int>(contentSize + 64);
  const std::string first = ReadThrough(section, key, "default one", size, path);
  const std::string second = ReadThrough(section, key, "default two", size, path);
  if (first == second) return {true, first};
  if (first != "default one" || second != "default two") Fail("a missing key gave no default");
  return {false, std::string()};
}

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != text.npos;
}

bool IsSpace(char character) {
  return std::isspace(static_cast<unsigned char>(character)) != 0;
}

bool HasOuterBlanks(const std::string& text) {
  return !text.empty() && (IsSpace(text.front()) || IsSpace(text.back()));
}

bool InQuotes(const std::string& text) {
  return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
         text.back() == text.front();
}

std::string Trimmed(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsSpace(text[first])) ++first;
  while (last > first && IsSpace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// ASCII capitals as small letters and small letters as capitals.
std::string SwappedCase(std::string text) {
  for (char& character : text) {
    if (character >= 'a' && character <= 'z') {
      character = static_cast<char>(character - 'a' + 'A');
    } else if (character >= 'A' && character <= 'Z') {
      character = static_cast<char>(character - 'A' + 'a');
    }
  }
  return text;
}

// Whether the format can hold this section, key and value so that they read back as written:
// no line breaks anywhere, a section name that does not end its own header early, a key that
// neither holds "=" nor reads as a section header (nor, in the lines before the first section,
// which may start the file, as a UTF-8 byte-order mark), and a value without the blanks or
// quotes that a read takes off.
bool CanBeStored(const Input& input) {
  if (HasLineBreak(input.section) || HasLineBreak(input.key) || HasLineBreak(input.value)) {
    return false;
  }
  if (input.section.find(']') != std::string::npos) return false;
  const std::string key = Trimmed(input.key);
  if (key.empty() || key.find('=') != std::string::npos || key[0] == '[') return false;
  if (Trimmed(input.section).empty() && key.compare(0, 3, "\xEF\xBB\xBF") == 0) return false;
  return !HasOuterBlanks(input.value) && !InQuotes(input.value);
}

// Section and key names that the content may hold, for the comparison before and after a
// write: what stands between "[" and the last "]" of a line, and what stands before its "=".
void CollectNames(const std::string& content, std::vector<std::string>* sections,
                  std::vector<std::string>* keys) {
  constexpr std::size_t kMostNames = 4;
  std::size_t start = 0;
  while (start <= content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(start, end - start);
    const std::size_t open = line.find('[');
    const std::size_t close = line.rfind(']');
    if (open != std::string::npos && close != std::string::npos && close > open &&
        sections->size() < kMostNames) {
      sections->push_back(line.substr(open + 1, close - open - 1));
    }
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos && keys->size() < kMostNames) {
      keys->push_back(line.substr(0, equals));
    }
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vlfuzz.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) Fail("no temporary directory");
  scratchDirectory = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratchDirectory, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Input input = ParseInput(data, size);
  const std::string realPath = scratchDirectory + "/fuzz.ini";
  const std::string path = scratchDirectory + ((input.flags & 2) ? "/FUZZ.INI" : "/fuzz.ini");
  const bool noFile = (input.flags & 1) != 0;
  // Nothing of the last input stays: neither its file (in either spelling) nor a leftover.
  for (const auto& entry : std::filesystem::directory_iterator(scratchDirectory)) {
    std::filesystem::remove_all(entry.path());
  }
  if (!noFile) std::ofstream(realPath, std::ios::binary) << input.content;
  const std::size_t room =
      input.content.size() + input.value.size() + input.key.size() + input.section.size();

  // A read through the fuzzed buffer size gives the whole value's beginning.
  const Lookup whole = LookUp(input.section, input.key, path, room);
  if (input.bufferSize == 0) {
    std::unique_ptr<char[]> nothing(new char[0]);
    if (platform::ReadProfileString(input.section.c_str(), input.key.c_str(), "", nothing.get(), 0,
                                    path.c_str()) != 0) {
      Fail("a read into no buffer gave characters");
    }
  } else {
    const std::string cut = ReadThrough(input.section, input.key, "", input.bufferSize, path);
    const std::string expected =
        whole.value.substr(0, static_cast<std::size_t>(input.bufferSize) - 1);
    if (cut != expected) Fail("a read is not the value cut to its buffer");
  }

  // Every readable key, before the write.
  std::vector<std::string> sections{input.section};
  std::vector<std::string> keys{input.key};
  CollectNames(input.content, &sections, &keys);
  struct Known {
    std::string section;
    std::string key;
    Lookup before;
  };
  std::vector<Known> known;
  // The functions see names only up to their first NUL.
  for (std::vector<std::string>* names : {&sections, &keys}) {
    for (std::string& name : *names) name = name.c_str();
  }
  for (const std::string& section : sections) {
    for (const std::string& key : keys)
      known.push_back({section, key, LookUp(section, key, path, room)});
  }

  const int written = platform::WriteProfileString(input.section.c_str(), input.key.c_str(),
                                                   input.value.c_str(), path.c_str());
  if (!CanBeStored(input)) return 0;
  if (written == 0) Fail("a write into a writable file failed");

  const Lookup after = LookUp(input.section, input.key, path, room);
  if (!after.found || after.value != input.value) Fail("the written key does not read back");
  const Lookup otherCase = LookUp(SwappedCase(input.section), SwappedCase(input.key), path, room);
  if (!otherCase.found || otherCase.value != input.value) {
    Fail("the written key does not read back with its names in another letter case");
  }
  const std::string writtenSection = Trimmed(input.section);
  const std::string writtenKey = Trimmed(input.key);
  for (const Known& entry : known) {
    if (!entry.before.found) continue;
    if (strcasecmp(Trimmed(entry.section).c_str(), writtenSection.c_str()) == 0 &&
        strcasecmp(Trimmed(entry.key).c_str(), writtenKey.c_str()) == 0) {
      continue;  // the written key itself
    }
    const Lookup now = LookUp(entry.section, entry.key, path, room);
    if (!now.found || now.value != entry.before.value) {
      Fail("the key [" + entry.section + "] " + entry.key + " changed in another key's write");
    }
  }
  return 0;
}
