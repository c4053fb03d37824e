// The real executable with the recogniser the build compiled into its resources folder and no speech
// model (the model's download cannot reach outside this machine): the engine is started with the
// recogniser's path, and an upload waits for the model, the queue saying that its download failed and why.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <nlohmann/json.hpp>

#include "harness.h"

namespace fs = std::filesystem;
using namespace tessarind::itest;

namespace {

const fs::path kExe = TESSARIND_EXE;

// One second of silence as a 16 kHz mono 16-bit WAV.
std::string silent_wav() {
    const std::uint32_t data = 32000;
    std::string wav;
    auto u32 = [&wav](std::uint32_t v) { for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xff); };
    auto u16 = [&wav](std::uint16_t v) { for (int i = 0; i < 2; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xff); };
    wav += "RIFF";
    u32(36 + data);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    wav += "data";
    u32(data);
    wav.append(data, '\0');
    return wav;
}

std::string multipart(const std::string& boundary, const std::string& file_name, const std::string& bytes) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"lang\"\r\n\r\nit\r\n" +
           "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
           "\"\r\nContent-Type: audio/wav\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
}

TEST(ShellTranscription, StartsTheEngineWithTheBuiltRecogniserAndAnUploadWaitsForTheModelWhoseFailedDownloadIsTold) {
    const fs::path dir = kExe.parent_path();
    const fs::path whisper = dir / "resources/whisper/whisper-cli";
    ASSERT_TRUE(fs::exists(dir / "resources/sidecar/server.mjs")) << "no engine beside " << kExe << " (make engine)";
    ASSERT_TRUE(fs::exists(whisper)) << "no recogniser at " << whisper << " (make build)";

    Scratch scratch;
    Desktop desktop;
    Env env = shell_env(desktop, scratch.path);
    Process shell(kExe, {}, env);

    auto healthy = shell.wait_line([](const std::string& l) { return healthy_port(l).has_value(); }, 60s);
    ASSERT_TRUE(healthy) << shell.output();
    const int port = *healthy_port(*healthy);
    const fs::path model = scratch.path / "data/com.tessarind.desktop/models/ggml-small-q5_1.bin";
    EXPECT_TRUE(shell.wait_line_containing("[tessarind] backend: transcription: recogniser " + whisper.string() +
                                               ", speech model " + model.string() + " (not there yet)",
                                           10s))
        << shell.output();

    const std::string boundary = "tessarind-transcription-test";
    // Sent as the shell's page sends it: the engine takes changes only from a page that names itself.
    auto uploaded = http_request(port, "POST", "/api/media", multipart(boundary, "silence.wav", silent_wav()), 60s,
                                 "multipart/form-data; boundary=" + boundary, "Origin: tessarind://localhost\r\n");
    ASSERT_TRUE(uploaded) << shell.output();
    ASSERT_EQ(uploaded->status, 201) << uploaded->body;
    const std::string id = nlohmann::json::parse(uploaded->body).at("id").get<std::string>();

    // The shell's download fails at its own pace; the limit is only there so that a stuck one ends the test.
    nlohmann::json stats;
    const auto deadline = Clock::now() + 120s;
    do {
        auto reply = http_request(port, "GET", "/api/media/queue/stats", "", 10s);
        ASSERT_TRUE(reply) << shell.output();
        stats = nlohmann::json::parse(reply->body);
        if (stats["speechModel"].value("state", "") == "failed") break;
        std::this_thread::sleep_for(200ms);
    } while (Clock::now() < deadline);
    ASSERT_EQ(stats["speechModel"].value("state", ""), "failed") << stats.dump() << shell.output();
    // The reason is the one the shell logs.
    const std::string reason = stats["speechModel"].value("reason", "");
    EXPECT_NE(shell.output().find("modello whisper: " + reason), std::string::npos) << reason << "\n" << shell.output();
    EXPECT_EQ(stats.value("pending", -1), 1) << stats.dump();
    auto item = http_request(port, "GET", "/api/media/" + id, "", 10s);
    ASSERT_TRUE(item) << shell.output();
    EXPECT_EQ(nlohmann::json::parse(item->body).value("status", ""), "pending") << item->body;

    shell.signal(SIGTERM);
    EXPECT_TRUE(shell.wait_exit(30s).has_value()) << shell.output();
}

}  // namespace
