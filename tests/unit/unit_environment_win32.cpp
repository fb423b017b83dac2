// Environment and privilege changes for the unit tests, Windows.
#include <cstdlib>

#include "unit_support.h"

namespace unit {

void SetEnvironment(const char* name, const char* value) {
  // An empty value removes the variable.
  _putenv_s(name, value != nullptr ? value : "");
}

// Windows grants no right to pass over a directory's permissions that a test could set aside.
OrdinaryDirectoryPermissions::OrdinaryDirectoryPermissions() = default;
OrdinaryDirectoryPermissions::~OrdinaryDirectoryPermissions() = default;

}  // namespace unit
