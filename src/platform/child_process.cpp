/*
 * Starts child processes and reports their output and end as a stream of events. spawn_process
 * sets up pipes, environment and signals, then leaves a detached thread running pump, which reads
 * both outputs, reaps the child and closes the channel. The caller gets a handle for killing and
 * the channel for receiving. ChildState is shared by handle and thread, and its mutex keeps kill
 * and reaping apart.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <cstring>
#include <thread>

extern char** environ;

namespace tessarind::platform {

// Events pushed after close() are dropped silently. The lock is released before notifying, so the
// woken receiver does not run straight into it.
void EventChannel::push(ProcessEvent event) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        queue_.push_back(std::move(event));
    }
    ready_.notify_one();
}

void EventChannel::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

// Blocks until there is an event or the channel is closed. Events queued before the close are
// still delivered; nullopt comes only when the queue is empty as well.
std::optional<ProcessEvent> EventChannel::receive() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
    if (queue_.empty()) return std::nullopt;
    ProcessEvent event = std::move(queue_.front());
    queue_.pop_front();
    return event;
}

struct ChildState {
    std::mutex mutex;
    pid_t pid = -1;
    bool reaped = false;
    int stdin_fd = -1;  // kept open for the child's life; never written

    // Runs when both the handle and the pump thread have let go of the state. Closing this end
    // gives a reader of the child's standard input an end of file, so it must not happen earlier.
    ~ChildState() {
        if (stdin_fd >= 0) ::close(stdin_fd);
    }
};

ChildHandle::ChildHandle(std::shared_ptr<ChildState> state) : state_(std::move(state)) {}
ChildHandle::~ChildHandle() = default;

int ChildHandle::pid() const { return state_->pid; }

bool ChildHandle::kill() {
    // The reaper marks the child under the same lock before it frees the pid, so a kill can never
    // reach an unrelated process that reused the number.
    std::lock_guard lock(state_->mutex);
    if (state_->reaped) return false;
    return ::kill(state_->pid, SIGKILL) == 0;
}

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// Reads both pipes until end of file, one event per line, then reaps the child.
void pump(std::shared_ptr<ChildState> state, std::shared_ptr<EventChannel> channel, int out_fd,
          int err_fd) {
    struct Stream {
        int fd;
        ProcessEvent::Kind kind;
        std::string pending;
    };
    Stream streams[2] = {{out_fd, ProcessEvent::Kind::Stdout, {}},
                         {err_fd, ProcessEvent::Kind::Stderr, {}}};
    int open_count = 2;
    char buffer[8192];
    // Lines are read until both pipes end. A descendant the program left running may hold them
    // open after the program itself ended; its end is then reported once what was written has
    // been read and the pipes stayed quiet for a while, instead of never.
    constexpr auto kQuietAfterExit = std::chrono::seconds(2);
    std::optional<std::chrono::steady_clock::time_point> exited_at;
    while (open_count > 0) {
        pollfd fds[2];
        // A stream already finished has fd -1, which poll ignores and reports with revents 0, so
        // the slots keep matching the streams.
        for (int i = 0; i < 2; ++i) fds[i] = {streams[i].fd, POLLIN, 0};
        // The 250 ms limit lets the loop notice an ended child even when the pipes stay open and
        // silent.
        int n = ::poll(fds, 2, 250);
        if (n < 0) {
            if (errno == EINTR) continue;
            channel->push({ProcessEvent::Kind::Error, "poll: " + errno_text(errno), 0});
            break;
        }
        if (n == 0) {
            // WNOWAIT leaves the child unreaped, so its pid stays reserved for kill(). With
            // WNOHANG the call also succeeds when nothing has ended; si_pid, zeroed beforehand,
            // tells the two apart.
            siginfo_t probe{};
            if (!exited_at && ::waitid(P_PID, static_cast<id_t>(state->pid), &probe,
                                       WEXITED | WNOWAIT | WNOHANG) == 0 && probe.si_pid != 0)
                exited_at = std::chrono::steady_clock::now();
            // The two seconds count from when the exit was noticed, and output does not restart
            // them. As this is reached only after a silent poll, a descendant that keeps writing
            // keeps the loop going.
            if (exited_at && std::chrono::steady_clock::now() - *exited_at >= kQuietAfterExit) {
                for (Stream& q : streams)
                    if (!q.pending.empty()) channel->push({q.kind, std::move(q.pending), 0});
                break;
            }
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            Stream& s = streams[i];
            // Any event leads to a read, a hang-up included: remaining data comes first, and then
            // read returns 0, which closes the stream below.
            if (s.fd < 0 || fds[i].revents == 0) continue;
            ssize_t got = ::read(s.fd, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                if (got < 0)
                    channel->push({ProcessEvent::Kind::Error, "read: " + errno_text(errno), 0});
                // A last line without a line feed would otherwise be lost.
                if (!s.pending.empty()) channel->push({s.kind, std::move(s.pending), 0});
                s.pending.clear();
                ::close(s.fd);
                s.fd = -1;
                --open_count;
                continue;
            }
            s.pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t start = 0;
            // With "ab\ncd\ne" pending, "ab" and "cd" are pushed and "e" waits for the next read.
            // A carriage return stays part of the line.
            for (std::size_t nl; (nl = s.pending.find('\n', start)) != std::string::npos;
                 start = nl + 1) {
                channel->push({s.kind, s.pending.substr(start, nl - start), 0});
            }
            s.pending.erase(0, start);
        }
    }
    for (Stream& s : streams)
        if (s.fd >= 0) ::close(s.fd);

    // Wait without reaping, then reap under the lock that kill() takes.
    siginfo_t info{};
    // This wait may be long, so it is done without the lock and kill() still works meanwhile. The
    // child has then ended, so the waitpid below returns at once and holds the lock only briefly.
    while (::waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    int status = 0;
    {
        std::lock_guard lock(state->mutex);
        while (::waitpid(state->pid, &status, 0) < 0 && errno == EINTR) {
        }
        state->reaped = true;
    }
    // The last event, carrying the raw wait status. It must precede close(), after which pushes
    // are dropped.
    channel->push({ProcessEvent::Kind::Terminated, {}, status});
    channel->close();
}

}  // namespace

Result<Spawned> spawn_process(const SpawnRequest& request) {
    // Environment: inherited variables minus the overridden names, then the given ones in order.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& [key, _] : request.env)
            if (key == name) overridden = true;
        if (!overridden) env.emplace_back(entry);
    }
    for (const auto& [key, value] : request.env) env.push_back(key + "=" + value);

    std::vector<std::string> args;
    args.push_back(request.program.native());
    for (const auto& a : request.args) args.push_back(a.native());

    // These pointers lead into the strings of args and env, so neither vector may change until
    // posix_spawn has returned.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the pipe ends out of the started program, except for the copies dup2
    // makes as 0, 1 and 2. An extra copy of a write end would hold off the end of file pump waits
    // for, which is also why the parent closes the child's ends after the spawn.
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return fail(errno_text(errno));
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
        int err = errno;
        ::close(in_pipe[0]), ::close(in_pipe[1]);
        return fail(errno_text(err));
    }
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        int err = errno;
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) ::close(fd);
        return fail(errno_text(err));
    }
    auto close_all = [&] {
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            ::close(fd);
    };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    // The child starts with default signal handling and no blocked signals, whatever the shell
    // set for itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, so errno is not consulted here.
    if (rc != 0) {
        close_all();
        return fail(errno_text(rc));
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    auto state = std::make_shared<ChildState>();
    state->pid = pid;
    state->stdin_fd = in_pipe[1];
    auto channel = std::make_shared<EventChannel>();
    // The thread is detached and never joined; its shared pointers keep state and channel alive
    // even if the caller drops both. If it cannot start, nobody would read or reap the child, so
    // the child is killed and reaped here.
    try {
        std::thread(pump, state, channel, out_pipe[0], err_pipe[0]).detach();
    } catch (const std::system_error& e) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return fail(e.what());
    }
    return Spawned{std::make_unique<ChildHandle>(state), channel};
}

// Looks only beside the program, with no search of PATH, and tests for execute permission so that
// a missing helper is reported with its full path before any spawn.
Result<std::filesystem::path> PosixChildProcesses::resolve_sidecar(const std::string& name) {
    std::filesystem::path candidate = exe_dir_ / name;
    if (::access(candidate.c_str(), X_OK) != 0)
        return fail("no executable " + name + " beside the program (" + candidate.native() +
                    "): " + errno_text(errno));
    return candidate;
}

}  // namespace tessarind::platform
