#pragma once

namespace tessarind::platform {

// Whether this machine offers a GPU render node (/dev/dri/renderD*) that the web view could draw with.
bool has_gpu_render_node();

}  // namespace tessarind::platform
