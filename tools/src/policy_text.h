#pragma once

// The page policy as the build compiles it in: the committed policy file holds
// one directive a line (blank lines and lines starting with '#' are notes), and
// the directives are joined with "; ". The placeholder source
// {error-report-origin} becomes the build's error-report origin, or is left out
// when the build has none. The browser tests assemble the same file the same way.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarind::tools {

inline constexpr std::string_view kErrorOriginPlaceholder = "{error-report-origin}";

namespace policy_detail {

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

inline std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && is_blank(line[at])) ++at;
        std::size_t end = at;
        while (end < line.size() && !is_blank(line[end])) ++end;
        if (end > at) out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

// A source or directive name the policy text can carry as it is: visible ASCII
// without the separators of directives (';') and of policies (',').
inline bool is_policy_word(std::string_view word) {
    if (word.empty()) return false;
    for (unsigned char c : word)
        if (c <= 0x20 || c >= 0x7f || c == ';' || c == ',') return false;
    return true;
}

inline bool is_directive_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
    return true;
}

}  // namespace policy_detail

// The policy text, or nothing with `error` saying which line (or the origin) is unusable.
inline std::optional<std::string> assemble_policy(std::string_view file, std::string_view error_origin,
                                                  std::string& error) {
    using namespace policy_detail;
    if (!error_origin.empty() && !is_policy_word(error_origin)) {
        error = "the error-report origin \"" + std::string(error_origin) +
                "\" cannot stand in the policy (one address without blanks, ';' or ',')";
        return std::nullopt;
    }
    std::string policy;
    std::size_t line_number = 0;
    std::size_t at = 0;
    while (at <= file.size()) {
        std::size_t end = file.find('\n', at);
        if (end == std::string_view::npos) end = file.size();
        const std::string_view line = file.substr(at, end - at);
        at = end + 1;
        ++line_number;
        const auto parts = words(line);
        if (parts.empty() || parts.front().front() == '#') continue;
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(line_number) + ": " + why;
            return std::nullopt;
        };
        if (!is_directive_name(parts.front())) return fail("\"" + std::string(parts.front()) + "\" is not a directive name");
        std::string directive(parts.front());
        for (std::size_t i = 1; i < parts.size(); ++i) {
            std::string_view source = parts[i];
            if (source == kErrorOriginPlaceholder) {
                if (error_origin.empty()) continue;
                source = error_origin;
            } else if (!is_policy_word(source)) {
                return fail("\"" + std::string(source) + "\" cannot stand in the policy");
            }
            directive.append(" ").append(source);
        }
        if (directive.size() == parts.front().size()) return fail(directive + " has no sources");
        if (!policy.empty()) policy += "; ";
        policy += directive;
    }
    if (policy.empty()) {
        error = "no directives";
        return std::nullopt;
    }
    return policy;
}

}  // namespace tessarind::tools
