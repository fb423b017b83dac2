// The zip records as the archive check reads them, on crafted buffers: where the central
// directory is found and what its entries state, as written, with data in front, with zip64
// records, and cut short. Which of them the check lets through is archive_check_test's.
#include "staging/zip_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "zip_writer.h"

namespace {

int ReadFromString(void* context, std::uint64_t offset, void* buffer, std::size_t length) {
  const std::string* bytes = static_cast<const std::string*>(context);
  if (offset > bytes->size() || length > bytes->size() - offset) return 0;
  std::memcpy(buffer, bytes->data() + offset, length);
  return 1;
}

// The directory found in bytes, and its entries read one after the other; found is false
// when the end records give none.
struct Reading {
  bool found = false;
  zip::CentralDirectory directory{};
  std::vector<zip::CentralEntry> entries;
  std::vector<std::string> names;
  bool entriesRead = false;  // every entry read, each with its zip64 values
};

Reading Read(const std::string& bytes) {
  Reading reading;
  const ArchiveSource source{bytes.size(), &ReadFromString, const_cast<std::string*>(&bytes)};
  zip::ByteWindow window{&source, {}, 0, 0};
  reading.found = zip::FindCentralDirectory(&window, &reading.directory) != 0;
  if (!reading.found) return reading;
  const std::uint64_t end = reading.directory.start + reading.directory.size;
  std::uint64_t position = reading.directory.start;
  for (std::uint64_t i = 0; i < reading.directory.entries; ++i) {
    zip::CentralEntry entry;
    if (!zip::ReadCentralEntry(&window, position, end, &entry) || !zip::ReadZip64Values(&entry)) {
      return reading;
    }
    reading.names.emplace_back(entry.name, entry.nameLength);
    reading.entries.push_back(entry);
    position += entry.recordLength;
  }
  reading.entriesRead = position == end;
  return reading;
}

TEST(ZipDirectoryTest, TheDirectoryIsFoundWhereTheEndRecordsPlaceIt) {
  const std::vector<unit::Entry> entries = {unit::FileOrDirectory("TOOLS/"),
                                            unit::FileOrDirectory("TOOLS/run.bat")};
  unit::Layout zip64;
  zip64.zip64 = true;
  unit::Layout adjusted;
  adjusted.before = std::string(300, 'S');
  unit::Layout unadjusted = adjusted;
  unadjusted.offsetsCountBefore = false;
  unit::Layout zip64Unadjusted = unadjusted;
  zip64Unadjusted.zip64 = true;
  unit::Layout commented;
  commented.comment = "a comment";
  const struct {
    const char* what;
    unit::Layout layout;
    std::uint64_t shift;
  } cases[] = {
      {"plain", {}, 0},
      {"zip64", zip64, 0},
      {"data in front, offsets adjusted", adjusted, 0},
      {"data in front, offsets from the archive's start", unadjusted, 300},
      {"zip64, offsets from the archive's start", zip64Unadjusted, 300},
      {"a comment", commented, 0},
  };
  for (const auto& c : cases) {
    const unit::Archive archive = unit::Build(entries, c.layout);
    const Reading reading = Read(archive.bytes);
    ASSERT_TRUE(reading.found) << c.what;
    EXPECT_EQ(reading.directory.start, archive.directoryAt) << c.what;
    EXPECT_EQ(reading.directory.size,
              (c.layout.zip64 ? archive.end64At : archive.endAt) - archive.directoryAt)
        << c.what;
    EXPECT_EQ(reading.directory.entries, 2u) << c.what;
    EXPECT_EQ(reading.directory.shift, c.shift) << c.what;
    ASSERT_TRUE(reading.entriesRead) << c.what;
    EXPECT_EQ(reading.names, (std::vector<std::string>{"TOOLS/", "TOOLS/run.bat"})) << c.what;
    // The zip64 field's values stand in for the header's "see zip64" ones.
    const zip::CentralEntry& file = reading.entries[1];
    const std::string data = entries[1].data;
    EXPECT_EQ(file.uncompressed, data.size()) << c.what;
    EXPECT_EQ(file.compressed, data.size()) << c.what;
    EXPECT_EQ(file.crc, unit::Crc32(data)) << c.what;
    EXPECT_EQ(file.diskStart, 0u) << c.what;
    EXPECT_EQ(zip::EntryDataLiesInArchive(reading.directory, file), 1) << c.what;
  }
}

// Records cut short or lying are never read beyond the bytes there are; a directory that is
// found but whose entries do not fill it exactly shows in its entries' reading.
TEST(ZipDirectoryTest, CutAndLyingRecordsAreNotRead) {
  const std::vector<unit::Entry> entries = {unit::FileOrDirectory("a.txt"),
                                            unit::FileOrDirectory("b.txt")};
  unit::Layout zip64Layout;
  zip64Layout.zip64 = true;
  const unit::Archive plain = unit::Build(entries);
  const unit::Archive zip64 = unit::Build(entries, zip64Layout);
  const auto patched = [](unit::Archive archive, std::size_t at, std::uint64_t value, int width) {
    if (width == 2) unit::Put16(&archive.bytes, at, static_cast<unsigned>(value));
    if (width == 4) unit::Put32(&archive.bytes, at, static_cast<std::uint32_t>(value));
    if (width == 8) unit::Put64(&archive.bytes, at, value);
    return archive.bytes;
  };
  const struct {
    const char* what;
    std::string bytes;
    bool found;
  } cases[] = {
      {"nothing", "", false},
      {"the end record cut", plain.bytes.substr(0, plain.bytes.size() - 1), false},
      {"the directory cut behind the end record", plain.bytes.substr(plain.directoryAt + 10),
       false},
      {"the zip64 end record cut out",
       zip64.bytes.substr(0, zip64.end64At) + zip64.bytes.substr(zip64.end64At + 8), false},
      {"a zip64 count that the end record contradicts", patched(zip64, zip64.endAt + 10, 1, 2),
       false},
      {"a zip64 directory size beyond the records", patched(zip64, zip64.end64At + 40, 1 << 20, 8),
       false},
      {"a second entry's name running past the directory",
       patched(plain, plain.directoryAt + 46 + 5 + 28, 0x100, 2), true},
  };
  for (const auto& c : cases) {
    const Reading reading = Read(c.bytes);
    EXPECT_EQ(reading.found, c.found) << c.what;
    EXPECT_FALSE(reading.entriesRead) << c.what;
  }
  // A zip64 entry whose field lacks a value its header defers to it.
  std::string bytes = zip64.bytes;
  unit::Put16(&bytes, zip64.directoryAt + 46 + 5 + 2, 16);
  const Reading reading = Read(bytes);
  ASSERT_TRUE(reading.found);
  EXPECT_FALSE(reading.entriesRead);
  EXPECT_TRUE(reading.names.empty());
}

}  // namespace
