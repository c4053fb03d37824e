/*
 * Runs queued tasks on detached threads: spawn() appends under the mutex and wakes a worker, which
 * takes the oldest. Workers use this without end, so the pool must last as long as the process.
 */
#include "platform/task_pool.h"

#include <exception>
#include <string>

#include "platform/log.h"

namespace tessarind::platform {

void TaskPool::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        // Checked under the mutex, so concurrent first calls start only one set of workers.
        if (!started_) {
            started_ = true;
            for (unsigned i = 0; i < worker_count_; ++i) std::thread([this] { work(); }).detach();
        }
    }
    ready_.notify_one();
}

void TaskPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return !tasks_.empty(); });
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The lock is released by now, so a task may itself call spawn().
        try {
            task();
        } catch (const std::exception& e) {
            // A failing task must not take a worker (or the process) down with it.
            log_line(std::string("task: ") + e.what());
        }
    }
}

}  // namespace tessarind::platform
