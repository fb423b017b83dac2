// What the seam keeps of its local calls, written once for both implementations: the system's
// error of the failed call that came last (LastLocalError), the observer of failures, the call
// under way that a failure belongs to, and the fault point's verdict on a call. Each target says
// only how it reads and sets the system's own error variable. Used by the seam's
// implementations only.
#pragma once

#include "platform/local_calls.h"

namespace platform {

// The system's error variable of the calling thread: errno on POSIX, GetLastError on Windows
// (defined by each target).
int SystemError();
void SetSystemError(int error);

// Keeps error as the system's error of the failing local call, for LastLocalError, tells the
// observer of local failures, and leaves it in the system's error variable.
void KeepLocalError(int error);

// Keeps error (the system's error variable unless given) and gives back result, so that a
// failing path reads "return Failed(result)".
template <typename Result>
Result Failed(Result result, int error = SystemError()) {
  KeepLocalError(error);
  return result;
}

// The fault point under the call's name (local_faults.h): true when this call is to fail, which
// then has the target's error of the list (InjectedError) as its system's error. Also makes call
// and path the call that a failure kept from here on belongs to, for the observer of local
// failures.
bool InjectedFailure(LocalCall call, const char* path);

// The system's error that a failure the fault point makes leaves: the target's column of
// local_calls.h (defined by each target).
int InjectedError(LocalCall call);

}  // namespace platform
