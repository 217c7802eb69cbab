#include "discovery/walk_engine.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/ascii_case.h"
#include "platform/error.h"
#include "platform/private_name.h"

namespace vardentil {

namespace {

constexpr unsigned kMaxJobs = 256;

// Matches entry names against the searched names, ASCII case-insensitively. A mask of the
// names' lengths rejects almost every entry before any character is compared.
class NameMatcher {
public:
    explicit NameMatcher(std::span<const std::string_view> names) : names_(names) {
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
    std::span<const std::string_view> names_;
    std::uint64_t lengthMask_ = 0;
};

struct NameRef {
    std::uint32_t offset;
    std::uint32_t length;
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
    std::vector<LockRow> rows;

    void clear() {
        names.clear();
        children.clear();
        matches.clear();
        rows.clear();
    }
    std::string_view name(NameRef r) const { return std::string_view(names).substr(r.offset, r.length); }
};

struct DirResult {
    std::uint32_t childBegin = 0, childEnd = 0;
    std::uint32_t matchBegin = 0, matchEnd = 0;
    std::uint32_t rowBegin = 0, rowEnd = 0;
    std::uint16_t worker = 0;
    bool hidden = false;       // found hidden only when read: left out like a hidden entry
    bool denied = false;       // could not be opened for lack of permission
    bool retry = false;        // out of open files: to be read again, alone
    std::string failure;       // why the directory could not be read in full
    std::exception_ptr error;  // raised by the inspector: ends the walk after this directory's rows
};

// Every directory discovered so far, as its parent's index and its own name, not as a full
// path: the frontier of a large share stays small. Node 0 is the start directory, whose
// "name" is the start path itself. Nodes of one level are contiguous.
class DirectoryNodes {
public:
    DirectoryNodes(std::string_view start, char separator) : separator_(separator) { add(kNoParent, start); }

    void add(std::uint32_t parent, std::string_view name) {
        nodes_.push_back(
            Node{parent, static_cast<std::uint32_t>(names_.size()), static_cast<std::uint32_t>(name.size())});
        names_.append(name);
    }
    std::size_t size() const { return nodes_.size(); }

    // Writes the full path of node i, ending with the separator, into `path`.
    void path(std::size_t i, std::string& path, std::vector<std::uint32_t>& chain) const {
        chain.clear();
        for (auto n = static_cast<std::uint32_t>(i); n != kNoParent; n = nodes_[n].parent) chain.push_back(n);
        path.clear();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const Node& node = nodes_[*it];
            path.append(names_, node.nameOffset, node.nameLength);
            if (node.parent != kNoParent) path.push_back(separator_);
        }
    }

private:
    static constexpr std::uint32_t kNoParent = 0xFFFFFFFFu;
    struct Node {
        std::uint32_t parent;
        std::uint32_t nameOffset;  // names beyond 4 GiB in all are not expected of one listing
        std::uint32_t nameLength;
    };
    std::vector<Node> nodes_;
    std::string names_;
    char separator_;
};

class Collector final : public EntrySink {
public:
    Collector(WorkerArena& arena, const NameMatcher& matcher, const WalkOptions& options)
        : arena_(arena), matcher_(matcher), options_(options) {}

    void beginDirectory(const std::string& path, DirResult& result, bool mayRetry) {
        path_ = &path;
        result_ = &result;
        mayRetry_ = mayRetry;
        retry_ = false;
        childMark_ = arena_.children.size();
        matchMark_ = arena_.matches.size();
        result.childBegin = static_cast<std::uint32_t>(childMark_);
        result.matchBegin = static_cast<std::uint32_t>(matchMark_);
        result.rowBegin = result.rowEnd = static_cast<std::uint32_t>(arena_.rows.size());
    }

    // The inspector asked for the directory to be read again.
    bool retryRequested() const { return retry_; }

    // Whether a directory is hidden matters only when it holds something the walk keeps.
    bool needsAttributes() const override {
        return arena_.children.size() != childMark_ || arena_.matches.size() != matchMark_;
    }

    void entry(const DirEntry& e) override {
        if (e.kind == EntryKind::Directory) {
            // A directory is never a lock file, whatever its name.
            if (e.otherDrive || (e.attributes & (kAttrHidden | kAttrSystem)) != 0) return;
            arena_.children.push_back(store(e.name));
            return;
        }
        int index = matcher_.match(e.name);
        if (index < 0 && options_.leftovers && isLeftover(e.name)) index = kLeftoverNameIndex;
        if (index < 0) return;
        arena_.matches.push_back(MatchRef{store(e.name), static_cast<std::uint8_t>(index), e.kind});
    }

    void inspect(OpenDirectory& open) override {
        const auto begin = arena_.matches.begin() + static_cast<std::ptrdiff_t>(matchMark_);
        std::stable_sort(begin, arena_.matches.end(),
                         [](const MatchRef& a, const MatchRef& b) { return a.nameIndex < b.nameIndex; });
        if (!options_.inspect || begin == arena_.matches.end()) return;
        matches_.clear();
        for (auto it = begin; it != arena_.matches.end(); ++it) {
            matches_.push_back(NameMatch{arena_.name(it->name), it->nameIndex, it->kind});
        }
        try {
            retry_ = options_.inspect(*path_, open, matches_, mayRetry_, arena_.rows) == Inspection::TryLater &&
                     mayRetry_;
        } catch (...) {
            result_->error = std::current_exception();
        }
        result_->rowEnd = static_cast<std::uint32_t>(arena_.rows.size());
    }

    void failure(std::string_view message) override { result_->failure.assign(message); }

private:
    bool isLeftover(std::string_view name) const {
        if (name.empty() || name[0] != '.' || options_.names.empty()) return false;  // almost every name
        const auto origin = privateNameOrigin(name);
        return origin && (origin->empty() || matcher_.match(*origin) >= 0);
    }

    NameRef store(std::string_view name) {
        const NameRef ref{static_cast<std::uint32_t>(arena_.names.size()), static_cast<std::uint32_t>(name.size())};
        arena_.names.append(name);
        return ref;
    }

    WorkerArena& arena_;
    const NameMatcher& matcher_;
    const WalkOptions& options_;
    const std::string* path_ = nullptr;
    DirResult* result_ = nullptr;
    bool mayRetry_ = true;
    bool retry_ = false;
    std::size_t childMark_ = 0;
    std::size_t matchMark_ = 0;
    std::vector<NameMatch> matches_;
};

// Threads that run one job together, level after level; the calling thread is worker 0.
class WorkerPool {
public:
    // Starts up to workers - 1 threads. A thread the system refuses (a limit on processes or
    // threads) is done without: the others share its work.
    explicit WorkerPool(unsigned workers) {
        for (unsigned w = 1; w < workers; ++w) {
            try {
                threads_.emplace_back([this, w] { loop(w); });
            } catch (const std::system_error&) {
                break;
            }
        }
        errors_.resize(threads_.size() + 1);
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

    // Workers that run, the calling thread included.
    unsigned size() const { return static_cast<unsigned>(threads_.size()) + 1; }

    // Runs job(worker) on every worker and waits for all; rethrows the error of the lowest
    // worker that raised one, and forgets the others.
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
        std::exception_ptr first;
        for (auto& e : errors_) {
            if (e && !first) first = e;
            e = nullptr;
        }
        if (first) std::rethrow_exception(first);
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

// One level of the walk: the directories [begin, end) of the nodes, each read once into the
// arena of the worker that read it, then visited in order.
class Level {
public:
    Level(DirectoryTree& tree, DirectoryNodes& nodes, const NameMatcher& matcher, const WalkOptions& options,
          std::vector<WorkerArena>& arenas, std::size_t begin, std::size_t end)
        : tree_(tree),
          nodes_(nodes),
          matcher_(matcher),
          options_(options),
          arenas_(arenas),
          begin_(begin),
          count_(end - begin),
          results_(count_),
          stopAt_(count_) {
        for (auto& a : arenas_) a.clear();
    }

    // Reads every directory of the level, on `workers` workers of `pool` (the calling thread
    // alone without one). Raises Cancelled when a cancel was requested; an exception of the
    // platform ends the level and propagates.
    void readAll(WorkerPool* pool, unsigned workers) {
        const std::function<void(unsigned)> share = [&](unsigned worker) {
            if (worker < workers) readShare(worker);
        };
        if (pool != nullptr && workers > 1) {
            pool->run(share);
        } else {
            share(0);
        }
        if (cancelled_.load() || cancelRequested(options_.progress)) throw Cancelled();
    }

    // Reads the directories that found the system out of open files again, one at a time, on
    // the calling thread. True when there were any.
    bool readAgainAlone() {
        bool retried = false;
        Collector collector(arenas_[0], matcher_, options_);
        std::string path;
        std::vector<std::uint32_t> chain;
        for (std::size_t i = 0; i < count_ && i <= stopAt_.load(); ++i) {
            if (!results_[i].retry) continue;
            if (cancelRequested(options_.progress)) throw Cancelled();
            retried = true;
            readOne(0, i, false, collector, path, chain);
        }
        return retried;
    }

    // Hands the level's directories to `visit` in order and appends their children, in order,
    // to the nodes as the next level. A directory whose inspection raised ends the walk with
    // that exception once its rows have been visited.
    void visitInOrder(const DirectoryVisitor& visit) {
        std::vector<NameMatch> matches;
        std::vector<std::uint32_t> chain;
        std::string dir;
        for (std::size_t i = 0; i < count_ && i <= stopAt_.load(); ++i) {
            if (cancelRequested(options_.progress)) throw Cancelled();
            DirResult& r = results_[i];
            if (r.hidden) continue;
            WorkerArena& arena = arenas_[r.worker];
            matches.clear();
            for (std::size_t m = r.matchBegin; m < r.matchEnd; ++m) {
                const MatchRef& ref = arena.matches[m];
                matches.push_back(NameMatch{arena.name(ref.name), ref.nameIndex, ref.kind});
            }
            // Already so when the directory was inspected; not when the platform did not offer it.
            std::stable_sort(matches.begin(), matches.end(),
                             [](const NameMatch& a, const NameMatch& b) { return a.nameIndex < b.nameIndex; });
            nodes_.path(begin_ + i, dir, chain);
            visit(VisitedDirectory{dir, matches,
                                   std::span<LockRow>(arena.rows).subspan(r.rowBegin, r.rowEnd - r.rowBegin), r.failure,
                                   r.denied});
            if (r.error) std::rethrow_exception(r.error);
            for (std::size_t c = r.childBegin; c < r.childEnd; ++c) {
                nodes_.add(static_cast<std::uint32_t>(begin_ + i), arena.name(arena.children[c]));
            }
        }
    }

private:
    // What one worker does: takes the next directory of the level until none is left, the walk
    // is cancelled, or a directory before the next one ended it.
    void readShare(unsigned worker) {
        Collector collector(arenas_[worker], matcher_, options_);
        std::string path;
        std::vector<std::uint32_t> chain;
        try {
            for (;;) {
                const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
                if (i >= count_ || i > stopAt_.load(std::memory_order_relaxed)) return;
                if (cancelRequested(options_.progress)) {
                    cancelled_.store(true, std::memory_order_relaxed);
                    return;
                }
                readOne(worker, i, true, collector, path, chain);
            }
        } catch (...) {
            stopAt_.store(0);  // the walk ends: the other workers need not go on
            throw;
        }
    }

    void readOne(unsigned worker, std::size_t i, bool mayRetry, Collector& collector, std::string& path,
                 std::vector<std::uint32_t>& chain) {
        WorkerArena& arena = arenas_[worker];
        nodes_.path(begin_ + i, path, chain);
        DirResult& r = results_[i];
        r = DirResult{};
        r.worker = static_cast<std::uint16_t>(worker);
        collector.beginDirectory(path, r, mayRetry);
        const ReadResult read = tree_.read(path, collector);
        r.childEnd = static_cast<std::uint32_t>(arena.children.size());
        r.matchEnd = static_cast<std::uint32_t>(arena.matches.size());
        r.hidden = read == ReadResult::Hidden;
        r.denied = read == ReadResult::Denied;
        if (read == ReadResult::TryLater || collector.retryRequested()) {
            if (mayRetry) {
                r.retry = true;
                return;
            }
            // Out of open files even alone: the directory could not be read.
            r.childEnd = r.childBegin;
            r.matchEnd = r.matchBegin;
            r.rowEnd = r.rowBegin;
        }
        if (r.error) stopAfter(i);
        if (options_.progress != nullptr) options_.progress->directoriesRead.fetch_add(1, std::memory_order_relaxed);
    }

    // Nothing after the directory `i` is needed: its inspection raised.
    void stopAfter(std::size_t i) {
        std::size_t current = stopAt_.load();
        while (i < current && !stopAt_.compare_exchange_weak(current, i)) {
        }
    }

    DirectoryTree& tree_;
    DirectoryNodes& nodes_;
    const NameMatcher& matcher_;
    const WalkOptions& options_;
    std::vector<WorkerArena>& arenas_;
    const std::size_t begin_;
    const std::size_t count_;
    std::vector<DirResult> results_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<std::size_t> stopAt_;  // the first directory whose inspection raised
};

}  // namespace

unsigned defaultJobs(DriveType type) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    switch (type) {
    case DriveType::Remote: return 32;  // each read is a network round trip; keep many in flight
    case DriveType::Ram: return cores;
    default:
        // A local disk: a warm cache needs no more than the core count, but a cold disk
        // rewards more reads in flight, and on the benchmark tree 16 cost nothing when warm.
        return std::max(16u, cores);
    }
}

void walkBreadthFirst(Platform& platform, const std::string& start, const WalkOptions& options,
                      const DirectoryVisitor& visit) {
    const NameMatcher matcher(options.names);
    const unsigned jobs = std::clamp(options.jobs, 1u, kMaxJobs);
    unsigned inFlight = jobs;  // lowered when the system runs out of open files
    std::unique_ptr<DirectoryTree> tree = platform.openTree(start);
    DirectoryNodes nodes(start, platform.separator());
    std::vector<WorkerArena> arenas(jobs);
    std::unique_ptr<WorkerPool> pool;  // started once a level is wide enough to share

    for (std::size_t levelBegin = 0, levelEnd = 1; levelBegin < levelEnd;) {
        Level level(*tree, nodes, matcher, options, arenas, levelBegin, levelEnd);
        const bool parallel = jobs > 1 && levelEnd - levelBegin > 1 && inFlight > 1;
        if (parallel && !pool) pool = std::make_unique<WorkerPool>(jobs);
        level.readAll(parallel ? pool.get() : nullptr, parallel ? std::min(inFlight, pool->size()) : 1);
        if (level.readAgainAlone()) inFlight = std::max(1u, inFlight / 2);
        level.visitInOrder(visit);
        levelBegin = levelEnd;
        levelEnd = nodes.size();
    }
}

}  // namespace vardentil
