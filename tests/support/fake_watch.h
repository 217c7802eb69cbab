#pragma once

// A clock moved by hand and a watch fed by hand, for the watcher's tests: the watch hands out
// the changes a test queued, and when none are queued it lets the time the watcher asked to
// wait pass on the clock, as if nothing happened meanwhile.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/change_watch.h"
#include "watch/lock_watcher.h"

namespace vardentil::testing {

class FakeClock final : public WatchClock {
public:
    // 2025-03-14 09:26:52 UTC plus an hour, an hour after MemoryPlatform's default file time.
    static constexpr std::int64_t kStart = 1741944412 + 3600;

    TimePoint now() override { return TimePoint(elapsed_); }
    std::int64_t wallSeconds() override {
        return kStart + std::chrono::duration_cast<std::chrono::seconds>(elapsed_ - kSteadyStart).count();
    }
    void advance(std::chrono::nanoseconds by) { elapsed_ += by; }
    std::chrono::nanoseconds elapsed() const { return elapsed_; }

private:
    static constexpr std::chrono::hours kSteadyStart{1};  // a steady clock far from zero
    std::chrono::nanoseconds elapsed_{kSteadyStart};
};

class FakeChangeWatch final : public ChangeWatch {
public:
    explicit FakeChangeWatch(FakeClock& clock) : clock_(clock) {}

    std::string description() const override { return "the test's watch"; }
    std::string mechanism() const override { return "test"; }

    std::string follow(std::size_t, const std::string& folder) override {
        followed.push_back(folder);
        if (onFollow) onFollow(folder);
        if (limit && followed.size() > *limit) return "no more than " + std::to_string(*limit) + " folders";
        return {};
    }

    std::vector<Change> wait(std::chrono::milliseconds timeout) override {
        if (beforeWait) beforeWait();
        if (!queued.empty()) return std::exchange(queued, {});
        if (!later_.empty() && later_.front().at <= clock_.elapsed() + timeout) {
            // Time passes until the next change the test set for later.
            Later next = std::move(later_.front());
            later_.erase(later_.begin());
            if (next.at > clock_.elapsed()) clock_.advance(next.at - clock_.elapsed());
            if (next.happen) next.happen();
            return {std::move(next.change)};
        }
        clock_.advance(timeout);
        waited += timeout;
        return {};
    }

    void wake() override {}

    void push(ChangeKind kind, std::string folder, std::string name = {}, std::size_t root = 0) {
        queued.push_back(Change{kind, root, std::move(folder), std::move(name)});
    }

    // A change that comes once the clock shows `at` (as FakeClock::elapsed() counts it), in
    // the order set; `happen` changes the platform at that moment, before the change is handed
    // out.
    void pushAt(std::chrono::nanoseconds at, ChangeKind kind, std::string folder, std::string name,
                std::function<void()> happen = {}) {
        later_.push_back(Later{at, Change{kind, 0, std::move(folder), std::move(name)}, std::move(happen)});
    }

    std::vector<Change> queued;
    std::vector<std::string> followed;
    std::optional<std::size_t> limit;  // follow() fails beyond so many folders
    std::chrono::milliseconds waited{0};
    std::function<void()> beforeWait;                  // called at each wait, before anything is handed out
    std::function<void(const std::string&)> onFollow;  // called as each folder is followed

private:
    struct Later {
        std::chrono::nanoseconds at;
        Change change;
        std::function<void()> happen;
    };
    std::vector<Later> later_;

private:
    FakeClock& clock_;
};

}  // namespace vardentil::testing
