#pragma once

#include <string_view>

#include "platform/application.h"

namespace tessarind {

// Shown by the page's update control while this build has no update source.
inline constexpr std::string_view UPDATES_UNAVAILABLE = "aggiornamenti non ancora disponibili";

// Task bodies of the page's update commands; each answers its reply when it ends.
void check_updates(platform::Application& app, platform::ReplyPtr reply);
void install_update(platform::Application& app, platform::ReplyPtr reply);

// The silent check after the window opened.
void startup_update_check(platform::Application& app);

}  // namespace tessarind
