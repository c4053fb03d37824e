/*
 * Decides between Italian and English for the interface and supplies the matching dialog texts.
 * ui_lang copies the stored code under its mutex; choose_ui_lang prefers that code and otherwise
 * derives one from the locale variables, and dialog_texts picks the table for a code. Italian is
 * the result when no variable is usable, whereas a usable locale that is not Italian gives
 * English.
 */
#include "lib/language.h"

#include <cstdlib>
#include <vector>

#include "lib/state.h"
#include "lib/utf8.h"
#include "platform/application.h"

namespace tessarind {

// Entries are matched to fields by position, so both tables must keep the same order; swapped
// strings would still compile and show the wrong text.
const DialogTexts DIALOG_TEXTS_IT = {
    "Tessarind \u2014 errore all'avvio",
    "Impossibile avviare il motore locale (sidecar): ",
    "Il motore locale non risponde (/healthz) dopo 90s: chiudi e riapri l'app.",
    "Aggiornamento disponibile",
    "\u00C8 disponibile Tessarind ",
    ".\n\nInstallare ora? L'app si chiuder\u00E0 e riaprir\u00E0 al termine.",
    "Installa ora",
    "Pi\u00F9 tardi",
    "Aggiornamento",
    "Aggiornamento fallito: ",
    "\n\nPuoi scaricare la nuova versione dal sito.",
};

const DialogTexts DIALOG_TEXTS_EN = {
    "Tessarind \u2014 startup error",
    "Unable to start the local engine (sidecar): ",
    "The local engine is not responding (/healthz) after 90s: close and reopen the app.",
    "Update available",
    "Tessarind ",
    " is available.\n\nInstall now? The app will close and reopen when done.",
    "Install now",
    "Later",
    "Update",
    "Update failed: ",
    "\n\nYou can download the new version from the website.",
};

const DialogTexts& dialog_texts(std::string_view lang) {
    return lang == "en" ? DIALOG_TEXTS_EN : DIALOG_TEXTS_IT;
}

EnvLookup process_env() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        // Unset differs from set but empty, which comes back as an empty string; callers test for
        // both.
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

// Cuts the encoding and modifier: "it_IT.UTF-8" becomes "it-IT" and "de_DE@euro" becomes "de-DE".
std::string normalize_locale_tag(std::string_view value) {
    std::string tag;
    for (char c : value) {
        if (c == '.' || c == '@') break;
        tag.push_back(c == '_' ? '-' : c);
    }
    return tag;
}

namespace {
// Full Unicode lower-casing of the tag, tested for a leading "it": only 'I'/'i' lower-case to a
// text starting with 'i' except U+0130, whose lower case is "i" + U+0307 and so never continues
// with 't'; only 'T'/'t' lower-case to 't'. Folding the two ASCII letters is therefore exact.
bool begins_with_it(const std::string& tag) {
    return tag.size() >= 2 && (tag[0] == 'i' || tag[0] == 'I') && (tag[1] == 't' || tag[1] == 'T');
}
}  // namespace

std::string choose_ui_lang(const std::string& stored, const EnvLookup& env) {
    if (stored == "it" || stored == "en") return stored;

    std::vector<std::string> candidates;
    auto add = [&](std::string tag) {
        for (const auto& c : candidates)
            if (c == tag) return;
        candidates.push_back(std::move(tag));
    };
    auto usable = [&](const char* name) -> std::optional<std::string> {
        auto v = env(name);
        if (!v || v->empty() || !is_valid_utf8(*v)) return std::nullopt;
        return v;
    };

    // LANGUAGE is a colon-separated list and is read first, so it outranks the variables below.
    if (auto language = usable("LANGUAGE")) {
        std::size_t start = 0;
        for (;;) {
            std::size_t colon = language->find(':', start);
            add(normalize_locale_tag(std::string_view(*language).substr(
                start, colon == std::string::npos ? std::string::npos : colon - start)));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (auto v = usable(name)) add(normalize_locale_tag(*v));

    if (candidates.empty()) return "it";
    // Only the first candidate decides: LANGUAGE "en:it" gives "en" although Italian is listed,
    // and LANG "C" alone also gives "en".
    return begins_with_it(candidates.front()) ? "it" : "en";
}

std::string ui_lang(platform::Application& app) {
    std::string stored;
    {
        auto& lang = app.state<UiLang>();
        std::lock_guard lock(lang.mutex);
        // Copied while locked, because set_ui_lang may replace the string from another thread.
        stored = lang.code;
    }
    return choose_ui_lang(stored, process_env());
}

}  // namespace tessarind
