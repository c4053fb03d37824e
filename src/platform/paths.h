#pragma once

#include <filesystem>

#include "platform/result.h"

namespace tessarind::platform {

// The folder of the running executable; a build's resource folder is this folder.
Result<std::filesystem::path> executable_dir();

// The account's home folder from the system's user database (used when HOME is unset or empty).
Result<std::filesystem::path> account_home_dir();

}  // namespace tessarind::platform
