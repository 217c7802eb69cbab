// The kernel's notification on Linux, both mechanisms, with the changes made by another process
// (fanotify drops this process's own).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "discovery/lock_list.h"
#include "platform/change_watch.h"
#include "support/temp_dir.h"

namespace vardentil {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

enum class Mechanism { Fanotify, Inotify };

std::string text(const Change& c) {
    const char* kinds[] = {"opened", "closed", "entry", "appeared", "gone", "overflow"};
    return std::string(kinds[static_cast<int>(c.kind)]) + " " + c.folder + c.name;
}

class ChangeWatchTest : public ::testing::TestWithParam<Mechanism> {
protected:
    void SetUp() override {
        root = dir.path() + "/";
        std::filesystem::create_directories(root + "DATA/SALES");
        std::filesystem::create_directories(root + ".hidden");
        made = makeNativeChangeWatch(std::vector<std::string>{root}, kLockFileNames,
                                     ChangeWatchOptions{GetParam() == Mechanism::Inotify});
        ASSERT_NE(made.watch, nullptr) << made.error;
        if (made.watch->mechanism() != (GetParam() == Mechanism::Fanotify ? "fanotify" : "inotify")) {
            GTEST_SKIP() << "fanotify cannot be used here: " << made.watch->description();
        }
        for (const char* folder : {"", "DATA/", "DATA/SALES/"}) {
            ASSERT_EQ(made.watch->follow(0, root + folder), "");
        }
    }

    // Runs a shell command as another process, as a client would act.
    void act(const std::string& command) {
        const int status = std::system(("cd '" + root + "' && " + command).c_str());
        ASSERT_EQ(status, 0) << command;
    }

    // The changes that come within a generous deadline, until `wanted` were all seen (then a
    // little longer, for any that should not come).
    std::set<std::string> changesUntil(const std::set<std::string>& wanted) {
        std::set<std::string> seen;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        auto settle = std::chrono::steady_clock::time_point::max();
        while (std::chrono::steady_clock::now() < std::min(deadline, settle)) {
            for (const Change& c : made.watch->wait(100ms)) seen.insert(text(c));
            const bool all = std::all_of(wanted.begin(), wanted.end(), [&](const auto& w) { return seen.count(w); });
            if (all && settle == std::chrono::steady_clock::time_point::max()) {
                settle = std::chrono::steady_clock::now() + 300ms;
            }
        }
        return seen;
    }

    TempDir dir;
    std::string root;
    ChangeWatchStart made;
};

TEST_P(ChangeWatchTest, ReportsOpensClosesAndEntriesOfLockFilesOnly) {
    act("exec 3>DATA/SALES/PARADOX.LCK && echo x >DATA/SALES/TABLE.DB && exec 3>&- && rm DATA/SALES/TABLE.DB");
    const std::string lock = root + "DATA/SALES/PARADOX.LCK";
    EXPECT_EQ(changesUntil({"opened " + lock, "closed " + lock, "entry " + lock}),
              (std::set<std::string>{"opened " + lock, "closed " + lock, "entry " + lock}));
    act("mv DATA/SALES/PARADOX.LCK DATA/SALES/paradox.lck");
    EXPECT_EQ(changesUntil({"entry " + lock, "entry " + root + "DATA/SALES/paradox.lck"}),
              (std::set<std::string>{"entry " + lock, "entry " + root + "DATA/SALES/paradox.lck"}));
}

TEST_P(ChangeWatchTest, LeavesHiddenFoldersAlone) {
    act("touch .hidden/PARADOX.LCK");
    EXPECT_EQ(changesUntil({}), std::set<std::string>{});
}

TEST_P(ChangeWatchTest, ReportsFoldersThatComeAndGo) {
    act("mkdir DATA/NEW && mkdir .later && rmdir DATA/SALES");
    EXPECT_EQ(changesUntil({"appeared " + root + "DATA/NEW/", "gone " + root + "DATA/SALES/"}),
              (std::set<std::string>{"appeared " + root + "DATA/NEW/", "gone " + root + "DATA/SALES/"}));
}

TEST_P(ChangeWatchTest, AFolderHiddenByItsDosAttributesIsNoLongerFollowed) {
    // As Samba keeps a folder that a Windows user marked hidden: the text form of
    // user.DOSATTRIB, as Wine and early Samba write it.
    if (std::system("command -v setfattr >/dev/null") != 0) GTEST_SKIP() << "setfattr is not installed (attr)";
    act("setfattr -n user.DOSATTRIB -v '\"0x12\"' DATA/SALES");
    EXPECT_EQ(changesUntil({"gone " + root + "DATA/SALES/"}), std::set<std::string>{"gone " + root + "DATA/SALES/"});
    act("touch DATA/SALES/PARADOX.LCK");
    EXPECT_EQ(changesUntil({}), std::set<std::string>{}) << "not followed while hidden";
    act("setfattr -n user.DOSATTRIB -v '\"0x10\"' DATA/SALES");
    EXPECT_EQ(changesUntil({"appeared " + root + "DATA/SALES/"}),
              std::set<std::string>{"appeared " + root + "DATA/SALES/"});
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, ChangeWatchTest, ::testing::Values(Mechanism::Fanotify, Mechanism::Inotify),
                         [](const ::testing::TestParamInfo<Mechanism>& param) {
                             return std::string(param.param == Mechanism::Fanotify ? "Fanotify" : "Inotify");
                         });

TEST(ChangeWatchChoiceTest, SaysWhyFanotifyIsNotUsed) {
    TempDir dir;
    const std::vector<std::string> roots{dir.path() + "/"};
    const ChangeWatchStart made = makeNativeChangeWatch(roots, kLockFileNames, ChangeWatchOptions{});
    ASSERT_NE(made.watch, nullptr) << made.error;
    if (::geteuid() == 0) {
        // Root may still be refused (a container without CAP_SYS_ADMIN); then it says why.
        if (made.watch->mechanism() == "inotify") {
            EXPECT_NE(made.watch->description().find("fanotify"), std::string::npos) << made.watch->description();
        }
    } else {
        EXPECT_EQ(made.watch->mechanism(), "inotify");
        EXPECT_EQ(made.watch->description(), "inotify on 0 folders (fanotify needs root (CAP_SYS_ADMIN))");
    }
}

}  // namespace
}  // namespace vardentil
