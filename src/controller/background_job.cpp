/*
 * Runs one piece of work on its own thread; start, the notification and collect form one cycle.
 */
#include "controller/background_job.h"

#include <exception>
#include <system_error>

namespace vardentil {

BackgroundJob::BackgroundJob(std::function<void()> notify) : notify_(std::move(notify)) {}

// Destroying a joinable std::thread would end the program.
BackgroundJob::~BackgroundJob() {
    if (thread_.joinable()) thread_.join();
}

void BackgroundJob::start(std::function<void()> work) {
    collect();
    started_ = true;
    done_.store(false);
    try {
        thread_ = std::thread([this, work = std::move(work)] {
            try {
                work();
            } catch (const std::exception& e) {
                error_ = e.what();
            }
            // Set before the notification, so whoever it wakes already finds finished() true.
            done_.store(true);
            notify_();
        });
    } catch (const std::system_error& e) {
        // The work cannot run: it ends at once with the reason, reported like any other end.
        error_ = e.what();
        done_.store(true);
        notify_();
    }
}

std::optional<std::string> BackgroundJob::collect() {
    // Joined first, since the job's thread may still be writing error_ or running notify_.
    if (thread_.joinable()) thread_.join();
    started_ = false;
    std::optional<std::string> error = std::move(error_);
    // A moved-from optional still holds a value; without the reset the next run would report an
    // error.
    error_.reset();
    return error;
}

}  // namespace vardentil
