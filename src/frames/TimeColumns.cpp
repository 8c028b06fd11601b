#include "frames/TimeColumns.h"

#include <cstring>


namespace tramlet {
namespace {

int Digits(std::string_view s, std::size_t from, std::size_t count) {
  int v = 0;
  for (std::size_t i = from; i < from + count && i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return v;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// Days from the civil date (proleptic Gregorian), any epoch will do since
// only differences are shown.
std::int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = int(y - era * 400);
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

}  // namespace

std::int64_t ReceiveTimeMilliseconds(std::string_view t) {
  // "YYYY/MM/DD HH:MM:SS.mmm"; the time of day follows the first blank. The
  // day number of the last date seen is kept: listed frames share their date.
  thread_local char cachedDate[10] = {};
  thread_local std::int64_t cachedDays = 0;
  std::size_t blank = t.find(' ');
  std::int64_t days = 0;
  std::string_view tod = t;
  if (blank != std::string_view::npos) {
    std::string_view date = t.substr(0, blank);
    tod = t.substr(blank + 1);
    if (date.size() == sizeof cachedDate && std::memcmp(date.data(), cachedDate, sizeof cachedDate) == 0) {
      days = cachedDays;
    } else if (date.size() >= 10) {
      days = DaysFromCivil(Digits(date, 0, 4), Digits(date, 5, 2), Digits(date, 8, 2));
      if (date.size() == sizeof cachedDate) {
        std::memcpy(cachedDate, date.data(), sizeof cachedDate);
        cachedDays = days;
      }
    }
  }
  std::int64_t ms = Digits(tod, 0, 2) * 3600000LL + Digits(tod, 3, 2) * 60000LL + Digits(tod, 6, 2) * 1000LL;
  if (tod.size() > 8 && tod[8] == '.') {
    // The fraction, rounded to whole milliseconds (4 digits are enough).
    int tenths = 0, k = 0;
    for (std::size_t i = 9; i < tod.size() && k < 4 && tod[i] >= '0' && tod[i] <= '9'; ++i, ++k)
      tenths = tenths * 10 + (tod[i] - '0');
    for (; k < 4; ++k) tenths *= 10;
    ms += (tenths + 5) / 10;
  }
  return days * 86400000LL + ms;
}

void AppendDuration(std::string& out, std::int64_t ms) {
  // Hand-formatted: this runs twice for every listed frame.
  if (ms < 0) ms = -ms;
  std::int64_t s = ms / 1000;
  std::int64_t hours = s / 3600;
  char buf[32];
  char* p = buf + sizeof buf;
  auto two = [&p](int v) {
    *--p = char('0' + v % 10);
    *--p = char('0' + v / 10);
  };
  int milli = int(ms % 1000);
  *--p = char('0' + milli % 10);
  *--p = char('0' + milli / 10 % 10);
  *--p = char('0' + milli / 100);
  *--p = '.';
  two(int(s % 60));
  *--p = ':';
  two(int(s / 60 % 60));
  *--p = ':';
  if (hours < 100) {
    two(int(hours));
  } else {
    while (hours > 0) {
      *--p = char('0' + hours % 10);
      hours /= 10;
    }
  }
  out.append(p, std::size_t(buf + sizeof buf - p));
}

void TimeColumns::Next(std::string_view receiveTime, std::string& relative, std::string& delta) {
  const std::int64_t t = ReceiveTimeMilliseconds(receiveTime);
  relative.clear();
  delta.clear();
  if (first_) {
    first_ = false;
    base_ = t;
    relative = "00:00:00.000";
    delta = "00:00:00.000";
  } else {
    AppendDuration(relative, t - base_);
    AppendDuration(delta, t - previous_);
  }
  previous_ = t;
}

}  // namespace tramlet
