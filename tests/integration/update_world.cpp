/*
 * Builds the world the updater tests run against and the means to check an installed tree. The
 * constructor makes the certificates and signing keys with command-line tools, then starts the
 * HTTPS server and learns its port, which every URL handed out later depends on. A test usually
 * publishes a package first, because the manifest needs the signature text that this returns; both
 * end up as plain files in the served directory, so they can be replaced while the server runs.
 * Snapshots taken before and after an update are compared as maps.
 */
#include "update_world.h"

#include "unit/byte_text.h"

#include <sodium.h>
#include <sys/wait.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace tessarind::itest {

// Single quotes keep spaces and `$` literal for the shell. The path itself must not contain a
// single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

void sh(const std::string& command) {
    const int status = std::system(command.c_str());
    // `system` returns a wait status, not an exit code. A command killed by a signal and a shell
    // that could not be started throw as well.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("failed: " + command);
}

std::string read_text(const fs::path& p) { return testing::read_bytes(p); }

using testing::base64;

UpdateWorld::UpdateWorld(const fs::path& dir) : dir_(dir), www_(dir / "www"), ca_(dir / "ca.pem") {
    // Negative only on failure; a repeated call returns 1, so several worlds in one process are
    // fine.
    if (sodium_init() < 0) throw std::runtime_error("sodium_init");
    fs::create_directories(www_);
    const std::string d = dir_.string() + "/";
    const std::string quiet = " >/dev/null 2>&1";
    // Self-signed, and the only certificate a client has to be given through `ca_file()`.
    sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + d + "ca.key' -out '" +
       d + "ca.pem' -days 2 -subj '/CN=Tessarind Test CA'" + quiet);
    sh("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout '" + d + "server.key' -out '" + d +
       "server.csr' -subj '/CN=127.0.0.1'" + quiet);
    // Clients that connect to an IP address look for it in the subject alternative names, so the
    // common name alone would not do. The file has to exist before the signing command below reads
    // it.
    std::ofstream(dir_ / "san.ext") << "subjectAltName=IP:127.0.0.1\n";
    sh("openssl x509 -req -in '" + d + "server.csr' -CA '" + d + "ca.pem' -CAkey '" + d +
       "ca.key' -CAcreateserial -out '" + d + "server.pem' -days 2 -extfile '" + d + "san.ext'" + quiet);
    // `-W` makes keys without a password, so that signing never stops to ask for one.
    for (const char* name : {"a", "b"})
        sh("minisign -G -W -p '" + d + name + ".pub' -s '" + d + name + ".key'" + quiet);
    pubkey_ = base64(read_text(dir_ / "a.pub"));
    other_pubkey_ = base64(read_text(dir_ / "b.pub"));

    // Started only now because the certificate and key passed to it must already exist.
    server_ = std::make_unique<Process>(
        "/usr/bin/python3",
        std::vector<fs::path>{TESSARIND_UPDATE_SERVER, "--root", www_, "--cert", dir_ / "server.pem", "--key",
                              dir_ / "server.key"},
        Env{});
    // The server announces its port on a line such as `PORT 40123`, of which `substr(5)` leaves
    // the number. Waiting for it also makes sure that `url()` never gives out port 0.
    auto line = server_->wait_line([](const std::string& l) { return l.rfind("PORT ", 0) == 0; }, 30s);
    if (!line) throw std::runtime_error("the test server did not start: " + server_->output());
    port_ = std::stoi(line->substr(5));
}

std::string UpdateWorld::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + path;
}

// The port number is kept, so `url()` still returns the old address and requests to it fail.
void UpdateWorld::stop_server() { server_.reset(); }

std::string UpdateWorld::publish_package(const fs::path& tree, const std::string& name, const std::string& version,
                                         bool legacy, bool other_key, const std::optional<std::string>& trusted) {
    const fs::path package = www_ / name;
    // Packing `.` from inside the tree gives member names relative to it, with no top directory.
    sh("tar -C " + quoted(tree) + " -czf " + quoted(package) + " .");
    // Signature and comment are written beside `www`, not into it; the signature reaches clients
    // through the manifest only.
    const fs::path sig = dir_ / (name + ".minisig");
    // The comment holds tabs: handed to minisign from a file rather than through the shell's quoting.
    const fs::path comment = dir_ / (name + ".comment");
    // By default the comment names file and version, for example `file:pkg.tar.gz` and
    // `version:0.7.0` separated by a tab. These are the claims the updater compares with the
    // manifest.
    std::ofstream(comment, std::ios::binary) << trusted.value_or("timestamp:1735689600\tfile:" + name + "\tversion:" + version);
    // The double quotes around `$(cat ...)` keep the tabs and pass the comment as one argument.
    sh("minisign -S" + std::string(legacy ? " -l" : "") + " -s " + quoted(dir_ / (other_key ? "b.key" : "a.key")) +
       " -m " + quoted(package) + " -x " + quoted(sig) + " -t \"$(cat " + quoted(comment) + ")\" >/dev/null 2>&1");
    return read_text(sig);
}

void UpdateWorld::publish_manifest(const std::string& version, const std::string& package_url,
                                   const std::string& signature) {
    nlohmann::json manifest = {
        {"version", version},
        {"notes", "test release"},
        {"pub_date", "2025-01-01T00:00:00Z"},
        {"platforms", {{"linux-x86_64", {{"url", package_url}, {"signature", signature}}}}},
    };
    publish_raw_manifest(manifest.dump());
}

void UpdateWorld::publish_raw_manifest(const std::string& text) {
    // Written under another name and then renamed, so that a request sees the old manifest or the
    // new one, never half of it. The temporary stream is closed before the rename.
    const fs::path tmp = www_ / "latest.json.tmp";
    std::ofstream(tmp, std::ios::binary) << text;
    fs::rename(tmp, www_ / "latest.json");
}

std::map<std::string, std::string> tree_snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = it->path().lexically_relative(root).string();
        // Must come before the directory test, which follows links and would record a link to a
        // directory as a directory.
        if (it->is_symlink()) {
            out[rel] = "link " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            out[rel] = "dir";
        } else {
            const std::string content = read_text(it->path());
            unsigned char digest[crypto_generichash_BYTES];
            crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(content.data()),
                               content.size(), nullptr, 0);
            // Size, digest and mode together: a changed execute bit makes two snapshots differ
            // even when the bytes are equal. The map is sorted by path, so the order of the
            // directory walk has no influence.
            out[rel] = std::to_string(content.size()) + " " +
                       base64(std::string(reinterpret_cast<char*>(digest), sizeof digest)) + " " +
                       std::to_string(static_cast<unsigned>(it->status().permissions()));
        }
    }
    return out;
}

}  // namespace tessarind::itest
