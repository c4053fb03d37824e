/*
 * Judges only by entry names in /dev/dri, without opening a device; a missing or unreadable folder
 * counts as no node.
 */
#include "platform/gpu.h"

#include <filesystem>
#include <system_error>

namespace tessarind::platform {

bool has_gpu_render_node() {
    std::error_code error;
    for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
    }
    return false;
}

}  // namespace tessarind::platform
