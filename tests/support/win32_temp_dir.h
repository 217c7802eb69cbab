#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "text/win32/win32_text.h"

namespace vardentil::testing {

// A fresh directory under the Windows temporary directory, removed with everything in it
// when the fixture ends. Paths are Windows paths ("C:\users\...\Temp\vdt1A2B.tmp\").
class Win32TempDir {
public:
    Win32TempDir() {
        char base[MAX_PATH + 1] = {};
        char name[MAX_PATH + 1] = {};
        EXPECT_NE(GetTempPathA(sizeof base, base), 0u);
        EXPECT_NE(GetTempFileNameA(base, "vdt", 0, name), 0u);
        DeleteFileA(name);
        EXPECT_TRUE(CreateDirectoryA(name, nullptr)) << name;
        root_ = std::string(name) + "\\";
    }
    ~Win32TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(root_), ignored);
    }
    Win32TempDir(const Win32TempDir&) = delete;
    Win32TempDir& operator=(const Win32TempDir&) = delete;

    // The directory, ending with a backslash.
    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const { return root_ + relative; }

    std::string dir(const std::string& relative, DWORD attributes = 0) const {
        const std::string p = path(relative);
        EXPECT_TRUE(CreateDirectoryA(p.c_str(), nullptr)) << p;
        if (attributes != 0) {
            EXPECT_TRUE(SetFileAttributesA(p.c_str(), attributes)) << p;
        }
        return p + "\\";
    }

    std::string file(const std::string& relative, const std::string& content = {}) const {
        const std::string p = path(relative);
        const HANDLE h = CreateFileA(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << p;
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            if (!content.empty()) {
                EXPECT_TRUE(WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
            }
            CloseHandle(h);
        }
        return p;
    }

private:
    std::string root_;
};

// Sets a file's last-write time to the given local time.
inline void setLocalWriteTime(const std::string& path, WORD year, WORD month, WORD day, WORD hour, WORD minute,
                              WORD second) {
    SYSTEMTIME st{};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    st.wSecond = second;
    FILETIME local;
    FILETIME utc;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    const HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &utc));
    CloseHandle(h);
}

// Holds a file open the way the database engine holds its lock files: reading and writing
// shared, deleting not (or with the sharing given).
class HeldFile {
public:
    explicit HeldFile(const std::string& path, DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE)
        : h_(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr)) {
        EXPECT_NE(h_, INVALID_HANDLE_VALUE) << path;
    }
    ~HeldFile() { release(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    void release() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_;
};

inline bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A path of any name and length (UTF-8), made and looked at through the W functions in their
// long form (widePath), as the platform reaches it: the A functions above cannot spell it.
inline bool existsWide(const std::string& path) {
    return GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}
inline void makeWideDir(const std::string& path) {
    EXPECT_TRUE(CreateDirectoryW(widePath(path).c_str(), nullptr)) << path << ": " << GetLastError();
}
inline void makeWideFile(const std::string& path) {
    const HANDLE h =
        CreateFileW(widePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << path << ": " << GetLastError();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

// Under Wine: a file made immutable on the Linux side (chattr +i), which Wine lets a program
// mark for deletion and then fails to delete when the handle closes, without a word; made
// mutable again when this goes. Elsewhere, or where chattr cannot (not root, a file system
// without the attribute), set() is false and why() says why.
class ImmutableUnderWine {
public:
    explicit ImmutableUnderWine(const std::string& path) {
        using UnixFileName = char*(CDECL*)(const WCHAR*);
        const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
        if (found == nullptr) {
            why_ = "not under Wine: Windows deletes or refuses at once";
            return;
        }
        const auto unixFileName = reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(found));
        char* name = unixFileName(widen(path).c_str());
        if (name == nullptr) {
            why_ = "Wine gives no Linux path for " + path;
            return;
        }
        unixPath_ = name;
        HeapFree(GetProcessHeap(), 0, name);
        path_ = path;
        chattr("+i");
        set_ = becomes(false);
        if (!set_)
            why_ = "chattr +i " + unixPath_ +
                   " did not make it immutable (needs root and a file system with "
                   "the attribute)";
    }
    ~ImmutableUnderWine() { lift(); }
    ImmutableUnderWine(const ImmutableUnderWine&) = delete;
    ImmutableUnderWine& operator=(const ImmutableUnderWine&) = delete;
    bool set() const { return set_; }
    const std::string& why() const { return why_; }
    void lift() {
        if (!set_) return;
        chattr("-i");
        set_ = !becomes(true);
        EXPECT_FALSE(set_) << "chattr -i " << unixPath_ << " did not take";
    }

private:
    // Wine neither waits for a Linux program it started nor passes its exit code on: the file
    // says whether the change took, within two seconds.
    bool becomes(bool wanted) const {
        for (int i = 0; i < 200; ++i) {
            if (writable() == wanted) return true;
            Sleep(10);
        }
        return false;
    }
    bool writable() const {
        const HANDLE h = CreateFileW(widen(path_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h);
        return true;
    }
    // Starts /usr/bin/chattr, which Wine runs as the Linux program it is.
    void chattr(const char* change) const {
        std::wstring command = L"chattr " + widen(change) + L" \"" + widen(unixPath_) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(L"/usr/bin/chattr", command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &process)) {
            return;
        }
        WaitForSingleObject(process.hProcess, 10000);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }

    std::string path_;
    std::string unixPath_;
    bool set_ = false;
    std::string why_;
};

}  // namespace vardentil::testing
