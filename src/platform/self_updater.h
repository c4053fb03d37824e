#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "platform/installer.h"
#include "platform/updater.h"
#include "tessarind/config/semver.h"

namespace tessarind::platform {

struct SelfUpdaterSettings {
    std::vector<std::string> endpoints;  // one https address of the release manifest
    std::string pubkey;                  // Base64 of a minisign public-key file
    config::SemVer running_version;
};

// The real updater: the manifest and the package over verified HTTPS, the package's minisign
// signature checked with the built-in key before the installer unpacks anything.
class SelfUpdaterServices final : public UpdateServices {
public:
    SelfUpdaterServices(SelfUpdaterSettings settings, const HttpClient& http, Installer& installer,
                        std::function<void()> restart)
        : settings_(std::move(settings)), http_(http), installer_(installer), restart_(std::move(restart)) {}

    Result<std::unique_ptr<Updater>> build_updater() override;
    void restart() override { restart_(); }

private:
    SelfUpdaterSettings settings_;
    const HttpClient& http_;
    Installer& installer_;
    std::function<void()> restart_;
};

}  // namespace tessarind::platform
