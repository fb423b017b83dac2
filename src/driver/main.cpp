// Process start-up: one run of the update, whose result is the exit code.
#include <cstdlib>

#include "driver/update_sequence.h"

int main(int argumentCount, char** arguments) {
  std::exit(RunUpdate(argumentCount, arguments));
}
