// The state directory's rule: which owners and access entries leave the machine's state
// directory to the program alone, on both targets alike.
#include <gtest/gtest.h>

#include <vector>

#include "platform/state_directory_rule.h"

namespace {

using state_directory::AccessEntry;
using state_directory::Description;
using state_directory::IsSafe;
using state_directory::kTrustAdministration;
using state_directory::kTrustOwnAccount;

// Short names for the four trustees the rows below are built from. The two trust rules part only
// over kOwn: it is accepted under kTrustOwnAccount and refused under kTrustAdministration. kOther
// as owner is refused under both.
constexpr auto kAdministrators = state_directory::kTrusteeAdministrators;
constexpr auto kSystem = state_directory::kTrusteeSystem;
constexpr auto kOwn = state_directory::kTrusteeOwnAccount;
constexpr auto kOther = state_directory::kTrusteeOther;
// Holds changing and harmless bits together, so one allowing entry with it for an account that is
// not trusted makes the directory unsafe.
constexpr std::uint32_t kFullControl = 0x001f01ff;
// 0x100000 + 0x20000 + 0x80 + 0x20 + 0x8 + 0x1, each of them in the harmless list further down, so
// kOther may hold it.
constexpr std::uint32_t kReadAndExecute = 0x001200a9;

// One directory with the verdict expected under each trust rule. Rows are filled by position, so a
// new field belongs at the end, with a default that keeps the existing rows valid.
struct RuleCase {
  const char* name;
  state_directory::Trustee owner;
  std::vector<AccessEntry> entries;
  bool administrationSafe;  // under kTrustAdministration (Windows)
  bool ownAccountSafe;      // under kTrustOwnAccount
  // Tells a NULL list from an empty one, as entries is empty in both: false is unsafe under both
  // rules, true with no entries is safe.
  bool hasAccessList = true;
  bool isDirectory = true;
  bool isLink = false;
};

TEST(StateDirectoryRule, OwnerAndEntriesDecide) {
  const RuleCase cases[] = {
      {"the program's own descriptor",
       kAdministrators,
       {{kSystem, kFullControl, true}, {kAdministrators, kFullControl, true}},
       true,
       true},
      {"owned by SYSTEM, everyone may read",
       kSystem,
       {{kOther, kReadAndExecute, true}},
       true,
       true},
      {"owned by another user", kOther, {{kAdministrators, kFullControl, true}}, false, false},
      {"owned by the program's account",
       kOwn,
       {{kAdministrators, kFullControl, true}},
       false,
       true},
      {"the program's account may write",
       kAdministrators,
       {{kOwn, kFullControl, true}},
       false,
       true},
      {"a NULL access list", kAdministrators, {}, false, false, false},
      {"an empty access list", kAdministrators, {}, true, true},
      {"a denying entry for everyone",
       kAdministrators,
       {{kOther, kFullControl, false}},
       true,
       true},
      {"not a directory", kAdministrators, {}, false, false, true, false},
      {"a reparse point", kAdministrators, {}, false, false, true, true, true},
      // What %ProgramData% hands down: users may add files and folders, and own what they add.
      {"inherited from ProgramData",
       kAdministrators,
       {{kSystem, kFullControl, true},
        {kAdministrators, kFullControl, true},
        {kOther, 0x10000000, true},
        {kOther, kReadAndExecute, true},
        {kOther, 0x00000116, true}},
       false,
       false},
      // Wine's default for a directory it makes: its user owns it.
      {"Wine's default",
       kOwn,
       {{kSystem, kFullControl, true}, {kOwn, kFullControl, true}, {kOther, kReadAndExecute, true}},
       false,
       true},
  };
  for (const RuleCase& c : cases) {
    // Entries go in as a pointer and a count, so the row has to outlive the description.
    const Description description{c.isDirectory,   c.isLink,         c.owner,
                                  c.hasAccessList, c.entries.data(), c.entries.size()};
    EXPECT_EQ(IsSafe(description, kTrustAdministration), c.administrationSafe ? 1 : 0) << c.name;
    EXPECT_EQ(IsSafe(description, kTrustOwnAccount), c.ownAccountSafe ? 1 : 0) << c.name;
  }
}

// Every right that adds, changes or deletes, alone, for another account: unsafe; reading,
// listing, passing through and synchronizing: safe.
TEST(StateDirectoryRule, EachChangingRightAloneIsUnsafe) {
  // One bit each, so a right missing from the rule fails under its own number. The 0x116 in the
  // ProgramData row is 0x100 + 0x10 + 0x4 + 0x2, four of these.
  const std::uint32_t changing[] = {0x2,     0x4,     0x10,      0x40,      0x100,      0x10000,
                                    0x40000, 0x80000, 0x1000000, 0x2000000, 0x10000000, 0x40000000};
  for (const std::uint32_t right : changing) {
    const AccessEntry entry{kOther, right, true};
    // The owner is an accepted one and the list is present, which leaves the single entry to
    // decide the result.
    const Description description{true, false, kAdministrators, true, &entry, 1};
    EXPECT_EQ(IsSafe(description, kTrustAdministration), 0) << std::hex << right;
  }
  // The last value combines several bits, to show that harmless rights stay harmless together.
  const std::uint32_t harmless[] = {0x1,      0x8,        0x20,       0x80,           0x20000,
                                    0x100000, 0x80000000, 0x20000000, kReadAndExecute};
  for (const std::uint32_t right : harmless) {
    const AccessEntry entry{kOther, right, true};
    const Description description{true, false, kAdministrators, true, &entry, 1};
    EXPECT_EQ(IsSafe(description, kTrustAdministration), 1) << std::hex << right;
  }
}

TEST(StateDirectoryRule, ModesOfThePosixForm) {
  const struct {
    bool isDirectory;
    bool owned;
    // Carries the file type bits as st_mode does. Write bits for group or others (022) decide:
    // 040775 has 020 and 040757 has 002, so both fail. The sticky bit changes nothing: 041755
    // passes and 041777 fails.
    unsigned mode;
    bool safe;
  } cases[] = {
      {true, true, 040700, true},   {true, true, 040755, true},    {true, true, 041755, true},
      {true, true, 040775, false},  {true, true, 040757, false},   {true, true, 041777, false},
      {true, false, 040700, false}, {false, true, 0100600, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(state_directory::ModeIsSafe(c.isDirectory, false, c.owned, c.mode), c.safe ? 1 : 0)
        << std::oct << c.mode << " owned " << c.owned;
  }
  // Same values as the first row except for the link flag, so the link alone causes the refusal.
  EXPECT_EQ(state_directory::ModeIsSafe(true, true, true, 040700), 0);
}

}  // namespace
