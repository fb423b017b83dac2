#include "staging/archive_tool_codes.h"

const char* ArchiveToolExitMeaning(int exitCode) {
  switch (exitCode) {
    case -1:
      return "not started, or not waited for";
    case 0:
      return "no errors or warnings";
    case 1:
      return "warnings, but the processing completed";
    case 2:
      return "a generic error in the archive's format";
    case 3:
      return "a severe error in the archive's format";
    case 4:
      return "out of memory at its start";
    case 5:
      return "out of memory, or no terminal to read a password from";
    case 6:
      return "out of memory while expanding to disk";
    case 7:
      return "out of memory while expanding in memory";
    case 9:
      return "the archive was not found";
    case 10:
      return "invalid options on its command line";
    case 11:
      return "no matching files were found";
    case 50:
      return "the disk is or was full during the expansion";
    case 51:
      return "the archive ended early";
    case 80:
      return "interrupted (Ctrl+C or similar)";
    case 81:
      return "an unsupported compression method or encryption";
    case 82:
      return "no files, for a bad password";
    default:
      return "a code UnZip does not document";
  }
}
