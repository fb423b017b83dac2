// The product's fault point: no local call is ever made to fail.
#include "platform/local_faults.h"

namespace platform {

bool LocalCallFails(const char* /*operation*/) {
  return false;
}

bool LocalCallMeetsHolder() {
  return false;
}

}  // namespace platform
