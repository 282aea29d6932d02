// Clock and calendar: one replaceable source of time for elapsed seconds and
// the date texts of reports and data sets.
#include "common/clock.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace kez {

namespace {

// The replaceable clock; a function-local static, so it exists before any caller uses it. Empty
// means the system clock.
std::function<double()>& clocksource() {
  static std::function<double()> f;
  return f;
}

// Both wallseconds and fdatestr read time here, so one setclock call steers both.
double nowseconds() {
  if (clocksource()) return clocksource()();
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void setclock(std::function<double()> now) { clocksource() = std::move(now); }

double wallseconds() { return nowseconds(); }

std::string datetext(const std::tm& t) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  // Weekday and month are reduced into 0..6 and 0..11, so tm_mon = -1 gives "Dec" rather than an
  // index outside the table.
  std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %04d", days[(t.tm_wday % 7 + 7) % 7],
                months[(t.tm_mon % 12 + 12) % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                t.tm_year + 1900);
  std::string s(buf);
  // Forces exactly 24 characters, cutting longer texts such as a five-digit year.
  s.resize(24, ' ');
  return s;
}

std::string fdatestr() {
  // Fractional seconds are floored, so 1.9 becomes second 1.
  std::time_t secs = static_cast<std::time_t>(std::floor(nowseconds()));
  std::tm t{};
  localtime_r(&secs, &t);
  return datetext(t);
}

}  // namespace kez
