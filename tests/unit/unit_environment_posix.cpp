// Environment and privilege changes for the unit tests, POSIX.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "unit_support.h"

namespace unit {

void SetEnvironment(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

namespace {

// The thread's capabilities before the first change, to give back.
__user_cap_header_struct gCapabilityHeader = {_LINUX_CAPABILITY_VERSION_3, 0};
__user_cap_data_struct gSavedCapabilities[_LINUX_CAPABILITY_U32S_3] = {};

}  // namespace

OrdinaryDirectoryPermissions::OrdinaryDirectoryPermissions() {
  if (syscall(SYS_capget, &gCapabilityHeader, gSavedCapabilities) != 0) return;
  __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3];
  for (int word = 0; word < _LINUX_CAPABILITY_U32S_3; ++word)
    lowered[word] = gSavedCapabilities[word];
  // Both capabilities lie in the first word; the effective set alone is lowered, so the
  // permitted set still allows them back.
  lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  setAside_ = syscall(SYS_capset, &gCapabilityHeader, lowered) == 0;
}

OrdinaryDirectoryPermissions::~OrdinaryDirectoryPermissions() {
  if (setAside_) syscall(SYS_capset, &gCapabilityHeader, gSavedCapabilities);
}

}  // namespace unit
