/*
 * Converts between RFC 3339 text and a nanosecond UTC time that remembers its zone offset. Parsing
 * runs in two stages: ParseFields checks the layout and collects the numbers as written, then
 * ToTimestamp checks their ranges and moves local time to UTC. The stages report plain reasons,
 * and ParseRFC3339 wraps these with the quoted input. Formatting goes the other way, adding the
 * offset back to get the local date and time. Both directions treat the year 1 zero time apart,
 * because nanoseconds since 1970 cannot hold it.
 */
#include "base/timestamp.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <limits>

#include "base/strings.h"

namespace dr {
namespace {

using std::chrono::days;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::sys_days;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
constexpr int kFractionDigits = 9;
// The zero time of the documents' origin ("0001-01-01T00:00:00Z"), which lies outside the
// nanosecond clock's range; it reads and writes as Timestamp{}.
constexpr std::string_view kZeroTimeText = "0001-01-01T00:00:00Z";
// kZeroTimeText in seconds since 1970: 719162 days of 86400 seconds before the epoch. The two
// constants must stay in step.
constexpr std::int64_t kZeroTimeSeconds = -62135596800;

// Plain comparisons take any byte, while std::isdigit is undefined for a negative char.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `width` digits at `pos`.
bool ReadDigits(std::string_view text, std::size_t& pos, std::size_t width, int& out) {
  // A failure leaves both `pos` and `out` as they were, since they are assigned only after every
  // digit has passed.
  if (pos + width > text.size()) return false;
  int value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[pos + i];
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  pos += width;
  out = value;
  return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// The numbers as the text gives them, in local time; month, day and clock values are not
// range-checked until ToTimestamp. `nanos` lies in 0 to 999999999, and `offset_seconds` is
// positive east of UTC.
struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int64_t nanos = 0;
  int offset_seconds = 0;
};

[[nodiscard]] std::expected<Fields, std::string> ParseFields(std::string_view text) {
  Fields f;
  std::size_t pos = 0;
  // The && chain runs left to right and each reader moves `pos` on, so the order of the calls is
  // the layout itself. The first mismatch stops it.
  const bool layout = ReadDigits(text, pos, 4, f.year) && Expect(text, pos, '-') &&
                      ReadDigits(text, pos, 2, f.month) && Expect(text, pos, '-') &&
                      ReadDigits(text, pos, 2, f.day) && Expect(text, pos, 'T') &&
                      ReadDigits(text, pos, 2, f.hour) && Expect(text, pos, ':') &&
                      ReadDigits(text, pos, 2, f.minute) && Expect(text, pos, ':') &&
                      ReadDigits(text, pos, 2, f.second);
  if (!layout) return std::unexpected("not in RFC 3339 form");
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && IsDigit(text[pos])) {
      // Digits after the ninth are consumed but dropped, so the fraction is cut, not rounded, and
      // `nanos` cannot overflow: .1234567891 gives 123456789.
      if (pos - start < kFractionDigits) f.nanos = f.nanos * 10 + (text[pos] - '0');
      ++pos;
    }
    if (pos == start) return std::unexpected("not in RFC 3339 form");
    // Scales a short fraction up to nanoseconds: ".5" reads as 5, then eight multiplications by
    // ten give 500000000.
    for (std::size_t n = pos - start; n < kFractionDigits; ++n) f.nanos *= 10;
  }
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int hours = 0, minutes = 0;
    if (!ReadDigits(text, pos, 2, hours) || !Expect(text, pos, ':') ||
        !ReadDigits(text, pos, 2, minutes)) {
      return std::unexpected("not in RFC 3339 form");
    }
    if (hours > 23 || minutes > 59) return std::unexpected("time zone offset out of range");
    // The sign covers hours and minutes together: "-05:30" gives -(18000 + 1800) = -19800.
    f.offset_seconds = sign * (hours * 3600 + minutes * 60);
  } else {
    return std::unexpected("not in RFC 3339 form");
  }
  if (pos != text.size()) return std::unexpected("extra text after the time");
  return f;
}

[[nodiscard]] std::expected<Timestamp, std::string> ToTimestamp(const Fields& f) {
  const std::chrono::year_month_day date{std::chrono::year(f.year),
                                         std::chrono::month(static_cast<unsigned>(f.month)),
                                         std::chrono::day(static_cast<unsigned>(f.day))};
  // Tested before date.ok(), which would also fail on a bad month; after this line a failure can
  // only mean the day, such as February 29 in 2023.
  if (f.month < 1 || f.month > 12) return std::unexpected("month out of range");
  if (!date.ok()) return std::unexpected("day out of range");
  if (f.hour > 23) return std::unexpected("hour out of range");
  if (f.minute > 59) return std::unexpected("minute out of range");
  if (f.second > 59) return std::unexpected("second out of range");
  const std::int64_t local_seconds = sys_days(date).time_since_epoch().count() * 86400LL +
                                     f.hour * 3600LL + f.minute * 60LL + f.second;
  // Local time is UTC plus the offset, so the offset is subtracted: 12:00 at +02:00 becomes 10:00
  // UTC.
  const std::int64_t utc_seconds = local_seconds - f.offset_seconds;
  // Must come before the range check, which would refuse year 1. The test is on the UTC instant,
  // so "0001-01-01T02:00:00+02:00" also gives Timestamp{}, without its offset.
  if (utc_seconds == kZeroTimeSeconds && f.nanos == 0) return Timestamp{};
  // One second short of the largest whole second, 9223372036, so that the multiplication below
  // plus a fraction of up to 999999999 still fits in 64 bits.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / kNanosPerSecond - 1;
  if (utc_seconds > kLimit || utc_seconds < -kLimit) {
    return std::unexpected("year outside the supported range 1678 to 2261");
  }
  Timestamp ts;
  ts.utc = std::chrono::sys_time<nanoseconds>(nanoseconds(utc_seconds * kNanosPerSecond + f.nanos));
  ts.offset_seconds = f.offset_seconds;
  return ts;
}

std::string FormatOffset(int offset_seconds) {
  if (offset_seconds == 0) return "Z";
  const char sign = offset_seconds < 0 ? '-' : '+';
  // Works on the magnitude so that the minus sign appears once: -19800 gives 330 minutes, written
  // "-05:30".
  const int minutes = (offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
  return fmt::format("{}{:02d}:{:02d}", sign, minutes / 60, minutes % 60);
}

}  // namespace

std::expected<Timestamp, Error> ParseRFC3339(std::string_view text) {
  std::expected<Fields, std::string> fields = ParseFields(text);
  if (!fields) return Failf("parsing time {}: {}", QuoteText(text), fields.error());
  std::expected<Timestamp, std::string> ts = ToTimestamp(*fields);
  if (!ts) return Failf("parsing time {}: {}", QuoteText(text), ts.error());
  return *ts;
}

std::string FormatRFC3339(const Timestamp& ts) {
  // Without this case the default value would be written as a time in 1970.
  if (ts == Timestamp{}) return std::string(kZeroTimeText);
  // Local time in whole seconds: near the ends of the nanosecond clock, UTC plus the offset
  // does not fit in nanoseconds.
  const auto utc_seconds = std::chrono::floor<seconds>(ts.utc);
  const auto local =
      std::chrono::sys_seconds(utc_seconds.time_since_epoch()) + seconds(ts.offset_seconds);
  const auto day = std::chrono::floor<days>(local);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(local - day);
  const std::chrono::nanoseconds subseconds = ts.utc - utc_seconds;
  std::string text =
      fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  time.hours().count(), time.minutes().count(), time.seconds().count());
  std::int64_t fraction = subseconds.count();
  // The guard also keeps the loop finite, as zero would stay divisible by ten for ever.
  if (fraction != 0) {
    int digits = kFractionDigits;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    // `digits` is the padding width, which restores leading zeros: 50000000 ns shrinks to 5 with 2
    // digits and is written ".05".
    text += fmt::format(".{:0{}d}", fraction, digits);
  }
  return text + FormatOffset(ts.offset_seconds);
}

Timestamp NowUTC() {
  return Timestamp{
      .utc = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()),
      .offset_seconds = 0};
}

}  // namespace dr
