/*
 * Takes a background job through its life cycle: start() runs a callable on another thread, the
 * notifier is called from that same thread, and collect() waits for the end and returns the
 * message of an exception, if there was one. Collecting also makes the job inactive, so that it
 * can be started again. The tests use atomics to hold work back or to see that it has ended.
 */
#include "controller/background_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace vardentil {
namespace {

// Waits (ten seconds at most) until the job says it has ended.
bool waitFinished(const BackgroundJob& job) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!job.finished() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return job.finished();
}

TEST(BackgroundJob, RunsTheWorkOffTheCallingThreadAndNotifiesFromThere) {
    std::atomic<int> notified{0};
    // Not atomic, so it may be read only after collect() has waited for the work that writes it.
    std::thread::id workThread;
    std::atomic<std::thread::id> notifyThread;
    // Declared after the variables its callables capture, so it is destroyed first, and its
    // destructor waits for work still using them.
    BackgroundJob job([&] {
        notifyThread.store(std::this_thread::get_id());
        ++notified;
    });
    EXPECT_FALSE(job.active());
    job.start([&] { workThread = std::this_thread::get_id(); });
    EXPECT_TRUE(job.active());
    ASSERT_TRUE(waitFinished(job));
    EXPECT_EQ(job.collect(), std::nullopt);
    EXPECT_FALSE(job.active());
    EXPECT_FALSE(job.finished());
    EXPECT_EQ(notified.load(), 1);
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_EQ(notifyThread.load(), workThread);
}

TEST(BackgroundJob, AnExceptionEndsTheWorkWithItsMessage) {
    BackgroundJob job([] {});
    job.start([] { throw std::runtime_error("disk full"); });
    ASSERT_TRUE(waitFinished(job));
    EXPECT_EQ(job.collect(), std::optional<std::string>("disk full"));
    // Collected once: the next piece of work starts clean.
    job.start([] {});
    ASSERT_TRUE(waitFinished(job));
    EXPECT_EQ(job.collect(), std::nullopt);
}

TEST(BackgroundJob, CollectWaitsForWorkInFlight) {
    std::atomic<bool> release{false};
    std::atomic<bool> ended{false};
    BackgroundJob job([] {});
    job.start([&] {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ended.store(true);
    });
    // The work cannot have ended yet, since release is still false.
    EXPECT_FALSE(job.finished());
    release.store(true);
    // Deliberately without waitFinished(): collect() itself has to block until ended is set.
    job.collect();
    EXPECT_TRUE(ended.load());
}

TEST(BackgroundJob, DestroyingItWaitsForWorkInFlight) {
    std::atomic<bool> ended{false};
    {
        BackgroundJob job([] {});
        job.start([&] {
            // The pause makes it likely that the job's destructor runs while the work is still in
            // flight.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ended.store(true);
        });
    }
    EXPECT_TRUE(ended.load());
}

}  // namespace
}  // namespace vardentil
