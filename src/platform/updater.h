#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/result.h"

namespace tessarind::platform {

// A release newer than the running one, as the manifest announced it.
struct Release {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;        // https address of the package
    std::string signature;  // the text of the package's .minisig file
};

// (length of the chunk just received, total announced by the server when it did).
using ChunkCallback = std::function<void(std::uint64_t, std::optional<std::uint64_t>)>;

// The self-updater as the program sees it. Every check reads the manifest anew.
class Updater {
public:
    virtual ~Updater() = default;
    // No value: the manifest offers nothing newer than the running version.
    virtual Result<std::optional<Release>> check() = 0;
    // Downloads the package, verifies its signature with the built-in key and only then installs
    // it in place of the running tree. on_finish runs once when the download has ended well.
    virtual Result<bool> download_and_install(const Release& release, const ChunkCallback& on_chunk,
                                              const std::function<void()>& on_finish) = 0;
};

// What the composition root hands to the update flow.
class UpdateServices {
public:
    virtual ~UpdateServices() = default;
    // A new updater from the built-in settings; fails when they are unusable.
    virtual Result<std::unique_ptr<Updater>> build_updater() = 0;
    // Runs the exit handling on the main thread and starts the installed program anew. Called on a
    // worker thread, it does not return in the real program.
    virtual void restart() = 0;
};

}  // namespace tessarind::platform
