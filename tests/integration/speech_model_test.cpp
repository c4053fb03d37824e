// The speech model's download against a local HTTPS server with a test CA: what is logged, what is left
// on disk, and every way the download can fail.
#include <gtest/gtest.h>

#include <sodium.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "lib/speech_model.h"
#include "platform/model_fetch.h"
#include "update_world.h"

namespace fs = std::filesystem;
using namespace tessarind;
using namespace tessarind::itest;

namespace {

// Gives the digest as 64 lower-case hex digits, the form the mismatch message is compared against.
// Each byte yields its high half first, so 0x0f becomes "0f" and keeps its leading zero.
std::string sha256_hex(const std::string& data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    std::string out;
    for (unsigned char b : digest) {
        static constexpr char digits[] = "0123456789abcdef";
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0f]);
    }
    return out;
}

// Members are built in the order they are declared, so scratch has to stay first: world and the
// paths below take their folder from it. It is also destroyed last, after the server working
// inside it.
struct SpeechModel : ::testing::Test {
    Scratch scratch;
    UpdateWorld world{scratch.path / "world"};
    fs::path data = scratch.path / "data";
    fs::path model = data / "models" / "ggml-small-q5_1.bin";
    fs::path part = data / "models" / "ggml-small-q5_1.part";
    fs::path status = data / "models" / "ggml-small-q5_1.status";
    // Not a multiple of the 8192-byte unit, so the last piece is a short one.
    std::string payload;
    // Collects what provision_model logs. It grows across runs, so a test that runs twice clears
    // it in between.
    std::vector<std::string> lines;

    void SetUp() override {
        // The numbering makes every piece different, so lost or swapped pieces would change the
        // digest. The loop stops at 100,002 bytes: twelve units of 8192 and a last one of 1698.
        for (int i = 0; payload.size() < 100'000; ++i) payload += "ggml model piece " + std::to_string(i) + "\n";
        std::ofstream(world.www() / "ggml-small-q5_1.bin", std::ios::binary) << payload;
    }

    // A default argument cannot refer to the fixture's own data member, so an empty path stands
    // for it. A failed result is passed on unchanged, and ok() is checked before value() is read.
    void run(const std::string& path, const std::string& sha256,
             const platform::Result<fs::path>& data_dir = platform::Result<fs::path>(fs::path())) {
        platform::HttpOptions options;
        options.ca_file = world.ca_file();
        // Longer than the half-second gaps of the slow body but shorter than its whole transfer,
        // so the slow runs succeed only if the limit applies to silence, not to total time.
        options.stall_timeout = std::chrono::seconds(2);
        const ModelSource source{world.url(path), sha256};
        const platform::Result<fs::path> dir = data_dir.ok() && data_dir.value().empty() ? platform::Result<fs::path>(data) : data_dir;
        provision_model(dir, source, platform::http_model_fetch(options), [this](const std::string& l) { lines.push_back(l); });
    }

    // The size is fixed wording and has nothing to do with the length of the test payload.
    std::string download_line() const { return "download modello whisper (ggml-small-q5_1.bin, ~182MB)\u2026"; }
    std::string read(const fs::path& p) const { return read_text(p); }
};

TEST_F(SpeechModel, AModelAlreadyThereIsNeitherFetchedNorLogged) {
    // None of the three matches the digest handed to run: whatever exists under the model's name
    // counts as the model, unchecked.
    for (const char* kind : {"file", "empty", "folder"}) {
        SCOPED_TRACE(kind);
        // Without this the folder round would find the previous round's file at the model's path,
        // and create_directories would fail.
        fs::remove_all(data);
        fs::create_directories(model.parent_path());
        if (std::string(kind) == "folder") fs::create_directories(model);
        else std::ofstream(model) << (std::string(kind) == "file" ? "old model" : "");
        // What a start stopped in the middle of its download left.
        std::ofstream(status) << R"({"state":"downloading","receivedBytes":5,"totalBytes":0})";
        lines.clear();
        run("files/ggml-small-q5_1.bin", sha256_hex(payload));
        EXPECT_TRUE(lines.empty());
        EXPECT_FALSE(fs::exists(part));
        EXPECT_FALSE(fs::exists(status));
    }
}

TEST_F(SpeechModel, ADownloadIsVerifiedAndMovedIntoPlaceWithTwoLines) {
    run("redirect/ggml-small-q5_1.bin", sha256_hex(payload));
    EXPECT_EQ(lines, (std::vector<std::string>{download_line(), "modello pronto: " + model.string()}));
    EXPECT_EQ(read(model), payload);
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(SpeechModel, WhileDownloadingAStatusFileSaysHowFarItIsAndGoesOnceTheModelIsThere) {
    std::atomic<bool> done{false};
    std::vector<nlohmann::json> seen;
    // run blocks until the download is over, so the status file has to be watched from a second
    // thread. Only that thread touches seen until join returns.
    std::thread watcher([&] {
        while (!done) {
            std::ifstream in(status, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A missing file reads as empty text and is skipped, as is an unchanged state.
            // Incomplete JSON would make parse throw and end the whole test program, so every read
            // relies on finding a complete object.
            if (!text.empty() && (seen.empty() || seen.back() != nlohmann::json::parse(text))) seen.push_back(nlohmann::json::parse(text));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    run("slow/ggml-small-q5_1.bin", sha256_hex(payload));
    done = true;
    watcher.join();
    ASSERT_EQ(lines.size(), 2u) << lines.back();
    EXPECT_FALSE(fs::exists(status));
    // The body comes in ten pieces half a second apart: several steps of it are seen, in order.
    ASSERT_GE(seen.size(), 3u);
    std::uint64_t before = 0;
    for (const auto& s : seen) {
        SCOPED_TRACE(s.dump());
        EXPECT_EQ(s.at("state"), "downloading");
        const auto received = s.at("receivedBytes").get<std::uint64_t>();
        // Equal counts are allowed, since two states in a row may differ in another field only.
        EXPECT_GE(received, before);
        before = received;
        if (received > 0) {
            EXPECT_EQ(s.at("totalBytes").get<std::uint64_t>(), payload.size());
        }
    }
    // The total is checked only for states with bytes received; this makes sure there was at least
    // one.
    EXPECT_GT(before, 0u);
}

TEST_F(SpeechModel, AStalePartialFileIsOverwrittenFromItsStart) {
    fs::create_directories(part.parent_path());
    // Longer than the payload on purpose: without truncation, 199,998 bytes of z would remain
    // behind the new content and spoil the digest.
    std::ofstream(part, std::ios::binary) << std::string(300'000, 'z');
    run("files/ggml-small-q5_1.bin", sha256_hex(payload));
    ASSERT_EQ(lines.size(), 2u) << lines.back();
    EXPECT_EQ(read(model), payload);
}

TEST_F(SpeechModel, AFailedReplyStatusLeavesNothingBehindButItsReason) {
    for (const auto& [path, text] : std::vector<std::pair<std::string, std::string>>{
             {"files/missing.bin", "HTTP 404 Not Found"},
             {"status/503", "HTTP 503 Service Unavailable"},
             {"status/599", "HTTP 599 <unknown status code>"}}) {
        SCOPED_TRACE(path);
        lines.clear();
        run(path, sha256_hex(payload));
        EXPECT_EQ(lines, (std::vector<std::string>{download_line(), "modello whisper: " + text}));
        EXPECT_FALSE(fs::exists(part));
        EXPECT_FALSE(fs::exists(model));
        // The whole object is compared, so no progress fields may linger, and the reason must
        // match the logged text.
        EXPECT_EQ(nlohmann::json::parse(read(status)), (nlohmann::json{{"state", "failed"}, {"reason", text}}));
    }
}

TEST_F(SpeechModel, AWrongDigestRemovesTheDownloadAndNamesTheExpectedDigestFirst) {
    // Has the length of a real digest, so the run gets as far as comparing it.
    const std::string expected(64, 'a');
    run("files/ggml-small-q5_1.bin", expected);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "modello whisper: sha256 mismatch: atteso " + expected + ", ottenuto " + sha256_hex(payload));
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(model));
}

TEST_F(SpeechModel, AStallInTheBodyEndsTheAttemptButASlowSteadyBodyDoesNot) {
    run("stall/ggml-small-q5_1.bin", sha256_hex(payload));
    ASSERT_EQ(lines.size(), 2u);
    // Only the prefix is compared, because what follows is the transport's own wording. "copia"
    // marks a failure while the body is being read, "get" one before any reply.
    EXPECT_EQ(lines[1].rfind("modello whisper: copia: ", 0), 0u) << lines[1];
    EXPECT_FALSE(fs::exists(model));

    lines.clear();
    run("slow/ggml-small-q5_1.bin", sha256_hex(payload));
    EXPECT_EQ(lines, (std::vector<std::string>{download_line(), "modello pronto: " + model.string()}));
}

TEST_F(SpeechModel, NoReplyAtAllIsAGetError) {
    world.stop_server();
    run("files/ggml-small-q5_1.bin", sha256_hex(payload));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("modello whisper: get: ", 0), 0u) << lines[1];
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(SpeechModel, NoDataFolderAndNoModelsFolderAreReported) {
    run("files/ggml-small-q5_1.bin", sha256_hex(payload), platform::fail("HOME is not set"));
    // A single line: without a folder the download is not even announced.
    EXPECT_EQ(lines, (std::vector<std::string>{"modello whisper: app data dir: HOME is not set"}));

    lines.clear();
    fs::create_directories(data);
    // A plain file holding the folder's name makes creating the folder fail.
    std::ofstream(data / "models") << "a file where the folder goes";
    run("files/ggml-small-q5_1.bin", sha256_hex(payload));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("modello whisper: mkdir: ", 0), 0u) << lines[0];
}

}  // namespace
