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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::int64_t ReadReceiveTimeMilliseconds(std::string_view t);

}  // namespace

std::int64_t ReceiveTimeMilliseconds(std::string_view t) {
  // The usual text, "YYYY/MM/DD HH:MM:SS.mmm", in the second last seen (a
  // listing meets hundreds of frames per second): the text up to the second
  // is compared with the last one's, and only the milliseconds are read.
  thread_local char cachedSecond[19] = {};
  thread_local std::int64_t cachedSecondMs = 0;
  thread_local bool cached = false;
  if (t.size() == 23 && t[19] == '.' && IsDigit(t[20]) && IsDigit(t[21]) && IsDigit(t[22])) {
    const int ms = (t[20] - '0') * 100 + (t[21] - '0') * 10 + (t[22] - '0');
    if (!cached || std::memcmp(t.data(), cachedSecond, sizeof cachedSecond) != 0) {
      cachedSecondMs = ReadReceiveTimeMilliseconds(t.substr(0, sizeof cachedSecond));
      std::memcpy(cachedSecond, t.data(), sizeof cachedSecond);
      cached = true;
    }
    return cachedSecondMs + ms;
  }
  return ReadReceiveTimeMilliseconds(t);
}

namespace {

std::int64_t ReadReceiveTimeMilliseconds(std::string_view t) {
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

}  // namespace

int DurationSecondsText(std::int64_t s, char* text) {
  std::int64_t hours = s / 3600;
  char buf[32];
  char* p = buf + sizeof buf;
  auto two = [&p](int v) {
    *--p = char('0' + v % 10);
    *--p = char('0' + v / 10);
  };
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
  const int n = int(buf + sizeof buf - p);
  std::memcpy(text, p, std::size_t(n));
  return n;
}

void AppendDuration(std::string& out, std::int64_t ms) {
  if (ms < 0) ms = -ms;
  char text[32];
  int n = DurationSecondsText(ms / 1000, text);
  const int milli = int(ms % 1000);
  text[n++] = '.';
  text[n++] = char('0' + milli / 100);
  text[n++] = char('0' + milli / 10 % 10);
  text[n++] = char('0' + milli % 10);
  out.append(text, std::size_t(n));
}

void TimeColumns::Column::Set(std::string& out, std::int64_t ms) {
  // This runs twice for every listed frame; the whole seconds of a column
  // change far less often than its milliseconds.
  if (ms < 0) ms = -ms;
  const std::int64_t s = ms / 1000;
  if (s != second) {
    second = s;
    length = DurationSecondsText(s, text);
    text[length] = '.';
  }
  const int milli = int(ms % 1000);
  text[length + 1] = char('0' + milli / 100);
  text[length + 2] = char('0' + milli / 10 % 10);
  text[length + 3] = char('0' + milli % 10);
  // Written over the column's text of the row before (same length, as a
  // rule): no reallocation, no length bookkeeping beyond the size check.
  const std::size_t n = std::size_t(length) + 4;
  if (out.size() != n) out.resize(n);
  std::memcpy(out.data(), text, n);
}

void TimeColumns::Next(std::string_view receiveTime, std::string& relative, std::string& delta) {
  const std::int64_t t = ReceiveTimeMilliseconds(receiveTime);
  if (first_) {
    first_ = false;
    base_ = t;
    relative = "00:00:00.000";
    delta = "00:00:00.000";
  } else {
    relative_.Set(relative, t - base_);
    delta_.Set(delta, t - previous_);
  }
  previous_ = t;
}

}  // namespace tramlet
