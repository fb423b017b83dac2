// The Windows build's state directory descriptor: what its text form makes, read back as the
// rule sees it. This Wine does not keep a descriptor given at creation, so the descriptor and
// the reading are held here rather than on a directory.
#include <windows.h>
// After <windows.h>, which it needs.
#include <gtest/gtest.h>
#include <sddl.h>

#include <string>

#include "platform/state_directory_rule.h"
#include "platform/win32_private.h"

namespace {

struct Described {
  state_directory::Description description{};
  state_directory::AccessEntry entries[16];
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  bool read = false;
};

Described Describe(const char* text) {
  Described result;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return result;
  }
  result.read = platform::DescribeSecurityDescriptor(descriptor, &result.description,
                                                     result.entries, 16) != 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &result.control, &revision);
  LocalFree(descriptor);
  result.description.isDirectory = true;
  return result;
}

TEST(StateDirectoryDescriptor, IsOwnedByAdministratorsProtectedAndSafe) {
  const Described made = Describe(state_directory::kWindowsDescriptor);
  ASSERT_TRUE(made.read);
  EXPECT_EQ(made.description.owner, state_directory::kTrusteeAdministrators);
  EXPECT_TRUE((made.control & SE_DACL_PROTECTED) != 0) << std::hex << made.control;
  ASSERT_TRUE(made.description.hasAccessList);
  ASSERT_EQ(made.description.entryCount, 2u);
  EXPECT_EQ(made.entries[0].trustee, state_directory::kTrusteeSystem);
  EXPECT_EQ(made.entries[1].trustee, state_directory::kTrusteeAdministrators);
  for (const auto& entry : made.entries) {
    if (&entry - made.entries >= 2) break;
    EXPECT_TRUE(entry.allows);
    EXPECT_EQ(entry.rights, 0x001f01ffu);  // FILE_ALL_ACCESS
  }
  EXPECT_EQ(state_directory::IsSafe(made.description, state_directory::kTrustAdministration), 1);
}

// Descriptors as the system could hand them, read as the program reads an existing directory's.
TEST(StateDirectoryDescriptor, ExistingDescriptorsAreReadForTheRule) {
  const struct {
    const char* text;
    bool safe;
  } cases[] = {
      {"O:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)", true},
      {"O:BAD:(D;OICI;FA;;;WD)(A;OICI;FA;;;BA)", true},
      // %ProgramData%'s own entries, handed down: users may create files and folders.
      {"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)(A;OICI;0x1200a9;;;BU)"
       "(A;CI;0x116;;;BU)",
       false},
      {"O:BUD:(A;OICI;FA;;;BA)", false},
      {"O:S-1-5-21-1-2-3-1001D:(A;OICI;FA;;;SY)", false},
      {"O:BAD:(A;;0x2;;;WD)", false},
      {"O:BAD:(A;;GW;;;AU)", false},
  };
  for (const auto& c : cases) {
    const Described described = Describe(c.text);
    ASSERT_TRUE(described.read) << c.text;
    EXPECT_EQ(state_directory::IsSafe(described.description, state_directory::kTrustAdministration),
              c.safe ? 1 : 0)
        << c.text;
  }
}

// A NULL access list lets everyone do everything. (Wine's text parser makes an empty list of
// "D:NO_ACCESS_CONTROL", so the descriptor is made by hand.)
TEST(StateDirectoryDescriptor, ANullAccessListIsUnsafe) {
  SECURITY_DESCRIPTOR descriptor;
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof administrators;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
  ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, administrators, FALSE));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
  state_directory::Description description{};
  state_directory::AccessEntry entries[4];
  ASSERT_NE(platform::DescribeSecurityDescriptor(&descriptor, &description, entries, 4), 0);
  description.isDirectory = true;
  EXPECT_EQ(description.owner, state_directory::kTrusteeAdministrators);
  EXPECT_FALSE(description.hasAccessList);
  EXPECT_EQ(state_directory::IsSafe(description, state_directory::kTrustAdministration), 0);
}

}  // namespace
