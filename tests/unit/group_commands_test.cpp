// The window layer's command groups as the program runs them once the grant admitted a key.
#include <gtest/gtest.h>

#include <map>

#include "fakes.h"
#include "lib/commands.h"

using namespace tessarind;
using tessarind::testing::RecordingReply;
using nlohmann::json;

namespace {

// The web shell without a display: work runs inline, windows are titles by label, and what would
// reach the system's handler or a native dialog is recorded.
struct FakeShell : platform::WebShell {
    // A window exists here when its label has an entry. The transparent comparator lets `find`
    // take the string_view label without building a std::string.
    std::map<std::string, std::string, std::less<>> titles;
    std::vector<std::string> opened;
    std::vector<platform::MessageDialog> dialogs;
    // The answer show_message hands to its callback. It is read during the call, so a test sets it
    // before running the command.
    bool accept = true;

    platform::Result<bool> create_window(const platform::WindowSettings&) override { return true; }
    bool focus_window(std::string_view) override { return false; }
    std::optional<std::string> window_title(std::string_view label) override {
        auto it = titles.find(label);
        if (it == titles.end()) return std::nullopt;
        return it->second;
    }
    void open_external(const std::string& uri) override { opened.push_back(uri); }
    // Records the dialog, then answers before returning. A reply that depends on the user's choice
    // is therefore settled by the time the command returns, with no event loop to turn.
    void show_message(platform::MessageDialog dialog, std::function<void(bool)> on_answer) override {
        dialogs.push_back(std::move(dialog));
        on_answer(accept);
    }
    // Runs the work before returning, so whatever a command dispatches has finished when the test
    // looks at the reply.
    void dispatch(std::function<void()> work) override { work(); }
};

// Runs one command as if the window `label` had called it and hands the reply back for inspection.
// No waiting is needed because FakeShell finishes its work inline. A command that gave no answer
// would leave both `value` and `error` empty.
std::shared_ptr<RecordingReply> run(FakeShell& shell, const std::string& name, json args,
                                    const std::string& label = "main") {
    auto reply = std::make_shared<RecordingReply>();
    run_group_command(shell, {name, std::move(args), label, true}, reply);
    return reply;
}

TEST(MessageDialogArguments, BuildTheDialogOrSayWhichArgumentIsWrong) {
    using Kind = platform::DialogKind;
    using Buttons = std::optional<std::pair<std::string, std::string>>;
    struct Case {
        json args;
        std::string title;
        Kind kind;
        Buttons buttons;
    };
    // Optional arguments fall back instead of failing: a title of 3 is not a string, so the
    // default "Finestra" stands, and "Error" with a capital matches no kind, so Info stands. The
    // cancel label decides whether there are two buttons: alone it is paired with "OK", while an
    // okLabel without it leaves `buttons` empty.
    const std::vector<Case> cases = {
        {{{"message", "m"}}, "Finestra", Kind::Info, std::nullopt},
        {{{"message", "m"}, {"title", "T"}}, "T", Kind::Info, std::nullopt},
        {{{"message", "m"}, {"title", 3}}, "Finestra", Kind::Info, std::nullopt},
        {{{"message", "m"}, {"kind", "warning"}}, "Finestra", Kind::Warning, std::nullopt},
        {{{"message", "m"}, {"kind", "error"}}, "Finestra", Kind::Error, std::nullopt},
        {{{"message", "m"}, {"kind", "Error"}}, "Finestra", Kind::Info, std::nullopt},
        {{{"message", "m"}, {"okLabel", "Sì"}}, "Finestra", Kind::Info, std::nullopt},
        {{{"message", "m"}, {"cancelLabel", "No"}}, "Finestra", Kind::Info, Buttons({"OK", "No"})},
        {{{"message", "m"}, {"okLabel", "Salva"}, {"cancelLabel", "Annulla"}}, "Finestra", Kind::Info,
         Buttons({"Salva", "Annulla"})},
    };
    for (const auto& c : cases) {
        auto built = message_dialog_from_args(c.args, "Finestra");
        // The result holds either the dialog or an error text. The check must stop the test here,
        // since std::get on the wrong alternative throws.
        ASSERT_TRUE(std::holds_alternative<platform::MessageDialog>(built)) << c.args.dump();
        const auto& dialog = std::get<platform::MessageDialog>(built);
        EXPECT_EQ(dialog.message, "m") << c.args.dump();
        EXPECT_EQ(dialog.title, c.title) << c.args.dump();
        EXPECT_EQ(dialog.kind, c.kind) << c.args.dump();
        EXPECT_EQ(dialog.buttons, c.buttons) << c.args.dump();
    }
    // The message is the one required argument. Missing, not a string, spelled with a capital, or
    // looked for in an array or null, it gives the same error text and no exception.
    for (const json& args : {json::object(), json{{"message", 1}}, json{{"Message", "m"}}, json::array(), json()}) {
        auto built = message_dialog_from_args(args, "Finestra");
        ASSERT_TRUE(std::holds_alternative<std::string>(built)) << args.dump();
        EXPECT_EQ(std::get<std::string>(built), "invalid args `message` for command `message`: expected a string");
    }
}

TEST(GroupCommands, WindowTitleOfTheCallingWindow) {
    FakeShell shell;
    shell.titles["main"] = "Tessarind";
    EXPECT_EQ(run(shell, "plugin:window|title", json::object())->value, json("Tessarind"));
    // An unknown label is an error that names the label, not an empty title.
    EXPECT_EQ(run(shell, "plugin:window|title", json::object(), "gone")->error, "window gone not found");
}

TEST(GroupCommands, OpenHandsOnlyWebMailAndPhoneAddressesToTheSystem) {
    FakeShell shell;
    struct Case {
        json args;
        std::optional<std::string> error;
    };
    // The address scheme decides: https and mailto go through, file and javascript are refused. A
    // path that is missing or not a string gets the argument error instead, so a caller can tell a
    // malformed call from a forbidden address.
    const std::vector<Case> cases = {
        {{{"path", "https://example.org/a"}}, std::nullopt},
        {{{"path", "mailto:a@b.c"}}, std::nullopt},
        {{{"path", "file:///etc/hostname"}}, "open: only http, https, mailto and tel addresses can be opened"},
        {{{"path", "javascript:alert(1)"}}, "open: only http, https, mailto and tel addresses can be opened"},
        {{{"path", 5}}, "invalid args `path` for command `open`: expected a string"},
        {json::object(), "invalid args `path` for command `open`: expected a string"},
    };
    for (const auto& c : cases) {
        auto reply = run(shell, "plugin:shell|open", c.args);
        EXPECT_EQ(reply->error, c.error) << c.args.dump();
        if (!c.error) {
            // Success answers with JSON null. An empty optional does not compare equal to it, so
            // this also catches a command that never answered.
            EXPECT_EQ(reply->value, json(nullptr)) << c.args.dump();
        }
    }
    // Exact contents and order: the refused addresses must not have reached the system handler at
    // all.
    EXPECT_EQ(shell.opened, (std::vector<std::string>{"https://example.org/a", "mailto:a@b.c"}));
}

TEST(GroupCommands, MessageShowsTheDialogAndAnswersWithTheChoice) {
    FakeShell shell;
    shell.titles["main"] = "Tessarind principale";
    for (bool accept : {true, false}) {
        shell.accept = accept;
        auto reply = run(shell, "plugin:dialog|message", {{"message", "Salvare?"}, {"cancelLabel", "No"}});
        EXPECT_EQ(reply->value, json(accept));
    }
    ASSERT_EQ(shell.dialogs.size(), 2u);
    EXPECT_EQ(shell.dialogs[0].title, "Tessarind principale") << "the calling window's title";

    // The dialog title comes from the calling window. With no window of that label the command
    // still shows the dialog, under a fixed title, where the title command would reject.
    run(shell, "plugin:dialog|message", {{"message", "x"}}, "gone");
    ASSERT_EQ(shell.dialogs.size(), 3u);
    EXPECT_EQ(shell.dialogs[2].title, "Tessarind") << "no window of that label";

    // The arguments are checked before anything is shown, so the count of dialogs stays at three.
    auto refused = run(shell, "plugin:dialog|message", {{"title", "senza testo"}});
    EXPECT_EQ(refused->error, "invalid args `message` for command `message`: expected a string");
    EXPECT_EQ(shell.dialogs.size(), 3u);
}

TEST(GroupCommands, EverythingElseIsNotAvailable) {
    FakeShell shell;
    shell.titles["main"] = "Tessarind";
    // Two of these are near misses: "Title" differs from a supported command only in case, and
    // "ask" sits in the same group as the supported "message". Both must be refused, so the whole
    // name has to match exactly.
    for (const char* name : {"plugin:app|version", "plugin:path|basename", "plugin:window|Title", "plugin:dialog|ask"}) {
        EXPECT_EQ(run(shell, name, json::object())->error, std::string(name) + " is not available in this window shell");
    }
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_TRUE(shell.dialogs.empty());
}

}  // namespace
