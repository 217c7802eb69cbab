#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controller/lock_session.h"
#include "support/marks.h"
#include "support/row_texts.h"
#include "support/sample_tree.h"
#include "testing/memory_platform.h"

namespace vardentil::test {

// Stands in for a window's UI thread: the session's notifier only counts, as a posted event
// would, and the test thread collects, as the event's handler would.
class SessionDriver {
public:
    explicit SessionDriver(LockSession& session) : session_(session) {
        session_.setNotifier([this] {
            std::lock_guard lock(mutex_);
            ++notified_;
            changed_.notify_all();
        });
    }
    ~SessionDriver() { session_.setNotifier({}); }

    // Waits (ten seconds at most) for the work in flight to end and collects it.
    Update finish() {
        Update update;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (session_.busy() && std::chrono::steady_clock::now() < deadline) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, std::chrono::milliseconds(50), [this] { return notified_ > seen_; });
                seen_ = notified_;
            }
            const Update u = session_.collect();
            update.rowsReplaced |= u.rowsReplaced;
            update.marksChanged |= u.marksChanged;
            update.locationsChanged |= u.locationsChanged;
            update.activityEnded |= u.activityEnded;
            update.quit |= u.quit;
            if (!u.errorBox.empty()) update.errorBox = u.errorBox;
        }
        EXPECT_FALSE(session_.busy()) << "the work did not end within ten seconds";
        return update;
    }
    // Waits for a notification that is not the end of a listing or removal (the share lookup).
    bool waitForNotification() {
        std::unique_lock lock(mutex_);
        const bool got = changed_.wait_for(lock, std::chrono::seconds(10), [this] { return notified_ > seen_; });
        seen_ = notified_;
        return got;
    }
    Update list() {
        EXPECT_TRUE(session_.startListing());
        return finish();
    }
    // Waits (ten seconds at most) until no holder lookup runs or waits, collecting as a
    // window would; true when some collect() said holdersChanged.
    bool finishHolders() {
        bool changed = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (session_.lookingUpHolders() && std::chrono::steady_clock::now() < deadline) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait_for(lock, std::chrono::milliseconds(50), [this] { return notified_ > seen_; });
                seen_ = notified_;
            }
            changed = session_.collect().holdersChanged || changed;
        }
        EXPECT_FALSE(session_.lookingUpHolders()) << "the holder lookup did not end within ten seconds";
        return changed;
    }

private:
    LockSession& session_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int notified_ = 0;
    int seen_ = 0;
};

// Holds back the first `held` holder lookups, each until release() lets it go, and records
// what each lookup asked about. Gives up after ten seconds so that a fault cannot hang the run.
class HolderGate {
public:
    HolderGate(MemoryPlatform& platform, int held) : held_(held) {
        platform.onSearchHolders([this](std::span<const FileId> files) {
            int call = 0;
            {
                std::lock_guard lock(mutex_);
                asked_.emplace_back(files.begin(), files.end());
                call = static_cast<int>(asked_.size());
            }
            if (call > held_) return;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (released_.load() < call && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    // Lets the next held lookup answer.
    void release() { released_.fetch_add(1); }
    std::vector<std::vector<FileId>> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    const int held_;
    std::atomic<int> released_{0};
    mutable std::mutex mutex_;
    std::vector<std::vector<FileId>> asked_;
};

// A session over a MemoryPlatform, driven as a window drives it. The platform is built by the
// test first; create() or open() makes the session over it.
class SessionTest : public ::testing::Test {
protected:
    // The session, not yet activated (a window before it is first shown).
    LockSession& create(SessionOptions options = {}) {
        driver_.reset();
        session_.emplace(platform, std::move(options));
        driver_.emplace(*session_);
        return *session_;
    }
    // The session, activated as a window that has been shown.
    LockSession& open(SessionOptions options = {}) {
        create(std::move(options)).activate();
        return *session_;
    }
    LockSession& session() { return *session_; }
    SessionDriver& driver() { return *driver_; }
    // Cancels work in flight, waits for it and drops the session (a fixture whose hooks its
    // work calls does so before those go).
    void close() {
        driver_.reset();
        session_.reset();
    }

    // What the session shows, for comparisons.
    std::vector<std::string> roots() const {
        std::vector<std::string> out;
        for (const Location& l : session_->locations()) out.push_back(l.root);
        return out;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Location& l : session_->locations()) out.push_back(l.text);
        return out;
    }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const LockRow& r : session_->rows()) out.push_back(r.file);
        return out;
    }
    std::vector<Mark> marks() const { return testing::marks(session_->rows()); }
    std::string status() const { return statusText(session_->status(), session_->rows()); }
    // Why a row looks as it does (rowReasons), and its whole tooltip (rowToolTip).
    std::string reasons(std::size_t row) const { return rowReasons(session_->rows(), row); }
    std::string tip(std::size_t row) const { return rowToolTip(session_->rows(), row); }

    MemoryPlatform platform;  // before the session, which uses it until its work has ended

private:
    std::optional<LockSession> session_;
    std::optional<SessionDriver> driver_;  // after the session: gone before it
};

}  // namespace vardentil::test
