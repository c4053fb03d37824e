#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/updater.h"
#include "tessarind/config/semver.h"

namespace tessarind {

// The package's file name as its address names it: the last segment of the path, without query or
// fragment ("https://host/desktop/pkg_0.7.0.tar.gz?x" -> "pkg_0.7.0.tar.gz").
std::string package_file_name(std::string_view url);

// Whether a signed package may be installed as the release the manifest announces. The manifest is not
// signed, so what it says is trusted only as far as the signature's trusted comment repeats it: the
// comment is tab-separated name:value fields and must hold "version:<the release's version>" and
// "file:<the package's file name>". And the release must be newer than the running version, so that an
// older package, signed in its day, can never be installed again under a newer number.
platform::Result<bool> check_release_binding(std::string_view trusted_comment, const platform::Release& release,
                                             const config::SemVer& running);

}  // namespace tessarind
