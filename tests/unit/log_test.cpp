// The one log writer: whatever thread writes, every line reaches standard error whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "platform/task_pool.h"

namespace {

// Standard error redirected into a pipe for the test's lifetime; a reader thread collects the lines
// and counts how often `watched` arrives, wherever it stands in the stream.
class StderrLines {
public:
    explicit StderrLines(std::string watched) : watched_(std::move(watched)) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        saved_ = ::dup(2);
        ::dup2(fds[1], 2);
        ::close(fds[1]);
        reader_ = std::thread([this, fd = fds[0]] {
            std::string pending;
            char buf[4096];
            for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
                pending.append(buf, static_cast<std::size_t>(n));
                {
                    // Only the new bytes and the few before them can complete another occurrence.
                    std::lock_guard lock(mutex_);
                    received_ += static_cast<std::size_t>(n);
                    tail_.append(buf, static_cast<std::size_t>(n));
                    for (auto at = tail_.find(watched_); at != std::string::npos; at = tail_.find(watched_, at)) {
                        ++watched_seen_;
                        at += watched_.size();
                        tail_.erase(0, at);
                        at = 0;
                    }
                    if (tail_.size() >= watched_.size()) tail_.erase(0, tail_.size() - watched_.size() + 1);
                    changed_.notify_all();
                }
                for (std::size_t lf; (lf = pending.find('\n')) != std::string::npos; pending.erase(0, lf + 1)) {
                    std::lock_guard lock(mutex_);
                    lines_.push_back(pending.substr(0, lf));
                    changed_.notify_all();
                }
            }
            ::close(fd);
        });
    }
    ~StderrLines() { restore(); }

    // Waits until the watched text has arrived `count` times.
    void wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return watched_seen_ >= count; });
    }

    // Waits until this many bytes have arrived.
    void wait_for_bytes(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return received_ >= count; });
    }

    // Puts standard error back and returns every line written meanwhile.
    std::vector<std::string> restore() {
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
            reader_.join();
        }
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    int saved_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::string watched_;
    std::string tail_;
    std::size_t watched_seen_ = 0;
    std::size_t received_ = 0;
};

TEST(LogWriter, TaskFailuresNeverCutALongEngineLine) {
    // Far larger than a pipe's buffer, so the line leaves in several writes.
    const std::string engine_line = "[tessarind] backend: " + std::string(1 << 19, 'x');
    const std::string task_line = "[tessarind] task: failed on purpose";
    constexpr std::size_t rounds = 24;

    StderrLines err(task_line + "\n");
    // The pool's workers are detached and live as long as the process, so the pool must too.
    auto& pool = *std::make_unique<tessarind::platform::TaskPool>(4).release();
    for (std::size_t i = 0; i < rounds; ++i) {
        // Each failure is reported while an engine line is on its way: its first bytes have
        // arrived, far more of it is still to come.
        pool.spawn([&err, from = i * (engine_line.size() + 1) + 8192] {
            err.wait_for_bytes(from);
            throw std::runtime_error("failed on purpose");
        });
        tessarind::log_line(engine_line.substr(std::string("[tessarind] ").size()));
    }
    err.wait_for(rounds);
    const auto lines = err.restore();

    std::size_t engine_lines = 0, task_lines = 0;
    for (const auto& line : lines) {
        engine_lines += line == engine_line;
        task_lines += line == task_line;
        EXPECT_TRUE(line == engine_line || line == task_line) << "a cut line: " << line.substr(0, 80) << "...";
    }
    EXPECT_EQ(engine_lines, rounds);
    EXPECT_EQ(task_lines, rounds);
}

}  // namespace
