// When the machine's state directory may be trusted: the one rule both targets apply to what
// the system tells of the directory (its owner and its access entries), kept apart from the
// system calls so that it is tested on both targets alike. The program runs as administrator;
// whatever another account could have written there must never decide what it installs.
// Kept apart from the system calls so that a unit test holds the rule on both targets: each
// platform layer's MakeOwnDirectory applies it, and nothing outside src/platform/ but the tests
// includes it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace state_directory {

// Whom an owner or an access entry names.
enum Trustee : int {
  kTrusteeAdministrators = 0,  // S-1-5-32-544
  kTrusteeSystem = 1,          // S-1-5-18
  kTrusteeOwnAccount = 2,      // the account the program runs as (POSIX: geteuid())
  kTrusteeOther = 3,           // anyone else, groups and Everyone included
};

// Access rights (Windows' bit values; POSIX write bits are given as kRightAddFile) that add,
// change or delete something in or about the directory.
inline constexpr std::uint32_t kRightAddFile = 0x00000002;          // FILE_ADD_FILE
inline constexpr std::uint32_t kRightAddSubdirectory = 0x00000004;  // FILE_ADD_SUBDIRECTORY
inline constexpr std::uint32_t kRightWriteEa = 0x00000010;          // FILE_WRITE_EA
inline constexpr std::uint32_t kRightDeleteChild = 0x00000040;      // FILE_DELETE_CHILD
inline constexpr std::uint32_t kRightWriteAttributes = 0x00000100;  // FILE_WRITE_ATTRIBUTES
inline constexpr std::uint32_t kRightDelete = 0x00010000;           // DELETE
inline constexpr std::uint32_t kRightWriteDac = 0x00040000;         // WRITE_DAC
inline constexpr std::uint32_t kRightWriteOwner = 0x00080000;       // WRITE_OWNER
inline constexpr std::uint32_t kRightSystemSecurity = 0x01000000;   // ACCESS_SYSTEM_SECURITY
inline constexpr std::uint32_t kRightMaximumAllowed = 0x02000000;   // MAXIMUM_ALLOWED
inline constexpr std::uint32_t kRightGenericAll = 0x10000000;       // GENERIC_ALL
inline constexpr std::uint32_t kRightGenericWrite = 0x40000000;     // GENERIC_WRITE
inline constexpr std::uint32_t kChangingRights =
    kRightAddFile | kRightAddSubdirectory | kRightWriteEa | kRightDeleteChild |
    kRightWriteAttributes | kRightDelete | kRightWriteDac | kRightWriteOwner |
    kRightSystemSecurity | kRightMaximumAllowed | kRightGenericAll | kRightGenericWrite;

// One access entry. Entries that only apply to what is made below the directory count as
// much as the others: the set-aside file is made there.
struct AccessEntry {
  Trustee trustee;
  std::uint32_t rights;
  bool allows;  // false: a denying entry, which takes rights away and never makes it unsafe
};

// What the system tells of the directory at the state directory's path.
struct Description {
  bool isDirectory;
  bool isLink;  // a symbolic link or any other reparse point
  Trustee owner;
  bool hasAccessList;  // false: a NULL DACL, which lets everyone do everything
  const AccessEntry* entries;
  std::size_t entryCount;
};

// Which accounts may own the directory and hold changing rights on it.
enum Trust : int {
  // Windows: Administrators and SYSTEM only.
  kTrustAdministration = 0,
  // POSIX, and on Windows a file system that keeps no security descriptor (it reads back its
  // own default, made for the program's own account): the program's own account too.
  kTrustOwnAccount = 1,
};

inline bool IsTrusted(Trustee trustee, Trust trust) {
  return trustee == kTrusteeAdministrators || trustee == kTrusteeSystem ||
         (trust == kTrustOwnAccount && trustee == kTrusteeOwnAccount);
}

// Nonzero when the directory may be used as it is: a directory and no link, owned by a trusted
// account, and no entry that lets anyone else add, change or delete anything.
inline int IsSafe(const Description& description, Trust trust) {
  if (!description.isDirectory || description.isLink) return 0;
  if (!IsTrusted(description.owner, trust) || !description.hasAccessList) return 0;
  for (std::size_t index = 0; index < description.entryCount; ++index) {
    const AccessEntry& entry = description.entries[index];
    if (entry.allows && (entry.rights & kChangingRights) != 0 && !IsTrusted(entry.trustee, trust)) {
      return 0;
    }
  }
  return 1;
}

// The POSIX form of the rule: the mode's group and other write bits are entries for others.
inline int ModeIsSafe(bool isDirectory, bool isLink, bool ownedByOwnAccount, unsigned mode) {
  const AccessEntry entries[] = {
      {kTrusteeOther, (mode & 020) != 0 ? kRightAddFile : 0u, true},
      {kTrusteeOther, (mode & 002) != 0 ? kRightAddFile : 0u, true},
  };
  const Description description{
      isDirectory, isLink,  ownedByOwnAccount ? kTrusteeOwnAccount : kTrusteeOther,
      true,        entries, 2};
  return IsSafe(description, kTrustOwnAccount);
}

// The descriptor the Windows build makes the directory with, and gives an existing one that
// fails the rule: owner Administrators; a protected list (nothing inherited from above) with
// full control for SYSTEM and Administrators, for the directory and everything below it.
inline constexpr char kWindowsDescriptor[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

}  // namespace state_directory
