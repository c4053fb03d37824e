#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessarind::platform {

// The asynchronous runtime: a few worker threads started on first use. Tasks run to their end;
// the workers are detached and end with the process.
class TaskPool {
public:
    explicit TaskPool(unsigned workers = 2) : worker_count_(workers == 0 ? 1 : workers) {}
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void spawn(std::function<void()> task);

private:
    void work();

    unsigned worker_count_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool started_ = false;
};

}  // namespace tessarind::platform
