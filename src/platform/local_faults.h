// The fault point of the platform seam: every function of the seam that acts on the local
// system asks it first, under the function's own name, and fails as the system would report
// it when told so (platform.h says how each one fails). The build chooses the module at link
// time: the product links local_faults_none.cpp, where nothing ever fails; the test program
// vlupdate_faulty links local_faults_injected.cpp, which takes its faults from the environment.
#pragma once

namespace platform {

// True when this call of operation is to fail as the system would report it.
bool LocalCallFails(const char* operation);

// True once for a call that LocalCallFails let pass but that is to meet, at its first attempt,
// another program holding the file for a moment (held_retry.h); false otherwise.
bool LocalCallMeetsHolder();

}  // namespace platform
