#pragma once

#include <string>
#include <string_view>

#include "lib/environment.h"

namespace tessarind {

namespace platform {
class Application;
}

struct DialogTexts {
    std::string_view startup_error_title;
    std::string_view engine_start_failed_prefix;
    std::string_view engine_not_responding;
    std::string_view update_available_title;
    std::string_view update_available_prefix;
    std::string_view update_available_suffix;
    std::string_view install_now_label;
    std::string_view later_label;
    std::string_view update_title;
    std::string_view update_failed_prefix;
    std::string_view update_failed_suffix;
};

extern const DialogTexts DIALOG_TEXTS_IT;
extern const DialogTexts DIALOG_TEXTS_EN;

// English for "en", Italian for anything else.
const DialogTexts& dialog_texts(std::string_view lang);

// Text up to the first '.' or '@', with '_' turned into '-': it_IT.UTF-8 -> it-IT.
std::string normalize_locale_tag(std::string_view value);

// The language for a dialog: the page's choice when it made one, else the environment's first
// language candidate ("it" when it begins with "it", "en" otherwise), else "it".
std::string choose_ui_lang(const std::string& stored, const EnvLookup& env);

// choose_ui_lang over the application's UiLang and the process environment.
std::string ui_lang(platform::Application& app);

}  // namespace tessarind
