/*
 * Probes for a controlling terminal by opening /dev/tty, which fails without one.
 */
#include <fcntl.h>
#include <unistd.h>

#include "own_console.h"

std::string OwnConsole() {
  const int terminal = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal >= 0) close(terminal);
  return std::string("terminal ") + (terminal >= 0 ? "yes" : "no");
}
