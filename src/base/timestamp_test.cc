/*
 * Checks the RFC 3339 reader and writer against tables of texts. Accepted texts are compared as
 * UTC nanoseconds and then written back, so one row covers both directions; refused texts are
 * compared by their full error message, which pins the wording as well as the refusal.
 */
#include "base/timestamp.h"

#include <gtest/gtest.h>

namespace dr {
namespace {

// The first three rows name the same instant in different zones: equal nanoseconds, yet each is
// written back with its own offset.
TEST(ParseRFC3339, ReadsTimesAndWritesThemBackInTheSameForm) {
  struct Case {
    std::string_view text;
    std::int64_t unix_nanos;
    std::string_view written;
  };
  // The digit separator splits seconds from nanoseconds. Before 1970 the fraction counts towards
  // zero: second -9223291800 plus .25 is -9223291799.75. Rows where `written` differs from `text`
  // show what is normalised: digits past the ninth, zero fractions and "+00:00".
  const Case cases[] = {
      {"2024-05-01T10:00:00Z", 1714557600'000000000, "2024-05-01T10:00:00Z"},
      {"2024-05-01T12:00:00+02:00", 1714557600'000000000, "2024-05-01T12:00:00+02:00"},
      {"2024-05-01T04:30:00-05:30", 1714557600'000000000, "2024-05-01T04:30:00-05:30"},
      {"2024-05-01T10:00:00.5Z", 1714557600'500000000, "2024-05-01T10:00:00.5Z"},
      {"2024-05-01T10:00:00.123456789Z", 1714557600'123456789, "2024-05-01T10:00:00.123456789Z"},
      {"2024-05-01T10:00:00.1234567891Z", 1714557600'123456789, "2024-05-01T10:00:00.123456789Z"},
      {"2024-05-01T10:00:00.000Z", 1714557600'000000000, "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00+00:00", 1714557600'000000000, "2024-05-01T10:00:00Z"},
      {"1969-12-31T23:59:59.9Z", -100000000, "1969-12-31T23:59:59.9Z"},
      {"2024-02-29T00:00:00Z", 1709164800'000000000, "2024-02-29T00:00:00Z"},
      // Near the ends of the clock the local time lies outside it, yet writes back as read.
      {"2262-04-12T10:00:00+23:00", 9223326000'000000000, "2262-04-12T10:00:00+23:00"},
      {"2262-04-11T23:47:15.999999999Z", 9223372035'999999999, "2262-04-11T23:47:15.999999999Z"},
      {"2262-04-12T23:30:00.999999999+23:59", 9223371060'999999999,
       "2262-04-12T23:30:00.999999999+23:59"},
      {"1677-09-20T23:30:00.25-23:00", -9223291799'750000000, "1677-09-20T23:30:00.25-23:00"},
  };
  for (const Case& c : cases) {
    std::expected<Timestamp, Error> ts = ParseRFC3339(c.text);
    // ASSERT ends the test here, since the lines below dereference the result.
    ASSERT_TRUE(ts.has_value()) << c.text << ": " << ts.error().message;
    EXPECT_EQ(ts->utc.time_since_epoch().count(), c.unix_nanos) << c.text;
    EXPECT_EQ(FormatRFC3339(*ts), c.written) << c.text;
  }
}

TEST(ParseRFC3339, TheZeroTimeIsTheEmptyTimestamp) {
  EXPECT_EQ(ParseRFC3339("0001-01-01T00:00:00Z").value(), Timestamp{});
  EXPECT_EQ(FormatRFC3339(Timestamp{}), "0001-01-01T00:00:00Z");
}

// Each row breaks one rule, so the expected reason does not depend on which check runs first.
TEST(ParseRFC3339, RefusesOtherText) {
  struct Case {
    std::string_view text;
    std::string_view reason;
  };
  // Lower-case "t" and "z", an offset without a colon and a leap second (":60") are all refused.
  // Layout faults share one message, while range faults name the field.
  const Case cases[] = {
      {"", "not in RFC 3339 form"},
      {"2024-05-01", "not in RFC 3339 form"},
      {"2024-05-01 10:00:00Z", "not in RFC 3339 form"},
      {"2024-05-01t10:00:00z", "not in RFC 3339 form"},
      {"2024-05-01T10:00:00", "not in RFC 3339 form"},
      {"2024-05-01T10:00:00.Z", "not in RFC 3339 form"},
      {"2024-05-01T10:00:00+0200", "not in RFC 3339 form"},
      {"2024-05-01T10:00:00Zjunk", "extra text after the time"},
      {"2024-13-01T10:00:00Z", "month out of range"},
      {"2023-02-29T10:00:00Z", "day out of range"},
      {"2024-05-01T24:00:00Z", "hour out of range"},
      {"2024-05-01T10:60:00Z", "minute out of range"},
      {"2024-05-01T10:00:60Z", "second out of range"},
      {"2024-05-01T10:00:00+24:00", "time zone offset out of range"},
      {"1000-01-01T00:00:00Z", "year outside the supported range 1678 to 2261"},
  };
  for (const Case& c : cases) {
    std::expected<Timestamp, Error> ts = ParseRFC3339(c.text);
    ASSERT_FALSE(ts.has_value()) << c.text;
    // The expected message is built by adding plain quotes, which works because no row holds a
    // character that needs escaping; the next test covers those.
    EXPECT_EQ(ts.error().message,
              "parsing time \"" + std::string(c.text) + "\": " + std::string(c.reason));
  }
}

TEST(ParseRFC3339, QuotesTheTextSoTheMessageIsOneLine) {
  std::expected<Timestamp, Error> ts = ParseRFC3339("2024-05-01\n10:00:00Z \"x\"");
  ASSERT_FALSE(ts.has_value());
  EXPECT_EQ(ts.error().message,
            R"(parsing time "2024-05-01\n10:00:00Z \"x\"": not in RFC 3339 form)");
}

}  // namespace
}  // namespace dr
