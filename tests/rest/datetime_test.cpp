// The lenient date-time grammar of the service's answers and the RFC 3339 text written back.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rest/datetime.hpp"

namespace {

using rest::DateTime;
using Kind = rest::DateTimeError::Kind;

// Each row is parsed once and checked three ways: the normalised text, the instant and the kept
// offset. Several spellings share 1714566645 on purpose, so a change to white space, separator or
// sign handling that shifts the moment shows up as a different number.
TEST(DateTimeParse, AcceptedForms) {
    struct Case {
        const char* text;
        const char* written;  // RFC 3339 in the kept offset
        // Seconds since 1970 in UTC, with the offset already taken off: 14:30:45 at +02:00 less
        // 7200 is 12:30:45Z, hence 1714566645.
        std::int64_t unix_seconds;
        std::int32_t offset;
    };
    // The leap second row keeps :60 in its text, yet its unix_seconds is 1483228799, the same as
    // 23:59:59. At +23:59 the local midnight of 29 February is 00:01 UTC on the 28th, so the
    // offset can move the UTC date.
    for (const Case& c : std::vector<Case>{
             {"2024-05-01T12:30:45Z", "2024-05-01T12:30:45+00:00", 1714566645, 0},
             {"2024-05-01 12:30:45Z", "2024-05-01T12:30:45+00:00", 1714566645, 0},
             {"2024-05-01t12:30:45z", "2024-05-01T12:30:45+00:00", 1714566645, 0},
             {"2024-05-01T14:30:45+02:00", "2024-05-01T14:30:45+02:00", 1714566645, 7200},
             {"2024-05-01T14:30:45+0200", "2024-05-01T14:30:45+02:00", 1714566645, 7200},
             {"2024-05-01T14:30:45 +02 : 00", "2024-05-01T14:30:45+02:00", 1714566645, 7200},
             {"2024-05-01T10:00:45-02:30", "2024-05-01T10:00:45-02:30", 1714566645, -9000},
             {"2024-05-01T10:00:45\xE2\x88\x92" "02:30", "2024-05-01T10:00:45-02:30", 1714566645, -9000},
             {"2024-5-1T9:05:07Z", "2024-05-01T09:05:07+00:00", 1714554307, 0},
             {"2024-05-01T12:30:45 UTC", "2024-05-01T12:30:45+00:00", 1714566645, 0},
             {"2024-05-01T12:30:45utc", "2024-05-01T12:30:45+00:00", 1714566645, 0},
             {" 2024 - 05 - 01  12 : 30 : 45Z ", "2024-05-01T12:30:45+00:00", 1714566645, 0},
             {"\xC2\xA0" "2024-05-01T12:30:45Z\xE3\x80\x80", "2024-05-01T12:30:45+00:00", 1714566645, 0},
             {"+2024-05-01T12:30:45Z", "2024-05-01T12:30:45+00:00", 1714566645, 0},
             {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60+00:00", 1483228799, 0},
             {"2024-02-29T00:00:00+23:59", "2024-02-29T00:00:00+23:59", 1709078460, 86340},
             {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59+00:00", -1, 0},
             {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00+00:00", -62135596800, 0},
         }) {
        // All rows share the same assertion lines, so only this trace tells which input failed.
        SCOPED_TRACE(c.text);
        auto d = DateTime::parse(c.text);
        // The checks below dereference d, so a refused text has to end the test here; the rows
        // after it then do not run.
        ASSERT_TRUE(d) << d.error().message();
        EXPECT_EQ(d->to_rfc3339(), c.written);
        EXPECT_EQ(d->unix_seconds(), c.unix_seconds);
        EXPECT_EQ(d->offset_seconds(), c.offset);
    }
}

// The fraction is kept as nanoseconds and written in groups of three digits, as few as hold the
// value: .5 becomes .500, six digits stay six, and .000 disappears altogether. Digits past the
// ninth are accepted but do not reach the value.
TEST(DateTimeParse, Fractions) {
    struct Case {
        const char* text;
        std::uint32_t nanos;
        const char* written;
    };
    for (const Case& c : std::vector<Case>{
             {"2024-05-01T12:30:45.5Z", 500000000, "2024-05-01T12:30:45.500+00:00"},
             {"2024-05-01T12:30:45.123456Z", 123456000, "2024-05-01T12:30:45.123456+00:00"},
             {"2024-05-01T12:30:45.000000001Z", 1, "2024-05-01T12:30:45.000000001+00:00"},
             {"2024-05-01T12:30:45.123456789123Z", 123456789, "2024-05-01T12:30:45.123456789+00:00"},
             {"2024-05-01T12:30:45.000Z", 0, "2024-05-01T12:30:45+00:00"},
         }) {
        SCOPED_TRACE(c.text);
        auto d = DateTime::parse(c.text);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->nanoseconds(), c.nanos);
        EXPECT_EQ(d->to_rfc3339(), c.written);
    }
}

// The kind tells how the text failed. TooShort means it ended before the offset was complete,
// TooLong that something follows a complete date-time. OutOfRange is a single field beyond its
// limits, such as month 13, while Impossible is a day that its month lacks, such as 30 February.
TEST(DateTimeParse, Refused) {
    struct Case {
        const char* text;
        Kind kind;
    };
    // Second 60 is accepted elsewhere as a leap second, so 61 is the first one refused. A
    // five-digit year needs a sign: 20245 is Invalid here, whereas +12345 parses in the round-trip
    // test.
    for (const Case& c : std::vector<Case>{
             {"", Kind::TooShort},
             {"2024-05-01", Kind::TooShort},
             {"2024-05-01T12:30:45", Kind::TooShort},
             {"2024-05-01T12:30:45+02", Kind::TooShort},
             {"2024-05-01T12:30:45+02:", Kind::TooShort},
             {"2024-05-01T12:30:45+24:00", Kind::OutOfRange},
             {"2024-05-01T12:30:45+02:60", Kind::OutOfRange},
             {"2024-02-30T00:00:00Z", Kind::Impossible},
             {"2023-02-29T00:00:00Z", Kind::Impossible},
             {"2024-13-01T00:00:00Z", Kind::OutOfRange},
             {"2024-00-01T00:00:00Z", Kind::OutOfRange},
             {"2024-05-01T24:00:00Z", Kind::OutOfRange},
             {"2024-05-01T12:60:00Z", Kind::OutOfRange},
             {"2024-05-01T12:00:61Z", Kind::OutOfRange},
             {"2024-05-01X12:30:45Z", Kind::Invalid},
             {"2024-05-01-12:30:45Z", Kind::Invalid},
             {"2024-05-01T12:30:45.Z", Kind::Invalid},
             {"2024-05-01T12:30:45Q", Kind::Invalid},
             {"2024-05-01T12:30:45 ZZ", Kind::TooLong},
             {"2024-05-01T12:30:45Z x", Kind::TooLong},
             {"20245-05-01T12:30:45Z", Kind::Invalid},
             {"2024-123-01T12:30:45Z", Kind::Invalid},
             {"2024/05/01T12:30:45Z", Kind::Invalid},
             {"+99999999999-05-01T12:30:45Z", Kind::OutOfRange},
             // A lead byte of white space followed by bytes that are no continuation bytes: no UTF-8, no space.
             {"\xE1\x1A\x80" "2024-05-01T12:30:45Z", Kind::Invalid},
             {"2024-05-01T12:30:45Z\xE3@@", Kind::TooLong},
             {"2024-05-01T12:30:45\xE2\x80@Z", Kind::Invalid},
         }) {
        SCOPED_TRACE(c.text);
        auto d = DateTime::parse(c.text);
        // error() is read next, so a text that parses after all must stop the test first.
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().kind, c.kind) << d.error().message();
    }
}

// Here values are built from numbers, without the parser. The offset changes only the local time
// written, not the moment: second 0 at -3600 reads 23:00:00 on the day before.
TEST(DateTimeWrite, KeepsOffsetAndWritesEdgeYears) {
    struct Case {
        std::int64_t seconds;
        std::uint32_t nanos;
        std::int32_t offset;
        const char* written;
    };
    // Years outside 0000 to 9999 are written with a sign, so one second before year 0 gives -0001
    // and the second after 9999 gives +10000. Nanoseconds of a billion or more stand for a leap
    // second: 59 s plus 1500000000 ns is written as 60.500.
    for (const Case& c : std::vector<Case>{
             {0, 0, 0, "1970-01-01T00:00:00+00:00"},
             {0, 0, 7200, "1970-01-01T02:00:00+02:00"},
             {0, 0, -3600, "1969-12-31T23:00:00-01:00"},
             {0, 120000000, 0, "1970-01-01T00:00:00.120+00:00"},
             {-62167219200, 0, 0, "0000-01-01T00:00:00+00:00"},
             {-62167219201, 0, 0, "-0001-12-31T23:59:59+00:00"},
             {253402300800, 0, 0, "+10000-01-01T00:00:00+00:00"},
             {59, 1'500'000'000u, 0, "1970-01-01T00:00:60.500+00:00"},
         }) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(DateTime::from_unix(c.seconds, c.nanos, c.offset).to_rfc3339(), c.written);
    }

    // The same instant in two offsets is two values; both keep their own text.
    auto a = DateTime::parse("2024-05-01T14:30:45+02:00");
    auto b = DateTime::parse("2024-05-01T12:30:45Z");
    ASSERT_TRUE(a && b);
    // Equality of the whole value includes the offset, 7200 against 0 here; code that asks whether
    // two values mean the same moment has to compare instants.
    EXPECT_EQ(a->instant(), b->instant());
    EXPECT_NE(*a, *b);
}

// The instant holds every year of the grammar, far past the 64-bit nanosecond range (1677 to 2262).
TEST(DateTimeInstant, EveryYear) {
    struct Case {
        const char* text;
        std::int64_t seconds;
        std::int64_t nanos;
    };
    // The rows for 2262 and 1677 lie just past what signed 64-bit nanoseconds can hold, about
    // 9223372036.85 s either way. In the last row the instant carries the leap second over, giving
    // 1483228800 and 500000000, although unix_seconds() stays at 1483228799 for such a time.
    for (const Case& c : std::vector<Case>{
             {"2024-05-01T14:30:45.25+02:00", 1714566645, 250000000},
             {"2262-04-11T23:47:17Z", 9223372037, 0},
             {"1677-09-21T00:12:43Z", -9223372037, 0},
             {"9999-12-31T23:59:59.999999999Z", 253402300799, 999999999},
             {"0000-01-01T00:00:00Z", -62167219200, 0},
             {"-0044-03-15T12:00:00Z", -63549316800, 0},
             {"2016-12-31T23:59:60.5Z", 1483228800, 500000000},  // a leap second runs into the next one
         }) {
        SCOPED_TRACE(c.text);
        auto d = DateTime::parse(c.text);
        ASSERT_TRUE(d) << d.error().message();
        EXPECT_EQ(d->instant().seconds.time_since_epoch().count(), c.seconds);
        EXPECT_EQ(d->instant().nanos.count(), c.nanos);
    }
    // Both times are already past the 64-bit nanosecond limit. The earlier one has the larger
    // nanosecond part, 900000000 against 0, so the order comes out right only if seconds are
    // compared first.
    auto late = DateTime::parse("2262-04-11T23:47:17Z"), early = DateTime::parse("2262-04-11T23:47:16.9Z");
    ASSERT_TRUE(late && early);
    EXPECT_LT(early->instant(), late->instant());
}

// The inputs are already in the written form, with +00:00 rather than Z and no zero fraction,
// because the output must equal them character for character. Year 0 counts as a leap year, so its
// 29 February is valid.
TEST(DateTimeWrite, ParsedSignedYearsRoundTrip) {
    for (const char* text : {"-0044-03-15T12:00:00+00:00", "+12345-06-07T08:09:10+05:45", "0000-02-29T00:00:00+00:00"}) {
        SCOPED_TRACE(text);
        auto d = DateTime::parse(text);
        ASSERT_TRUE(d) << d.error().message();
        EXPECT_EQ(d->to_rfc3339(), text);
    }
}

}  // namespace
