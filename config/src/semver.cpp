/*
 * Parses semantic version text into a SemVer, writes it back as text and orders two versions by
 * precedence. Parsing cuts off the build part, then the pre-release part, and requires exactly
 * three numbers in what remains. The ordering relies on the parser having refused leading zeros in
 * numeric pre-release identifiers.
 */
#include "tessarind/config/semver.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace tessarind::config {
namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Accepts "0" but not "01". A value too large for 64 bits fails through the from_chars error code.
bool parse_number(std::string_view s, std::uint64_t& out) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && ptr == s.data() + s.size();
}

// Keeps empty parts, so "1..2" gives three and an empty string gives one. The callers depend on
// this to refuse stray dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return parts;
}

bool valid_identifiers(std::string_view s, bool numeric_no_leading_zero) {
    for (std::string_view id : split(s, '.')) {
        if (id.empty()) return false;
        for (char c : id)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
                return false;
        if (numeric_no_leading_zero && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
    }
    return true;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    std::string_view core = text;
    // The build part must go first, since it may contain a hyphen: in "1.2.3+a-b" there is no
    // pre-release.
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        v.build = std::string(core.substr(plus + 1));
        if (!valid_identifiers(v.build, false)) return std::nullopt;
        core = core.substr(0, plus);
    }
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(core.substr(dash + 1));
        // A trailing hyphen, as in "1.2.3-", leaves one empty identifier and is refused here.
        if (!valid_identifiers(v.pre, true)) return std::nullopt;
        core = core.substr(0, dash);
    }
    const auto nums = split(core, '.');
    if (nums.size() != 3 || !parse_number(nums[0], v.major) || !parse_number(nums[1], v.minor) ||
        !parse_number(nums[2], v.patch))
        return std::nullopt;
    return v;
}

std::string SemVer::to_string() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) s += "-" + pre;
    if (!build.empty()) s += "+" + build;
    return s;
}

// The build part takes no part in the ordering, so "1.0.0+a" and "1.0.0+b" compare as equal here.
std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    if (a.pre.empty() || b.pre.empty()) {
        if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
        // A release ranks above its own pre-releases: "1.0.0-rc" is less than "1.0.0".
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    const auto xs = split(a.pre, '.');
    const auto ys = split(b.pre, '.');
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        const bool xn = all_digits(xs[i]), yn = all_digits(ys[i]);
        if (xn && yn) {
            // Compare numerically without overflow: longer (no leading zeros) is larger.
            if (auto c = xs[i].size() <=> ys[i].size(); c != 0) return c;
            // With equal lengths, text order is number order. "2" against "10" was already settled
            // by length.
            if (auto c = xs[i].compare(ys[i]) <=> 0; c != 0) return c;
        } else if (xn != yn) {
            // A numeric identifier ranks below one with letters or hyphens.
            return xn ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = xs[i].compare(ys[i]) <=> 0; c != 0) {
            return c;
        }
    }
    // All shared identifiers are equal, so the longer list is greater: "alpha" comes before
    // "alpha.1".
    return xs.size() <=> ys.size();
}

}  // namespace tessarind::config
