#include "lib/updates.h"

#include <string>

namespace tessarind {

void check_updates(platform::Application&, platform::ReplyPtr reply) {
    reply->reject(std::string(UPDATES_UNAVAILABLE));
}

void install_update(platform::Application&, platform::ReplyPtr reply) {
    reply->reject(std::string(UPDATES_UNAVAILABLE));
}

// Nothing to check against yet; the start-up check stays silent rather than showing a failure
// the user cannot act on.
void startup_update_check(platform::Application&) {}

}  // namespace tessarind
