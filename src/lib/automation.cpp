#include "lib/automation.h"

#include <string>

namespace tessarind {

bool automation_requested(const EnvLookup& env) {
    auto requested = env(std::string(AUTOMATION_VARIABLE));
    if (!requested || *requested != "1") return false;
    // Without a driver's inspector address nothing could connect: a stray variable alone must not
    // open the window to automation.
    auto inspector = env("WEBKIT_INSPECTOR_SERVER");
    return inspector && !inspector->empty();
}

}  // namespace tessarind
