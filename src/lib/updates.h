#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lib/language.h"
#include "platform/application.h"
#include "platform/updater.h"

namespace tessarind {

// The flow finds its updater factory and restart as managed state of this type.
using platform::UpdateServices;

// How a dialog facility may report the button that ended a dialog.
struct DialogAnswer {
    enum class Kind { Ok, Yes, No, Cancel, Closed, Label };
    Kind kind = Kind::Closed;
    std::string label;  // Kind::Label only: the text of the pressed button
};

// True only for the confirming button, however the facility reports it.
bool is_confirming_answer(const DialogAnswer& answer, std::string_view confirm_label);

// The offer of a found release in the language of `texts`.
platform::MessageDialog update_offer_dialog(const DialogTexts& texts, const std::string& version);
platform::MessageDialog update_failed_dialog(const DialogTexts& texts, const std::string& error);

// The silent check after the window opened; offers a newer release in a dialog.
void startup_update_check(platform::Application& app);

// The offer's answer: a confirmation installs exactly `release`, without checking again.
void on_update_prompt_answer(platform::Application& app, platform::Release release, const DialogAnswer& answer,
                             std::string_view confirm_label);

void install_after_prompt(platform::Application& app, const platform::Release& release);

// A new updater and a fresh check on every call: the release, none, or the error's text.
using FetchResult = std::variant<std::optional<platform::Release>, std::string>;
FetchResult fetch_update(platform::Application& app);

// Task bodies of the page's update commands; each answers its reply when it ends, except a
// successful install, which restarts instead.
void check_updates(platform::Application& app, platform::ReplyPtr reply);
void install_update(platform::Application& app, platform::ReplyPtr reply);

// The chunk callback of both installs: one line per chunk when the total is known.
void log_update_chunk(std::uint64_t chunk_length, std::optional<std::uint64_t> total_length);

}  // namespace tessarind
