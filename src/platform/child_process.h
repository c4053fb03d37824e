#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace tessarind::platform {

struct ProcessEvent {
    enum class Kind { Stdout, Stderr, Error, Terminated };
    Kind kind;
    std::string bytes;  // one whole line without its line feed (Stdout/Stderr), or the error text
    int status = 0;     // wait status (Terminated)
};

// A blocking queue of one child's events; closed after the Terminated event.
class EventChannel {
public:
    void push(ProcessEvent event);
    void close();
    // Waits for the next event; nullopt once the channel is closed and drained.
    std::optional<ProcessEvent> receive();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<ProcessEvent> queue_;
    bool closed_ = false;
};

struct ChildState;

// Handle of a started child. Dropping it never stops the process.
class ChildHandle {
public:
    explicit ChildHandle(std::shared_ptr<ChildState> state);
    ~ChildHandle();
    ChildHandle(const ChildHandle&) = delete;
    ChildHandle& operator=(const ChildHandle&) = delete;

    int pid() const;
    // Sends SIGKILL. False when the process was already reaped or the signal failed.
    bool kill();

private:
    std::shared_ptr<ChildState> state_;
};

struct SpawnRequest {
    std::filesystem::path program;
    std::vector<std::filesystem::path> args;
    // Added to the inherited environment, in order; a same-named inherited variable is replaced.
    std::vector<std::pair<std::string, std::string>> env;
};

struct Spawned {
    std::unique_ptr<ChildHandle> handle;
    std::shared_ptr<EventChannel> events;
};

// The child-process facility as the program sees it.
class ChildProcesses {
public:
    virtual ~ChildProcesses() = default;
    // An external program installed beside the executable, e.g. "node".
    virtual Result<std::filesystem::path> resolve_sidecar(const std::string& name) = 0;
    virtual Result<Spawned> spawn(const SpawnRequest& request) = 0;
};

// Starts a program with stdin, stdout and stderr piped; stdout and stderr arrive as line events.
// Nothing is ever written to the child's stdin.
Result<Spawned> spawn_process(const SpawnRequest& request);

class PosixChildProcesses : public ChildProcesses {
public:
    explicit PosixChildProcesses(std::filesystem::path exe_dir) : exe_dir_(std::move(exe_dir)) {}
    Result<std::filesystem::path> resolve_sidecar(const std::string& name) override;
    Result<Spawned> spawn(const SpawnRequest& request) override { return spawn_process(request); }

private:
    std::filesystem::path exe_dir_;
};

}  // namespace tessarind::platform
