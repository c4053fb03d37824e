/*
 * Turns the text of an update manifest into a release to offer, or into no value when there is
 * nothing newer. The fields are checked one after another and the first one at fault ends the
 * reading with its own message. Versions are compared last, so a malformed manifest is an error
 * even when it names an old release.
 */
#include "lib/update_manifest.h"

#include <nlohmann/json.hpp>

namespace tessarind {

namespace {

// An optional text field: absent or null gives the empty text, any other non-text is refused.
bool optional_text(const nlohmann::json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

platform::Result<std::optional<platform::Release>> release_from_manifest(std::string_view text,
                                                                         const config::SemVer& running,
                                                                         std::string_view platform_key) {
    using platform::fail;
    // Checked before parsing, so an oversized text costs no parsing work.
    if (text.size() > MAX_MANIFEST_BYTES)
        return fail("manifest: larger than " + std::to_string(MAX_MANIFEST_BYTES) + " bytes");
    // With exceptions switched off, bad JSON comes back as a discarded value instead of a throw.
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return fail("manifest: not valid JSON");
    if (!doc.is_object()) return fail("manifest: not a JSON object");

    auto version_field = doc.find("version");
    if (version_field == doc.end() || !version_field->is_string()) return fail("manifest: no version");
    platform::Release release;
    release.version = version_field->get<std::string>();
    // The parsed version serves only for the comparison; the release keeps the text as written,
    // which check_release_binding later compares with the signed one.
    auto version = config::parse_semver(release.version);
    if (!version) return fail("manifest: invalid version \"" + release.version + "\"");
    if (!optional_text(doc, "notes", release.notes)) return fail("manifest: notes is not a text");
    if (!optional_text(doc, "pub_date", release.pub_date)) return fail("manifest: pub_date is not a text");

    auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object()) return fail("manifest: no platforms");
    // Only the entry for this platform is examined; faults in other platforms' entries do not
    // matter.
    auto entry = platforms->find(std::string(platform_key));
    if (entry == platforms->end() || !entry->is_object())
        return fail("manifest: no package for " + std::string(platform_key));
    auto url = entry->find("url");
    auto signature = entry->find("signature");
    if (url == entry->end() || !url->is_string()) return fail("manifest: no package address");
    if (signature == entry->end() || !signature->is_string() || signature->get<std::string>().empty())
        return fail("manifest: no package signature");
    release.url = url->get<std::string>();
    release.signature = signature->get<std::string>();
    if (!release.url.starts_with("https://") || release.url.size() <= 8)
        return fail("manifest: the package address is not https");

    // Precedence, not text: build metadata never makes a release, a pre-release of the running
    // version is older than it.
    if (!(*version > running)) return std::optional<platform::Release>{};
    // The outer Result tells success from failure and the inner optional whether there is an
    // update, so callers have to test both.
    return std::optional<platform::Release>{std::move(release)};
}

}  // namespace tessarind
