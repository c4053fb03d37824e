/*
 * Decides whether a signed package really is the release that the manifest announces.
 * check_release_binding first compares versions, then looks up two fields of the trusted comment
 * and holds them against the release. It verifies no signature itself and relies on the comment it
 * is given being the signed one.
 */
#include "lib/update_binding.h"

#include <optional>

namespace tessarind {

namespace {

// The value of the field `name` in a trusted comment of tab-separated name:value fields.
std::optional<std::string_view> field(std::string_view comment, std::string_view name) {
    while (true) {
        const auto tab = comment.find('\t');
        const std::string_view part = comment.substr(0, tab);
        // The colon must follow the name directly, so "filename:x" does not answer for "file". The
        // first matching field wins.
        if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == ':')
            return part.substr(name.size() + 1);
        if (tab == std::string_view::npos) return std::nullopt;
        comment.remove_prefix(tab + 1);
    }
}

}  // namespace

std::string package_file_name(std::string_view url) {
    const auto end = url.find_first_of("?#");
    const std::string_view path = url.substr(0, end);
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

platform::Result<bool> check_release_binding(std::string_view trusted_comment, const platform::Release& release,
                                             const config::SemVer& running) {
    const auto version = config::parse_semver(release.version);
    if (!version) return platform::fail("update: the release's version is not a version: " + release.version);
    if (!(running < *version))
        return platform::fail("update: version " + release.version + " is not newer than the running " +
                              running.to_string());
    // Compared as text, not by precedence: "0.7.0+a" and "0.7.0" differ here. A missing field
    // gives no value and is refused as well.
    if (field(trusted_comment, "version") != std::optional<std::string_view>(release.version))
        return platform::fail("signature: the package is not signed as version " + release.version);
    const std::string file = package_file_name(release.url);
    // An address ending in '/' has no file name; the explicit test keeps an empty "file:" field
    // from matching it.
    if (file.empty() || field(trusted_comment, "file") != std::optional<std::string_view>(file))
        return platform::fail("signature: the package is not signed as the file " + file);
    return true;
}

}  // namespace tessarind
