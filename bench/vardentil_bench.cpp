// In-process benchmarks: the lock-file scan over the in-memory file system with a network
// round trip injected into every directory read, and the column sort of the lock list.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "controller/sorting.h"
#include "discovery/lock_list.h"
#include "discovery/scan.h"
#include "platform/posix/posix_platform.h"
#include "testing/delayed_platform.h"
#include "testing/memory_platform.h"

namespace {

using namespace vardentil;

// Same sequence on every run, so that every benchmark sees the same tree and rows.
class Lcg {
public:
    std::uint32_t below(std::uint32_t n) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>((state_ >> 33) % n);
    }

private:
    std::uint64_t state_ = 42;
};

std::string userLock(const std::string& netPath) {
    std::string bytes(384, '\0');
    for (std::size_t i = 0; i < netPath.size(); ++i) bytes[110 + i] = netPath[i];
    return bytes;
}

// A share of `dirCount` directories with a varied fan-out, lock files in about one directory
// in twenty, a few hidden directories (not walked), and ordinary files everywhere.
struct Share {
    static constexpr const char* kRoot = "f:\\";
    MemoryPlatform fs;
    std::size_t dirs = 0;
    std::size_t locks = 0;

    explicit Share(std::size_t dirCount) {
        fs.addDrive(kRoot, DriveType::Remote, "\\\\SERVER\\DATA");
        Lcg rng;
        std::vector<std::string> made{kRoot};
        while (made.size() <= dirCount) {
            // Parents near the end of the list give depth, anywhere gives breadth.
            const auto n = static_cast<std::uint32_t>(made.size());
            const std::uint32_t parent = rng.below(2) ? n - 1 - rng.below(std::min(n, 30u)) : rng.below(n);
            const std::string dir = made[parent] + "Dir" + std::to_string(made.size()) + "\\";
            const bool hidden = rng.below(100) == 0;
            fs.addDirectory(dir, hidden ? kAttrHidden : 0);
            for (std::uint32_t f = rng.below(6); f > 0; --f) fs.addFile(dir + "TABLE" + std::to_string(f) + ".DB");
            if (rng.below(20) == 0) {
                fs.addFile(dir + "PARADOX.LCK");
                fs.addFile(dir + "PDOXUSRS.LCK", userLock("\\\\SERVER\\DATA\\"));
                if (!hidden) locks += 2;
            }
            if (hidden) continue;  // nothing below it is walked; keep it a leaf
            made.push_back(dir);
        }
        dirs = made.size();
    }
};

void BM_ListLockFilesWithLatency(benchmark::State& state) {
    static Share share(2000);
    const auto jobs = static_cast<unsigned>(state.range(0));
    const std::chrono::microseconds delay(state.range(1));
    DelayedPlatform platform(share.fs, delay);
    LockList rows;
    for (auto _ : state) {
        listLockFiles(platform, rows, Share::kRoot, ScanOptions{nullptr, jobs});
        benchmark::DoNotOptimize(rows.data());
    }
    if (rows.size() != share.locks) state.SkipWithError("the scan did not find every lock file");
    state.SetItemsProcessed(state.iterations() * static_cast<benchmark::IterationCount>(share.dirs));
    state.counters["dirs"] = static_cast<double>(share.dirs);
}
// A network round trip of 200 us per directory read, and none at all to show the walk's own cost.
// jobs 0 is the default the scan chooses for the share's drive type (remote).
BENCHMARK(BM_ListLockFilesWithLatency)
    ->ArgNames({"jobs", "delay_us"})
    ->Args({0, 200})
    ->Args({1, 200})
    ->Args({4, 200})
    ->Args({16, 200})
    ->Args({32, 200})
    ->Args({1, 0})
    ->Args({4, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

LockList makeRows(std::size_t count) {
    static constexpr const char* kNames[] = {"PARADOX.LCK", "PDOXUSRS.LCK", "PARADOX.NET", "PDOXUSRS.NET", "$PALMEM$"};
    // What a row's Net File Path shows: N/A, DIRLOCK, or one of three paths.
    static constexpr const char* kNetPaths[] = {"\\\\SERVER\\DATA\\", "\\\\FILESRV01\\PARADOX\\", "P:\\"};
    Lcg rng;
    LockList rows(count);
    for (auto& row : rows) {
        row.mark = static_cast<Mark>(rng.below(4));
        const std::string dir = "/srv/share/Dir" + std::to_string(rng.below(50000)) + "/Sub" +
                                std::to_string(rng.below(100)) + "/";
        const DosDateTime modified{((20 + rng.below(26)) << 25) | ((1 + rng.below(12)) << 21) |
                                   ((1 + rng.below(28)) << 16) | (rng.below(24) << 11) | (rng.below(60) << 5) |
                                   rng.below(30)};
        row.file = dir + kNames[rng.below(5)];
        switch (const unsigned net = rng.below(5)) {
        case 0: row.kind = LockKind::Plain; break;
        case 1: row.kind = LockKind::DirLock; break;
        default: row.setUserLockContent(false, kNetPaths[net - 2]); break;
        }
        row.modified = modified;
    }
    return rows;
}

void BM_SortRows(benchmark::State& state) {
    const auto original = makeRows(static_cast<std::size_t>(state.range(0)));
    const SortState sort{columnAt(static_cast<int>(state.range(1))).value(), true};
    LockList rows;
    for (auto _ : state) {
        state.PauseTiming();
        rows = original;
        state.ResumeTiming();
        sortRows(sort, rows);
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Column 0 compares marks (four values: long runs of equal rows, which must keep their order),
// column 1 the file paths.
BENCHMARK(BM_SortRows)
    ->ArgNames({"rows", "column"})
    ->ArgsProduct({{1'000, 10'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Platform::searchHolders on Linux for N files nobody holds: one search of every process's
// descriptors in /proc, whatever N (the large tree has 10,549 lock files). No holder is
// smbd, so smbstatus is not run; `bench/run.sh` times that case with the program.
void BM_SearchHolders(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<HolderQuery> files;
    Lcg rng;
    for (std::size_t i = 0; i < count; ++i)
        files.push_back(HolderQuery{FileId{0xFFFFFFFFu, (std::uint64_t{1} << 40) + rng.below(1u << 30)}, {}});
    PosixPlatform platform;
    std::size_t processes = 0;
    for (auto _ : state) {
        const HolderSearch search = platform.searchHolders(files, HolderSearchOptions{});
        if (!search.searched || search.holders.size() != count) state.SkipWithError("no answer for every file");
        benchmark::DoNotOptimize(search.holders.data());
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ++processes;
    }
    state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(BM_SearchHolders)->ArgNames({"files"})->Arg(1)->Arg(10'549)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
