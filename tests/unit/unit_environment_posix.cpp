// Environment changes for the unit tests, POSIX.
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

}  // namespace unit
