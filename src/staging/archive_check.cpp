#include "staging/archive_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/local_path.h"
#include "platform/platform.h"
#include "run_context.h"
#include "staging/name_tree.h"

namespace {

// Bound of the name bytes an archive may make this check read into its tree.
constexpr std::size_t kMostNameBytes = std::size_t{32} << 20;

// The refusal of the entry named so: the rule, and the name as the archive holds it.
int RefuseEntry(ArchiveRefusal* refusal, ArchiveRule rule, const zip::CentralEntry& entry) {
  refusal->rule = rule;
  refusal->entryName.assign(entry.name, entry.nameLength);
  return 0;
}

// Names, for a refusal by the names together, the first entry whose name or one of whose
// directory paths has the folded hash clash: the names are not kept, so the directory, read
// once already, is read again. Names nothing when it cannot be read again.
void NameClashingEntry(zip::ByteWindow* window, const zip::CentralDirectory& directory,
                       const NameHashKey& key, std::uint64_t clash, ArchiveRefusal* refusal) {
  const std::uint64_t directoryEnd = directory.start + directory.size;
  std::uint64_t position = directory.start;
  for (std::uint64_t index = 0; index < directory.entries; ++index) {
    zip::CentralEntry entry;
    if (!zip::ReadCentralEntry(window, position, directoryEnd, &entry) || entry.name == nullptr) {
      return;
    }
    if (NameMeetsClash(key, entry.name, entry.nameLength, clash)) {
      refusal->entryName.assign(entry.name, entry.nameLength);
      return;
    }
    position += entry.recordLength;
  }
}

// Reads every entry of the central directory and checks it; then checks the names together.
// What it accepts goes to checked, each accepted name to acceptedName; a refusal to refusal.
int EntriesAreSafe(zip::ByteWindow* window, const zip::CentralDirectory& directory,
                   std::size_t longestName, CheckedArchive* checked,
                   const std::function<void(const char*, std::size_t)>& acceptedName,
                   ArchiveRefusal* refusal) {
  std::vector<CheckedEntry>& entries = checked->entries;
  const NameHashKey& key = checked->hashKey;
  // Room for every entry, taken at once: growing by doubling would copy the entries and hold
  // both copies for a moment. The end records' count is at most the directory's size allows.
  entries.reserve(static_cast<std::size_t>(directory.entries));
  NameTree tree;
  std::size_t nameBytes = 0;
  const std::uint64_t directoryEnd = directory.start + directory.size;
  std::uint64_t position = directory.start;
  for (std::uint64_t index = 0; index < directory.entries; ++index) {
    zip::CentralEntry entry;
    if (!zip::ReadCentralEntry(window, position, directoryEnd, &entry)) {
      refusal->rule = kUnreadableRecordsRule;
      return 0;
    }
    if (entry.name == nullptr) {
      refusal->rule = kEmptyEntryNameRule;
      return 0;
    }
    const char* name = entry.name;
    const bool isDirectory = name[entry.nameLength - 1] == '/';
    const ArchiveRule headerRule =
        EntryHeaderRule(entry.madeBy, entry.needed, entry.flags, entry.method,
                        entry.externalAttributes, isDirectory);
    if (headerRule != kNoArchiveRule) return RefuseEntry(refusal, headerRule, entry);
    if (!zip::ReadZip64Values(&entry)) return RefuseEntry(refusal, kZip64ValuesRule, entry);
    if (zip::CarriesUnicodePath(entry)) return RefuseEntry(refusal, kUnicodePathRule, entry);
    if (!zip::EntryDataLiesInArchive(directory, entry)) {
      return RefuseEntry(refusal, kDataOutsideRule, entry);
    }

    const std::size_t keptLength = isDirectory ? entry.nameLength - 1 : entry.nameLength;
    const ArchiveRule nameRule = EntryNameRule(name, keptLength, isDirectory, longestName);
    if (nameRule != kNoArchiveRule) return RefuseEntry(refusal, nameRule, entry);
    if (keptLength > kMostNameBytes - nameBytes) {
      return RefuseEntry(refusal, kNameBytesBoundRule, entry);
    }
    nameBytes += keptLength;
    // No file is as large as the mark of a directory: no volume holds it anyway.
    if (!isDirectory && entry.uncompressed >= kDirectorySize) {
      return RefuseEntry(refusal, kSizeNoVolumeHoldsRule, entry);
    }
    if (!NoteNamePaths(&tree, key, name, keptLength, isDirectory)) {
      return RefuseEntry(refusal, kDirectoryPathsBoundRule, entry);
    }
    const std::uint64_t size = isDirectory ? kDirectorySize : entry.uncompressed;
    CheckedEntry checkedEntry;
    checkedEntry.key = FoldedNameHash(key, name, keptLength);
    checkedEntry.sizeHigh = size >> 32;
    checkedEntry.sizeLow = static_cast<std::uint32_t>(size);
    checkedEntry.crc = isDirectory ? 0 : entry.crc;
    entries.push_back(checkedEntry);
    const std::uint64_t exactHash = ExactNameHash(key, name, keptLength);
    checked->nameSum += exactHash;
    if (!isDirectory && IsOwnFileName(name, keptLength)) {
      ++checked->ownFileEntries;
      checked->ownFileNameSum += exactHash;
    }
    if (!isDirectory) {
      checked->totalSize += std::min(entry.uncompressed, UINT64_MAX - checked->totalSize);
    }
    if (acceptedName) acceptedName(name, keptLength);
    position += entry.recordLength;
  }
  if (position != directoryEnd) {
    refusal->rule = kUnreadableRecordsRule;
    return 0;
  }
  std::uint64_t clash = 0;
  refusal->rule = NamesFormOneTree(&entries, &tree, &clash);
  if (refusal->rule == kNoArchiveRule) return 1;
  NameClashingEntry(window, directory, key, clash, refusal);
  return 0;
}

struct MemoryView {
  const unsigned char* bytes;
  std::size_t size;
};

int ReadFromMemory(void* context, std::uint64_t offset, void* buffer, std::size_t length) {
  const MemoryView* view = static_cast<const MemoryView*>(context);
  if (offset > view->size || length > view->size - offset) return 0;
  std::memcpy(buffer, view->bytes + offset, length);
  return 1;
}

int ReadFromFile(void* context, std::uint64_t offset, void* buffer, std::size_t length) {
  return platform::ReadLocalFileAt(static_cast<platform::LocalFile*>(context), offset, buffer,
                                   length);
}

}  // namespace

int ArchiveEntriesAreSafe(const ArchiveSource& source, std::size_t longestName,
                          CheckedArchive* checked,
                          const std::function<void(const char*, std::size_t)>& acceptedName,
                          const NameHashKey* hashKey) {
  CheckedArchive unused;
  if (checked == nullptr) checked = &unused;
  *checked = CheckedArchive{};
  checked->hashKey = hashKey != nullptr ? *hashKey : DrawNameHashKey();
  zip::ByteWindow window{&source, {}, 0, 0};
  zip::CentralDirectory directory;
  ArchiveRefusal refusal;
  if (!zip::FindCentralDirectory(&window, &directory)) {
    refusal.rule = kUnreadableRecordsRule;
  } else if (EntriesAreSafe(&window, directory, longestName, checked, acceptedName, &refusal)) {
    return 1;
  }
  *checked = CheckedArchive{};
  checked->refusal = std::move(refusal);
  return 0;
}

int ArchiveBytesAreSafe(const unsigned char* bytes, std::size_t size, std::size_t longestName,
                        CheckedArchive* checked,
                        const std::function<void(const char*, std::size_t)>& acceptedName) {
  MemoryView view{bytes, size};
  const ArchiveSource source{size, &ReadFromMemory, &view};
  return ArchiveEntriesAreSafe(source, longestName, checked, acceptedName);
}

long FindCheckedEntry(const CheckedArchive& checked, const char* name, std::size_t length) {
  const std::uint64_t key = FoldedNameHash(checked.hashKey, name, length);
  const auto found = std::lower_bound(
      checked.entries.begin(), checked.entries.end(), key,
      [](const CheckedEntry& entry, std::uint64_t sought) { return entry.key < sought; });
  if (found == checked.entries.end() || found->key != key) return -1;
  return static_cast<long>(found - checked.entries.begin());
}

std::uint64_t NameHash(const CheckedArchive& checked, const char* name, std::size_t length) {
  return ExactNameHash(checked.hashKey, name, length);
}

int CheckPackageArchive(CheckedArchive* checked) {
  // What an archive that cannot be opened leaves: no entry, and no rule that refused it.
  if (checked != nullptr) *checked = CheckedArchive{};

  // The archive the tool is given, named as the tool's own path is.
  LocalPathBuffer archivePath;
  if (!JoinBesideDirectory(archivePath, runContext.sourceDir, "eVL_VALD.zip")) return 0;

  // A staged file's path is the staging directory, the separator and the name.
  const std::size_t stagingLength = std::strlen(runContext.stagingDir);
  const std::size_t longestName =
      stagingLength + 1 < platform::kMaxLocalPath ? platform::kMaxLocalPath - stagingLength - 1 : 0;

  platform::LocalFile* file = platform::OpenLocalFile(archivePath, "rb");
  if (file == nullptr) return 0;
  std::uint64_t size = 0;
  int safe = 0;
  if (platform::LocalFileSize(file, &size)) {
    const ArchiveSource source{size, &ReadFromFile, file};
    safe = ArchiveEntriesAreSafe(source, longestName, checked);
  }
  platform::CloseLocalFile(file);
  return safe;
}
