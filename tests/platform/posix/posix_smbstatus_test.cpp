// Reading `smbstatus --json`: the output of Samba 4.17 as captured from a real smbd with
// smbclient holding files open (tests/data/smbstatus), and the variations around it.

#include "platform/posix/posix_smbstatus.h"
#include "platform/posix/posix_run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace vardentil {
namespace {

// A missing sample records a failure with its name but does not stop the test, which goes on with
// an empty string.
std::string testData(const std::string& name) {
    std::ifstream in(std::string(VARDENTIL_TEST_DATA) + "/smbstatus/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives the parser no path lookup, so it suits samples whose entries carry a file id. Sorting by
// inode, then pid, lets a test compare whole lists whatever order the parser yields.
std::vector<SmbOpen> parsed(const std::string& text) {
    auto opens = parseSmbstatusJson(text, {});
    EXPECT_TRUE(opens.has_value()) << text;
    if (!opens) return {};
    std::sort(opens->begin(), opens->end(), [](const SmbOpen& a, const SmbOpen& b) {
        return std::tie(a.file.inode, a.pid) < std::tie(b.file.inode, b.pid);
    });
    return *opens;
}

constexpr FileId kNet{65024, 11166306};       // DATA/PARADOX.NET on the captured server
constexpr FileId kLck{65024, 11166322};       // DATA/PARADOX.LCK
constexpr std::int64_t k084219 = 1797410539;  // 2026-12-16T08:42:19Z

TEST(SmbstatusJson, OneClientHoldingOneFile) {
    EXPECT_EQ(parsed(testData("samba-4.17-one-open.json")),
              (std::vector<SmbOpen>{{kNet, 30773, "127.0.0.1", "nobody", 1797410508}}));
}

// Two smbclient sessions (two smbd processes); one holds PARADOX.NET, the other PARADOX.NET
// and PARADOX.LCK.
TEST(SmbstatusJson, TwoClientsOfTwoFiles) {
    // One record for each file and process that holds it, so these two files and two processes
    // make three, in the order parsed() sorts them: inode 11166306 before 11166322, and pid 30773
    // before 31548.
    EXPECT_EQ(parsed(testData("samba-4.17-two-clients.json")),
              (std::vector<SmbOpen>{{kNet, 30773, "127.0.0.1", "nobody", k084219},
                                    {kNet, 31548, "127.0.0.1", "nobody", k084219 + 1},
                                    {kLck, 31548, "127.0.0.1", "nobody", k084219 + 1}}));
}

// The shape of the captured output, cut down to what is read.
std::string statusJson(const std::string& sessions, const std::string& openFiles) {
    // Each argument is pasted in as the inside of a JSON object: an empty string leaves the object
    // empty, and several members must come already joined by commas.
    return R"({"timestamp": "2026-12-16T08:41:49.782671+0000", "version": "4.17.12-Debian", "sessions": {)" + sessions +
           R"(}, "tcons": {}, "open_files": {)" + openFiles + "}}";
}

// The pid is written as a JSON string and the uid as a number. Nothing is escaped, so an argument
// with a quote or a backslash would break the JSON.
std::string session(const char* id, const char* pid, int uid, const char* user, const char* machine) {
    return std::string("\"") + id + R"(": {"session_id": ")" + id + R"(", "server_id": {"pid": ")" + pid +
           R"(", "task_id": "0"}, "uid": )" + std::to_string(uid) + R"(, "username": ")" + user +
           R"(", "remote_machine": ")" + machine + "\"}";
}

// The first argument is a whole member with its trailing comma and space, as kFileId is, or empty
// to leave the member out; either way the text stays valid JSON.
std::string openFile(const std::string& fileId, const std::string& opens) {
    return R"("/srv/data/DATA/PARADOX.NET": {"service_path": "/srv/data", "filename": "DATA/PARADOX.NET", )" + fileId +
           R"("opens": {)" + opens + "}}";
}

std::string openEntry(const char* pid, int uid, const char* at) {
    return std::string("\"") + pid + R"(/7": {"server_id": {"pid": ")" + pid + R"("}, "uid": )" + std::to_string(uid) +
           R"(, "opened_at": ")" + at + "\"}";
}

const std::string kFileId = R"("fileid": {"devid": 2049, "inode": 131, "extid": 0}, )";
// Both sessions belong to pid 2896, so the pid alone cannot tell bob from carol; the uid of the
// open has to decide.
const std::string kTwoSessionsOfOneProcess = session("11", "2896", 1000, "bob", "192.168.1.20") + ", " +
                                             session("12", "2896", 1001, "carol", "192.168.1.21");

struct SessionCase {
    // Becomes part of the generated test's name, so it has to be unique and made of letters and
    // digits. The test body compares it too: renaming ThePathWithoutAFileId means changing it
    // there as well.
    const char* name;
    std::string json;
    std::vector<SmbOpen> expected;
};

// The first case opens at 08:01:00+01:00, which is 07:01:00Z and so the same 1797404460 as the
// cases written in UTC. An open whose process has no session, or whose time cannot be read, is
// still reported, with those fields empty.
const SessionCase kSessionCases[] = {
    {"TheSessionWithTheOpensUid",
     statusJson(kTwoSessionsOfOneProcess, openFile(kFileId, openEntry("2896", 1001, "2026-12-16T08:01:00+01:00"))),
     {{{2049, 131}, 2896, "192.168.1.21", "carol", 1797404460}}},
    // With "force user", the open's uid is the forced user's: the process's first session.
    {"TheFirstSessionOtherwise",
     statusJson(kTwoSessionsOfOneProcess, openFile(kFileId, openEntry("2896", 0, "2026-12-16T07:01:00Z"))),
     {{{2049, 131}, 2896, "192.168.1.20", "bob", 1797404460}}},
    {"NoSessionOfThatProcess",
     statusJson(session("11", "2896", 1000, "bob", "192.168.1.20"),
                openFile(kFileId, openEntry("3001", 1000, "bad time"))),
     {{{2049, 131}, 3001, std::nullopt, std::nullopt, std::nullopt}}},
    // Where no fileid is given, the file at service_path/filename is looked at.
    {"ThePathWithoutAFileId",
     statusJson(kTwoSessionsOfOneProcess, openFile("", openEntry("2896", 1000, "2026-12-16T07:01:00Z"))),
     {{{7, 77}, 2896, "192.168.1.20", "bob", 1797404460}}},
    {"NoOpenFiles", statusJson(kTwoSessionsOfOneProcess, ""), {}},
    // Entries of the wrong type are passed over.
    {"OddEntries",
     statusJson(R"("1": 5, "2": {"server_id": "x"})", R"("/a": [], "/b": {"fileid": {"devid": "x"}, "opens": 3})"),
     {}},
};

void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class SmbstatusSessionTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SmbstatusSessionTest, GivesEachOpenItsClient) {
    const SessionCase& c = GetParam();
    std::vector<std::string> asked;
    // Notes each path it is asked for and answers with an id that no entry in the JSON has, so a
    // record with 7 and 77 can only have come from this lookup.
    const auto opens = parseSmbstatusJson(c.json, [&](const std::string& path) -> std::optional<FileId> {
        asked.push_back(path);
        return FileId{7, 77};
    });
    // Ends the test on an empty result, which is dereferenced next. NoOpenFiles has to pass this
    // as well: an empty open_files object gives a list without records, not a missing list.
    ASSERT_TRUE(opens.has_value()) << c.json;
    EXPECT_EQ(*opens, c.expected);
    const bool withoutId = std::string(c.name) == "ThePathWithoutAFileId";
    EXPECT_EQ(asked, withoutId ? std::vector<std::string>{"/srv/data/DATA/PARADOX.NET"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, SmbstatusSessionTest, ::testing::ValuesIn(kSessionCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SmbstatusJson, WhatListsNoOpenFilesIsNone) {
    // A missing result is kept apart from a list without records, because these texts say nothing
    // about open files. An open_files that is an array instead of an object counts as missing.
    for (const char* text : {"", "Samba version 4.15.13", "[1, 2]", "{\"sessions\": {}}", "{\"open_files\": []}",
                             // smbstatus 4.17 with a configuration it cannot load
                             R"({"timestamp": "2026-12-16T08:43:39.050693+0000", "sessions": {}, "tcons": {}})"}) {
        EXPECT_FALSE(parseSmbstatusJson(text, {}).has_value()) << text;
    }
}

// Nesting is counted before anything is parsed; brackets in strings are text.
TEST(SmbstatusJson, NestingDeeperThanTheLimitIsRefused) {
    // nested(2) is [[]], so the text is exactly as deep as the number says. A depth equal to the
    // limit still passes: 256 levels are accepted and 257 are not.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_FALSE(jsonNestedDeeperThan(nested(256), 256));
    EXPECT_TRUE(jsonNestedDeeperThan(nested(257), 256));
    EXPECT_FALSE(jsonNestedDeeperThan(R"({"a": "[[[[[[", "b": {"c": "\"{{{{"}})", 2));
    // The backslash is itself escaped here, so the next quote does end the string and three real
    // levels count. Taking that quote as escaped would hide the inner brackets in a string.
    EXPECT_TRUE(jsonNestedDeeperThan(R"({"a": "\\", "b": {"c": [1]}})", 2));
    EXPECT_FALSE(jsonNestedDeeperThan("]]]]{}", 1));  // stray closers count for nothing
    EXPECT_FALSE(jsonNestedDeeperThan(statusJson("", ""), kSmbstatusMaxDepth));

    // 200,000 levels inside "open_files", as a hostile smbstatus on PATH might write them.
    std::string deep = R"({"open_files": {"f": )";
    for (int i = 0; i < 200000; ++i) deep += R"({"a": )";
    deep += "1" + std::string(200000, '}') + "}}";
    EXPECT_TRUE(jsonNestedDeeperThan(deep, kSmbstatusMaxDepth));
    EXPECT_FALSE(parseSmbstatusJson(deep, {}).has_value());
}

// The configuration smbd was started with, as popt reads its command line.
TEST(SmbdConfigFile, AsTheCommandLineNamesIt) {
    using Args = std::vector<std::string>;
    // Either spelling takes its value attached or as the next argument. The first argument is
    // passed over, "--" ends the options, and an option with no value or an empty one names no
    // file.
    const struct {
        Args arguments;
        std::optional<std::string> file;
    } cases[] = {
        {{"/usr/sbin/smbd", "--foreground", "--no-process-group"}, std::nullopt},
        {{"/usr/sbin/smbd", "-s", "/srv/samba2/smb.conf"}, "/srv/samba2/smb.conf"},
        {{"/usr/sbin/smbd", "-s/srv/samba2/smb.conf", "-D"}, "/srv/samba2/smb.conf"},
        {{"/usr/sbin/smbd", "--foreground", "--configfile=/tmp/t/smb.conf"}, "/tmp/t/smb.conf"},
        {{"/usr/sbin/smbd", "--configfile", "/etc/samba/other.conf", "-F"}, "/etc/samba/other.conf"},
        {{"/usr/sbin/smbd", "-s", "/a.conf", "--configfile=/b.conf"}, "/b.conf"},  // the last one counts
        {{"/usr/sbin/smbd", "--", "-s", "/a.conf"}, std::nullopt},
        {{"/usr/sbin/smbd", "-s"}, std::nullopt},
        {{"/usr/sbin/smbd", "--configfile="}, std::nullopt},
        {{"-s", "/not/an/argument.conf"}, std::nullopt},  // the program's own name
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += a + " ";
        EXPECT_EQ(smbdConfigFile(c.arguments), c.file) << shown;
    }
}

// Fractions of a second are dropped and the offset is subtracted: 09:42:19+01:00 and
// 03:12:19-05:30 are both 08:42:19Z. The colon in the offset may be left out, but the offset
// itself may not.
TEST(IsoTime, AsSambaWritesIt) {
    const struct {
        const char* text;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"2026-12-16T08:42:19.205834+00:00", k084219},
        {"2026-12-16T08:42:19Z", k084219},
        {"2026-12-16T09:42:19+01:00", k084219},
        {"2026-12-16T09:42:19.5+0100", k084219},
        {"2026-12-16T03:12:19-05:30", k084219},
        {"1970-01-01T00:00:00Z", 0},
        {"2000-02-29T00:00:00Z", 951782400},
        {"1969-12-31T23:59:59Z", -1},
        {"2026-12-16T08:42:19", std::nullopt},  // no offset: no moment
        {"2026-13-16T08:42:19Z", std::nullopt},
        {"2026-12-16T24:00:00Z", std::nullopt},
        {"2026-02-29T00:00:00Z", std::nullopt},  // not a leap year
        {"2024-02-29T00:00:00Z", 1709164800},
        {"2026-04-31T00:00:00Z", std::nullopt},
        {"2026-12-16T08:42:60Z", std::nullopt},
        {"2026-12-16T08:42:19.+00:00", std::nullopt},
        {"2026-12-16", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseIsoTime(c.text), c.seconds) << c.text;
}

TEST(SinceText, ClockTimeTodayDateAndTimeOtherwise) {
    // std::tm counts years from 1900 and months from 0. The day of the year is passed in because
    // nothing derives it here; 349 is 16 December in a year without 29 February.
    const auto local = [](int year, int yday, int month, int day, int hour, int minute) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_yday = yday;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        return t;
    };
    const std::tm now = local(2026, 349, 12, 16, 17, 30);
    EXPECT_EQ(sinceText(local(2026, 349, 12, 16, 8, 1), now), "08:01");
    EXPECT_EQ(sinceText(local(2026, 348, 12, 15, 23, 59), now), "2026-12-15 23:59");
    // The same day of the year, 349, one year earlier: comparing only the day would show a bare
    // clock time.
    EXPECT_EQ(sinceText(local(2025, 349, 12, 16, 8, 1), now), "2025-12-16 08:01");
}

// The runner that smbstatus and testparm share.
TEST(RunProgram, OutputFailuresAndTimeout) {
    const struct {
        std::vector<std::string> argv;
        // Set in the cases with an empty failure and in no others: what a failing program wrote
        // before, such as "partial", is not handed on.
        std::optional<std::string> out;
        const char* failure;
        const char* errLine;
        std::size_t maxOutput = SIZE_MAX;
    } cases[] = {
        {{"sh", "-c", "printf 'one\\ntwo'; echo said >&2"}, "one\ntwo", "", "said"},
        {{"sh", "-c", "echo partial; printf '\\n  why it failed\\nmore\\n' >&2; exit 3"},
         std::nullopt,
         "exit status 3: why it failed",
         "why it failed"},
        {{"sh", "-c", "exit 4"}, std::nullopt, "exit status 4", ""},
        {{"sh", "-c", "kill -TERM $$"}, std::nullopt, "ended by signal 15", ""},
        {{"/nonexistent/vardentil-no-such-program"}, std::nullopt, "not installed", ""},
        {{"sleep", "30"}, std::nullopt, "timed out after 200 ms", ""},
        // Closes its output but goes on running.
        {{"sh", "-c", "exec >&- 2>&-; sleep 30"}, std::nullopt, "timed out after 200 ms", ""},
        // Writes without end: stopped at the limit, long before the time is up.
        {{"yes"}, std::nullopt, "wrote more than 1 MiB", "", 1024 * 1024},
        {{"head", "-c", "1048576", "/dev/zero"}, std::string(1024 * 1024, '\0'), "", "", 1024 * 1024},
        // Standard error without end: its start is kept, the rest read and dropped.
        {{"sh", "-c", "yes 'on error' >&2"}, std::nullopt, "timed out after 200 ms", "on error", 1024},
    };
    for (const auto& c : cases) {
        // The limit allows exactly that many bytes: head writes 1 MiB and passes. It applies to
        // standard output alone, so the case with a limit of 1024 and endless standard error ends
        // by the timeout.
        const ProgramOutput run = runProgram(c.argv, std::chrono::milliseconds(200), c.maxOutput);
        EXPECT_EQ(run.out, c.out) << c.argv.back();
        EXPECT_EQ(run.failure, c.failure) << c.argv.back();
        EXPECT_EQ(run.errLine, c.errLine) << c.argv.back();
    }
}

// A program that is killed takes what it started along: its children, which would
// otherwise outlive it (and keep its output open).
TEST(RunProgram, ATimedOutProgramsChildrenEndWithIt) {
    char pattern[] = "/tmp/vardentil-run-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string pidFile = pattern;
    const auto started = std::chrono::steady_clock::now();
    // The shell writes down the pid of its background sleep and waits, so both are running when
    // the time is up. The sleep inherits the shell's output: a runner that killed only the shell
    // and then read to the end of that output would hang for the rest of the 30 seconds.
    const ProgramOutput run =
        runProgram({"sh", "-c", "sleep 30 & echo $! > '" + pidFile + "'; wait"}, std::chrono::milliseconds(300));
    EXPECT_EQ(run.failure, "timed out after 300 ms");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    std::ifstream in(pidFile);
    pid_t child = 0;
    in >> child;
    unlink(pidFile.c_str());
    // Zero means that no pid was read. It must not get as far as kill, where 0 stands for the
    // whole process group.
    ASSERT_GT(child, 0);
    // Killed, it is reaped by whoever adopted it; until then it is a zombie.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The program's name stands in parentheses in this file and may itself hold spaces or
        // parentheses, so the state is found from the last closing one: in "(sleep) Z" it is two
        // characters on.
        const std::size_t paren = text.rfind(')');
        gone = !stat.is_open() || text.empty() || (paren != std::string::npos && text[paren + 2] == 'Z');
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "sleep " << child << " outlived the program that started it";
    if (!gone) kill(child, SIGKILL);
}

}  // namespace
}  // namespace vardentil
