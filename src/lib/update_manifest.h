#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/result.h"
#include "platform/updater.h"
#include "tessarind/config/semver.h"

namespace tessarind {

// The platform key of this build's packages in a manifest's "platforms".
inline constexpr std::string_view UPDATE_PLATFORM = "linux-x86_64";
// A manifest names one release; anything much larger is not one.
inline constexpr std::size_t MAX_MANIFEST_BYTES = 64 * 1024;

// Reads {version, notes, pub_date, platforms: {<platform>: {url, signature}}} and returns the
// release it names when its version is newer than `running`; no value for an equal or older one.
platform::Result<std::optional<platform::Release>> release_from_manifest(std::string_view text,
                                                                         const config::SemVer& running,
                                                                         std::string_view platform_key = UPDATE_PLATFORM);

}  // namespace tessarind
