#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tessarind::platform {

// Where the page's downloads are saved: the user's download folder (the home folder when there is
// none), under the suggested name made safe, never replacing a file that is already there.
class Downloads {
public:
    // The target path, or nullopt when it cannot be expressed as a file address.
    std::optional<std::filesystem::path> destination_for(std::string_view suggested) const;
};

}  // namespace tessarind::platform
