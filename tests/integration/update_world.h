#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "harness.h"

namespace tessarind::itest {

// Everything an updater test talks to, made at test time: a test CA and a server certificate for
// 127.0.0.1 (openssl), two throwaway minisign key pairs, and a local HTTPS server on a loopback
// port serving `www`.
class UpdateWorld {
public:
    explicit UpdateWorld(const std::filesystem::path& dir);

    const std::filesystem::path& ca_file() const { return ca_; }
    const std::filesystem::path& www() const { return www_; }
    // Base64 of the public-key file of the first (or the second) pair.
    const std::string& pubkey() const { return pubkey_; }
    const std::string& other_pubkey() const { return other_pubkey_; }
    int port() const { return port_; }
    // https://127.0.0.1:<port>/<path>
    std::string url(const std::string& path) const;
    std::string manifest_url() const { return url("files/latest.json"); }
    void stop_server();

    // Packs `tree` as a gzip'd tar into www/<name> and returns the text of its .minisig, signed as a release
    // should be: the trusted comment names the file and `version`, unless `trusted` gives another comment.
    std::string publish_package(const std::filesystem::path& tree, const std::string& name, const std::string& version,
                                bool legacy = false, bool other_key = false,
                                const std::optional<std::string>& trusted = std::nullopt);
    void publish_manifest(const std::string& version, const std::string& package_url, const std::string& signature);
    void publish_raw_manifest(const std::string& text);

private:
    std::filesystem::path dir_, www_, ca_;
    std::string pubkey_, other_pubkey_;
    std::unique_ptr<Process> server_;
    int port_ = 0;
};

// Every path under `root` with its size and content digest (files), target (links) or kind.
std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& root);

// Runs a shell command; throws when it fails.
void sh(const std::string& command);
std::string quoted(const std::filesystem::path& p);
std::string read_text(const std::filesystem::path& p);

}  // namespace tessarind::itest
