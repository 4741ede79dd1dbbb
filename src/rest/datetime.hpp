#pragma once
// An instant with nanosecond precision plus the UTC offset its text gave.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace rest {

struct DateTimeError {
    enum class Kind {
        Invalid,     // input contains invalid characters
        TooShort,    // premature end of input
        TooLong,     // trailing input
        OutOfRange,  // a part outside its range
        Impossible,  // parts that form no real date and time
    };
    Kind kind = Kind::Invalid;
    std::string message() const;
};

// A point in time, seconds and nanoseconds apart: one 64-bit count of nanoseconds since 1970 would only
// reach the years 1677 to 2262, the grammar every year.
struct Instant {
    std::chrono::sys_seconds seconds;
    std::chrono::nanoseconds nanos{0};  // 0 to 999'999'999
    friend auto operator<=>(const Instant&, const Instant&) = default;
};

class DateTime {
public:
    DateTime() = default;  // 1970-01-01T00:00:00+00:00

    // `nanos` may reach 1'999'999'999 for a leap second (second 59 held over).
    static DateTime from_unix(std::int64_t seconds, std::uint32_t nanos = 0, std::int32_t offset_seconds = 0);

    // The lenient RFC 3339 grammar of the service's answers; the offset is required and kept.
    static common::Result<DateTime, DateTimeError> parse(std::string_view text);

    std::int64_t unix_seconds() const { return seconds_; }
    std::uint32_t nanoseconds() const { return nanos_; }
    std::int32_t offset_seconds() const { return offset_; }
    bool is_leap_second() const { return nanos_ >= 1'000'000'000u; }
    // The instant alone, whatever the offset; a leap second counts as the first second after it.
    Instant instant() const;

    // RFC 3339 in the kept offset: fraction only when not zero (3, 6 or 9 digits),
    // offset always as +HH:MM, a leap second as second 60.
    std::string to_rfc3339() const;

    // Same instant and same offset.
    friend bool operator==(const DateTime&, const DateTime&) = default;

private:
    std::int64_t seconds_ = 0;  // UTC seconds since 1970-01-01
    std::uint32_t nanos_ = 0;
    std::int32_t offset_ = 0;
};

}  // namespace rest
