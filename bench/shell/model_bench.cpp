// The speech model's download of a 190 MB file from a local HTTPS server (test CA), against a floor
// measured in the same run: the same bytes copied from disk and hashed in the same 8192-byte units,
// without HTTP. Prints figures only; nothing here fails on a time.
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "integration/harness.h"
#include "integration/update_world.h"
#include "lib/speech_model.h"
#include "platform/model_fetch.h"

namespace fs = std::filesystem;
using namespace tessarind;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string hex(const unsigned char* b, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[b[i] >> 4]);
        out.push_back(digits[b[i] & 0x0f]);
    }
    return out;
}

// Copy and hash in a second pass, as the download does, but from a local file.
std::string copy_and_hash(const fs::path& from, const fs::path& to) {
    std::vector<char> buffer(MODEL_IO_UNIT);
    {
        std::FILE* in = std::fopen(from.c_str(), "rb");
        std::FILE* out = std::fopen(to.c_str(), "wb");
        for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) std::fwrite(buffer.data(), 1, n, out);
        std::fclose(in);
        std::fclose(out);
    }
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::FILE* in = std::fopen(to.c_str(), "rb");
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
        crypto_hash_sha256_update(&state, reinterpret_cast<unsigned char*>(buffer.data()), n);
    std::fclose(in);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return hex(digest, sizeof digest);
}

}  // namespace

int main() {
    if (sodium_init() < 0) return 1;
    itest::Scratch scratch;
    itest::UpdateWorld world(scratch.path / "world");
    const fs::path served = world.www() / "ggml-small-q5_1.bin";
    {
        std::ofstream out(served, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (int i = 0; i < 190; ++i) {
            for (std::size_t j = 0; j < block.size(); j += 4096) block[j] = static_cast<char>(i + j);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    auto start = Clock::now();
    const std::string digest = copy_and_hash(served, scratch.path / "floor.bin");
    const double floor = seconds_since(start);
    fs::remove(scratch.path / "floor.bin");

    platform::HttpOptions options;
    options.ca_file = world.ca_file();
    std::vector<std::string> lines;
    start = Clock::now();
    provision_model(platform::Result<fs::path>(scratch.path / "data"), ModelSource{world.url("files/ggml-small-q5_1.bin"), digest},
                    platform::http_model_fetch(options), [&](const std::string& l) { lines.push_back(l); });
    const double took = seconds_since(start);
    const bool ready = lines.size() == 2 && lines[1].rfind("modello pronto: ", 0) == 0;
    std::printf("%-56s %.2f s  floor %.2f s (local copy + hash)  %.1fx%s\n", "speech model download + check, 190 MB from loopback", took,
                floor, took / floor, ready ? "" : "  (download FAILED)");
    std::printf("%-56s %.0f MB/s  floor %.0f MB/s\n", "throughput", 190 / took, 190 / floor);
    return 0;
}
