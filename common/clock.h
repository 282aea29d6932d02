// Clock and calendar: wall-clock seconds and the 24-character date text.
// Tests replace the source of time with setclock.
#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace kez {

// Wall-clock seconds since an arbitrary origin (for elapsed times).
double wallseconds();

// The current local date and time as 24 characters,
// for example "Mon Dec 14 09:05:07 2026": weekday, month, day of the month in
// two characters (blank-padded), hh:mm:ss and the four-digit year.
std::string fdatestr();

// The 24-character text of a given local time.
std::string datetext(const std::tm& t);

// Replaces the clock: `now` gives the seconds since the epoch used for both
// wallseconds and fdatestr. An empty function restores the system clock.
void setclock(std::function<double()> now);

}  // namespace kez
