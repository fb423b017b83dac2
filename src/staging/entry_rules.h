// The rules one entry of the package's archive must pass on its own, before the check holds
// the names together (name_tree.h): its header fields, and its name. Each returns the rule the
// entry breaks (archive_refusal.h), or kNoArchiveRule.
#pragma once

#include <cstddef>
#include <cstdint>

#include "staging/archive_refusal.h"

// Whether an entry's header fields are those of one the tool expands as the check reads it:
// not encrypted (the tool would ask for a password), no Unix link, made neither on nor for VMS
// (the tool drops version suffixes and may ask whether to expand it), and MS-DOS attributes of
// a plain file or directory (a volume label the tool passes over; a device; the directory bit
// on a name without a trailing '/').
ArchiveRule EntryHeaderRule(unsigned madeBy, unsigned needed, unsigned flags, unsigned method,
                            std::uint32_t externalAttributes, bool isDirectory);

// Whether an entry's name, without its trailing '/' (keptLength of it), lands where it says on
// both targets: nothing the two file systems or the tool read differently, no way out of the
// staging tree, nothing Windows renames, and no directory where the program writes its own
// files. The name is refused when it is empty or longer than longestName, or holds a byte
// outside printable ASCII (0x20-0x7E), one of  : \ < > " | ? *,  an empty, "." or ".."
// component, a component ending in a dot or a blank, a Windows device name, a VMS version
// (';' and only digits up to the end of a component) or '~' followed by a letter or a digit (on
// Windows possibly the short name of another entry); or when it makes a directory of
// "valdconf.ini", "VALDCONF.TXT" or "network.ini" (any letter case) at the top of the tree.
ArchiveRule EntryNameRule(const char* name, std::size_t keptLength, bool directory,
                          std::size_t longestName);

// Whether a name at the top of the staging tree (no '/') is one of the program's own files,
// made or replaced there by the program before the upload: "valdconf.ini", "valdconf.txt" or
// "network.ini" in any letter case.
bool IsOwnFileName(const char* name, std::size_t length);
