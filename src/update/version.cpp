/*
 * Reads version text into numbers and pre-release identifiers, orders two such values, and answers
 * whether an offered build is newer than the running one. Parsing peels the text from the outside
 * in: a leading v, build metadata after the plus, the pre-release after the dash, then the three
 * core numbers; a failure at one of these steps gives an empty result. The comparison relies on
 * what parsing has enforced, above all that numeric identifiers have no leading zeros.
 */
#include "update/version.hpp"

#include "common/split.hpp"

namespace update {

namespace {

using common::split;

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Nineteen digits reach at most 9999999999999999999, below the 64-bit limit of
// 18446744073709551615, so the loop cannot overflow. Twenty-digit numbers are refused even where
// they would fit.
std::optional<std::uint64_t> numeric_part(std::string_view s) {
    // No leading zeros, and small enough for 64 bits.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');
    return v;
}

bool identifier_ok(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-')) return false;
    return true;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    if (text.size() > kMaxVersionLength) return std::nullopt;
    if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    // Cut before the dash is looked for, since metadata may hold one: 1.0.0+a-b has no
    // pre-release.
    if (const auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto id : split(text.substr(plus + 1), '.'))
            if (!identifier_ok(id)) return std::nullopt;
        text = text.substr(0, plus);
    }
    Version v;
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto id : split(text.substr(dash + 1), '.')) {
            if (!identifier_ok(id) || (all_digits(id) && !numeric_part(id))) return std::nullopt;
            v.prerelease.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = numeric_part(core[0]), minor = numeric_part(core[1]), patch = numeric_part(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

int compare_versions(const Version& a, const Version& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
        if (x != y) return x < y ? -1 : 1;
    // A pre-release precedes its release.
    if (a.prerelease.empty() || b.prerelease.empty())
        return a.prerelease.empty() == b.prerelease.empty() ? 0 : (a.prerelease.empty() ? 1 : -1);
    for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
        const auto& x = a.prerelease[i];
        const auto& y = b.prerelease[i];
        const bool xn = all_digits(x), yn = all_digits(y);
        if (xn && yn) {
            // Without leading zeros the longer number is larger: 9 comes before 10, which plain
            // text order would reverse.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (x != y) return x < y ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1;
        } else if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // All shared identifiers were equal, so the longer list wins: rc precedes rc.1.
    if (a.prerelease.size() == b.prerelease.size()) return 0;
    return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

bool is_newer(std::string_view offered, std::string_view running) {
    auto a = parse_version(offered), b = parse_version(running);
    return a && b && compare_versions(*a, *b) > 0;
}

}  // namespace update
