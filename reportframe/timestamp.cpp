/*
 * Builds the time-stamp line in three steps: read the clock, split the time into local calendar
 * fields, write those fields out by hand. Failure in either of the first two gives the local-time
 * error line, a field out of range the conversion error line, so the caller gets a complete line
 * either way.
 */
#include "reportframe/timestamp.h"

#include <time.h>

namespace reportframe {
namespace {

constexpr const char* dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

char* writeName(char* p, const char* name) {
    for (int i = 0; i < 3; ++i) *p++ = name[i];
    return p;
}

char* writeDigits(char* p, long long value, int count) {
    // Fills from the last digit back, so 5 with count 2 becomes "05"; higher digits that do not
    // fit are dropped.
    for (int i = count - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return p + count;
}

}  // namespace

bool toLocalTime(std::time_t when, std::tm& local) {
#if defined(_WIN32)
    // Takes the result first and returns 0 on success, whereas localtime_r takes the time first
    // and returns null on failure.
    return localtime_s(&local, &when) == 0;
#else
    return localtime_r(&when, &local) != nullptr;
#endif
}

bool formatTimeStamp(const std::tm& local, char (&buffer)[timeStampLength + 1]) {
    const long long year = static_cast<long long>(local.tm_year) + 1900;  // no int overflow
    // Checked before anything is written: weekday and month index the name tables, and the other
    // fields must fit their digit counts.
    if (local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 || local.tm_mon > 11 ||
        local.tm_mday < 1 || local.tm_mday > 31 || local.tm_hour < 0 || local.tm_hour > 23 ||
        local.tm_min < 0 || local.tm_min > 59 || local.tm_sec < 0 || local.tm_sec > 60 ||  // 60: leap second
        year < 0 || year > 9999)
        return false;
    char* p = writeName(buffer, dayNames[local.tm_wday]);
    *p++ = ' ';
    p = writeName(p, monthNames[local.tm_mon]);
    *p++ = ' ';
    p = writeDigits(p, local.tm_mday, 2);
    *p++ = ' ';
    p = writeDigits(p, local.tm_hour, 2);
    *p++ = ':';
    p = writeDigits(p, local.tm_min, 2);
    *p++ = ':';
    p = writeDigits(p, local.tm_sec, 2);
    *p++ = ' ';
    p = writeDigits(p, year, 4);
    *p++ = '\n';
    *p = '\0';
    return true;
}

std::string timeStampLine(std::time_t when) {
    std::tm local{};
    if (!toLocalTime(when, local)) return std::string(localTimeErrorLine);
    char buffer[timeStampLength + 1];
    if (!formatTimeStamp(local, buffer)) return std::string(conversionErrorLine);
    std::string line(timeStampLabel);
    line.append(buffer, timeStampLength);
    return line;
}

std::string currentTimeStampLine() {
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1)) return std::string(localTimeErrorLine);  // no clock
    return timeStampLine(now);
}

}  // namespace reportframe
