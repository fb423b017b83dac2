// Why the archive check refused an archive: the rule, and the entry it refused as the archive
// holds its name. Every rule of the check is listed here once, with the text the run log
// gives it.
#pragma once

#include <string>

enum ArchiveRule : int {
  kNoArchiveRule,  // not refused, or the archive could not be opened
  // The end records and the central directory.
  kUnreadableRecordsRule,
  // One entry's header fields (EntryHeaderRule).
  kEmptyEntryNameRule,
  kEncryptedRule,
  kUnixLinkRule,
  kVmsHostRule,
  kVolumeOrDeviceRule,
  kDirectoryAttributeRule,
  kZip64ValuesRule,
  kUnicodePathRule,
  kDataOutsideRule,
  // One entry's name (EntryNameRule).
  kNameLengthRule,
  kNameByteRule,
  kEmptyComponentRule,
  kComponentEndRule,
  kDeviceNameRule,
  kVersionOrShortNameRule,
  kOwnFileDirectoryRule,
  // What the check holds in memory.
  kNameBytesBoundRule,
  kSizeNoVolumeHoldsRule,
  kDirectoryPathsBoundRule,
  // The names together (NamesFormOneTree).
  kNameTwiceRule,
  kDirectoryTwoCasesRule,
  kBelowFileRule,
};

// The rule as the run log says it ("a Windows device name"); "" for kNoArchiveRule.
const char* ArchiveRuleText(ArchiveRule rule);

// A refusal: the rule, and the refused entry's name exactly as the archive holds it (a
// directory's trailing '/' included), empty where the rule concerns no one entry, as for the
// central directory's make-up, or where the entry cannot be read again to be named.
struct ArchiveRefusal {
  ArchiveRule rule = kNoArchiveRule;
  std::string entryName;
};
