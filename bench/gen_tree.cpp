// gen_tree: makes a deterministic directory tree for the benchmarks.
//
//   gen_tree [--preset medium|large] [--seed S] [--dirs N] [--files M] [--expect FILE] OUT
//
// The same seed and sizes give the same tree: the same names, links and file contents.
// (Only the order a file system lists a directory in may differ.) Ordinary files are empty so
// that the tree is quick to make; lock files carry realistic content. OUT must not exist.
//
// What the tree holds, besides ordinary directories and files:
//  - lock files of all five names in mixed case, sometimes two spellings in one directory;
//    user-lock files that are directory locks and user locks naming a network path;
//  - near-miss names (PARADOX.LCK.bak, XPARADOX.LCK, PDOXUSRS.LC, paradox.lckx, ...), and
//    directories named like lock files, which no walker may report;
//  - hidden dot-directories with lock files inside, which no walker may report;
//  - symbolic links to directories (some making loops), to files, and dangling ones;
//  - names with spaces, non-ASCII UTF-8 and a few Latin-1 bytes that are not UTF-8.
//
// --expect FILE writes the lock files a walker must report (not inside a dot-directory,
// not behind a link), relative to OUT, one per line, byte-sorted.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// xoshiro256** seeded by splitmix64: unlike the standard distributions, its results are the
// same with every compiler and library.
class Rng {
public:
    explicit Rng(std::uint64_t seed) {
        for (auto& s : state_) {
            seed += 0x9E3779B97F4A7C15ull;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            s = z ^ (z >> 31);
        }
    }
    std::uint64_t next() {
        const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }
    // Uniform in [0, n); n > 0.
    std::uint64_t below(std::uint64_t n) {
        return next() % n;  // the bias is far below anything a benchmark tree could show
    }
    bool percent(unsigned p) { return below(100) < p; }
    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[below(N)];
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::array<std::uint64_t, 4> state_{};
};

// clang-format off
constexpr std::array<std::string_view, 5> kLockNames = {"PARADOX.LCK", "PDOXUSRS.LCK", "PARADOX.NET",
                                                        "PDOXUSRS.NET", "$PALMEM$"};

constexpr std::array<std::string_view, 14> kNearMisses = {
    "PARADOX.LCK.bak", "XPARADOX.LCK", "PDOXUSRS.LC",   "paradox.lckx", "PARADOX.NE",
    "$PALMEM",         "PALMEM$",      "PDOXUSRS.NET~", " PARADOX.LCK", "PARADOX.LCK ",
    "PDOXUSRS",        "PARADOX",      "PARADOX_LCK",   "Pdoxusrs.Lck.old"};

constexpr std::array<std::string_view, 40> kWords = {
    "Daten",    "Kunden",   "Archiv",    "Projects", "backup",    "2019",      "reports", "Invoices",
    "Q3",       "tmp",      "src",       "Paradox",  "BDE",       "Lager",     "Buchhaltung", "clients",
    "data",     "old",      "new",       "shared",   "Scans",     "Export",    "Import",  "Übersicht",
    "Général",  "Données",  "Résumé",    "Año",      "Straße",    "販売",      "データ",  "Ольга",
    "Personal", "Lohn",     "Filiale 3", "Accounts", "Inventory", "Mitglieder", "Kasse",  "Werkstatt"};

constexpr std::array<std::string_view, 16> kHiddenNames = {
    ".git", ".svn", ".cache", ".Trash-1000", ".snapshot", ".config", ".local", ".thumbnails",
    ".backup", ".old", ".sync", ".DS_Store.d", ".idea", ".vscode", ".deleted", ".tmp"};

constexpr std::array<std::string_view, 24> kExtensions = {
    ".DB", ".PX", ".MB", ".VAL", ".TV", ".FAM", ".X01", ".Y01", ".XG0", ".YG0", ".txt", ".doc",
    ".pdf", ".xls", ".csv", ".jpg", ".ini", ".CFG", ".bak", "", ".log", ".dat", ".QBE", ".SQL"};

constexpr std::array<std::string_view, 8> kServers = {
    "\\\\SERVER\\DATA\\", "\\\\FILESRV01\\PARADOX\\", "\\\\nas\\shared\\bde\\", "G:\\NETDIR\\",
    "\\\\B\xFC" "ro-PC\\Daten\\",  // "Büro" as a Windows client writes it: Windows-1252
    "\\\\SRV\\APPS\\PDOXNET\\", "P:\\", "\\\\10.0.0.5\\db\\netdir\\"};
// clang-format on

std::string randomCase(Rng& rng, std::string_view name) {
    std::string s(name);
    switch (rng.below(4)) {
    case 0: break;  // as the BDE writes it
    case 1:
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        break;
    case 2: {  // Capitalised: Pdoxusrs.Lck
        bool start = true;
        for (char& c : s) {
            const auto u = static_cast<unsigned char>(c);
            c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
            start = !std::isalpha(u);
        }
        break;
    }
    default:
        for (char& c : s) {
            const auto u = static_cast<unsigned char>(c);
            c = static_cast<char>(rng.below(2) ? std::toupper(u) : std::tolower(u));
        }
    }
    return s;
}

std::string shortName(Rng& rng) {
    static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    const auto n = 1 + rng.below(3);
    for (std::uint64_t i = 0; i < n; ++i) s += kChars[rng.below(kChars.size())];
    return s;
}

std::string baseName(Rng& rng) {
    const auto style = rng.below(100);
    if (style < 12) return shortName(rng);
    if (style < 70) {
        std::string s(rng.pick(kWords));
        if (rng.percent(50)) {
            static constexpr std::array<std::string_view, 4> kJoins = {" ", "_", "-", ""};
            s += rng.pick(kJoins);
            s += rng.pick(kWords);
        }
        return s;
    }
    if (style < 88) return std::string(rng.pick(kWords)) + std::to_string(rng.below(2000));
    if (style < 98) {  // long names with spaces, up to about 90 bytes
        std::string s;
        const auto words = 3 + rng.below(6);
        for (std::uint64_t i = 0; i < words; ++i) {
            if (i) s += ' ';
            s += rng.pick(kWords);
        }
        return s;
    }
    // A Latin-1 name that is not valid UTF-8, as an old client may have written it.
    return std::string(
               "Ma\xDF"
               "nahmen") +
           std::to_string(rng.below(100));
}

std::string userLockContent(Rng& rng) {
    std::string bytes(384, '\0');
    for (std::size_t i = 4; i < 100; ++i) bytes[i] = static_cast<char>(rng.below(256));
    const std::string_view path = rng.pick(kServers);
    std::memcpy(&bytes[110], path.data(), path.size());  // NUL-terminated: bytes are zero
    return bytes;
}

std::string dirLockContent() {
    std::string bytes(512, '\0');
    bytes[0] = '#';
    bytes[3] = '\x02';
    bytes[268] = '\x01';
    return bytes;
}

struct Dir {
    std::uint32_t parent;
    std::uint16_t depth;
    bool hidden;       // a dot-directory or inside one
    std::string path;  // relative to OUT, "" for OUT itself
};

struct Generator {
    std::string out;
    Rng rng;
    std::vector<Dir> dirs;
    std::vector<std::string> expected;
    std::uint64_t filesMade = 0, linksMade = 0, locksMade = 0;

    std::string full(const std::string& rel) const { return rel.empty() ? out : out + "/" + rel; }
    static std::string join(const std::string& dir, const std::string& name) {
        return dir.empty() ? name : dir + "/" + name;
    }

    [[noreturn]] static void fail(const std::string& what) {
        std::fprintf(stderr, "gen_tree: %s: %s\n", what.c_str(), std::strerror(errno));
        std::exit(1);
    }

    // Makes a directory named `name` (or name~N when taken) below dirs[parent].
    void makeDir(std::uint32_t parent, std::string name, bool hidden) {
        const Dir& p = dirs[parent];
        for (int attempt = 0;; ++attempt) {
            const std::string candidate = attempt == 0 ? name : name + "~" + std::to_string(attempt);
            const std::string rel = join(p.path, candidate);
            if (::mkdir(full(rel).c_str(), 0755) == 0) {
                dirs.push_back(Dir{parent, static_cast<std::uint16_t>(p.depth + 1), hidden || p.hidden, rel});
                return;
            }
            if (errno != EEXIST) fail("mkdir " + full(rel));
        }
    }

    // Makes a file in the open directory `dirFd`; returns its name, or "" when the name is
    // taken by an entry of another kind and `exact` forbids another name.
    std::string makeFile(int dirFd, const std::string& name, std::string_view content, bool exact) {
        for (int attempt = 0;; ++attempt) {
            const std::string candidate = attempt == 0 ? name : name + "~" + std::to_string(attempt);
            const int fd = ::openat(dirFd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                if (!content.empty() &&
                    ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
                    fail("write " + candidate);
                }
                ::close(fd);
                ++filesMade;
                return candidate;
            }
            if (errno != EEXIST) fail("create " + candidate);
            if (exact) return {};
        }
    }

    void makeLink(int dirFd, const std::string& target, const std::string& name) {
        for (int attempt = 0;; ++attempt) {
            const std::string candidate = attempt == 0 ? name : name + "~" + std::to_string(attempt);
            if (::symlinkat(target.c_str(), dirFd, candidate.c_str()) == 0) {
                ++linksMade;
                return;
            }
            if (errno != EEXIST) fail("symlink " + candidate);
        }
    }

    std::uint32_t pickParent() {
        const auto n = static_cast<std::uint32_t>(dirs.size());
        for (int tries = 0; tries < 8; ++tries) {
            const auto style = rng.below(100);
            std::uint32_t i;
            if (style < 45) {
                i = static_cast<std::uint32_t>(rng.below(n));  // anywhere: broad
            } else if (style < 80) {
                const std::uint32_t recent = std::min<std::uint32_t>(n, 40);
                i = n - 1 - static_cast<std::uint32_t>(rng.below(recent));  // just made: deep chains
            } else {
                const std::uint32_t top = std::max<std::uint32_t>(1, std::min<std::uint32_t>(n, n / 200 + 8));
                i = static_cast<std::uint32_t>(rng.below(top));  // near the root: wide top levels
            }
            // Most directories hidden from walkers stay small, as real dot-directories are.
            if (dirs[i].depth < 18 && (!dirs[i].hidden || rng.percent(20))) return i;
        }
        return 0;
    }

    void makeDirectories(std::uint64_t count) {
        dirs.push_back(Dir{0, 0, false, ""});
        while (dirs.size() < count) {
            const std::uint32_t parent = pickParent();
            const auto kind = rng.below(1000);
            if (kind < 8) {
                makeDir(parent, std::string(rng.pick(kHiddenNames)), true);
            } else if (kind < 10) {
                makeDir(parent, randomCase(rng, rng.pick(kLockNames)), false);  // a directory, not a lock file
            } else {
                makeDir(parent, baseName(rng), false);
            }
        }
    }

    // How many ordinary files each directory gets: a heavy-tailed share of `total`.
    std::vector<std::uint32_t> fileCounts(std::uint64_t total) {
        std::vector<std::uint64_t> weight(dirs.size());
        std::uint64_t sum = 0;
        for (auto& w : weight) {
            w = rng.percent(15) ? 0 : (1 + rng.below(8)) << rng.below(7);
            sum += w;
        }
        std::vector<std::uint32_t> counts(dirs.size());
        std::uint64_t given = 0;
        for (std::size_t i = 0; i < dirs.size() && sum > 0; ++i) {
            counts[i] = static_cast<std::uint32_t>(total * weight[i] / sum);
            given += counts[i];
        }
        while (given < total) {
            ++counts[rng.below(dirs.size())];
            ++given;
        }
        return counts;
    }

    void addLocks(int fd, const Dir& d) {
        const auto kinds = 1 + rng.below(4);
        for (std::uint64_t k = 0; k < kinds; ++k) {
            const auto which = rng.below(kLockNames.size());
            const auto spellings = rng.percent(10) ? 2 : 1;  // e.g. PARADOX.LCK and paradox.lck side by side
            for (int s = 0; s < spellings; ++s) {
                std::string content;
                if (which == 1) content = rng.percent(30) ? dirLockContent() : userLockContent(rng);
                const std::string name = makeFile(fd, randomCase(rng, kLockNames[which]), content, true);
                if (name.empty()) continue;  // this spelling is there already
                ++locksMade;
                if (!d.hidden) expected.push_back(join(d.path, name));
            }
        }
    }

    void addLinks(int fd, std::size_t index) {
        const Dir& d = dirs[index];
        switch (rng.below(5)) {
        case 0: {  // up to an ancestor: a loop for anyone who follows it
            std::string target = d.depth == 0 ? "." : "..";
            for (auto up = d.depth == 0 ? 0 : rng.below(d.depth); up > 0; --up) target += "/..";
            makeLink(fd, target, "loop " + shortName(rng));
            break;
        }
        case 1: makeLink(fd, ".", "self"); break;
        case 2: {  // across the tree to another directory, which may hold lock files
            const Dir& other = dirs[rng.below(dirs.size())];
            std::string target;
            for (auto up = d.depth; up > 0; --up) target += "../";
            target += other.path.empty() ? "." : other.path;
            makeLink(fd, target, "link to " + baseName(rng));
            break;
        }
        case 3: makeLink(fd, "README.txt", "readme-link.txt"); break;  // to a file, maybe missing
        default: makeLink(fd, "/nonexistent/" + shortName(rng), "dangling"); break;
        }
    }

    void populate(std::uint64_t totalFiles) {
        const auto counts = fileCounts(totalFiles);
        const auto lockEvery = 50;  // about one directory in fifty holds lock files
        for (std::size_t i = 0; i < dirs.size(); ++i) {
            const Dir& d = dirs[i];
            const int fd = ::open(full(d.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) fail("open " + full(d.path));
            for (std::uint32_t f = 0; f < counts[i]; ++f) {
                std::string name = f == 0 && rng.percent(30) ? std::string("README.txt")
                                                             : baseName(rng) + std::string(rng.pick(kExtensions));
                makeFile(fd, name, {}, false);
            }
            if (d.hidden ? rng.percent(30) : rng.below(lockEvery) == 0) addLocks(fd, d);
            if (rng.below(60) == 0) makeFile(fd, std::string(rng.pick(kNearMisses)), {}, false);
            if (rng.below(150) == 0) addLinks(fd, i);
            ::close(fd);
        }
        // A lock file in the start directory itself, as on a share whose root is the BDE's
        // network directory.
        const int rootFd = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (rootFd < 0) fail("open " + out);
        const std::string name = makeFile(rootFd, "PDOXUSRS.NET", {}, true);
        if (!name.empty()) {
            ++locksMade;
            expected.push_back(name);
        }
        ::close(rootFd);
    }
};

struct Preset {
    const char* name;
    std::uint64_t dirs, files;
};
constexpr Preset kPresets[] = {{"small", 2'000, 20'000}, {"medium", 20'000, 200'000}, {"large", 200'000, 1'000'000}};

[[noreturn]] void usage() {
    std::fprintf(
        stderr,
        "usage: gen_tree [--preset small|medium|large] [--seed S] [--dirs N] [--files M] [--expect FILE] OUT\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t seed = 1, dirCount = 0, fileCount = 0;
    std::string out, expectPath;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        auto number = [&]() {
            const std::string v = value();
            char* end = nullptr;
            const auto n = std::strtoull(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0') usage();
            return static_cast<std::uint64_t>(n);
        };
        if (arg == "--seed") {
            seed = number();
        } else if (arg == "--dirs") {
            dirCount = number();
        } else if (arg == "--files") {
            fileCount = number();
        } else if (arg == "--expect") {
            expectPath = value();
        } else if (arg == "--preset") {
            const std::string name = value();
            bool known = false;
            for (const auto& p : kPresets) {
                if (name == p.name) {
                    dirCount = p.dirs;
                    fileCount = p.files;
                    known = true;
                }
            }
            if (!known) usage();
        } else if (out.empty() && (arg.empty() || arg[0] != '-')) {
            out = arg;
        } else {
            usage();  // an unknown option, or a second folder
        }
    }
    if (out.empty() || dirCount == 0) usage();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (::mkdir(out.c_str(), 0755) != 0) Generator::fail("mkdir " + out);

    Generator g{out, Rng(seed), {}, {}};
    g.makeDirectories(dirCount);
    g.populate(fileCount);

    if (!expectPath.empty()) {
        std::sort(g.expected.begin(), g.expected.end());
        std::ofstream expect(expectPath, std::ios::binary);
        for (const auto& p : g.expected) expect << p << '\n';
        if (!expect) Generator::fail("write " + expectPath);
    }
    std::printf("gen_tree: %s: %zu directories, %llu files (%llu lock files, %zu to be found), %llu links\n",
                out.c_str(), g.dirs.size(), static_cast<unsigned long long>(g.filesMade),
                static_cast<unsigned long long>(g.locksMade), g.expected.size(),
                static_cast<unsigned long long>(g.linksMade));
    return 0;
}
