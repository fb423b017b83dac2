// The rules one entry's name must pass on its own, as a table of names per rule: the names the
// tool would write elsewhere or under another name on either target, and the names right next
// to them that pass. The walk that applies them to an archive is archive_check_test's.
#include "staging/entry_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kLongestName = 40;

struct NameCase {
  std::string name;  // as the archive holds it: a directory's with its trailing '/'
  ArchiveRule rule;
};

ArchiveRule RuleOf(const std::string& name, std::size_t longestName = kLongestName) {
  const bool directory = !name.empty() && name.back() == '/';
  return EntryNameRule(name.data(), directory ? name.size() - 1 : name.size(), directory,
                       longestName);
}

TEST(EntryRulesTest, EachNameIsRefusedByItsRule) {
  const NameCase cases[] = {
      // Empty, or longer than the staging tree takes (a directory's '/' is not counted).
      {"/", kNameLengthRule},
      {std::string(kLongestName + 1, 'n'), kNameLengthRule},
      {std::string(kLongestName + 1, 'n') + "/", kNameLengthRule},
      {std::string(kLongestName, 'n'), kNoArchiveRule},
      {std::string(kLongestName, 'n') + "/", kNoArchiveRule},
      // Bytes outside printable ASCII, spelled on disk as the tool's host, code page, locale
      // and best fit make them (Latin-1, UTF-8, code page 437, DEL, controls, NUL), and the
      // characters Windows keeps out of names; the backslash, a separator on Windows only.
      {"Caf\xe9.txt", kNameByteRule},
      {"\xc4rger/", kNameByteRule},
      {"DIAG/\xc3\xa9.TXT", kNameByteRule},
      {"DIAG\xe2\x88\x95"
       "B.EXE",
       kNameByteRule},
      {"DIAG\xef\xbc\xbc"
       "B.EXE",
       kNameByteRule},
      {"DIAG/\x82T\x82.TXT", kNameByteRule},
      {"del\x7f", kNameByteRule},
      {"tab\there", kNameByteRule},
      {"line\x1f", kNameByteRule},
      {std::string("a\0b", 3), kNameByteRule},
      {"\\abs", kNameByteRule},
      {"a\\b", kNameByteRule},
      {"dir\\", kNameByteRule},
      {"c:x", kNameByteRule},
      {"a/c:x", kNameByteRule},
      {"a:b", kNameByteRule},
      {"a<b", kNameByteRule},
      {"a>b", kNameByteRule},
      {"a\"b", kNameByteRule},
      {"a|b", kNameByteRule},
      {"what?", kNameByteRule},
      {"dir/*.txt", kNameByteRule},
      {"~ !#$%&'()+,-;=@[]^_`{}", kNoArchiveRule},
      // Empty components: absolute names, doubled and trailing separators.
      {"/abs", kEmptyComponentRule},
      {"a//b", kEmptyComponentRule},
      {"a//", kEmptyComponentRule},
      // ".", "..", and components Windows would store without their trailing dot or blank.
      {"../x", kComponentEndRule},
      {"a/../b", kComponentEndRule},
      {"a/..", kComponentEndRule},
      {"./a", kComponentEndRule},
      {"a/./b", kComponentEndRule},
      {"a.", kComponentEndRule},
      {"a ", kComponentEndRule},
      {"dir./x", kComponentEndRule},
      {"dir /x", kComponentEndRule},
      {"dir ./", kComponentEndRule},
      {".hidden", kNoArchiveRule},
      {" lead", kNoArchiveRule},
      // Windows device names, in any letter case, with or without an extension.
      {"CON", kDeviceNameRule},
      {"con.txt", kDeviceNameRule},
      {"dir/nul", kDeviceNameRule},
      {"Aux.tar.gz", kDeviceNameRule},
      {"COM1", kDeviceNameRule},
      {"com9.x", kDeviceNameRule},
      {"lpt1", kDeviceNameRule},
      {"LPT9.log", kDeviceNameRule},
      {"prn/x", kDeviceNameRule},
      {"CONIN$", kDeviceNameRule},
      {"conout$.log", kDeviceNameRule},
      {"PRN .txt", kDeviceNameRule},
      {"nul ", kComponentEndRule},
      {"COM10", kNoArchiveRule},
      {"LPT0.log", kNoArchiveRule},
      {"a.con", kNoArchiveRule},
      {"conin", kNoArchiveRule},
      // A VMS version, which the tool drops, and the shape of a short name, which on Windows
      // may be another entry's.
      {"DIAG/B.EXE;12", kVersionOrShortNameRule},
      {"B.EXE;", kVersionOrShortNameRule},
      {"dir;1/x", kVersionOrShortNameRule},
      {"LONGFI~1.EXE", kVersionOrShortNameRule},
      {"LONG~I1N.EXE", kVersionOrShortNameRule},
      {"dir~2/x", kVersionOrShortNameRule},
      {"a~b", kVersionOrShortNameRule},
      {"a~B", kVersionOrShortNameRule},
      {"A;B.TXT", kNoArchiveRule},
      {"DIAG/X;1A", kNoArchiveRule},
      {"A~.TXT", kNoArchiveRule},
      {"~-x", kNoArchiveRule},
      {"~", kNoArchiveRule},
      // Directories at the top where the program writes its own files; as files, or deeper
      // down, they are the archive's.
      {"valdconf.ini/", kOwnFileDirectoryRule},
      {"VALDCONF.INI/x", kOwnFileDirectoryRule},
      {"valdconf.txt/", kOwnFileDirectoryRule},
      {"Network.ini/a/b", kOwnFileDirectoryRule},
      {"network.ini/", kOwnFileDirectoryRule},
      {"valdconf.ini", kNoArchiveRule},
      {"NETWORK.INI", kNoArchiveRule},
      {"TOOLS/valdconf.ini/x", kNoArchiveRule},
      {"network.ini.d/", kNoArchiveRule},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(ArchiveRuleText(RuleOf(c.name)), std::string(ArchiveRuleText(c.rule)))
        << "[" << c.name << "]";
  }
  // The longest name is the caller's to give.
  EXPECT_EQ(RuleOf("abcdefghij", 10), kNoArchiveRule);
  EXPECT_EQ(RuleOf("abcdefghij", 9), kNameLengthRule);
  EXPECT_EQ(RuleOf("a", 0), kNameLengthRule);
}

// The header fields of an entry the tool would ask about, or pass over, or read as another
// kind: each rule alone, and the values right next to it that pass.
TEST(EntryRulesTest, EachHeaderIsRefusedByItsRule) {
  constexpr unsigned kUnix = 0x031E;
  constexpr std::uint32_t kUnixFile = 0100644u << 16;
  struct HeaderCase {
    const char* what;
    unsigned madeBy;
    unsigned needed;
    unsigned flags;
    unsigned method;
    std::uint32_t attributes;
    bool directory;
    ArchiveRule rule;
  };
  const HeaderCase cases[] = {
      {"a plain file", kUnix, 20, 0, 8, kUnixFile, false, kNoArchiveRule},
      {"a plain directory", kUnix, 20, 0, 0, (040755u << 16) | 0x10, true, kNoArchiveRule},
      {"traditional encryption", kUnix, 20, 0x0001, 8, kUnixFile, false, kEncryptedRule},
      {"strong encryption", kUnix, 20, 0x0041, 8, kUnixFile, false, kEncryptedRule},
      {"strong encryption bit alone", kUnix, 20, 0x0040, 8, kUnixFile, false, kEncryptedRule},
      {"AES method", kUnix, 20, 0, 99, kUnixFile, false, kEncryptedRule},
      {"data descriptor and UTF-8 flags", kUnix, 20, 0x0808, 8, kUnixFile, false, kNoArchiveRule},
      {"Unix link", kUnix, 20, 0, 0, 0120777u << 16, false, kUnixLinkRule},
      {"Unix link from another Unix version", 0x0314, 20, 0, 0, 0120777u << 16, false,
       kUnixLinkRule},
      {"link bits from an NTFS host", 0x0A14, 20, 0, 0, (0120777u << 16) | 0x20, false,
       kNoArchiveRule},
      {"made on NTFS", 0x0A14, 20, 0, 8, 0x20, false, kNoArchiveRule},
      {"Unix socket bits", kUnix, 20, 0, 0, 0140777u << 16, false, kNoArchiveRule},
      {"link bits from a DOS host", 0x0014, 20, 0, 0, 0120777u << 16, false, kNoArchiveRule},
      {"made on VMS", 0x0214, 20, 0, 8, 0, false, kVmsHostRule},
      {"needed for VMS", kUnix, 0x020A, 0, 8, kUnixFile, false, kVmsHostRule},
      {"DOS volume label", 0x0014, 20, 0, 0, 0x08, false, kVolumeOrDeviceRule},
      {"DOS device", kUnix, 20, 0, 0, kUnixFile | 0x40, false, kVolumeOrDeviceRule},
      {"DOS directory bit on a file", 0x0014, 20, 0, 0, 0x10, false, kDirectoryAttributeRule},
      {"DOS read-only, hidden, system, archive", 0x0014, 20, 0, 0, 0x27, false, kNoArchiveRule},
  };
  for (const HeaderCase& c : cases) {
    EXPECT_EQ(ArchiveRuleText(EntryHeaderRule(c.madeBy, c.needed, c.flags, c.method, c.attributes,
                                              c.directory)),
              std::string(ArchiveRuleText(c.rule)))
        << c.what;
  }
}

TEST(EntryRulesTest, TheProgramsOwnFilesAreKnownInAnyLetterCase) {
  const struct {
    const char* name;
    bool own;
  } cases[] = {
      {"valdconf.ini", true},
      {"VALDCONF.INI", true},
      {"Valdconf.Txt", true},
      {"network.ini", true},
      {"NETWORK.INI", true},
      {"network.txt", false},
      {"valdconf.in", false},
      {"valdconf.ini.bak", false},
      {"TOOLS/valdconf.ini", false},
      {"valdconf.ini/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsOwnFileName(c.name, std::strlen(c.name)), c.own) << c.name;
  }
}

}  // namespace
