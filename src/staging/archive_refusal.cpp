#include "staging/archive_refusal.h"

const char* ArchiveRuleText(ArchiveRule rule) {
  switch (rule) {
    case kNoArchiveRule:
      return "";
    case kUnreadableRecordsRule:
      return "central directory or end records unreadable";
    case kEmptyEntryNameRule:
      return "an entry with an empty name";
    case kEncryptedRule:
      return "encrypted";
    case kUnixLinkRule:
      return "a Unix link";
    case kVmsHostRule:
      return "made on or for VMS";
    case kVolumeOrDeviceRule:
      return "MS-DOS attributes of a volume label or a device";
    case kDirectoryAttributeRule:
      return "the directory attribute on a name without a trailing '/'";
    case kZip64ValuesRule:
      return "zip64 values missing, or extra fields that overrun";
    case kUnicodePathRule:
      return "the Info-ZIP Unicode Path extra field";
    case kDataOutsideRule:
      return "data outside the archive before the central directory";
    case kNameLengthRule:
      return "a name that is empty or longer than the staging tree takes";
    case kNameByteRule:
      return "a byte outside printable ASCII, or one of : \\ < > \" | ? *";
    case kEmptyComponentRule:
      return "an empty component";
    case kComponentEndRule:
      return "a component ending in a dot or a blank";
    case kDeviceNameRule:
      return "a Windows device name";
    case kVersionOrShortNameRule:
      return "a VMS version, or '~' and a letter or digit (a short name)";
    case kOwnFileDirectoryRule:
      return "a directory of the partition's own configuration or network file";
    case kNameBytesBoundRule:
      return "more name bytes than the check holds";
    case kSizeNoVolumeHoldsRule:
      return "a size no volume holds";
    case kDirectoryPathsBoundRule:
      return "more directory paths than the check holds";
    case kNameTwiceRule:
      return "a name twice, regardless of letter case";
    case kDirectoryTwoCasesRule:
      return "a directory spelled in two letter cases";
    case kBelowFileRule:
      return "below a name that is a file";
  }
  return "";
}
