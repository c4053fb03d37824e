// Signature verification of a 200 MB package: prehashed (BLAKE2b-512 streamed from the file) against
// legacy (Ed25519 over the mapped file). Signatures are made by Debian's minisign with a throwaway
// key. Prints figures only; nothing here fails on a time.
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/update_signature.h"
#include "unit/byte_text.h"

namespace fs = std::filesystem;
using tessarind::testing::base64;

namespace {

// A command killed by a signal counts as a failure, and so does one the shell cannot find, since
// the shell then exits with 127.
bool run(const std::string& cmd) {
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    // No argument gives 3 runs. Text that is not a number reads as 0 and is raised to 1, so the
    // median always has a run to work on.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (sodium_init() < 0) return 1;
    // The name is a mutable string because mkdtemp writes the chosen suffix over the X characters
    // in place.
    std::string tmpl = (fs::temp_directory_path() / "tessarind-verify-bench-XXXXXX").string();
    const fs::path dir = ::mkdtemp(tmpl.data());
    const fs::path package = dir / "package.tar.gz";
    {
        // The enclosing block closes the stream, so all 200 blocks of 1 MiB are flushed before
        // minisign reads the file.
        std::ofstream out(package, std::ios::binary);
        std::vector<unsigned char> block(1 << 20);
        for (int i = 0; i < 200; ++i) {
            randombytes_buf(block.data(), block.size());
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        }
    }
    const std::string d = dir.string() + "/";
    // The key pair has to exist before either signature, and the chain stops at the first command
    // that fails. -W leaves the secret key without a password, so no step waits for input; -l asks
    // for the legacy format.
    bool ok = run("minisign -G -W -p '" + d + "k.pub' -s '" + d + "k.key' >/dev/null 2>&1") &&
              run("minisign -S -s '" + d + "k.key' -m '" + package.string() + "' -x '" + d + "ph.minisig' >/dev/null 2>&1") &&
              run("minisign -S -l -s '" + d + "k.key' -m '" + package.string() + "' -x '" + d + "legacy.minisig' >/dev/null 2>&1");
    if (ok) {
        // The parser takes the whole public-key file wrapped in base64, the form the updater's
        // pubkey setting has, so the file is encoded first.
        auto key = tessarind::parse_minisign_key(base64(tessarind::testing::read_bytes(dir / "k.pub")));
        std::printf("package: 200 MiB, %d runs each, median wall time\n", runs);
        for (const auto& [name, file] : {std::pair{"prehashed (streamed BLAKE2b-512)", "ph.minisig"},
                                         std::pair{"legacy (mapped, Ed25519 over the file)", "legacy.minisig"}}) {
            auto sig = tessarind::parse_minisig(tessarind::testing::read_bytes(dir / file));
            std::vector<double> ms;
            // A key or signature that did not parse skips the loop, which leaves ms empty and
            // prints no row.
            for (int i = 0; i < runs && key && sig; ++i) {
                const auto start = std::chrono::steady_clock::now();
                auto result = tessarind::verify_package(package, sig.value(), key.value());
                // The time is taken before any error is printed, which keeps console output out of
                // the figure.
                ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                if (!result) std::printf("  %s: %s\n", name, result.error().c_str());
            }
            std::sort(ms.begin(), ms.end());
            // With 4 runs this picks index 2, the upper of the middle two. A median of 400 ms
            // gives 200 / 0.4 = 500 MiB/s.
            if (!ms.empty()) std::printf("  %-40s %8.1f ms  (%.0f MiB/s)\n", name, ms[ms.size() / 2], 200.0 / (ms[ms.size() / 2] / 1000.0));
        }
    } else {
        std::fprintf(stderr, "minisign could not make the fixtures\n");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return ok ? 0 : 1;
}
