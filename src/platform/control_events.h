// What a console control event does to a run, as the Windows layer's one handler routine
// decides it: the system's event numbers, and the rule.
// Kept apart from win32.cpp so that a unit test holds the rule on both targets: the Windows
// layer applies it, and nothing outside src/platform/ but the tests includes it.
#pragma once

namespace platform {

inline constexpr unsigned kControlCEvent = 0;
inline constexpr unsigned kControlBreakEvent = 1;
inline constexpr unsigned kControlCloseEvent = 2;
inline constexpr unsigned kControlLogoffEvent = 5;
inline constexpr unsigned kControlShutdownEvent = 6;

// Every event ends the run at once, with the run's failure code: Ctrl+C elsewhere than at a
// key wait, Ctrl+Break, a closed console, a shutdown, and any event the system may add. A run
// cut so is recognised and completed by the next one. Two events leave it going: Ctrl+C while
// a key is read stays a key (it is not taken as an event there), and a logoff, which Windows
// sends to every console process whenever any user logs off, also to one that a service runs
// as SYSTEM for a deployment: someone else's logoff must not break off an update.
inline bool ControlEventEndsRun(unsigned event, bool readingKey) {
  if (event == kControlLogoffEvent) return false;
  return !(event == kControlCEvent && readingKey);
}

// The event as the run log's last line names it ("ended by Ctrl+Break: exit code 1").
inline const char* ControlEventName(unsigned event) {
  switch (event) {
    case kControlCEvent:
      return "Ctrl+C";
    case kControlBreakEvent:
      return "Ctrl+Break";
    case kControlCloseEvent:
      return "the console's closing";
    case kControlShutdownEvent:
      return "shutdown";
    default:
      return "a console event";
  }
}

}  // namespace platform
