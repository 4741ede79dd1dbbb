/*
 * Reads lenient RFC 3339 text into UTC seconds, nanoseconds and the offset it was written with,
 * and writes that triple back as strict text. Parsing moves one Cursor from left to right through
 * small helpers that stop at the first error, checks the ranges once the whole text is consumed,
 * and then turns the date into a day count. Formatting runs the other way: it adds the offset,
 * splits off the days and converts them back to a date. A leap second travels through both as
 * nanoseconds of one billion or more, so code that touches the nanoseconds must expect that range.
 */
#include "rest/datetime.hpp"

#include <cstdio>

#include "common/utf8.hpp"

namespace rest {

std::string DateTimeError::message() const {
    switch (kind) {
        case Kind::Invalid: return "input contains invalid characters";
        case Kind::TooShort: return "premature end of input";
        case Kind::TooLong: return "trailing input";
        case Kind::OutOfRange: return "input is out of range";
        case Kind::Impossible: return "no possible date and time matching input";
    }
    // Reached when `kind` holds a value outside the enumerators; without it the function would end
    // with no return value.
    return "invalid date-time";
}

namespace {

constexpr std::int64_t kMaxYear = 262143;  // beyond this a year is out of range

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so that the leap day falls at the end. For 1970-01-01 this
    // gives y = 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down; yoe then
    // stays within 0 to 399 and fits the unsigned type.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of days_from_civil: day 0 becomes era 4, doe 135080, yoe 369, doy 306 and mp 10, which
// is January 1. January and February belong to the following calendar year, hence the last step
// adds one.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool is_leap_year(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, since it indexes the table unchecked; parse tests the month's range before
// calling this.
unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap_year(y) ? 29 : days[m - 1];
}

class Cursor {
public:
    explicit Cursor(std::string_view s) : s_(s) {}

    bool at_end() const { return i_ >= s_.size(); }
    std::size_t pos() const { return i_; }
    // The end reads as NUL, which is no digit or separator, so loops stop there by themselves;
    // at_end() tells a short text from a wrong character.
    char peek() const { return at_end() ? '\0' : s_[i_]; }
    void advance(std::size_t n = 1) { i_ += n; }

    // Any Unicode white space; a byte that starts no valid UTF-8 sequence is none.
    void skip_space() {
        while (!at_end()) {
            // Decoding works on a copy of the position, so a character that is not white space
            // stays unread.
            std::size_t next = i_;
            std::uint32_t cp = 0;
            if (!common::next_code_point(s_, next, cp) || !common::is_white_space(cp)) return;
            i_ = next;
        }
    }

    bool starts_with(std::string_view p) const { return s_.substr(i_).starts_with(p); }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

using Error = DateTimeError::Kind;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `min` to `max` digits.
common::Result<std::int64_t, DateTimeError> digits(Cursor& c, std::size_t min, std::size_t max) {
    std::int64_t v = 0;
    std::size_t n = 0;
    while (n < max && is_digit(c.peek())) {
        v = v * 10 + (c.peek() - '0');
        c.advance();
        ++n;
    }
    // Running out of text and meeting a wrong character are different errors: for two required
    // digits "5" is TooShort, "5:" is Invalid.
    if (n < min) return common::err(DateTimeError{c.at_end() ? Error::TooShort : Error::Invalid});
    return v;
}

common::Result<void, DateTimeError> expect(Cursor& c, char ch) {
    if (c.at_end()) return common::err(DateTimeError{Error::TooShort});
    if (c.peek() != ch) return common::err(DateTimeError{Error::Invalid});
    c.advance();
    return {};
}

}  // namespace

DateTime DateTime::from_unix(std::int64_t seconds, std::uint32_t nanos, std::int32_t offset_seconds) {
    DateTime d;
    d.seconds_ = seconds;
    d.nanos_ = nanos;
    d.offset_ = offset_seconds;
    return d;
}

common::Result<DateTime, DateTimeError> DateTime::parse(std::string_view text) {
    Cursor c(text);

    c.skip_space();
    std::int64_t year = 0;
    if (c.peek() == '+' || c.peek() == '-') {
        bool negative = c.peek() == '-';
        c.advance();
        std::int64_t v = 0;
        std::size_t n = 0;
        bool overflow = false;
        while (is_digit(c.peek())) {
            // Accumulation stops once the limit is passed, so a long run of digits cannot overflow
            // `v`, yet all its digits are consumed. "+2621440" sets the flag at its seventh digit;
            // "+262144" ends before that and is caught by the test on `v` below.
            if (v > kMaxYear) overflow = true;
            else v = v * 10 + (c.peek() - '0');
            c.advance();
            ++n;
        }
        if (n == 0) return common::err(DateTimeError{c.at_end() ? Error::TooShort : Error::Invalid});
        if (overflow || v > kMaxYear) return common::err(DateTimeError{Error::OutOfRange});
        year = negative ? -v : v;
    } else {
        // An unsigned year has at most four digits and is taken literally: "24" is the year 24. A
        // fifth digit fails at the dash, so longer years need a sign.
        KESTRUM_TRY_ASSIGN(y, digits(c, 1, 4));
        year = y;
    }

    c.skip_space();
    KESTRUM_TRY(expect(c, '-'));
    c.skip_space();
    KESTRUM_TRY_ASSIGN(month, digits(c, 1, 2));
    c.skip_space();
    KESTRUM_TRY(expect(c, '-'));
    c.skip_space();
    KESTRUM_TRY_ASSIGN(day, digits(c, 1, 2));

    if (c.at_end()) return common::err(DateTimeError{Error::TooShort});
    // No white space is skipped before this test, because a space may itself be the separator.
    if (c.peek() != 'T' && c.peek() != 't' && c.peek() != ' ') return common::err(DateTimeError{Error::Invalid});
    c.advance();

    c.skip_space();
    KESTRUM_TRY_ASSIGN(hour, digits(c, 1, 2));
    c.skip_space();
    KESTRUM_TRY(expect(c, ':'));
    c.skip_space();
    KESTRUM_TRY_ASSIGN(minute, digits(c, 1, 2));
    c.skip_space();
    KESTRUM_TRY(expect(c, ':'));
    c.skip_space();
    KESTRUM_TRY_ASSIGN(second, digits(c, 1, 2));

    std::uint32_t nanos = 0;
    if (c.peek() == '.') {
        c.advance();
        if (!is_digit(c.peek())) return common::err(DateTimeError{c.at_end() ? Error::TooShort : Error::Invalid});
        std::size_t n = 0;
        while (is_digit(c.peek())) {
            // Digits past the ninth are consumed but dropped, without rounding, which also keeps
            // the value within 32 bits. The loop after this scales short fractions: ".5" is
            // multiplied by ten eight times to 500'000'000.
            if (n < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(c.peek() - '0');
            ++n;
            c.advance();
        }
        for (; n < 9; ++n) nanos *= 10;
    }

    c.skip_space();
    if (c.at_end()) return common::err(DateTimeError{Error::TooShort});
    std::int64_t offset = 0;
    if (c.peek() == 'Z' || c.peek() == 'z') {
        c.advance();
    } else if (c.peek() == 'U' || c.peek() == 'u') {
        // The first letter is still unread, so the loop checks all three, in either case.
        for (char want : {'u', 't', 'c'}) {
            if (c.at_end()) return common::err(DateTimeError{Error::TooShort});
            char got = c.peek();
            if (got >= 'A' && got <= 'Z') got = static_cast<char>(got - 'A' + 'a');
            if (got != want) return common::err(DateTimeError{Error::Invalid});
            c.advance();
        }
    } else {
        int sign = 0;
        if (c.peek() == '+') {
            sign = 1;
            c.advance();
        } else if (c.peek() == '-') {
            sign = -1;
            c.advance();
        } else if (c.starts_with("\xE2\x88\x92")) {  // U+2212 MINUS SIGN
            sign = -1;
            c.advance(3);
        } else {
            return common::err(DateTimeError{Error::Invalid});
        }
        KESTRUM_TRY_ASSIGN(oh, digits(c, 2, 2));
        // Takes any mix of colons and white space, or none, so "+0530", "+05:30" and "+05 : 30"
        // agree. A round that moves nothing ends it.
        for (;;) {
            if (c.peek() == ':') {
                c.advance();
                continue;
            }
            const std::size_t before = c.pos();
            c.skip_space();
            if (c.pos() == before) break;
        }
        KESTRUM_TRY_ASSIGN(om, digits(c, 2, 2));
        if (om > 59 || oh > 23) return common::err(DateTimeError{Error::OutOfRange});
        offset = sign * (oh * 3600 + om * 60);
    }

    c.skip_space();
    if (!c.at_end()) return common::err(DateTimeError{Error::TooLong});

    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return common::err(DateTimeError{Error::OutOfRange});
    }
    // Runs after the range test, so February 30 is Impossible while day 32 is OutOfRange.
    if (day > days_in_month(year, static_cast<unsigned>(month))) return common::err(DateTimeError{Error::Impossible});

    // Second 60 is accepted at any hour and minute and stored as second 59 plus a billion
    // nanoseconds; the sum stays below two billion and fits 32 bits.
    if (second == 60) {
        second = 59;
        nanos += 1'000'000'000u;
    }
    std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    DateTime out;
    // The text gives local time, so the offset is subtracted to reach UTC: 01:00:00+01:00 on
    // 1970-01-01 gives 3600 - 3600 = 0.
    out.seconds_ = days * 86400 + hour * 3600 + minute * 60 + second - offset;
    out.nanos_ = nanos;
    out.offset_ = static_cast<std::int32_t>(offset);
    return out;
}

Instant DateTime::instant() const {
    // Folding the extra second in makes 23:59:60.5 equal to 00:00:00.5 of the next day as an
    // Instant, while the DateTime values still differ.
    const std::int64_t carry = nanos_ / 1'000'000'000u;  // 1 for a leap second
    return Instant{std::chrono::sys_seconds(std::chrono::seconds(seconds_ + carry)),
                   std::chrono::nanoseconds(nanos_ % 1'000'000'000u)};
}

namespace {

// As printf's "%0*u": the decimal digits, zeros in front up to `width`; without printf's cost, since
// every record of a long list writes its times.
void append_padded(std::string& out, std::uint64_t value, std::size_t width) {
    // Twenty digits hold the largest 64-bit value. They are stored lowest first and copied out
    // backwards.
    char digits[20];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (std::size_t i = n; i < width; ++i) out += '0';
    while (n > 0) out += digits[--n];
}

}  // namespace

std::string DateTime::to_rfc3339() const {
    const std::int64_t local = seconds_ + offset_;
    // Rounds down, so times before 1970 keep a non-negative second of the day: -1 gives day -1 and
    // 86399 seconds, or 23:59:59.
    std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    std::int64_t secs = local - days * 86400;
    std::int64_t year;
    unsigned month, day;
    civil_from_days(days, year, month, day);
    unsigned hour = static_cast<unsigned>(secs / 3600);
    unsigned minute = static_cast<unsigned>(secs / 60 % 60);
    unsigned second = static_cast<unsigned>(secs % 60);
    std::uint32_t nanos = nanos_;
    if (nanos >= 1'000'000'000u) {
        nanos -= 1'000'000'000u;
        second += 1;  // a leap second reads as :60
    }

    char buf[96];
    std::string out;
    out.reserve(32);
    if (year >= 0 && year <= 9999) {
        append_padded(out, static_cast<std::uint64_t>(year), 4);
    } else {
        // The sign is what lets parse read more than four digits. The width counts it, so -1
        // becomes "-0001".
        std::snprintf(buf, sizeof buf, "%+05lld", static_cast<long long>(year));
        out += buf;
    }
    out += '-';
    append_padded(out, month, 2);
    out += '-';
    append_padded(out, day, 2);
    out += 'T';
    append_padded(out, hour, 2);
    out += ':';
    append_padded(out, minute, 2);
    out += ':';
    append_padded(out, second, 2);
    if (nanos != 0) {
        // Picks the shortest of three lengths that loses nothing: 500'000'000 becomes ".500",
        // 120'000 becomes ".000120".
        if (nanos % 1'000'000 == 0) std::snprintf(buf, sizeof buf, ".%03u", nanos / 1'000'000);
        else if (nanos % 1'000 == 0) std::snprintf(buf, sizeof buf, ".%06u", nanos / 1'000);
        else std::snprintf(buf, sizeof buf, ".%09u", nanos);
        out += buf;
    }
    const std::int32_t off = offset_ < 0 ? -offset_ : offset_;
    // Zero takes the plus sign, so text read with "Z" or "-00:00" is written back as "+00:00".
    out += offset_ < 0 ? '-' : '+';
    append_padded(out, static_cast<std::uint64_t>(off / 3600), 2);
    out += ':';
    append_padded(out, static_cast<std::uint64_t>(off / 60 % 60), 2);
    return out;
}

}  // namespace rest
