#include "zip_writer.h"

namespace unit {

void Put16(std::string* bytes, std::size_t at, unsigned value) {
  (*bytes)[at] = static_cast<char>(value & 0xFF);
  (*bytes)[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string* bytes, std::size_t at, std::uint32_t value) {
  Put16(bytes, at, value & 0xFFFF);
  Put16(bytes, at + 2, value >> 16);
}

void Put64(std::string* bytes, std::size_t at, std::uint64_t value) {
  Put32(bytes, at, static_cast<std::uint32_t>(value));
  Put32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

void Add16(std::string* bytes, unsigned value) {
  bytes->append(2, '\0');
  Put16(bytes, bytes->size() - 2, value);
}

void Add32(std::string* bytes, std::uint32_t value) {
  bytes->append(4, '\0');
  Put32(bytes, bytes->size() - 4, value);
}

void Add64(std::string* bytes, std::uint64_t value) {
  bytes->append(8, '\0');
  Put64(bytes, bytes->size() - 8, value);
}

std::uint32_t Crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char character : data) {
    crc ^= static_cast<unsigned char>(character);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

Entry FileOrDirectory(const std::string& name) {
  Entry entry;
  entry.name = name;
  if (!name.empty() && name.back() == '/') {
    entry.externalAttributes = (040755u << 16) | 0x10;
  } else {
    entry.data = "content of " + name;
  }
  return entry;
}

Archive Build(const std::vector<Entry>& entries, const Layout& layout) {
  Archive archive;
  std::string& out = archive.bytes;
  out = layout.before;
  // An offset as the archive states it: from the file's start (the gap always counts), or from
  // the archive's own start, as when data is put in front of a finished archive.
  const std::uint64_t uncounted = layout.offsetsCountBefore ? 0 : layout.before.size();
  const auto stated = [&](std::size_t at) { return layout.gap + at - uncounted; };
  const unsigned needed = layout.zip64 ? 45 : 20;

  std::vector<std::uint64_t> localOffsets;
  for (const Entry& entry : entries) {
    localOffsets.push_back(stated(out.size()));
    Add32(&out, 0x04034b50);
    Add16(&out, entry.needed != 0 ? entry.needed : needed);
    Add16(&out, entry.flags);
    Add16(&out, entry.method);
    Add16(&out, 0);
    Add16(&out, 0x21);
    Add32(&out, Crc32(entry.data));
    Add32(&out, layout.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(entry.data.size()));
    Add32(&out, layout.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(entry.data.size()));
    Add16(&out, static_cast<unsigned>(entry.name.size()));
    Add16(&out, static_cast<unsigned>((layout.zip64 ? 20 : 0) + entry.extra.size()));
    out += entry.name;
    if (layout.zip64) {
      Add16(&out, 0x0001);
      Add16(&out, 16);
      Add64(&out, entry.data.size());
      Add64(&out, entry.data.size());
    }
    out += entry.extra;
    out += entry.data;
  }

  archive.directoryAt = out.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    Add32(&out, 0x02014b50);
    Add16(&out, entry.madeBy);
    Add16(&out, entry.needed != 0 ? entry.needed : needed);
    Add16(&out, entry.flags);
    Add16(&out, entry.method);
    Add16(&out, 0);
    Add16(&out, 0x21);
    Add32(&out, Crc32(entry.data));
    Add32(&out, layout.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(entry.data.size()));
    Add32(&out, layout.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(entry.data.size()));
    Add16(&out, static_cast<unsigned>(entry.name.size()));
    Add16(&out, static_cast<unsigned>((layout.zip64 ? 28 : 0) + entry.extra.size()));
    Add16(&out, 0);
    Add16(&out, 0);
    Add16(&out, 0);
    Add32(&out, entry.externalAttributes);
    Add32(&out, layout.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(localOffsets[i]));
    out += entry.name;
    if (layout.zip64) {
      Add16(&out, 0x0001);
      Add16(&out, 24);
      Add64(&out, entry.data.size());
      Add64(&out, entry.data.size());
      Add64(&out, localOffsets[i]);
    }
    out += entry.extra;
  }
  const std::uint64_t directorySize = out.size() - archive.directoryAt;
  const std::uint64_t count = entries.size();

  if (layout.zip64) {
    archive.end64At = out.size();
    Add32(&out, 0x06064b50);
    Add64(&out, 44);
    Add16(&out, 0x031E);
    Add16(&out, 45);
    Add32(&out, 0);
    Add32(&out, 0);
    Add64(&out, count);
    Add64(&out, count);
    Add64(&out, directorySize);
    Add64(&out, stated(archive.directoryAt));
    Add32(&out, 0x07064b50);
    Add32(&out, 0);
    Add64(&out, stated(archive.end64At));
    Add32(&out, 1);
  }
  archive.endAt = out.size();
  Add32(&out, 0x06054b50);
  Add16(&out, 0);
  Add16(&out, 0);
  Add16(&out, layout.zip64 ? 0xFFFF : static_cast<unsigned>(count));
  Add16(&out, layout.zip64 ? 0xFFFF : static_cast<unsigned>(count));
  Add32(&out, layout.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(directorySize));
  Add32(&out, layout.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(stated(archive.directoryAt)));
  Add16(&out, static_cast<unsigned>(layout.comment.size()));
  out += layout.comment;
  return archive;
}

std::string Zip(const std::vector<std::string>& names, const Layout& layout) {
  std::vector<Entry> entries;
  for (const std::string& name : names) entries.push_back(FileOrDirectory(name));
  return Build(entries, layout).bytes;
}

std::vector<Entry> PackageEntries() {
  std::vector<Entry> entries;
  for (const char* name : {"valdconf.ini", "network.ini", "TOOLS/", "TOOLS/DIAG/",
                           "TOOLS/DIAG/run.bat", "TOOLS/readme.txt"}) {
    entries.push_back(FileOrDirectory(name));
  }
  return entries;
}

std::string ExtraField(unsigned id, const std::string& data) {
  std::string field;
  Add16(&field, id);
  Add16(&field, static_cast<unsigned>(data.size()));
  return field + data;
}

}  // namespace unit
