#pragma once
// Semantic versions of releases: the manifest's against the running build's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers after "-"
};
// The longest version text read; it is shown in the update dialog and names files.
inline constexpr std::size_t kMaxVersionLength = 64;
// Semantic version text of at most kMaxVersionLength characters, a leading "v" allowed; build
// metadata after "+" is ignored.
std::optional<Version> parse_version(std::string_view text);
// Semantic-version precedence: <0, 0, >0.
int compare_versions(const Version& a, const Version& b);
// True when both texts are versions and `offered` is strictly newer than `running`.
bool is_newer(std::string_view offered, std::string_view running);

}  // namespace update
