// The real executable with the recogniser the build compiled into its resources folder and no speech
// model (the model's download cannot reach outside this machine): the engine is started with the
// recogniser's path, and an upload fails for want of the model, with the text that says so.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <nlohmann/json.hpp>

#include "harness.h"

namespace fs = std::filesystem;
using namespace tessarind::itest;

namespace {

const fs::path kExe = TESSARIND_EXE;

const char* const kModelMissing =
    "the speech model is not available: it is downloaded again at the next start of the app; delete this item "
    "and upload it again afterwards";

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

TEST(ShellTranscription, StartsTheEngineWithTheBuiltRecogniserAndAnUploadFailsOnlyForWantOfTheModel) {
    const fs::path dir = kExe.parent_path();
    const fs::path whisper = dir / "resources/whisper/whisper-cli";
    ASSERT_TRUE(fs::exists(dir / "resources/sidecar/server.mjs")) << "no engine beside " << kExe << " (make engine)";
    ASSERT_TRUE(fs::exists(whisper)) << "no recogniser at " << whisper << " (make build)";

    Scratch scratch;
    Desktop desktop;
    Env env = shell_env(desktop, scratch.path);
    // The engine waits for a model still downloading; here the download has no way out, so a moment will do.
    env.emplace_back("WHISPER_MODEL_WAIT_SECONDS", "1");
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

    // The queue's own pace decides; the limit is only there so that a stuck job ends the test.
    nlohmann::json item;
    const auto deadline = Clock::now() + 120s;
    do {
        auto reply = http_request(port, "GET", "/api/media/" + id, "", 10s);
        ASSERT_TRUE(reply) << shell.output();
        item = nlohmann::json::parse(reply->body);
        if (item.value("status", "") == "failed" || item.value("status", "") == "done") break;
        std::this_thread::sleep_for(200ms);
    } while (Clock::now() < deadline);
    EXPECT_EQ(item.value("status", ""), "failed") << item.dump();
    EXPECT_TRUE(item["error"] == kModelMissing) << item.dump();

    shell.signal(SIGTERM);
    EXPECT_TRUE(shell.wait_exit(30s).has_value()) << shell.output();
}

}  // namespace
