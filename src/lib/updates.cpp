/*
 * Runs the update flow, from looking for a release to installing it and restarting. At startup a
 * found release is offered in a dialog, and a confirming answer starts a task that installs that
 * same release. The page's commands go through fetch_update instead and report through their
 * reply. Both ways build their updater from the managed UpdateServices, which must be registered
 * before any of this is called, as state() throws otherwise.
 */
#include "lib/updates.h"

#include <utility>

#include "platform/log.h"

namespace tessarind {

bool is_confirming_answer(const DialogAnswer& answer, std::string_view confirm_label) {
    switch (answer.kind) {
        case DialogAnswer::Kind::Ok:
        case DialogAnswer::Kind::Yes:
            return true;
        case DialogAnswer::Kind::Label:
            return answer.label == confirm_label;
        // No, Cancel and Closed all count as a refusal, so closing the dialog installs nothing.
        default:
            return false;
    }
}

platform::MessageDialog update_offer_dialog(const DialogTexts& texts, const std::string& version) {
    platform::MessageDialog dialog;
    dialog.title = std::string(texts.update_available_title);
    dialog.message = std::string(texts.update_available_prefix) + version + std::string(texts.update_available_suffix);
    dialog.kind = platform::DialogKind::Info;
    dialog.buttons = std::make_pair(std::string(texts.install_now_label), std::string(texts.later_label));
    return dialog;
}

platform::MessageDialog update_failed_dialog(const DialogTexts& texts, const std::string& error) {
    platform::MessageDialog dialog;
    dialog.title = std::string(texts.update_title);
    dialog.message = std::string(texts.update_failed_prefix) + error + std::string(texts.update_failed_suffix);
    dialog.kind = platform::DialogKind::Error;
    return dialog;
}

void log_update_chunk(std::uint64_t chunk_length, std::optional<std::uint64_t> total_length) {
    if (!total_length) return;
    log_line("download aggiornamento: " + std::to_string(chunk_length) + "/" + std::to_string(*total_length) +
             " byte");
}

namespace {

platform::Result<bool> download_and_install(platform::Updater& updater, const platform::Release& release) {
    return updater.download_and_install(release, log_update_chunk, [] {});
}

}  // namespace

// Failures here are only logged, since the user did not ask for this check. The function returns
// once the dialog is queued; the rest happens in the answer's callback.
void startup_update_check(platform::Application& app) {
    auto built = app.state<UpdateServices>().build_updater();
    if (!built) {
        log_line("updater non configurato: " + built.error());
        return;
    }
    auto found = built.value()->check();
    if (!found) {
        log_line("check aggiornamenti: " + found.error());
        return;
    }
    // Two levels: a failed result was handled above, while an empty optional inside a good result
    // means there is nothing newer.
    if (!found.value()) return;
    platform::Release release = std::move(*found.value());
    log_line("aggiornamento disponibile: " + release.version);

    // The language is read now, after the check answered, so a choice the page made meanwhile counts.
    const DialogTexts& texts = dialog_texts(ui_lang(app));
    platform::MessageDialog offer = update_offer_dialog(texts, release.version);
    std::string confirm_label(texts.install_now_label);
    // The callback runs after this function has returned, so it owns the release and the label as
    // copies. The application is held by reference and must outlive the dialog.
    app.show_message(std::move(offer), [&app, release = std::move(release), confirm_label](bool accepted) {
        // The window layer reports the confirming button as its accepting answer.
        DialogAnswer answer{accepted ? DialogAnswer::Kind::Ok : DialogAnswer::Kind::Cancel, {}};
        on_update_prompt_answer(app, release, answer, confirm_label);
    });
}

void on_update_prompt_answer(platform::Application& app, platform::Release release, const DialogAnswer& answer,
                             std::string_view confirm_label) {
    if (!is_confirming_answer(answer, confirm_label)) return;
    // The install goes to a task so that the answer's callback returns at once instead of waiting
    // for the download. The task owns its release.
    app.spawn_task([&app, release = std::move(release)] { install_after_prompt(app, release); });
}

void install_after_prompt(platform::Application& app, const platform::Release& release) {
    auto built = app.state<UpdateServices>().build_updater();
    // A failed build is turned into a failed install result, so both kinds of error reach the same
    // log line and dialog below.
    auto installed = built ? download_and_install(*built.value(), release) : platform::Result<bool>(platform::fail(built.error()));
    if (installed) {
        app.state<UpdateServices>().restart();
        return;
    }
    log_line("installazione aggiornamento: " + installed.error());
    const DialogTexts& texts = dialog_texts(ui_lang(app));
    app.show_message(update_failed_dialog(texts, installed.error()), [](bool) {});
}

// The two alternatives keep the outcomes apart: a string is an error from building or checking,
// and an empty optional is a check that found nothing.
FetchResult fetch_update(platform::Application& app) {
    auto built = app.state<UpdateServices>().build_updater();
    if (!built) return built.error();
    auto found = built.value()->check();
    if (!found) return found.error();
    return std::move(found.value());
}

void check_updates(platform::Application& app, platform::ReplyPtr reply) {
    auto fetched = fetch_update(app);
    if (auto* error = std::get_if<std::string>(&fetched)) return reply->reject(*error);
    auto& release = std::get<std::optional<platform::Release>>(fetched);
    if (!release) return reply->resolve({{"status", "up_to_date"}});
    log_line("aggiornamento disponibile (su richiesta): " + release->version);
    reply->resolve({{"status", "available"}, {"version", release->version}});
}

// Checks again instead of relying on an earlier check_updates, so the release installed is the one
// found now and may be newer than the one the page was shown.
void install_update(platform::Application& app, platform::ReplyPtr reply) {
    auto fetched = fetch_update(app);
    if (auto* error = std::get_if<std::string>(&fetched)) return reply->reject(*error);
    auto& release = std::get<std::optional<platform::Release>>(fetched);
    if (!release) return reply->resolve(nullptr);
    log_line("download aggiornamento " + release->version + " (su richiesta)\xE2\x80\xA6");
    // fetch_update hands back only the release, so the install needs an updater of its own.
    auto built = app.state<UpdateServices>().build_updater();
    auto installed = built ? download_and_install(*built.value(), *release) : platform::Result<bool>(platform::fail(built.error()));
    if (!installed) return reply->reject(installed.error());
    log_line("aggiornamento installato: riavvio");
    // The reply stays unanswered: the page learns of the install from the restart.
    app.state<UpdateServices>().restart();
}

}  // namespace tessarind
