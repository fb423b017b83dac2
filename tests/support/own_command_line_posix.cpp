/*
 * Joins the arguments without quoting, so one holding a blank looks like two.
 */
#include "own_command_line.h"

std::string OwnCommandLine(int argumentCount, char** arguments) {
  std::string line;
  for (int i = 0; i < argumentCount; ++i) {
    if (i > 0) line += ' ';
    line += arguments[i];
  }
  return line;
}
