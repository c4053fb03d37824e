#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "platform/result.h"

namespace tessarind::platform {

// Replaces the installed tree (the executable's folder) with the tree of a verified package. Every
// file it makes lives beside the installed tree, under the tree's name with a fixed suffix, so a
// run that ended half-way leaves nothing a later start cannot find and remove.
class Installer {
public:
    // `executable_name`: the file the package must carry at its top, e.g. "tessarind".
    Installer(std::filesystem::path install_dir, std::string executable_name);

    // Held for the whole download and install; one at a time per process.
    class Lock {
    public:
        explicit Lock(std::atomic<bool>& busy) : busy_(&busy) {}
        ~Lock() {
            if (busy_) busy_->store(false);
        }
        Lock(Lock&& other) noexcept : busy_(std::exchange(other.busy_, nullptr)) {}
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        std::atomic<bool>* busy_;
    };
    // Fails at once while another install runs.
    Result<std::unique_ptr<Lock>> begin();

    // Where the package is downloaded to: beside the tree, so the unpacked files and the exchange
    // stay on one file system.
    std::filesystem::path download_path() const;
    std::filesystem::path staging_path() const;

    // Unpacks the gzip'd tar into the staging folder, refusing unsafe entries, makes it durable and
    // exchanges it with the installed tree in one step; the old tree is then removed. Before the
    // exchange a failure leaves the installed tree as it was.
    Result<bool> install(const std::filesystem::path& package, const Lock& held);

    // Removes what an interrupted install left beside the tree.
    void remove_leftovers();

    const std::filesystem::path& install_dir() const { return install_dir_; }

private:
    std::filesystem::path sibling(const std::string& suffix) const;

    std::filesystem::path install_dir_;
    std::string executable_name_;
    std::atomic<bool> busy_{false};
};

// Unpacks a gzip'd tar into `target` (which must exist and be empty), refusing absolute paths,
// "..", links leading out of the tree and device files. Exposed for tests.
Result<bool> unpack_package(const std::filesystem::path& package, const std::filesystem::path& target);

}  // namespace tessarind::platform
