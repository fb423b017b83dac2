// The package archive check: archives crafted byte by byte (what the zip tool cannot make:
// encrypted flags, link attributes, repeated and backslash names, zip64 records, data in
// front, lying sizes and offsets) and archives made by Info-ZIP Zip itself, each judged over
// memory and through the real file in a package directory.
#include "staging/archive_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "run_context.h"
#include "staging/package_expansion.h"
#include "unit_support.h"
#include "zip_writer.h"

namespace fs = std::filesystem;

namespace {

using unit::Add32;
using unit::Archive;
using unit::Build;
using unit::Crc32;
using unit::Entry;
using unit::ExtraField;
using unit::FileOrDirectory;
using unit::Layout;
using unit::PackageEntries;
using unit::Put16;
using unit::Put32;
using unit::Put64;
using unit::Zip;

const bool kWindows = platform::kPathSeparator[0] == '\\';

// ---- Judging an archive --------------------------------------------------------------------

constexpr std::size_t kLongestNameInMemory = 200;

int JudgeInMemory(const std::string& bytes) {
  return ArchiveBytesAreSafe(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             kLongestNameInMemory);
}

// The archive as the package's "eVL_VALD.zip", judged by the check the program calls.
int JudgeAsPackage(const std::string& bytes) {
  unit::PackageContext package(1);
  unit::WriteFileBytes(package.directory().Join("eVL_VALD.zip"), bytes);
  return CheckPackageArchive();
}

TEST(ArchiveCheckTest, NamesThatLandAsWrittenOnBothTargetsPass) {
  const std::vector<std::vector<std::string>> cases = {
      {"valdconf.ini", "TOOLS/DIAG/run.bat"},
      {"TOOLS/", "TOOLS/DIAG/", "TOOLS/DIAG/run.bat", "TOOLS/DIAG/Run2.bat"},
      {"Dir/a", "Dir/b", "Dir/", "Dir/Sub/c", "Dir/sub2/d"},
      {"VALDCONF.TXT", "Network.INI", "TOOLS/valdconf.ini/x", "TOOLS/network.ini/"},
      {"con2.txt", "console", "COM10", "LPT0.log", "xcon", "nul_", "conin", "a.con"},
      {".hidden", "a.b.c", "dir.d/file", "a b/c d", "a-b", "a!b", "a/b-c", "a/b/c"},
      {"a", "a-", "a!", "a.txt"},  // names next to each other when sorted, none a directory
      {"Ab/x", "ab-/y", "AB!/z"},
      // Next to the capitals: '@' and '[' are no letters, so '`' and '{' are other names.
      {"x@", "x`", "x[", "x{", "X]", "x}", "@/a", "`/a"},
      // Next to the VMS version and short-name rules.
      {"A;B.TXT", "DIAG/X;1A", "A~.TXT", "~$W.TXT", "a~", "~-x", "dir~_/y", "~"},
      {"empty/"},
      {},
  };
  for (const auto& names : cases) {
    std::string shown;
    for (const std::string& name : names) shown += "[" + name + "]";
    const std::string bytes = Zip(names);
    EXPECT_EQ(JudgeInMemory(bytes), 1) << shown;
    EXPECT_EQ(JudgeAsPackage(bytes), 1) << shown;
  }
}

// The walk applies each entry's rules (entry_rules_test holds a table of names per rule) and
// then holds the names together; a refusal names the rule and the entry as the archive holds
// its name: for the names together, the first entry whose name or directory meets the clash.
TEST(ArchiveCheckTest, NamesTheToolCouldAskAboutOrPlaceElsewhereAreRefused) {
  struct Case {
    std::vector<std::string> names;
    ArchiveRule rule;
    std::string entry;
  };
  const Case cases[] = {
      // The same name twice, or in another letter case, or as a file and a directory.
      {{"a.txt", "a.txt"}, kNameTwiceRule, "a.txt"},
      {{"a.txt", "A.TXT"}, kNameTwiceRule, "a.txt"},
      {{"dir/", "DIR/"}, kNameTwiceRule, "dir/"},
      {{"dir/", "dir/"}, kNameTwiceRule, "dir/"},
      {{"dir", "dir/"}, kNameTwiceRule, "dir"},
      {{"TOOLS/run.bat", "tools/RUN.BAT"}, kNameTwiceRule, "TOOLS/run.bat"},
      // A file where another entry implies a directory.
      {{"tools", "TOOLS/run.bat"}, kBelowFileRule, "tools"},
      {{"tools", "tools-", "tools/run.bat"}, kBelowFileRule, "tools"},
      {{"a/b", "a/B/c"}, kBelowFileRule, "a/b"},
      // One directory spelled two ways.
      {{"Dir/a", "dir/b"}, kDirectoryTwoCasesRule, "Dir/a"},
      {{"A/b/x", "A/B/y"}, kDirectoryTwoCasesRule, "A/b/x"},
      {{"Dir/", "dir/a"}, kDirectoryTwoCasesRule, "Dir/"},
      {{"x/Dir/", "x/dir/"}, kNameTwiceRule, "x/Dir/"},
      {{"Dir/a", "Dir!/b", "dir/c"}, kDirectoryTwoCasesRule, "Dir/a"},
      // The same, with the two names apart in the archive's order.
      {{"a/x", "b/y", "A/z"}, kDirectoryTwoCasesRule, "a/x"},
      {{"a/b/x", "a/c", "a/B/y"}, kDirectoryTwoCasesRule, "a/b/x"},
      {{"x/f", "y", "x/f/g"}, kBelowFileRule, "x/f"},
      // One rule of a name each, after names that pass: the entry refused is the last.
      {{"ok", ""}, kEmptyEntryNameRule, ""},
      {{"ok", "/"}, kNameLengthRule, "/"},
      {{"ok", "a\\b"}, kNameByteRule, "a\\b"},
      {{"ok", "Caf\xe9.txt"}, kNameByteRule, "Caf\xe9.txt"},
      {{"ok", "a/../b"}, kComponentEndRule, "a/../b"},
      {{"ok", "a//b"}, kEmptyComponentRule, "a//b"},
      {{"ok", "dir/nul"}, kDeviceNameRule, "dir/nul"},
      {{"ok", "DIAG/B.EXE;12"}, kVersionOrShortNameRule, "DIAG/B.EXE;12"},
      {{"LONGFILENAME.EXE", "LONGFI~1.EXE"}, kVersionOrShortNameRule, "LONGFI~1.EXE"},
      {{"other", "network.ini/"}, kOwnFileDirectoryRule, "network.ini/"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& name : c.names) shown += "[" + name + "]";
    // Each case also passes once its last name is taken out, so that name is the one refused.
    const std::vector<std::string> withoutLast(c.names.begin(), c.names.end() - 1);
    EXPECT_EQ(JudgeInMemory(Zip(withoutLast)), 1) << shown;
    const std::string bytes = Zip(c.names);
    CheckedArchive checked;
    EXPECT_EQ(ArchiveBytesAreSafe(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size(), kLongestNameInMemory, &checked),
              0)
        << shown;
    EXPECT_EQ(ArchiveRuleText(checked.refusal.rule), std::string(ArchiveRuleText(c.rule))) << shown;
    EXPECT_EQ(checked.refusal.entryName, c.entry) << shown;
    EXPECT_EQ(JudgeAsPackage(bytes), 0) << shown;
  }
}

// Entries the tool would ask about, or read otherwise than their header says: a password, a
// link, another name, a VMS version, an entry it passes over.
TEST(ArchiveCheckTest, EntriesTheToolWouldAskAboutOrReadOtherwiseAreRefused) {
  struct Case {
    const char* what;
    std::function<void(Entry*)> change;
    ArchiveRule rule;
  };
  std::string unicodePath = "\x01";
  Add32(&unicodePath, Crc32("TOOLS/DIAG/run.bat"));
  unicodePath += "TOOLS/DIAG/ren.bat";
  // The extra fields, and one case of each header rule (entry_rules_test holds each rule's
  // table), with the zip64 field before the others or none.
  const Case cases[] = {
      {"as written", [](Entry*) {}, kNoArchiveRule},
      {"traditional encryption", [](Entry* e) { e->flags = 0x0001; }, kEncryptedRule},
      {"Unix link", [](Entry* e) { e->externalAttributes = 0120777u << 16; }, kUnixLinkRule},
      {"made on VMS", [](Entry* e) { e->madeBy = 0x0214; }, kVmsHostRule},
      {"DOS volume label",
       [](Entry* e) {
         e->madeBy = 0x0014;
         e->externalAttributes = 0x08;
       },
       kVolumeOrDeviceRule},
      {"DOS directory bit on a file",
       [](Entry* e) {
         e->madeBy = 0x0014;
         e->externalAttributes = 0x10;
       },
       kDirectoryAttributeRule},
      {"Unicode Path field", [&](Entry* e) { e->extra = ExtraField(0x7075, unicodePath); },
       kUnicodePathRule},
      {"Unicode Path field after another",
       [&](Entry* e) {
         e->extra =
             ExtraField(0x5455, std::string("\x01\0\0\0\0", 5)) + ExtraField(0x7075, unicodePath);
       },
       kUnicodePathRule},
      {"Unicode Comment field", [](Entry* e) { e->extra = ExtraField(0x6375, "\x01xxxxc"); },
       kNoArchiveRule},
      {"extended time stamp field",
       [](Entry* e) { e->extra = ExtraField(0x5455, std::string("\x01\0\0\0\0", 5)); },
       kNoArchiveRule},
  };
  for (const Case& c : cases) {
    for (const bool zip64 : {false, true}) {
      std::vector<Entry> entries = PackageEntries();
      c.change(&entries[4]);
      Layout layout;
      layout.zip64 = zip64;
      const std::string bytes = Build(entries, layout).bytes;
      const std::string shown = std::string(c.what) + (zip64 ? ", zip64" : "");
      const int safe = c.rule == kNoArchiveRule ? 1 : 0;
      CheckedArchive checked;
      EXPECT_EQ(ArchiveBytesAreSafe(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    bytes.size(), kLongestNameInMemory, &checked),
                safe)
          << shown;
      EXPECT_EQ(ArchiveRuleText(checked.refusal.rule), std::string(ArchiveRuleText(c.rule)))
          << shown;
      EXPECT_EQ(checked.refusal.entryName, safe ? "" : entries[4].name) << shown;
      EXPECT_EQ(JudgeAsPackage(bytes), safe) << shown;
    }
  }
}

// What the check accepted, as the comparison after the tool takes it: every entry's kind and
// size, found by its name in any letter case, the names' exact spelling in the sum of their
// hashes, and the total size.
TEST(ArchiveCheckTest, TheAcceptedEntriesAreKeptWithTheirSizes) {
  std::vector<Entry> entries = PackageEntries();
  entries[4].data = std::string(70000, 'r');  // TOOLS/DIAG/run.bat
  for (const bool zip64 : {false, true}) {
    Layout layout;
    layout.zip64 = zip64;
    const std::string bytes = Build(entries, layout).bytes;
    CheckedArchive checked;
    std::vector<std::string> accepted;
    ASSERT_EQ(ArchiveBytesAreSafe(reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size(), kLongestNameInMemory, &checked,
                                  [&](const char* name, std::size_t length) {
                                    accepted.emplace_back(name, length);
                                  }),
              1);
    ASSERT_EQ(checked.entries.size(), entries.size());
    std::uint64_t total = 0;
    std::uint64_t nameSum = 0;
    std::vector<std::string> expected;
    for (const Entry& entry : entries) {
      const bool directory = entry.name.back() == '/';
      const std::string name = directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
      expected.push_back(name);
      const long index = FindCheckedEntry(checked, name.data(), name.size());
      ASSERT_GE(index, 0) << name;
      EXPECT_EQ(IsDirectoryEntry(checked.entries[index]), directory) << name;
      EXPECT_EQ(EntrySize(checked.entries[index]), directory ? kDirectorySize : entry.data.size())
          << name;
      EXPECT_EQ(checked.entries[index].crc, directory ? 0u : Crc32(entry.data)) << name;
      total += entry.data.size();
      nameSum += NameHash(checked, name.data(), name.size());
    }
    EXPECT_EQ(accepted, expected);
    EXPECT_EQ(checked.totalSize, total);
    EXPECT_EQ(checked.nameSum, nameSum);
    // Another letter case finds the same entry; only its hash tells it from the entry's name.
    const std::string exact = "TOOLS/DIAG/run.bat";
    const std::string otherCase = "tools/DIAG/run.bat";
    EXPECT_EQ(FindCheckedEntry(checked, otherCase.data(), otherCase.size()),
              FindCheckedEntry(checked, exact.data(), exact.size()));
    EXPECT_NE(NameHash(checked, otherCase.data(), otherCase.size()),
              NameHash(checked, exact.data(), exact.size()));
    for (const std::string other : {"TOOLS/DIAG/", "TOOLS/DIAG/run", "", "TOOLS/DIAG/run.bat/x",
                                    "TOOLS/DIAG/run.bat ", "zzz"}) {
      EXPECT_EQ(FindCheckedEntry(checked, other.data(), other.size()), -1) << other;
    }
  }
  // A refused archive leaves nothing behind.
  CheckedArchive checked;
  const std::string refused = Zip({"a.txt", "A.TXT"});
  EXPECT_EQ(ArchiveBytesAreSafe(reinterpret_cast<const unsigned char*>(refused.data()),
                                refused.size(), kLongestNameInMemory, &checked),
            0);
  EXPECT_TRUE(checked.entries.empty());
  EXPECT_EQ(checked.totalSize, 0u);
}

// The names are hashed under the key the caller gives, else under one drawn for the check.
TEST(ArchiveCheckTest, TheNamesAreHashedUnderTheGivenKey) {
  const std::string bytes = Build(PackageEntries()).bytes;
  const ArchiveSource source{
      bytes.size(),
      [](void* context, std::uint64_t offset, void* buffer, std::size_t length) {
        const std::string* held = static_cast<const std::string*>(context);
        if (offset > held->size() || length > held->size() - offset) {
          return 0;
        }
        std::memcpy(buffer, held->data() + offset, length);
        return 1;
      },
      const_cast<std::string*>(&bytes)};
  NameHashKey key;
  key.words[0] = 0x0706050403020100ULL;
  key.words[1] = 0x0F0E0D0C0B0A0908ULL;
  CheckedArchive checked;
  ASSERT_EQ(ArchiveEntriesAreSafe(source, kLongestNameInMemory, &checked, {}, &key), 1);
  EXPECT_TRUE(checked.hashKey == key);
  std::uint64_t nameSum = 0;
  for (const char* name : {"valdconf.ini", "network.ini", "TOOLS", "TOOLS/DIAG",
                           "TOOLS/DIAG/run.bat", "TOOLS/readme.txt"}) {
    const long index = FindCheckedEntry(checked, name, std::strlen(name));
    ASSERT_GE(index, 0) << name;
    EXPECT_EQ(checked.entries[index].key, FoldedNameHash(key, name, std::strlen(name))) << name;
    nameSum += ExactNameHash(key, name, std::strlen(name));
  }
  EXPECT_EQ(checked.nameSum, nameSum);
  CheckedArchive drawn;
  ASSERT_EQ(ArchiveEntriesAreSafe(source, kLongestNameInMemory, &drawn), 1);
  EXPECT_FALSE(drawn.hashKey == key);
  EXPECT_NE(drawn.nameSum, checked.nameSum);
}

// The staged tree against what the check accepted: the same names, kinds and sizes, nothing
// more. Each case changes the tree that a faithful tool leaves.
TEST(StagedTreeTest, OnlyExactlyTheCheckedArchiveMatches) {
  // valdconf.ini, network.ini, TOOLS/, TOOLS/DIAG/, TOOLS/DIAG/run.bat, TOOLS/readme.txt;
  // EMPTY/ and DEEP/A/B/c.txt (DEEP and DEEP/A only implied).
  std::vector<Entry> entries = PackageEntries();
  entries.push_back(FileOrDirectory("EMPTY/"));
  entries.push_back(FileOrDirectory("DEEP/A/B/c.txt"));
  const std::string bytes = Build(entries).bytes;
  CheckedArchive checked;
  ASSERT_EQ(ArchiveBytesAreSafe(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                kLongestNameInMemory, &checked),
            1);
  struct Case {
    const char* what;
    std::function<void(const unit::TempDir&)> change;
    int matches;
  };
  const auto write = [](const unit::TempDir& tree, const std::string& name,
                        const std::string& data) {
    unit::WriteFileBytes(tree.Join("expanded/" + name), data);
  };
  const auto remove = [](const unit::TempDir& tree, const std::string& name) {
    fs::remove_all(fs::path(tree.Join("expanded/" + name)));
  };
  const Case cases[] = {
      {"as the archive holds it", [](const unit::TempDir&) {}, 1},
      {"a file left out", [&](const unit::TempDir& t) { remove(t, "TOOLS/readme.txt"); }, 0},
      {"a named empty directory left out", [&](const unit::TempDir& t) { remove(t, "EMPTY"); }, 0},
      {"a deep file left out, its directories kept",
       [&](const unit::TempDir& t) { remove(t, "DEEP/A/B/c.txt"); }, 0},
      {"a file under another name",
       [&](const unit::TempDir& t) {
         remove(t, "TOOLS/DIAG/run.bat");
         write(t, "TOOLS/DIAG/ren.bat", "content of TOOLS/DIAG/run.bat");
       },
       0},
      {"a file in another letter case",
       [&](const unit::TempDir& t) {
         remove(t, "TOOLS/readme.txt");
         write(t, "TOOLS/README.TXT", "content of TOOLS/readme.txt");
       },
       0},
      {"one file twice in two letter cases, another left out",
       [&](const unit::TempDir& t) {
         remove(t, "network.ini");
         write(t, "TOOLS/README.TXT", "content of TOOLS/readme.txt");
       },
       0},
      {"a name cut short",
       [&](const unit::TempDir& t) {
         remove(t, "network.ini");
         write(t, "network", "content of network.ini");
       },
       0},
      {"a file shorter", [&](const unit::TempDir& t) { write(t, "network.ini", "short"); }, 0},
      {"a file longer",
       [&](const unit::TempDir& t) { write(t, "network.ini", "content of network.ini!"); }, 0},
      {"a file more at the top", [&](const unit::TempDir& t) { write(t, "EXTRA.TXT", ""); }, 0},
      {"a file more deep down", [&](const unit::TempDir& t) { write(t, "DEEP/A/x", "x"); }, 0},
      {"an empty directory more",
       [&](const unit::TempDir& t) { unit::MakeDirectories(t.Join("expanded/DEEP/NEW")); }, 0},
      {"a directory where a file was",
       [&](const unit::TempDir& t) {
         remove(t, "TOOLS/readme.txt");
         unit::MakeDirectories(t.Join("expanded/TOOLS/readme.txt"));
       },
       0},
      {"a file where a directory was",
       [&](const unit::TempDir& t) {
         remove(t, "EMPTY");
         write(t, "EMPTY", "");
       },
       0},
      {"nothing staged", [&](const unit::TempDir& t) { remove(t, ""); }, 0},
  };
  for (const Case& c : cases) {
    unit::TempDir tree;
    for (const Entry& entry : entries) {
      if (entry.name.back() == '/') {
        unit::MakeDirectories(tree.Join("expanded/" + entry.name));
      } else {
        write(tree, entry.name, entry.data);
      }
    }
    c.change(tree);
    const std::string stagingDir = unit::LocalPath(tree.Join("expanded"));
    EXPECT_EQ(StagedTreeIsArchive(stagingDir.c_str(), checked), c.matches) << c.what;
  }

  // No tree matches an archive of no entries, and only that.
  unit::TempDir bare;
  const std::string missing = bare.Join("expanded");
  EXPECT_EQ(StagedTreeIsArchive(missing.c_str(), CheckedArchive{}), 1);
  unit::MakeDirectories(missing);
  EXPECT_EQ(StagedTreeIsArchive(missing.c_str(), CheckedArchive{}), 1);
  unit::WriteFileBytes(bare.Join("expanded/x"), "x");
  EXPECT_EQ(StagedTreeIsArchive(missing.c_str(), CheckedArchive{}), 0);
}

// A link in the staged tree is no entry of any archive, even one named as an entry.
TEST(StagedTreeTest, ALinkNeverMatches) {
  if (kWindows) GTEST_SKIP() << "Wine shows a Unix link to a Windows program as a plain entry";
  const std::string bytes = Zip({"valdconf.ini", "TOOLS/", "TOOLS/run.bat"});
  CheckedArchive checked;
  ASSERT_EQ(ArchiveBytesAreSafe(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                kLongestNameInMemory, &checked),
            1);
  unit::TempDir outside;
  unit::MakeDirectories(outside.Join("TOOLS"));
  unit::WriteFileBytes(outside.Join("TOOLS/run.bat"), "content of TOOLS/run.bat");
  unit::WriteFileBytes(outside.Join("valdconf.ini"), "content of valdconf.ini");
  for (const std::string link : {"TOOLS", "valdconf.ini", ""}) {
    unit::TempDir tree;
    const std::string staging = tree.Join("expanded");
    if (link.empty()) {
      fs::create_directory_symlink(outside.path(), staging);
    } else {
      unit::MakeDirectories(staging);
      for (const std::string name : {"TOOLS", "valdconf.ini"}) {
        if (name == link) {
          fs::create_symlink(outside.Join(name), staging + "/" + name);
        } else {
          fs::copy(outside.Join(name), staging + "/" + name, fs::copy_options::recursive);
        }
      }
    }
    EXPECT_EQ(StagedTreeIsArchive(staging.c_str(), checked), 0) << "link at " << link;
  }
}

// The end records and the central directory, as written and with each of their fields made to
// lie: a lie is refused, never followed beyond the file.
TEST(ArchiveCheckTest, TheCentralDirectoryMustBeFoundAndAgreeWithTheEndRecords) {
  const std::vector<Entry> entries = PackageEntries();
  const Archive plain = Build(entries);
  Layout zip64Layout;
  zip64Layout.zip64 = true;
  const Archive zip64 = Build(entries, zip64Layout);
  Layout prefixed;
  prefixed.before = std::string(1000, 'S');
  Layout unadjusted = prefixed;
  unadjusted.offsetsCountBefore = false;
  Layout zip64Unadjusted = unadjusted;
  zip64Unadjusted.zip64 = true;
  Layout commented;
  commented.comment = "package of 2024";
  const std::size_t endAt = plain.endAt;
  const std::size_t firstEntry = plain.directoryAt;
  const std::size_t lastLocator = zip64.endAt - 20;

  const auto patched = [](Archive archive, std::function<void(Archive*)> change) {
    change(&archive);
    return archive.bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
    int safe;
  };
  const Case cases[] = {
      {"as written", plain.bytes, 1},
      {"zip64 records", zip64.bytes, 1},
      {"data in front, offsets adjusted", Build(entries, prefixed).bytes, 1},
      {"data in front, offsets from the archive's start", Build(entries, unadjusted).bytes, 1},
      {"zip64, data in front, offsets from the archive's start",
       Build(entries, zip64Unadjusted).bytes, 1},
      {"a comment", Build(entries, commented).bytes, 1},
      {"bytes after the comment", plain.bytes + "trailing", 1},
      {"no entries at all", Zip({}), 1},
      {"empty file", "", 0},
      {"not an archive", std::string(5000, 'x'), 0},
      {"the end record cut", plain.bytes.substr(0, plain.bytes.size() - 1), 0},
      {"the central directory cut", plain.bytes.substr(0, firstEntry + 60), 0},
      {"only the end record", plain.bytes.substr(endAt), 0},
      {"a comment longer than the file",
       patched(plain, [&](Archive* a) { Put16(&a->bytes, endAt + 20, 1); }), 0},
      {"one entry more than written",
       patched(plain,
               [&](Archive* a) {
                 Put16(&a->bytes, endAt + 8, 7);
                 Put16(&a->bytes, endAt + 10, 7);
               }),
       0},
      {"one entry fewer than written",
       patched(plain,
               [&](Archive* a) {
                 Put16(&a->bytes, endAt + 8, 5);
                 Put16(&a->bytes, endAt + 10, 5);
               }),
       0},
      {"more entries than the directory could hold",
       patched(plain,
               [&](Archive* a) {
                 Put16(&a->bytes, endAt + 8, 0xFFFF);
                 Put16(&a->bytes, endAt + 10, 0xFFFF);
               }),
       0},
      {"entries on this disk differ from the total",
       patched(plain, [&](Archive* a) { Put16(&a->bytes, endAt + 8, 5); }), 0},
      {"a second disk", patched(plain, [&](Archive* a) { Put16(&a->bytes, endAt + 4, 1); }), 0},
      {"the directory on another disk",
       patched(plain, [&](Archive* a) { Put16(&a->bytes, endAt + 6, 1); }), 0},
      {"a directory size one too large",
       patched(plain,
               [&](Archive* a) {
                 Put32(&a->bytes, endAt + 12,
                       static_cast<std::uint32_t>(endAt - a->directoryAt + 1));
               }),
       0},
      {"a directory size one too small",
       patched(plain,
               [&](Archive* a) {
                 Put32(&a->bytes, endAt + 12,
                       static_cast<std::uint32_t>(endAt - a->directoryAt - 1));
               }),
       0},
      {"a directory size beyond the file",
       patched(plain, [&](Archive* a) { Put32(&a->bytes, endAt + 12, 0xFFFFFFF0); }), 0},
      {"a directory offset beyond the file",
       patched(plain, [&](Archive* a) { Put32(&a->bytes, endAt + 16, 0xFFFFFFF0); }), 0},
      {"a directory offset into the entries' data",
       patched(plain, [&](Archive* a) { Put32(&a->bytes, endAt + 16, 3); }), 0},
      {"a broken entry signature", patched(plain, [&](Archive* a) { a->bytes[firstEntry] = 'X'; }),
       0},
      {"a name running past the directory",
       patched(plain, [&](Archive* a) { Put16(&a->bytes, firstEntry + 28, 0xFFFF); }), 0},
      {"an extra field running past the directory",
       patched(plain, [&](Archive* a) { Put16(&a->bytes, firstEntry + 30, 0x2000); }), 0},
      {"an entry's data on another disk",
       patched(plain, [&](Archive* a) { Put16(&a->bytes, firstEntry + 34, 1); }), 0},
      {"a local header offset past the directory",
       patched(plain,
               [&](Archive* a) {
                 Put32(&a->bytes, firstEntry + 42, static_cast<std::uint32_t>(a->directoryAt));
               }),
       0},
      {"a local header offset far beyond the file",
       patched(plain, [&](Archive* a) { Put32(&a->bytes, firstEntry + 42, 0xFFFFFFF0); }), 0},
      {"a compressed size past the directory",
       patched(plain, [&](Archive* a) { Put32(&a->bytes, firstEntry + 20, 0x7FFFFFFF); }), 0},
      {"zip64 sizes wanted, no zip64 field",
       patched(plain, [&](Archive* a) { Put32(&a->bytes, firstEntry + 20, 0xFFFFFFFF); }), 0},
      {"zip64 offset wanted, no zip64 field",
       patched(plain, [&](Archive* a) { Put32(&a->bytes, firstEntry + 42, 0xFFFFFFFF); }), 0},
      {"zip64 field too short for what it must hold",
       patched(zip64,
               [&](Archive* a) {
                 Put16(&a->bytes, a->directoryAt + 46 + 12 + 2, 16);  // valdconf.ini's field
               }),
       0},
      {"zip64 field offset beyond the directory",
       patched(zip64,
               [&](Archive* a) { Put64(&a->bytes, a->directoryAt + 46 + 12 + 4 + 16, 0x10000); }),
       0},
      {"zip64 compressed size past the directory",
       patched(zip64,
               [&](Archive* a) {
                 Put64(&a->bytes, a->directoryAt + 46 + 12 + 4 + 8, std::uint64_t{1} << 62);
               }),
       0},
      {"zip64 entry count disagreeing with the end record",
       patched(zip64,
               [&](Archive* a) {
                 Put16(&a->bytes, a->endAt + 8, 5);
                 Put16(&a->bytes, a->endAt + 10, 5);
               }),
       0},
      {"zip64 entry count huge",
       patched(zip64,
               [&](Archive* a) {
                 Put64(&a->bytes, a->end64At + 24, std::uint64_t{1} << 40);
                 Put64(&a->bytes, a->end64At + 32, std::uint64_t{1} << 40);
               }),
       0},
      {"zip64 directory size huge",
       patched(zip64, [&](Archive* a) { Put64(&a->bytes, a->end64At + 40, ~std::uint64_t{0}); }),
       0},
      {"zip64 directory offset huge",
       patched(zip64,
               [&](Archive* a) { Put64(&a->bytes, a->end64At + 48, ~std::uint64_t{0} - 10); }),
       0},
      {"zip64 record size past the locator",
       patched(zip64, [&](Archive* a) { Put64(&a->bytes, a->end64At + 4, 45); }), 0},
      {"zip64 record size too small",
       patched(zip64, [&](Archive* a) { Put64(&a->bytes, a->end64At + 4, 10); }), 0},
      {"zip64 locator pointing at nothing",
       patched(zip64,
               [&](Archive* a) {
                 Put64(&a->bytes, lastLocator + 8, 5);
                 a->bytes[a->end64At] = 'X';
               }),
       0},
      {"zip64 locator naming a second disk",
       patched(zip64, [&](Archive* a) { Put32(&a->bytes, lastLocator + 16, 2); }), 0},
      {"zip64 records on a second disk",
       patched(zip64, [&](Archive* a) { Put32(&a->bytes, a->end64At + 16, 1); }), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeInMemory(c.bytes), c.safe) << c.what;
    EXPECT_EQ(JudgeAsPackage(c.bytes), c.safe) << c.what;
  }
}

// Data in front of the archive moves every offset it states; where both the stated place and
// the moved one hold a central directory, the tool might read either, so neither is taken.
TEST(ArchiveCheckTest, TwoCentralDirectoriesToChooseFromAreRefused) {
  // Two archives of the same layout, one behind the other, the second's offsets counted from its
  // own start: its stated directory offset meets the first one's directory.
  const std::vector<Entry> entries = {FileOrDirectory("valdconf.ini"),
                                      FileOrDirectory("TOOLS/run.bat")};
  const std::string front = Build(entries).bytes;
  Layout behindFront;
  behindFront.before = front;
  behindFront.offsetsCountBefore = false;
  const std::string twoDirectories = Build(entries, behindFront).bytes;
  EXPECT_EQ(JudgeInMemory(twoDirectories), 0);
  EXPECT_EQ(JudgeAsPackage(twoDirectories), 0);
  // The same bytes in front, less the first directory's signature: one choice is left.
  Layout behindOther = behindFront;
  const std::size_t frontDirectory = Build(entries).directoryAt;
  behindOther.before[frontDirectory] = 'X';
  const std::string oneDirectory = Build(entries, behindOther).bytes;
  EXPECT_EQ(JudgeInMemory(oneDirectory), 1);
  EXPECT_EQ(JudgeAsPackage(oneDirectory), 1);
}

// A staged path is the staging directory, the separator and the name, at most 259 characters.
TEST(ArchiveCheckTest, NamesLongerThanTheStagedPathAllowsAreRefused) {
  unit::PackageContext package(1);
  const std::size_t longest = platform::kMaxLocalPath - std::strlen(runContext.stagingDir) - 1;
  ASSERT_GT(longest, 20u);
  // A name of the given length below a directory, in components of at most 50 characters. A
  // component never leaves a single character over, which would end the name with '/' and make
  // it a directory's name one character shorter.
  const auto nameOf = [](std::size_t length) {
    std::string name;
    while (name.size() < length) {
      if (!name.empty()) name += '/';
      std::size_t component = std::min<std::size_t>(50, length - name.size());
      if (length - name.size() - component == 1) --component;
      name += std::string(component, 'n');
    }
    return name;
  };
  struct Case {
    std::string name;
    int safe;
  };
  const Case cases[] = {
      {nameOf(longest), 1},
      {nameOf(longest) + "/", 1},  // a directory's trailing '/' is not
                                   // part of its path
      {nameOf(longest + 1), 0},
      {nameOf(longest + 1) + "/", 0},
      {nameOf(longest - 1) + "/", 1},
  };
  for (const Case& c : cases) {
    unit::WriteFileBytes(package.directory().Join("eVL_VALD.zip"), Zip({c.name}));
    EXPECT_EQ(CheckPackageArchive(), c.safe) << c.name.size() << " characters";
  }
  // The length is the caller's to give.
  const std::string bytes = Zip({"abcdefghij"});
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  EXPECT_EQ(ArchiveBytesAreSafe(data, bytes.size(), 10), 1);
  EXPECT_EQ(ArchiveBytesAreSafe(data, bytes.size(), 9), 0);
  EXPECT_EQ(ArchiveBytesAreSafe(data, bytes.size(), 0), 0);
}

TEST(ArchiveCheckTest, TheArchiveIsLookedForWhereTheToolIsGivenIt) {
  const std::string bytes = Build(PackageEntries()).bytes;
  const std::string local = platform::kPathSeparator;
  for (const std::string& ending : {std::string(), local, std::string("/")}) {
    unit::PackageContext package(1);
    unit::WriteFileBytes(package.directory().Join("eVL_VALD.zip"), bytes);
    const std::string sourceDir = package.directory().path() + ending;
    runContext.sourceDir = sourceDir.c_str();
    EXPECT_EQ(CheckPackageArchive(), 1) << "[" << sourceDir << "]";
  }
  // No archive, a directory in its place, or an archive under another name.
  {
    unit::PackageContext package(1);
    EXPECT_EQ(CheckPackageArchive(), 0);
    unit::MakeDirectories(package.directory().Join("eVL_VALD.zip"));
    EXPECT_EQ(CheckPackageArchive(), 0);
  }
  {
    unit::PackageContext package(1);
    unit::WriteFileBytes(package.directory().Join("other.zip"), bytes);
    EXPECT_EQ(CheckPackageArchive(), 0);
  }
}

// The reads reach past 4 GiB on the 32-bit build too: an archive behind a sparse gap of more
// than 4 GiB, its offsets counting the gap (so zip64 holds them).
TEST(ArchiveCheckTest, AnArchiveBeyondFourGigabytesIsReadWhereItLies) {
  const std::uint64_t gap = (std::uint64_t{1} << 32) + 12345;
  for (const int encrypted : {0, 1}) {
    std::vector<Entry> entries = PackageEntries();
    if (encrypted) entries[4].flags = 1;
    Layout layout;
    layout.zip64 = true;
    layout.gap = gap;
    const std::string bytes = Build(entries, layout).bytes;

    unit::PackageContext package(1);
    const std::string path = package.directory().Join("eVL_VALD.zip");
    {
      std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
      out.seekp(static_cast<std::streamoff>(gap));
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) GTEST_SKIP() << "cannot write a file of more than 4 GiB";
    }
    std::error_code error;
    if (fs::file_size(fs::path(path), error) != gap + bytes.size()) {
      GTEST_SKIP() << "cannot write a file of more than 4 GiB";
    }
    EXPECT_EQ(CheckPackageArchive(), encrypted ? 0 : 1) << (encrypted ? "encrypted" : "plain");
    fs::remove(fs::path(path));
  }
}

// ---- Archives made by Info-ZIP Zip ---------------------------------------------------------

class ArchiveCheckZipToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kWindows || std::system("zip -v > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "the native zip tool is not at hand";
    }
  }

  // Runs a shell command in the content directory; the package archive is "$ZIP".
  int Run(const std::string& command) {
    const std::string line = "cd '" + content_.path() + "' && ZIP='" + Archive() + "' && (" +
                             command + ") > /dev/null 2>&1";
    return std::system(line.c_str());
  }
  std::string Archive() const { return package_.directory().Join("eVL_VALD.zip"); }
  void Write(const std::string& relative) {
    unit::WriteFileBytes(content_.Join(relative), "bytes of " + relative + "\r\n");
  }
  void WritePackageTree() {
    Write("valdconf.ini");
    Write("network.ini");
    Write("TOOLS/DIAG/run.bat");
    Write("TOOLS/DIAG/report.txt");
    Write("TOOLS/readme.txt");
    unit::MakeDirectories(content_.Join("TOOLS/EMPTY"));
  }

  unit::TempDir content_;
  unit::PackageContext package_{1};
};

TEST_F(ArchiveCheckZipToolTest, ArchivesOfAPlainTreePass) {
  WritePackageTree();
  const char* const commands[] = {
      "zip -qr $ZIP .",
      "zip -qr -0 $ZIP .",
      "zip -qr -D $ZIP .",
      "zip -qr -9 -D $ZIP valdconf.ini TOOLS",
      "zip -qr -fz $ZIP .",
      "zip -qr -fz -0 -D $ZIP .",
      "zip -qr - . > $ZIP",
      "zip -qr -fz - . > $ZIP",
      "zip -qr -z $ZIP . < network.ini",
      // Data in front, offsets as written and adjusted the way self-extractors are.
      "zip -qr stub.zip . && printf 'stub program %0500d' 0 > $ZIP && cat stub.zip >> $ZIP",
      "zip -qr -fz stub.zip . && printf 'stub %0900d' 0 > $ZIP && cat stub.zip >> $ZIP",
      "zip -qr stub.zip . && printf 'stub %0700d' 0 > $ZIP && cat stub.zip >> $ZIP && zip -qA $ZIP",
  };
  for (const char* command : commands) {
    fs::remove(fs::path(Archive()));
    fs::remove(fs::path(content_.Join("stub.zip")));
    ASSERT_EQ(Run(command), 0) << command;
    EXPECT_EQ(CheckPackageArchive(), 1) << command;
  }
}

// The writer above makes what the tool itself reads without a warning, so the verdicts on its
// archives are verdicts on archives the tool would expand.
TEST_F(ArchiveCheckZipToolTest, TheCraftedArchivesThatPassAreOnesUnZipReadsCleanly) {
  if (std::system("unzip -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "no unzip at hand";
  Layout zip64;
  zip64.zip64 = true;
  Layout prefixed;
  prefixed.before = std::string(700, 'S');
  Layout commented;
  commented.comment = "package";
  for (const Layout& layout : {Layout(), zip64, prefixed, commented}) {
    const std::string bytes = Build(PackageEntries(), layout).bytes;
    unit::WriteFileBytes(Archive(), bytes);
    ASSERT_EQ(CheckPackageArchive(), 1);
    EXPECT_EQ(Run("unzip -tqq $ZIP"), 0)
        << "zip64 " << layout.zip64 << ", " << layout.before.size() << " bytes in front";
  }
}

TEST_F(ArchiveCheckZipToolTest, ArchivesTheToolWouldAskAboutAreRefused) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* command;
  };
  const Case cases[] = {
      {"a password", [this] { WritePackageTree(); }, "zip -qr -P secret $ZIP ."},
      {"a link", [this] { WritePackageTree(); },
       "ln -s valdconf.ini TOOLS/link && zip -qry $ZIP ."},
      {"names differing in letter case",
       [this] {
         Write("readme.txt");
         Write("README.TXT");
       },
       "zip -qr $ZIP ."},
      {"one directory in two letter cases",
       [this] {
         Write("Dir/a");
         Write("dir/b");
       },
       "zip -qr -D $ZIP ."},
      {"a device name", [this] { Write("TOOLS/con.txt"); }, "zip -qr $ZIP ."},
      {"a trailing dot", [this] { Write("TOOLS/file."); }, "zip -qr $ZIP ."},
      {"a trailing blank", [this] { Write("TOOLS/file "); }, "zip -qr $ZIP ."},
      {"a backslash", [this] { Write("TOOLS/a\\b"); }, "zip -qr $ZIP ."},
      {"a colon", [this] { Write("TOOLS/a:b"); }, "zip -qr $ZIP ."},
      {"a configuration directory", [this] { Write("valdconf.ini/x"); }, "zip -qr $ZIP ."},
  };
  for (const Case& c : cases) {
    fs::remove_all(fs::path(content_.path()));
    unit::MakeDirectories(content_.path());
    fs::remove(fs::path(Archive()));
    c.prepare();
    ASSERT_EQ(Run(c.command), 0) << c.what;
    EXPECT_EQ(CheckPackageArchive(), 0) << c.what;
  }
}

}  // namespace
