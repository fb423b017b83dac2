// The command-line check: which command lines start an update, and what they put in the run
// context.
#pragma once

#include <cstddef>

#include "platform/platform.h"

// Longest source directory that is accepted: the longest local path that a run builds from
// it, the staging directory followed by the separator and "valdconf.ini" (or another name of
// twelve characters: "VALDCONF.INI", "VALDCONF.TXT", "eVL_VALD.zip" beside the staging
// directory), must fit kMaxLocalPath.
inline constexpr std::size_t kMaxSourceDirLength =
    platform::kMaxLocalPath - (sizeof "/expanded" - 1) - (sizeof "/valdconf.ini" - 1);

// Checks the command line (argument 0 is the program's own name). Sets runContext.silent to 1
// when any argument after the program's name begins with "-" or "/" followed by "S" or "s",
// else to 0. Accepts exactly two forms: source directory and "-VorLink_Setup" (not silent), or
// three arguments ending in "-VorLink_Setup" (silent), the second being the source directory;
// an empty source directory, and one longer than kMaxSourceDirLength, are refused. When accepted,
// sets runContext.sourceDir to that argument itself (not copied). Returns nonzero when accepted;
// when refused, places in refusedBy (unless nullptr) the first rule the command line breaks.
enum CommandLineRule : int {
  kArgumentCountRule,     // two arguments after the program's name, three with the switch
  kSetupMarkerRule,       // the last one is "-VorLink_Setup"
  kEmptySourceDirRule,    // the source directory is not empty
  kSourceDirTooLongRule,  // it has at most kMaxSourceDirLength characters
};
int AcceptCommandLine(int argumentCount, char** arguments, CommandLineRule* refusedBy = nullptr);

// Why a command line was refused, for the run log: the rule and what broke it ("the source
// directory has 240 characters, more than 237").
void DescribeRefusal(CommandLineRule rule, int argumentCount, char** arguments, char* text,
                     std::size_t size);
