/*
 * Stands in for the updater services, so the update flow can be run without a network or a real
 * installation. A test sets the outcomes first, then runs the flow, then reads the counters and
 * the installed versions. The updater it hands out keeps no state of its own and works on the
 * FakeUpdates that built it.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/updater.h"

namespace tessarind::testing {

// The updater as the flow sees it, scripted: what building, checking and installing give, and a
// record of what the flow asked for.
struct FakeUpdates : platform::UpdateServices {
    // An unset error means that step succeeds.
    std::optional<std::string> build_error;
    std::optional<std::string> check_error;
    std::optional<std::string> install_error;
    // Left empty, a check succeeds and reports that there is no update.
    std::optional<platform::Release> available;
    // Chunks the fake download reports, in order.
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> chunks;

    int builds = 0;
    int checks = 0;
    int restarts = 0;
    int finishes = 0;
    std::vector<std::string> installed;  // versions handed to download_and_install

    struct Updater : platform::Updater {
        // A reference, so the FakeUpdates must outlive every updater it builds; the records remain
        // after an updater is destroyed.
        FakeUpdates& owner;
        explicit Updater(FakeUpdates& o) : owner(o) {}
        platform::Result<std::optional<platform::Release>> check() override {
            // Counted before the error is looked at, so failed checks are included.
            ++owner.checks;
            if (owner.check_error) return platform::fail(*owner.check_error);
            return owner.available;
        }
        platform::Result<bool> download_and_install(const platform::Release& release,
                                                    const platform::ChunkCallback& on_chunk,
                                                    const std::function<void()>& on_finish) override {
            owner.installed.push_back(release.version);
            // The chunks are reported even when the installation is set to fail, which lets a test
            // break off after some progress.
            for (const auto& [length, total] : owner.chunks) on_chunk(length, total);
            if (owner.install_error) return platform::fail(*owner.install_error);
            on_finish();
            // Reached only on success, and raised after the callback has returned.
            ++owner.finishes;
            return true;
        }
    };

    platform::Result<std::unique_ptr<platform::Updater>> build_updater() override {
        ++builds;
        if (build_error) return platform::fail(*build_error);
        return std::unique_ptr<platform::Updater>(std::make_unique<Updater>(*this));
    }
    // Unlike a real restart this returns, so the caller's code goes on.
    void restart() override { ++restarts; }
};

inline platform::Release release_of(std::string version) {
    platform::Release r;
    r.version = std::move(version);
    // Built from r.version because the parameter has already been moved from.
    r.url = "https://updates.example/tessarind-" + r.version + ".tar.gz";
    r.signature = "untrusted comment: x\n";
    return r;
}

}  // namespace tessarind::testing
