// The run log's line form, written by hand without the C runtime: the run log writes every line
// through it, and a console control event's handler (on a thread of its own while the main
// thread may hold the runtime's locks) or a signal handler (where only async-signal-safe calls
// may be made) writes the run's last line with it.
// Shared by both platform layers (the last line an ending event writes) and the run log (every
// other line), so that every line has one form.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace platform {

// Appends text to a line being built in a fixed buffer, cutting it at the buffer's end.
struct LineBuilder {
  char* buffer;
  std::size_t size;  // the buffer's size
  std::size_t length = 0;

  void Add(const char* text) {
    while (*text != '\0' && length < size) buffer[length++] = *text++;
  }

  // A number in decimal, with at least width digits (leading zeros).
  void AddNumber(unsigned long value, int width = 1) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && count < static_cast<int>(sizeof digits));
    while (count < width && count < static_cast<int>(sizeof digits)) digits[count++] = '0';
    while (count > 0 && length < size) buffer[length++] = digits[--count];
  }

  void AddSigned(int value) {
    if (value < 0) {
      Add("-");
      AddNumber(static_cast<unsigned long>(-static_cast<long>(value)));
    } else {
      AddNumber(static_cast<unsigned long>(value));
    }
  }
};

// The beginning of every line of the log: the time in UTC (ISO 8601, milliseconds) and the
// process id, each followed by a blank ("2026-12-21T23:43:07.786Z 944 ").
inline void AddLogLineStart(LineBuilder* line, const UtcTime& time, unsigned long processId) {
  line->AddNumber(static_cast<unsigned long>(time.year), 4);
  line->Add("-");
  line->AddNumber(static_cast<unsigned long>(time.month), 2);
  line->Add("-");
  line->AddNumber(static_cast<unsigned long>(time.day), 2);
  line->Add("T");
  line->AddNumber(static_cast<unsigned long>(time.hour), 2);
  line->Add(":");
  line->AddNumber(static_cast<unsigned long>(time.minute), 2);
  line->Add(":");
  line->AddNumber(static_cast<unsigned long>(time.second), 2);
  line->Add(".");
  line->AddNumber(static_cast<unsigned long>(time.millisecond), 3);
  line->Add("Z ");
  line->AddNumber(processId);
  line->Add(" ");
}

// The time in UTC of a moment given in seconds since 1970-01-01 (UTC) and milliseconds, by
// arithmetic alone (the calendar's functions are not safe in a signal handler).
inline UtcTime UtcTimeOfEpoch(long long seconds, int millisecond) {
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days to a civil date in the proleptic Gregorian calendar, with eras of 400 years that begin
  // on the 1st of March.
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  return {year,
          month,
          day,
          static_cast<int>(rest / 3600),
          static_cast<int>(rest % 3600 / 60),
          static_cast<int>(rest % 60),
          millisecond};
}

// The last line of a run that an event ends: "<start>ended by <event>: exit code <n><line end>".
// Returns its length in buffer (cut at size).
inline std::size_t FormatEndedLine(char* buffer, std::size_t size, const UtcTime& time,
                                   unsigned long processId, const char* event, int exitCode,
                                   const char* lineEnd) {
  LineBuilder line{buffer, size};
  AddLogLineStart(&line, time, processId);
  line.Add("ended by ");
  line.Add(event);
  line.Add(": exit code ");
  line.AddSigned(exitCode);
  line.Add(lineEnd);
  return line.length;
}

}  // namespace platform
