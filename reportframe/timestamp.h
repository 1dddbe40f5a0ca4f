// Time-stamp line of a log record: "Created on = Thu Mar 05 09:04:03 2015\n".
//
// The current calendar time is converted to local time by a thread-safe call
// (localtime_r on POSIX, localtime_s on Windows) and written with English day
// and month names whatever the locale of the process, the day of the month in
// two digits, a 24-hour time and a four-digit year.  Where the conversion
// fails, or a field lies outside its range (a year beyond 9999 included), the
// line is one of the two "Time Stamp Invalid" lines.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace reportframe {

inline constexpr std::string_view timeStampLabel = "Created on = ";
inline constexpr std::string_view localTimeErrorLine = "Time Stamp Invalid - Local Time Error\n";
inline constexpr std::string_view conversionErrorLine = "Time Stamp Invalid - Conversion Error\n";

// Length of the formatted time, "\n" included (24 + 1); the buffer adds the terminating NUL.
inline constexpr int timeStampLength = 25;

// Local time of `when`; false when the conversion fails.
bool toLocalTime(std::time_t when, std::tm& local);

// Writes "Thu Mar 05 09:04:03 2015\n" and a NUL into `buffer`.  False, the
// buffer left in no particular state, when a field is out of range (the year
// must lie in 0 to 9999).
bool formatTimeStamp(const std::tm& local, char (&buffer)[timeStampLength + 1]);

// The whole time-stamp line for `when`.
std::string timeStampLine(std::time_t when);

// The time-stamp line for the current time (the local-time error line when
// the clock cannot be read).
std::string currentTimeStampLine();

}  // namespace reportframe
