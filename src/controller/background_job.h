#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vardentil {

// One piece of a session's work on a thread of its own: it runs, says when it has ended, and
// keeps what went wrong for the thread that collects it. The session's listings and removals,
// holder lookups and share lookup are each one.
//
// Threading: start, finished, collect and the destructor are called on one thread (the
// window's UI thread); the work and `notify` run on the job's thread.
class BackgroundJob {
public:
    // `notify` is called when a started piece of work has ended; see start.
    explicit BackgroundJob(std::function<void()> notify);
    // Waits for work in flight (it should have been asked to stop).
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Runs `work` on a new thread, which then calls `notify`. An exception that leaves `work` is
    // kept as its message. When no thread can be started, the work ends at once with the
    // system's reason as its error, and `notify` is called on the calling thread before start
    // returns. The previous piece of work must have been collected.
    void start(std::function<void()> work);
    // Started and not yet collected.
    bool active() const { return started_; }
    // Started, and ended: collect() will not wait.
    bool finished() const { return started_ && done_.load(); }
    // Waits for the work to end and makes the job idle again; the message of the exception that
    // ended the work, or why it could not start. nullopt when it ended normally or none was
    // started.
    std::optional<std::string> collect();

private:
    std::function<void()> notify_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    bool started_ = false;
    std::optional<std::string> error_;  // written by the job's thread until done_
};

// The window's notifier as a session's jobs call it: replaced on the UI thread (set), called on
// a job's thread. It is called under a lock, so that once set has returned, the notifier it
// replaced is not called any more (a window going away clears it while a job may end at any
// time). The notifier must not call set itself.
class SessionNotifier {
public:
    void set(std::function<void()> notify) {
        std::lock_guard lock(mutex_);
        notify_ = std::move(notify);
    }
    void operator()() {
        std::lock_guard lock(mutex_);
        if (notify_) notify_();
    }

private:
    std::function<void()> notify_;
    std::mutex mutex_;
};

}  // namespace vardentil
