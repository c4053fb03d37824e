#include "platform/downloads.h"

#include <glib.h>
#include <glib/gstdio.h>

#include "platform/uri_rules.h"

namespace tessarind::platform {

std::optional<std::filesystem::path> Downloads::destination_for(std::string_view suggested) const {
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::filesystem::path folder = special ? special : g_get_home_dir();
    g_mkdir_with_parents(folder.c_str(), 0700);
    return unique_download_path(folder, safe_download_name(suggested));
}

}  // namespace tessarind::platform
