#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessarind::config {

// A semantic version (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]). Ordering follows
// semantic-versioning precedence: build metadata is ignored, a pre-release
// sorts before its release, pre-release identifiers compare numerically when
// both are numeric and as text otherwise.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // without the leading '-'
    std::string build;  // without the leading '+'

    std::string to_string() const;

    friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
    // Equality in the precedence sense: build metadata does not count.
    friend bool operator==(const SemVer& a, const SemVer& b) {
        return (a <=> b) == std::strong_ordering::equal;
    }
};

// Strict parse: no leading 'v', no surrounding blanks, no leading zeros in
// numeric parts, non-empty dot-separated identifiers of [0-9A-Za-z-].
std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace tessarind::config
