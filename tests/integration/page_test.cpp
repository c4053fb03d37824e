// What the page relies on from the shell, seen from inside a page: the shell executable with a
// test page (tessarind-probe), the real engine, a private X server and session bus.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "harness.h"

namespace fs = std::filesystem;
using namespace tessarind::itest;
using nlohmann::json;

namespace {

const fs::path kProbe = TESSARIND_PROBE_EXE;

std::optional<json> wait_report(Process& p, const std::string& step, Clock::duration timeout, int nth = 1) {
    int seen = 0;
    auto line = p.wait_line(
        [&](const std::string& l) {
            const std::string prefix = "[tessarind] probe: ";
            if (!l.starts_with(prefix)) return false;
            json j = json::parse(l.substr(prefix.size()), nullptr, false);
            return j.is_object() && j.value("step", "") == step && ++seen == nth;
        },
        timeout);
    if (!line) return std::nullopt;
    return json::parse(line->substr(std::string("[tessarind] probe: ").size()));
}

void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string listing(const fs::path& root) {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out += e.path().string() + "\n";
    return out;
}

bool wait_for(const std::function<bool()>& condition, Clock::duration timeout) {
    auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

TEST(Page, EngineAddressCommandsDialogsLinksAndDownloads) {
    ASSERT_TRUE(fs::exists(kProbe.parent_path() / "resources/sidecar/server.mjs")) << "build the engine first (make engine)";
    Scratch scratch;
    Desktop desktop;
    Env env = shell_env(desktop, scratch.path);

    // The system's default handler for web addresses records what it was asked to open.
    const fs::path opened = scratch.path / "opened.txt";
    const fs::path handler = scratch.path / "open-handler.sh";
    write_file(handler, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
    fs::permissions(handler, fs::perms::owner_all);
    write_file(scratch.path / "data/applications/probe-browser.desktop",
               "[Desktop Entry]\nType=Application\nName=Probe browser\nExec=" + handler.string() +
                   " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n");
    write_file(scratch.path / "config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/https=probe-browser.desktop\n"
               "x-scheme-handler/http=probe-browser.desktop\n");
    // Downloads go to the user's download folder, which already holds a file of the same name.
    const fs::path downloads = scratch.path / "home/Scaricati";
    write_file(scratch.path / "config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Scaricati\"\n");
    write_file(downloads / "report.txt", "older file\n");

    Process shell(kProbe, {}, env);
    auto healthy = shell.wait_line([](const std::string& l) { return healthy_port(l).has_value(); }, 60s);
    ASSERT_TRUE(healthy) << shell.output();
    const std::string api_base = "http://127.0.0.1:" + std::to_string(*healthy_port(*healthy));
    auto window = desktop.wait_window("Tessarind", 30s);
    ASSERT_TRUE(window);

    // The engine address is there before the page's first script, in the main frame only; the
    // command object is in every frame.
    auto boot = wait_report(shell, "boot", 60s);
    ASSERT_TRUE(boot) << shell.output();
    EXPECT_EQ((*boot)["early"], api_base);
    EXPECT_EQ((*boot)["apiBase"], api_base);
    EXPECT_EQ((*boot)["frameApiBase"], "undefined");
    EXPECT_EQ((*boot)["frameHasShell"], true);
    EXPECT_EQ((*boot)["href"], "tessarind://localhost/index.html");

    auto commands = wait_report(shell, "commands", 30s);
    ASSERT_TRUE(commands) << shell.output();
    const json& c = *commands;
    EXPECT_EQ(c["setEn"], json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(c["setNumber"]["ok"], false);
    EXPECT_NE(c["setNumber"]["error"].get<std::string>().find("lang"), std::string::npos);
    EXPECT_EQ(c["upperCase"], json({{"ok", false}, {"error", "command SET_UI_LANG not found"}}));
    EXPECT_EQ(c["title"], json({{"ok", true}, {"value", "Tessarind"}}));
    EXPECT_EQ(c["setFocus"], json({{"ok", false}, {"error", "Command plugin:window|set_focus not allowed by ACL"}}));
    EXPECT_EQ(c["shellExecute"], json({{"ok", false}, {"error", "Command plugin:shell|execute not allowed by ACL"}}));
    // Admitted by the grant, refused by the command itself.
    for (const auto& [name, key, error] :
         {std::tuple{"openFile", "plugin:shell|open", "open: only http, https, mailto and tel addresses can be opened"},
          std::tuple{"notInShell", "plugin:path|basename", "plugin:path|basename is not available in this window shell"}}) {
        EXPECT_EQ(c[name]["ok"], false) << name;
        EXPECT_NE(c[name].value("error", ""), "Command " + std::string(key) + " not allowed by ACL") << name;
        EXPECT_EQ(c[name].value("error", ""), error) << name;
    }

    // A sub-frame never counts as the local page, whichever way it reaches the command channel;
    // the top frame still does.
    auto frame = wait_report(shell, "frame-commands", 30s);
    ASSERT_TRUE(frame) << shell.output();
    for (const char* way : {"viaCommandObject", "viaHandler"}) {
        EXPECT_EQ((*frame)[way]["ok"], false) << way << ": " << (*frame)[way].dump();
        EXPECT_NE((*frame)[way].value("error", "").find("Command plugin:window|title not allowed by ACL"),
                  std::string::npos)
            << way << ": " << (*frame)[way].dump();
    }
    EXPECT_EQ((*frame)["fromTop"], json({{"ok", true}, {"value", "Tessarind"}}));
    EXPECT_EQ(c["checkUpdates"]["ok"], false);
    EXPECT_TRUE(c["checkUpdates"].value("error", "").starts_with("manifest: ")) << c["checkUpdates"].dump();

    // window.confirm: the page waits for the native answer; Return is yes, Escape is no.
    for (auto [key, answer] : {std::pair{"Return", true}, std::pair{"Escape", false}}) {
        static int round = 0;
        ++round;
        auto dialog = desktop.wait_window("Tessarind", 30s, {*window});
        ASSERT_TRUE(dialog) << "no confirm dialog";
        EXPECT_FALSE(wait_report(shell, "confirm", 300ms, round)) << "the page went on before the answer";
        desktop.set_focus(*dialog);
        desktop.press_key(key);
        auto reported = wait_report(shell, "confirm", 30s, round);
        ASSERT_TRUE(reported) << shell.output();
        EXPECT_EQ((*reported)["answer"], answer) << key;
        ASSERT_TRUE(wait_for([&] { return desktop.windows_titled("Tessarind").size() == 1; }, 30s));
    }
    auto alert = desktop.wait_window("Tessarind", 30s, {*window});
    ASSERT_TRUE(alert) << "no alert dialog";
    EXPECT_FALSE(wait_report(shell, "alert-closed", 300ms));
    desktop.set_focus(*alert);
    desktop.press_key("Return");
    ASSERT_TRUE(wait_report(shell, "alert-closed", 30s)) << shell.output();

    // The admitted message command: a native dialog with the page's own button labels.
    auto question = desktop.wait_window("Domanda di prova", 30s);
    ASSERT_TRUE(question) << "no message dialog";
    desktop.set_focus(*question);
    desktop.press_key("Return");
    auto message = wait_report(shell, "message", 30s);
    ASSERT_TRUE(message) << shell.output();
    EXPECT_EQ((*message)["ok"], true);
    EXPECT_EQ((*message)["value"], true) << "Return chooses the accepting button";

    // A _blank link to a web address goes to the system's handler; the view stays on the page.
    ASSERT_TRUE(wait_report(shell, "link-ready", 30s));
    desktop.set_focus(*window);
    desktop.click(*window, 50, 50);
    auto after = wait_report(shell, "after-link", 30s);
    ASSERT_TRUE(after) << shell.output();
    EXPECT_EQ((*after)["href"], "tessarind://localhost/index.html");
    ASSERT_TRUE(wait_for([&] { return fs::exists(opened); }, 20s)) << "the system handler was not called\n" << shell.output();
    EXPECT_EQ(read_file(opened), "https://example.org/percorso?q=1\n");
    EXPECT_EQ(desktop.windows_titled("Tessarind").size(), 1u);

    // A blob link with a download name opens the save dialog in the download folder, offering the name
    // without path parts and without overwriting; accepting it saves there and tells the page.
    ASSERT_TRUE(wait_report(shell, "download-ready", 30s));
    desktop.click(*window, 50, 50);
    auto dialog = desktop.wait_window("Save file", 30s);
    ASSERT_TRUE(dialog) << "no save dialog\n" << shell.output();
    desktop.set_focus(*dialog);
    const fs::path saved = downloads / "report (1).txt";
    ASSERT_TRUE(wait_for(
        [&] {
            if (desktop.focus() == *dialog) desktop.press_key("Return");
            return read_file(saved) == "contenuto di prova\n";
        },
        30s))
        << "download not saved as " << saved << "\n" << listing(scratch.path) << shell.output();
    EXPECT_EQ(read_file(downloads / "report.txt"), "older file\n");
    EXPECT_FALSE(fs::exists(scratch.path / "home/sub")) << "a path in the suggested name was followed";
    auto told = wait_report(shell, "download-outcome", 30s);
    ASSERT_TRUE(told) << shell.output();
    EXPECT_EQ((*told)["detail"], json({{"source", (*told)["source"]}, {"outcome", "saved"}, {"path", saved.string()}}));

    // A plain link to a web address goes to the system's handler too: the window never leaves the app.
    ASSERT_TRUE(wait_report(shell, "plain-link-ready", 30s)) << shell.output();
    desktop.click(*window, 50, 50);
    auto stayed = wait_report(shell, "after-plain-link", 30s);
    ASSERT_TRUE(stayed) << "the page was navigated away\n" << shell.output();
    EXPECT_EQ((*stayed)["href"], "tessarind://localhost/index.html");
    ASSERT_TRUE(wait_for(
        [&] { return read_file(opened) == "https://example.org/percorso?q=1\nhttps://example.org/stessa-finestra\n"; },
        20s))
        << read_file(opened);

    // A close request asks the page first: kept open while the page says so, closed (engine and
    // all) once it agrees.
    desktop.request_close(*window);
    auto refused = wait_report(shell, "close-asked", 30s);
    ASSERT_TRUE(refused) << shell.output();
    EXPECT_EQ((*refused)["round"], 1);
    ASSERT_TRUE(shell.wait_line_containing("[tessarind] chiusura della finestra annullata dalla pagina", 30s)) << shell.output();
    EXPECT_EQ(desktop.windows_titled("Tessarind").size(), 1u);
    EXPECT_TRUE(shell.running()) << "the shell exited although the page said no";
    desktop.request_close(*window);
    auto agreed = wait_report(shell, "close-asked", 30s, 2);
    ASSERT_TRUE(agreed) << "the second close request did not ask the page again\n" << shell.output();
    ASSERT_TRUE(shell.wait_exit(30s).has_value());
    EXPECT_TRUE(shell.wait_line_containing("[tessarind] sidecar terminato", 10s)) << shell.output();
}

}  // namespace
