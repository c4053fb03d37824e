/*
 * Fetches a release manifest, then downloads, verifies and installs the package it names.
 * build_updater() validates the settings and creates the updater; check() turns the manifest into
 * an optional Release, which download_and_install() takes through a fixed order: installer lock,
 * signature parsing, binding check, download, verification, install. A failed step returns its
 * error text and the later steps do not run.
 */
#include "platform/self_updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/update_binding.h"
#include "lib/update_manifest.h"
#include "lib/update_signature.h"
#include "platform/unique_fd.h"

namespace tessarind::platform {

namespace fs = std::filesystem;

namespace {

// The downloaded package: written once, read by the verification and the unpacker, and never left
// behind, whether the install worked or not.
class DownloadFile {
public:
    explicit DownloadFile(fs::path path)
        : path_(std::move(path)), fd_(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {}
    ~DownloadFile() {
        fd_.reset();
        ::unlink(path_.c_str());
    }
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    bool opened() const { return fd_.valid(); }
    const fs::path& path() const { return path_; }
    // write(2) may accept only part of the data, so the loop drops what was taken and continues:
    // of 100 bytes with 60 written, the next call offers 40. An interrupted call is repeated.
    bool write(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::write(fd_.get(), data.data(), data.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool close() { return fd_.close(); }

private:
    // Declared before fd_ because members initialise in declaration order and opening fd_ reads
    // path_.
    fs::path path_;
    UniqueFd fd_;
};

class SelfUpdater final : public Updater {
public:
    SelfUpdater(std::string endpoint, MinisignKey key, config::SemVer running, const HttpClient& http,
                Installer& installer)
        : endpoint_(std::move(endpoint)), key_(key), running_(std::move(running)), http_(http), installer_(installer) {}

    Result<std::optional<Release>> check() override {
        std::string manifest;
        bool oversize = false;
        auto got = http_.get(endpoint_, [&](std::string_view chunk, std::optional<std::uint64_t>) {
            // The size is tested before appending, so the manifest never grows past the limit:
            // were it 100 bytes, a 20-byte chunk arriving after 90 would stop the transfer and not
            // be stored.
            if (manifest.size() + chunk.size() > tessarind::MAX_MANIFEST_BYTES) {
                oversize = true;
                return false;
            }
            manifest.append(chunk);
            return true;
        });
        // Tested before got, so a stop made by the callback is reported as an oversized manifest
        // and not as a transfer error.
        if (oversize)
            return fail("manifest: larger than " + std::to_string(tessarind::MAX_MANIFEST_BYTES) + " bytes");
        if (!got) return fail("manifest: " + got.error());
        return tessarind::release_from_manifest(manifest, running_);
    }

    Result<bool> download_and_install(const Release& release, const ChunkCallback& on_chunk,
                                      const std::function<void()>& on_finish) override {
        // The lock lives until this function returns and is also handed to install(). Being
        // declared before file, it is destroyed after it, so the download is deleted while the
        // lock is still held.
        auto lock = installer_.begin();
        if (!lock) return fail(lock.error());
        // A signature that cannot be read makes the download pointless.
        auto signature = tessarind::parse_minisig(release.signature);
        if (!signature) return fail(signature.error());
        // Checked before the download, and trusted once the signature over the comment verifies after it.
        if (auto bound = tessarind::check_release_binding(signature.value().trusted_comment, release, running_); !bound)
            return bound;
        if (!release.url.starts_with("https://")) return fail("download: the package address is not https");

        DownloadFile file(installer_.download_path());
        if (!file.opened())
            return fail("download: cannot create " + file.path().string() + ": " + std::strerror(errno));
        std::string write_error;
        auto got = http_.get(release.url, [&](std::string_view chunk, std::optional<std::uint64_t> total) {
            if (!file.write(chunk)) {
                // errno is saved at once, before the client's own cleanup can change it; a
                // non-empty text later marks the failure as a disk error.
                write_error = std::strerror(errno);
                return false;
            }
            // Reports the size of this chunk, not a running total; the caller has to add them up.
            if (on_chunk) on_chunk(chunk.size(), total);
            return true;
        });
        if (!write_error.empty()) return fail("download: cannot write " + file.path().string() + ": " + write_error);
        if (!got) return fail("download: " + got.error());
        // Closing can report a write error that earlier writes did not, so it is checked before
        // the file is read again by path.
        if (!file.close()) return fail("download: cannot write " + file.path().string() + ": " + std::strerror(errno));
        // Signals the end of the download only; verification and installation can still fail after
        // it.
        if (on_finish) on_finish();

        auto verified = tessarind::verify_package(file.path(), signature.value(), key_);
        if (!verified) return verified;
        return installer_.install(file.path(), *lock.value());
    }

private:
    std::string endpoint_;
    MinisignKey key_;
    config::SemVer running_;
    // The client and the installer are borrowed and must outlive the updater.
    const HttpClient& http_;
    Installer& installer_;
};

}  // namespace

// Uses only the first endpoint. The key is parsed here, so an unreadable one fails before any
// request is made.
Result<std::unique_ptr<Updater>> SelfUpdaterServices::build_updater() {
    if (settings_.endpoints.empty()) return fail("updater: no endpoint configured");
    const std::string& endpoint = settings_.endpoints.front();
    if (!endpoint.starts_with("https://")) return fail("updater: the endpoint is not an https address");
    auto key = tessarind::parse_minisign_key(settings_.pubkey);
    if (!key) return fail(key.error());
    return std::unique_ptr<Updater>(
        std::make_unique<SelfUpdater>(endpoint, key.value(), settings_.running_version, http_, installer_));
}

}  // namespace tessarind::platform
