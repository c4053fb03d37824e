#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tessarind::platform {

struct SingleInstanceConfig {
    std::string bus_name;
    std::string object_path;
    std::string interface_name;
    std::string method;  // arguments argv ("as") and cwd ("s")
};

enum class InstanceRole {
    Primary,    // this process owns the name; forwarded launches reach on_forward
    Forwarded,  // another instance runs; our arguments were sent to it
    Unguarded,  // no session bus: this process runs without the guard
};

// Claims the bus name. on_forward runs on the main loop with the forwarded argument vector and
// working directory. `error` receives why the guard could not be set up (Unguarded).
InstanceRole claim_single_instance(
    const SingleInstanceConfig& config, const std::vector<std::string>& argv,
    std::function<void(std::vector<std::string>, std::string)> on_forward, std::string& error);

}  // namespace tessarind::platform
