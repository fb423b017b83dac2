// Process start-up: one run of the update, whose result is the exit code.
#include <cstdlib>

#include "driver/update_sequence.h"
#include "platform/platform.h"

int main(int argumentCount, char** arguments) {
  // A run cut by a console event must never read as installed.
  platform::EndOnControlEvents(kExitFailed);
  std::exit(RunUpdate(argumentCount, arguments));
}
