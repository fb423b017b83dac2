// The Windows layer's own internals, declared apart from the seam so that the Windows unit tests
// reach them: the reading of a security descriptor for the state directory's rule
// (state_directory_rule.h).
#pragma once

#include <cstddef>

#include "platform/state_directory_rule.h"

namespace platform {

// What a security descriptor says of its owner and access list, for state_directory::IsSafe:
// Administrators, SYSTEM and the program's own account (the token's user) by name, everyone
// else as kTrusteeOther; entries of kinds other than plain allowing and denying ones as
// allowing entries of kTrusteeOther. At most capacity entries are described; a list with more
// is described as one entry allowing everything to others. isDirectory and isLink are left
// for the caller. Returns nonzero on success.
int DescribeSecurityDescriptor(void* descriptor, state_directory::Description* description,
                               state_directory::AccessEntry* entries, std::size_t capacity);

}  // namespace platform
