#include "discovery/walk_engine.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/error.h"

namespace vardentil {

namespace {

constexpr unsigned kMaxJobs = 256;

// Matches entry names against the searched names, ASCII case-insensitively. A mask of the
// names' lengths rejects almost every entry before any character is compared.
class NameMatcher {
public:
    explicit NameMatcher(const std::vector<std::string>* names) {
        if (names == nullptr) return;
        names_ = *names;
        for (const auto& n : names_) {
            if (n.size() < 64) lengthMask_ |= std::uint64_t{1} << n.size();
        }
    }

    int match(std::string_view name) const {
        if (name.size() >= 64 || (lengthMask_ & (std::uint64_t{1} << name.size())) == 0) return -1;
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (equalsIgnoreAsciiCase(name, names_[i])) return static_cast<int>(i);
        }
        return -1;
    }

private:
    std::vector<std::string> names_;
    std::uint64_t lengthMask_ = 0;
};

struct NameRef {
    std::size_t offset;
    std::size_t length;
};

struct MatchRef {
    NameRef name;
    std::uint8_t nameIndex;
    EntryKind kind;
};

// What one worker collected during one level. A directory is read by one worker, so its
// entries are contiguous here; names live in one growing buffer, not one string each.
struct WorkerArena {
    std::string names;
    std::vector<NameRef> children;
    std::vector<MatchRef> matches;

    void clear() {
        names.clear();
        children.clear();
        matches.clear();
    }
    std::string_view name(NameRef r) const { return std::string_view(names).substr(r.offset, r.length); }
};

struct DirResult {
    bool hidden = false;  // found hidden only when read: left out like a hidden entry
    unsigned worker = 0;
    std::size_t childBegin = 0, childEnd = 0;
    std::size_t matchBegin = 0, matchEnd = 0;
};

// The directory paths of one level, in one buffer.
class PathArena {
public:
    void push(std::string_view parent, std::string_view name, char separator) {
        bytes_.append(parent);
        bytes_.append(name);
        if (separator != '\0') bytes_.push_back(separator);
        ends_.push_back(bytes_.size());
    }
    std::size_t size() const { return ends_.size(); }
    std::string_view at(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_).substr(begin, ends_[i] - begin);
    }

private:
    std::string bytes_;
    std::vector<std::size_t> ends_;
};

class Collector final : public EntrySink {
public:
    Collector(WorkerArena& arena, const NameMatcher& matcher) : arena_(arena), matcher_(matcher) {}

    void entry(const DirEntry& e) override {
        if (e.kind == EntryKind::Directory) {
            // A directory is never a lock file, whatever its name.
            if (e.otherDrive || (e.attributes & (kAttrHidden | kAttrSystem)) != 0) return;
            arena_.children.push_back(store(e.name));
            return;
        }
        const int index = matcher_.match(e.name);
        if (index < 0) return;
        arena_.matches.push_back(MatchRef{store(e.name), static_cast<std::uint8_t>(index), e.kind});
    }

private:
    NameRef store(std::string_view name) {
        const NameRef ref{arena_.names.size(), name.size()};
        arena_.names.append(name);
        return ref;
    }

    WorkerArena& arena_;
    const NameMatcher& matcher_;
};

// Threads that run one job together, level after level; the calling thread is worker 0.
class WorkerPool {
public:
    explicit WorkerPool(unsigned workers) : errors_(workers) {
        for (unsigned w = 1; w < workers; ++w) threads_.emplace_back([this, w] { loop(w); });
    }
    ~WorkerPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        start_.notify_all();
        for (auto& t : threads_) t.join();
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs job(worker) on every worker and waits for all; rethrows the first error.
    void run(const std::function<void(unsigned)>& job) {
        {
            std::lock_guard lock(mutex_);
            job_ = &job;
            pending_ = static_cast<unsigned>(threads_.size());
            ++generation_;
        }
        start_.notify_all();
        runGuarded(0, job);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
        job_ = nullptr;
        for (auto& e : errors_) {
            if (e) std::rethrow_exception(std::exchange(e, nullptr));
        }
    }

private:
    void runGuarded(unsigned worker, const std::function<void(unsigned)>& job) {
        try {
            job(worker);
        } catch (...) {
            errors_[worker] = std::current_exception();  // handed to the caller by run()
        }
    }

    void loop(unsigned worker) {
        std::uint64_t seen = 0;
        for (;;) {
            const std::function<void(unsigned)>* job = nullptr;
            {
                std::unique_lock lock(mutex_);
                start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_) return;
                seen = generation_;
                job = job_;
            }
            runGuarded(worker, *job);
            {
                std::lock_guard lock(mutex_);
                if (--pending_ == 0) done_.notify_one();
            }
        }
    }

    std::vector<std::thread> threads_;
    std::vector<std::exception_ptr> errors_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    const std::function<void(unsigned)>* job_ = nullptr;
    std::uint64_t generation_ = 0;
    unsigned pending_ = 0;
    bool stopping_ = false;
};

bool cancelRequested(const ScanProgress* progress) {
    return progress != nullptr && progress->cancelRequested.load(std::memory_order_relaxed);
}

}  // namespace

unsigned defaultJobs(DriveType type) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    switch (type) {
        case DriveType::Remote:
            return 32;  // each read is a network round trip; keep many in flight
        case DriveType::Ram:
            return cores;
        default:
            // A local disk: about the core count when the cache is warm, but a cold disk
            // rewards more reads in flight, and costs little when warm.
            return std::clamp(cores * 4, 4u, 16u);
    }
}

void walkBreadthFirst(Platform& platform, const std::string& start, const WalkOptions& options,
                      const DirectoryVisitor& visit) {
    const char separator = platform.separator();
    const NameMatcher matcher(options.names);
    ScanProgress* progress = options.progress;
    const unsigned jobs = std::clamp(options.jobs, 1u, kMaxJobs);
    std::unique_ptr<DirectoryTree> tree = platform.openTree(start);

    std::vector<WorkerArena> arenas(jobs);
    std::unique_ptr<WorkerPool> pool;  // started once a level is wide enough to share
    PathArena level;
    level.push(start, {}, '\0');
    std::vector<DirResult> results;
    std::vector<NameMatch> matches;
    std::string dir;

    while (level.size() > 0) {
        const std::size_t count = level.size();
        results.assign(count, DirResult{});
        for (auto& a : arenas) a.clear();
        std::atomic<std::size_t> nextIndex{0};
        std::atomic<bool> cancelled{false};

        const std::function<void(unsigned)> readLevel = [&](unsigned worker) {
            WorkerArena& arena = arenas[worker];
            Collector collector(arena, matcher);
            std::string path;
            for (;;) {
                const std::size_t i = nextIndex.fetch_add(1, std::memory_order_relaxed);
                if (i >= count) return;
                if (cancelRequested(progress)) {
                    cancelled.store(true, std::memory_order_relaxed);
                    return;
                }
                path.assign(level.at(i));
                DirResult& r = results[i];
                r.worker = worker;
                r.childBegin = arena.children.size();
                r.matchBegin = arena.matches.size();
                // An unreadable directory simply has no entries.
                r.hidden = tree->read(path, collector) == ReadResult::Hidden;
                r.childEnd = arena.children.size();
                r.matchEnd = arena.matches.size();
                if (progress != nullptr) progress->directoriesRead.fetch_add(1, std::memory_order_relaxed);
            }
        };
        if (jobs > 1 && count > 1) {
            if (!pool) pool = std::make_unique<WorkerPool>(jobs);
            pool->run(readLevel);
        } else {
            readLevel(0);
        }
        if (cancelled.load() || cancelRequested(progress)) throw Cancelled();

        PathArena next;
        for (std::size_t i = 0; i < count; ++i) {
            if (cancelRequested(progress)) throw Cancelled();
            const DirResult& r = results[i];
            if (r.hidden) continue;
            const WorkerArena& arena = arenas[r.worker];
            matches.clear();
            for (std::size_t m = r.matchBegin; m < r.matchEnd; ++m) {
                const MatchRef& ref = arena.matches[m];
                matches.push_back(NameMatch{arena.name(ref.name), ref.nameIndex, ref.kind});
            }
            std::stable_sort(matches.begin(), matches.end(),
                             [](const NameMatch& a, const NameMatch& b) { return a.nameIndex < b.nameIndex; });
            const std::string_view parent = level.at(i);
            dir.assign(parent);
            visit(dir, matches);
            for (std::size_t c = r.childBegin; c < r.childEnd; ++c) {
                next.push(parent, arena.name(arena.children[c]), separator);
            }
        }
        level = std::move(next);
    }
}

}  // namespace vardentil
