// The update flow over a scripted updater: what each road logs, shows, installs and answers.
#include <gtest/gtest.h>

#include "fakes.h"
#include "lib/language.h"
#include "lib/state.h"
#include "lib/updates.h"
#include "update_fakes.h"

using namespace tessarind;
using tessarind::testing::FakeApp;
using tessarind::testing::FakeUpdates;
using tessarind::testing::RecordingReply;
using tessarind::testing::release_of;
using nlohmann::json;

namespace {

// The app and the fixture share one FakeUpdates: a test scripts its answers, runs a flow on the
// app, then reads the counts and installed versions from the same object.
struct UpdateFlow : ::testing::Test {
    FakeApp app;
    std::shared_ptr<FakeUpdates> updates = std::make_shared<FakeUpdates>();
    void SetUp() override {
        app.manage(std::make_shared<SidecarState>());
        app.manage(std::make_shared<UiLang>());
        // The explicit template argument registers the fake under the interface type instead of
        // its own.
        app.manage<platform::UpdateServices>(updates);
    }
    void set_lang(const std::string& code) {
        auto& lang = app.state<UiLang>();
        // Released on return, so the mutex is free again when the flow under test runs.
        std::lock_guard lock(lang.mutex);
        lang.code = code;
    }
    // Runs `work` and returns what it wrote to standard error.
    template <class F>
    std::string log_of(F&& work) {
        ::testing::internal::CaptureStderr();
        // googletest allows one stderr capture at a time, so the work passed in must not call
        // log_of or start a capture itself.
        work();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST(UpdateChunkLog, OneLinePerChunkWithItsOwnSizeOnlyWhenTheTotalIsKnown) {
    ::testing::internal::CaptureStderr();
    // The first number is the size of the chunk, not a running sum: 100, 150 and 50 add up to 300,
    // yet the last line reads 50/300.
    log_update_chunk(100, 300);
    log_update_chunk(150, 300);
    log_update_chunk(50, 300);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[tessarind] download aggiornamento: 100/300 byte\n"
              "[tessarind] download aggiornamento: 150/300 byte\n"
              "[tessarind] download aggiornamento: 50/300 byte\n");

    ::testing::internal::CaptureStderr();
    // With no total there is nothing to measure against, and no line is printed.
    log_update_chunk(100, std::nullopt);
    log_update_chunk(200, std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(UpdatePromptAnswer, OnlyTheConfirmingButtonCountsAsYesHoweverItIsReported) {
    using Kind = DialogAnswer::Kind;
    const std::string confirm = "Installa ora";
    // Ok and Yes confirm without a label. A Label answer has to equal the confirm text exactly, so
    // "installa ora" with a small i is a refusal.
    const std::vector<std::pair<DialogAnswer, bool>> cases = {
        {{Kind::Ok, ""}, true},
        {{Kind::Yes, ""}, true},
        {{Kind::Label, "Installa ora"}, true},
        {{Kind::Label, "Più tardi"}, false},
        {{Kind::Label, "installa ora"}, false},
        {{Kind::No, ""}, false},
        {{Kind::Cancel, ""}, false},
        {{Kind::Closed, ""}, false},
    };
    for (const auto& [answer, yes] : cases) {
        SCOPED_TRACE(static_cast<int>(answer.kind));
        // The kind alone would not tell the three Label cases apart.
        SCOPED_TRACE(answer.label);
        EXPECT_EQ(is_confirming_answer(answer, confirm), yes);

        // A new app and updater for each answer, so the counts below start from zero.
        FakeApp app;
        app.manage(std::make_shared<UiLang>());
        auto updates = std::make_shared<FakeUpdates>();
        app.manage<platform::UpdateServices>(updates);
        // Published after the offer: a confirmation must still install what was offered.
        updates->available = release_of("0.8.0");
        ::testing::internal::CaptureStderr();
        // The checks that follow need the spawned task to have finished by the time this returns.
        on_update_prompt_answer(app, release_of("0.7.0"), answer, confirm);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(app.tasks_spawned, yes ? 1 : 0);
        EXPECT_EQ(updates->installed, yes ? std::vector<std::string>{"0.7.0"} : std::vector<std::string>{});
        EXPECT_EQ(updates->checks, 0) << "no second check after the offer";
        EXPECT_EQ(updates->restarts, yes ? 1 : 0);
        // An install confirmed in the dialog is silent when it succeeds, unlike install_update,
        // which logs the download and the restart.
        EXPECT_EQ(log, "");
        EXPECT_TRUE(app.dialogs.empty());
    }
}

TEST_F(UpdateFlow, StartupCheckLogsAndOffersOnlyAFoundRelease) {
    struct Case {
        const char* name;
        std::optional<std::string> build_error, check_error;
        std::optional<std::string> found;
        std::string log;
    };
    // A failure to build the updater and a failed check have different log prefixes, so the log
    // tells bad settings from a server or manifest problem. Neither opens a dialog.
    const std::vector<Case> cases = {
        {"unusable settings", "pubkey: not a minisign public key", std::nullopt, std::nullopt,
         "[tessarind] updater non configurato: pubkey: not a minisign public key\n"},
        {"check fails", std::nullopt, "manifest: HTTP 404 Not Found", std::nullopt,
         "[tessarind] check aggiornamenti: manifest: HTTP 404 Not Found\n"},
        {"no release", std::nullopt, std::nullopt, std::nullopt, ""},
        {"release", std::nullopt, std::nullopt, "0.7.0", "[tessarind] aggiornamento disponibile: 0.7.0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by the cases, so the dialogs are cleared and the three scripted
        // fields set again each time. The installed list is not cleared: its check covers the
        // earlier cases too.
        app.dialogs.clear();
        updates->build_error = c.build_error;
        updates->check_error = c.check_error;
        updates->available = c.found ? std::optional(release_of(*c.found)) : std::nullopt;
        EXPECT_EQ(log_of([&] { startup_update_check(app); }), c.log);
        EXPECT_EQ(app.dialogs.size(), c.found ? 1u : 0u);
        EXPECT_TRUE(updates->installed.empty()) << "nothing is installed before an answer";
    }
}

TEST_F(UpdateFlow, OfferSpeaksTheLanguageChosenWhenItIsBuilt) {
    updates->available = release_of("0.7.0");
    // Both rounds use the same app, so a text kept from the English offer would show up in the
    // Italian one.
    for (const auto& [code, texts] : {std::pair{std::string("en"), &DIALOG_TEXTS_EN},
                                      std::pair{std::string("it"), &DIALOG_TEXTS_IT}}) {
        SCOPED_TRACE(code);
        app.dialogs.clear();
        set_lang(code);
        (void)log_of([&] { startup_update_check(app); });
        ASSERT_EQ(app.dialogs.size(), 1u);
        const auto& offer = app.dialogs[0];
        EXPECT_EQ(offer.title, texts->update_available_title);
        EXPECT_EQ(offer.message, std::string(texts->update_available_prefix) + "0.7.0" +
                                     std::string(texts->update_available_suffix));
        EXPECT_EQ(offer.kind, platform::DialogKind::Info);
        // The confirming label comes first, the postponing one second.
        EXPECT_EQ(offer.buttons,
                  std::make_optional(std::make_pair(std::string(texts->install_now_label), std::string(texts->later_label))));
    }
    // The loop compares the offer with the same tables it is built from, so a wrong wording there
    // would go unnoticed. These literals pin two of the texts.
    EXPECT_EQ(DIALOG_TEXTS_EN.install_now_label, "Install now");
    // The escaped bytes are the UTF-8 form of "ù".
    EXPECT_EQ(DIALOG_TEXTS_IT.later_label, "Pi\xC3\xB9 tardi");
}

TEST_F(UpdateFlow, FailedInstallAfterTheOfferLogsAndShowsTheFailureDialog) {
    updates->install_error = "signature: the package does not match its signature";
    set_lang("en");
    // The release is passed in directly, so the updater needs no scripted available release here.
    const std::string log = log_of([&] { install_after_prompt(app, release_of("0.7.0")); });
    EXPECT_EQ(log, "[tessarind] installazione aggiornamento: signature: the package does not match its signature\n");
    ASSERT_EQ(app.dialogs.size(), 1u);
    EXPECT_EQ(app.dialogs[0].title, "Update");
    // The dialog carries the same error text as the log line, followed by the way out for the
    // user.
    EXPECT_EQ(app.dialogs[0].message,
              "Update failed: signature: the package does not match its signature\n\nYou can download the new "
              "version from the website.");
    EXPECT_EQ(app.dialogs[0].kind, platform::DialogKind::Error);
    // No button pair: this dialog is a notice and asks for no choice.
    EXPECT_FALSE(app.dialogs[0].buttons.has_value());
    EXPECT_EQ(updates->restarts, 0);

    // Succeeding, it restarts at once and says nothing.
    updates->install_error.reset();
    // A chunk without a total, the case in which log_update_chunk prints nothing.
    updates->chunks = {{10, std::nullopt}};
    app.dialogs.clear();
    EXPECT_EQ(log_of([&] { install_after_prompt(app, release_of("0.7.0")); }), "");
    EXPECT_TRUE(app.dialogs.empty());
    EXPECT_EQ(updates->restarts, 1);
}

TEST_F(UpdateFlow, FetchBuildsANewUpdaterAndChecksOnEveryCall) {
    updates->available = release_of("0.7.0");
    // Three calls must give three builds and three checks; a cached updater or result would leave
    // the counts lower.
    for (int i = 0; i < 3; ++i) {
        auto fetched = fetch_update(app);
        ASSERT_TRUE(std::holds_alternative<std::optional<platform::Release>>(fetched));
    }
    EXPECT_EQ(updates->builds, 3);
    EXPECT_EQ(updates->checks, 3);
    updates->check_error = "manifest: not valid JSON";
    // The variant holds a string on failure. The release is still scripted as available, so this
    // also shows that the error wins. std::get throws if the other alternative is held.
    EXPECT_EQ(std::get<std::string>(fetch_update(app)), "manifest: not valid JSON");
}

TEST_F(UpdateFlow, CheckCommandRepliesWithTheStatusAndNeverInstalls) {
    struct Case {
        const char* name;
        std::optional<std::string> found;
        std::optional<std::string> error;
        std::optional<json> reply;
        std::string log;
    };
    // The failed check leaves the log empty, unlike the one at startup: here the error goes back
    // to the page in the reply.
    const std::vector<Case> cases = {
        {"none", std::nullopt, std::nullopt, json{{"status", "up_to_date"}}, ""},
        {"found", "0.7.0", std::nullopt, json{{"status", "available"}, {"version", "0.7.0"}},
         "[tessarind] aggiornamento disponibile (su richiesta): 0.7.0\n"},
        {"failed", std::nullopt, "manifest: HTTP 500 Internal Server Error", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        updates->available = c.found ? std::optional(release_of(*c.found)) : std::nullopt;
        updates->check_error = c.error;
        auto reply = std::make_shared<RecordingReply>();
        EXPECT_EQ(log_of([&] { check_updates(app, reply); }), c.log);
        // Comparing whole optionals also checks the absent side: a reply carries a value or an
        // error, not both.
        EXPECT_EQ(reply->value, c.reply);
        EXPECT_EQ(reply->error, c.error);
    }
    EXPECT_TRUE(updates->installed.empty());
    EXPECT_TRUE(app.dialogs.empty());
}

TEST_F(UpdateFlow, InstallCommandAnswersNullWithoutAReleaseAndFailsQuietly) {
    auto none = std::make_shared<RecordingReply>();
    EXPECT_EQ(log_of([&] { install_update(app, none); }), "");
    // An answer holding JSON null, which is not the same as no answer: an empty optional would
    // fail here.
    EXPECT_EQ(none->value, std::make_optional(json(nullptr)));
    EXPECT_TRUE(updates->installed.empty());

    updates->available = release_of("0.7.0");
    updates->install_error = "download: HTTP 404 Not Found";
    auto failed = std::make_shared<RecordingReply>();
    // The line announcing the download comes before the failure, so it is logged. The error itself
    // adds no line and reaches the caller through the reply. The escaped bytes are the UTF-8
    // ellipsis.
    EXPECT_EQ(log_of([&] { install_update(app, failed); }),
              "[tessarind] download aggiornamento 0.7.0 (su richiesta)\xE2\x80\xA6\n");
    EXPECT_EQ(failed->error, std::make_optional<std::string>("download: HTTP 404 Not Found"));
    EXPECT_TRUE(app.dialogs.empty()) << "the page reports the failure, not a dialog";
    EXPECT_EQ(updates->restarts, 0);
}

TEST_F(UpdateFlow, InstallCommandLogsTheDownloadItsChunksAndTheRestartThenRestartsWithoutAReply) {
    // Installs what the fresh check found, even when the page was shown an older release.
    updates->available = release_of("0.7.1");
    // Totals are known here, so each chunk gives a log line between the download and restart
    // lines.
    updates->chunks = {{100, 300}, {150, 300}, {50, 300}};
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_EQ(log_of([&] { install_update(app, reply); }),
              "[tessarind] download aggiornamento 0.7.1 (su richiesta)\xE2\x80\xA6\n"
              "[tessarind] download aggiornamento: 100/300 byte\n"
              "[tessarind] download aggiornamento: 150/300 byte\n"
              "[tessarind] download aggiornamento: 50/300 byte\n"
              "[tessarind] aggiornamento installato: riavvio\n");
    EXPECT_EQ(updates->installed, std::vector<std::string>{"0.7.1"});
    EXPECT_EQ(updates->restarts, 1);
    // On success the restart takes the place of an answer, so neither a value nor an error is set.
    // Code waiting on this reply must not count on one.
    EXPECT_FALSE(reply->value.has_value());
    EXPECT_FALSE(reply->error.has_value());
}

}  // namespace
