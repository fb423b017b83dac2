// Archives crafted byte by byte for the archive check's tests: what the zip tool cannot make
// (encrypted flags, link attributes, repeated and backslash names, zip64 records, data in
// front, lying sizes and offsets), with the offsets of their records for patching them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace unit {

// Little-endian fields put at an offset of bytes, or added at its end.
void Put16(std::string* bytes, std::size_t at, unsigned value);
void Put32(std::string* bytes, std::size_t at, std::uint32_t value);
void Put64(std::string* bytes, std::size_t at, std::uint64_t value);
void Add16(std::string* bytes, unsigned value);
void Add32(std::string* bytes, std::uint32_t value);
void Add64(std::string* bytes, std::uint64_t value);

// The CRC-32 of data, bit by bit, as zip states it.
std::uint32_t Crc32(const std::string& data);

// One stored entry; a name ending in '/' is a directory.
struct Entry {
  std::string name;
  std::string data;
  unsigned flags = 0;
  unsigned method = 0;
  unsigned madeBy = 0x031E;  // Unix, version 3.0
  unsigned needed = 0;       // version needed; 0 for the layout's own
  std::uint32_t externalAttributes = 0100644u << 16;
  std::string extra;  // both headers' extra fields, after any zip64 field
};

struct Layout {
  bool zip64 = false;              // zip64 end records, and sizes and offsets in zip64 extra fields
  std::string before;              // bytes in front of the archive
  bool offsetsCountBefore = true;  // offsets count from the file's start (else the archive's)
  std::uint64_t gap = 0;           // further bytes in front, not held here (offsets count them)
  std::string comment;
};

// The archive's bytes after the gap, and where its records start in them.
struct Archive {
  std::string bytes;
  std::size_t directoryAt = 0;
  std::size_t end64At = 0;
  std::size_t endAt = 0;
};

// An entry of the name: a directory for a name ending in '/', else a file of a few bytes.
Entry FileOrDirectory(const std::string& name);

// The archive of the entries, stored, in the layout.
Archive Build(const std::vector<Entry>& entries, const Layout& layout = {});

// The bytes of an archive of FileOrDirectory entries of the names.
std::string Zip(const std::vector<std::string>& names, const Layout& layout = {});

// A typical package: its configuration file and a tools tree, with directory entries.
std::vector<Entry> PackageEntries();

// An extra field of id with these bytes.
std::string ExtraField(unsigned id, const std::string& data);

}  // namespace unit
