#include "platform/local_call_record.h"

#include "platform/local_faults.h"
#include "platform/platform.h"

namespace platform {

namespace {

int gLastLocalError = 0;
LocalFailureObserver gFailureObserver = nullptr;
// The seam's call under way, which a failure kept belongs to.
const char* gCallOperation = "";
const char* gCallPath = nullptr;

}  // namespace

void KeepLocalError(int error) {
  gLastLocalError = error;
  if (gFailureObserver != nullptr) gFailureObserver(gCallOperation, gCallPath, error);
  SetSystemError(error);
}

bool InjectedFailure(LocalCall call, const char* path) {
  gCallOperation = LocalCallName(call);
  gCallPath = path;
  if (!LocalCallFails(gCallOperation)) return false;
  KeepLocalError(InjectedError(call));
  return true;
}

int LastLocalError() {
  return gLastLocalError;
}

void ObserveLocalFailures(LocalFailureObserver observer) {
  gFailureObserver = observer;
}

}  // namespace platform
