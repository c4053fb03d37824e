#pragma once

#include <functional>
#include <memory>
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

// The guard on the session bus. While the object lives, a primary instance answers forwarded
// launches; on_forward runs on the main loop with their argument vector and working directory.
class SingleInstance {
public:
    SingleInstance(SingleInstanceConfig config, std::function<void(std::vector<std::string>, std::string)> on_forward);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Claims the bus name, or forwards argv to its owner. `error` receives why the guard could
    // not be set up (Unguarded).
    InstanceRole claim(const std::vector<std::string>& argv, std::string& error);

    // Gives the bus name up and closes the connection before returning, so a program started
    // right after (a restart) can claim the name at once.
    void close();

    struct Bus;

private:
    SingleInstanceConfig config_;
    std::function<void(std::vector<std::string>, std::string)> on_forward_;
    std::unique_ptr<Bus> bus_;
};

}  // namespace tessarind::platform
