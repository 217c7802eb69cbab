// vardentil-cli.exe run as a Windows program on real files.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/lock_bytes.h"
#include "support/marks.h"
#include "support/win32_temp_dir.h"

namespace vardentil {
namespace {

using testing::Win32TempDir;

// The program, next to the test executable.
std::string cliPath() {
    char self[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string path(self);
    return path.substr(0, path.find_last_of('\\') + 1) + VARDENTIL_CLI_NAME;
}

struct CliRun {
    DWORD exitCode = 0;
    std::string out;
    std::string err;
};

// Binary mode keeps the bytes as written, carriage returns included. A file that cannot be opened
// gives an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the program with `arguments` (already quoted), standard input empty, output captured
// in files of `scratch`.
CliRun runCli(const Win32TempDir& scratch, const std::string& arguments) {
    // The TRUE makes the handles inheritable. The child gets them only because CreateProcessA is
    // also told to pass handles on; either one alone is not enough.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const std::string outPath = scratch.path("out.txt");
    const std::string errPath = scratch.path("err.txt");
    // Files rather than pipes: a pipe that nobody reads during the wait below could fill up and
    // stall the program. CREATE_ALWAYS empties what an earlier run left, so a test may run the
    // program twice with one scratch folder.
    HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    // NUL reads as end of file at once, so the program cannot sit waiting for an answer.
    HANDLE in =
        CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    // With no application name given, Windows takes the program from the start of this line, so
    // its path is quoted in case it holds spaces. The line must be a writable buffer, hence a
    // string that is not const.
    std::string commandLine = "\"";
    commandLine.append(cliPath()).append("\" ").append(arguments);
    CliRun run;
    const BOOL started =
        CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    EXPECT_TRUE(started) << commandLine << ": error " << GetLastError();
    if (started) {
        // Waits at most 60 s. A program still running then yields the code STILL_ACTIVE, 259,
        // which matches no status the tests expect, so the test fails instead of hanging.
        WaitForSingleObject(pi.hProcess, 60000);
        GetExitCodeProcess(pi.hProcess, &run.exitCode);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(out);
    CloseHandle(err);
    CloseHandle(in);
    run.out = readAll(outPath);
    run.err = readAll(errPath);
    return run;
}

std::string quoted(std::string path) {
    // A trailing backslash would escape the closing quote.
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return "\"" + path + "\"";
}

class Win32Cli : public ::testing::Test {
protected:
    // Three lock files in two folders: an ordinary one, one holding a net path, and a directory
    // lock in Old. The tests index the rows in this order, with the files of Data before those of
    // Old.
    void SetUp() override {
        t.dir("Data");
        held = t.file("Data\\PARADOX.LCK");
        t.file("Data\\PDOXUSRS.LCK", testing::netPathBytes("\\\\SERVER\\PDOX\\"));
        t.dir("Data\\Old");
        t.file("Data\\Old\\PDOXUSRS.LCK", testing::dirLockBytes());
    }

    // The captured output goes here, apart from the tree the program lists and removes from.
    Win32TempDir scratch;
    Win32TempDir t;
    // Just the path of the table's lock; the file is not open until a test makes a HeldFile on it.
    std::string held;
};

TEST_F(Win32Cli, ListShowsWindowsPathsNetPathsAndDirectoryLocks) {
    const CliRun run = runCli(scratch, "list --json " + quoted(t.root()));
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    const auto rows = nlohmann::json::parse(run.out).at("rows");
    // Must stop the test on another count, since the rows are read by index below.
    ASSERT_EQ(rows.size(), 3u) << run.out;
    EXPECT_EQ(rows[0]["file"], t.path("Data\\PARADOX.LCK"));
    EXPECT_EQ(rows[1]["file"], t.path("Data\\PDOXUSRS.LCK"));
    EXPECT_EQ(rows[1]["netFilePath"], "\\\\SERVER\\PDOX\\");
    EXPECT_EQ(rows[2]["file"], t.path("Data\\Old\\PDOXUSRS.LCK"));
    EXPECT_EQ(rows[2]["directoryLock"], true);
    // Both PDOXUSRS.LCK files have the same name: their contents decide that one is Found and the
    // other a DirLock.
    EXPECT_EQ(testing::marks(rows), (std::vector<Mark>{Mark::Found, Mark::Found, Mark::DirLock}));
    EXPECT_FALSE(rows[0]["modified"].get<std::string>().empty());
}

// A time before 1980 (a dead clock battery) ends no listing; a directory lock is read
// whatever its time.
TEST_F(Win32Cli, ATimeBefore1980EndsNoListing) {
    testing::setLocalWriteTime(t.path("Data\\Old\\PDOXUSRS.LCK"), 1979, 6, 1, 12, 0, 0);
    testing::setLocalWriteTime(held, 1979, 6, 1, 12, 0, 0);
    const CliRun run = runCli(scratch, "list --json " + quoted(t.root()));
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    const auto rows = nlohmann::json::parse(run.out).at("rows");
    ASSERT_EQ(rows.size(), 3u) << run.out;
    EXPECT_EQ(testing::marks(rows), (std::vector<Mark>{Mark::Found, Mark::Found, Mark::DirLock}));
    // The two files dated 1979 get a null time instead of a date, while the one between them keeps
    // its own. The marks are the same as without the early times.
    EXPECT_TRUE(rows[0]["modified"].is_null());
    EXPECT_TRUE(rows[1]["modified"].is_string());
    EXPECT_TRUE(rows[2]["modified"].is_null());
}

// A lock file another program holds open without sharing deletion stays, marked in use by the
// lookup before the removal, with exit status 1; once it is released the next run removes it.
TEST_F(Win32Cli, RemoveKeepsAFileInUseUntilItIsReleased) {
    // Must stay open through the first run; the release further down comes before the second.
    testing::HeldFile holder(held);
    CliRun run = runCli(scratch, "remove --all --yes --holders --json " + quoted(t.root()));
    EXPECT_EQ(run.exitCode, 1u) << run.err;
    const auto rows = nlohmann::json::parse(run.out).at("rows");
    // The net path's lock is removed although the one before it is in use: a held file does not
    // end the removal.
    EXPECT_EQ(testing::marks(rows), (std::vector<Mark>{Mark::InUse, Mark::Removed, Mark::DirLock}));
    // One holder, whom Windows does not name (asked for with --holders).
    ASSERT_EQ(rows[0]["heldBy"].size(), 1u) << run.out;
    EXPECT_TRUE(rows[0]["heldBy"][0]["pid"].is_null());
    EXPECT_TRUE(rows[0]["heldBy"][0]["command"].is_null());
    EXPECT_TRUE(testing::exists(held));

    holder.release();
    run = runCli(scratch, "remove --all --yes --json " + quoted(t.root()));
    // The directory lock is kept in this run too, so it is the file in use, not the directory
    // lock, that made the first status 1.
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(testing::marks(nlohmann::json::parse(run.out).at("rows")),
              (std::vector<Mark>{Mark::Removed, Mark::DirLock}));
    EXPECT_FALSE(testing::exists(held));
    EXPECT_TRUE(testing::exists(t.path("Data\\Old\\PDOXUSRS.LCK")));
}

TEST_F(Win32Cli, RemoveWithoutATerminalOrYesRemovesNothing) {
    // Standard input is NUL, so there is no terminal to confirm at, and --yes is missing. The run
    // ends with 2, as for wrong usage, not with the 1 of a file in use.
    const CliRun run = runCli(scratch, "remove --all " + quoted(t.root()));
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_FALSE(run.err.empty());
    EXPECT_TRUE(testing::exists(held));
}

TEST_F(Win32Cli, AMissingDirectoryIsAUsageError) {
    const CliRun run = runCli(scratch, "list " + quoted(t.path("Nowhere")));
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_NE(run.err.find("Nowhere"), std::string::npos) << run.err;
}

// The drive list offers fixed, network and RAM drives only.
TEST_F(Win32Cli, DrivesOffersFixedNetworkAndRamDrives) {
    const CliRun run = runCli(scratch, "drives --json");
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    std::map<std::string, int> types;
    // Keyed by root, so the order in which the drives are listed does not matter.
    for (const auto& d : nlohmann::json::parse(run.out)) types[d.at("root")] = d.at("type");
    // The types are the values of GetDriveType: 3 fixed, 4 network, 6 RAM disk.
    EXPECT_EQ(types.at("c:\\"), 3);
    for (const auto& [root, type] : types) EXPECT_TRUE(type == 3 || type == 4 || type == 6) << root;
    // The drives below exist just where the environment has set them up; elsewhere the test ends
    // here.
    if (std::getenv("VARDENTIL_WINE_DRIVES") == nullptr) return;
    EXPECT_EQ(types.at("n:\\"), 4);
    EXPECT_EQ(types.at("r:\\"), 6);
    EXPECT_EQ(types.count("f:\\"), 0u);
}

// A missing key gives a readable text, so the comparison fails with a clear message and no null
// pointer is read. The value points into info and is copied out.
std::string versionString(const std::vector<char>& info, const std::string& key) {
    char* value = nullptr;
    UINT length = 0;
    const std::string path = "\\StringFileInfo\\040904E4\\" + key;
    if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr) {
        return "<missing>";
    }
    // The length counts the closing null, which is left off; the test for 0 keeps the subtraction
    // from wrapping round.
    return std::string(value, length > 0 ? length - 1 : 0);
}

TEST(Win32CliResources, VersionInformationAndIcon) {
    const std::string exe = cliPath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, info.data()));
    // Will point into info, so the buffer must outlive its use.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(versionString(info, "FileDescription"), "Utility for removing BDE lock files");
    EXPECT_EQ(versionString(info, "FileVersion"), "1.0.0.1");
    EXPECT_EQ(versionString(info, "ProductName"), "Vardentil");
    EXPECT_EQ(versionString(info, "ProductVersion"), "1.0.0.0");
    EXPECT_EQ(versionString(info, "OriginalFilename"), "vardentil-cli.exe");

    // Loaded as data, so its resources can be read without running any of its code.
    const HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14)), nullptr);  // RT_GROUP_ICON
    FreeLibrary(module);
}

}  // namespace
}  // namespace vardentil
