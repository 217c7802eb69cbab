#include "platform/win32/win32_platform.h"

#include <windows.h>

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos_time.h"
#include "platform/error.h"
#include "text/win32/win32_text.h"

namespace vardentil {

namespace {

// Closes a find handle on every path.
class FindHandle {
public:
    explicit FindHandle(HANDLE h) : h_(h) {}
    ~FindHandle() {
        if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

EntryKind kindOf(DWORD attributes) {
    // A reparse point is a link, a junction or a mounted volume: entering one could lead
    // outside the drive or round in a circle.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::Symlink;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Directory;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::Other;
    return EntryKind::File;
}

class Win32TempCopy : public TempCopy {
public:
    Win32TempCopy(HANDLE file, std::string name) : file_(file), name_(std::move(name)) {}
    ~Win32TempCopy() override {
        CloseHandle(file_);  // opened delete-on-close
        DeleteFileW(widePath(name_).c_str());
    }
    Win32TempCopy(const Win32TempCopy&) = delete;
    Win32TempCopy& operator=(const Win32TempCopy&) = delete;

    std::size_t read(std::uint64_t offset, void* buffer, std::size_t size) override {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD count = 0;
        if (!ReadFile(file_, buffer, static_cast<DWORD>(size), &count, &at)) return 0;
        return count;
    }
    const std::string& name() const override { return name_; }

private:
    HANDLE file_;
    std::string name_;
};

// Closes a file handle on every path.
class FileHandle {
public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return h_; }
    HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }

private:
    HANDLE h_;
};

bool outOfHandles(DWORD error) { return error == ERROR_TOO_MANY_OPEN_FILES || error == ERROR_NO_SYSTEM_RESOURCES; }

EntryCopy failedCopy(DWORD error) {
    EntryCopy result;
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        result.gone = true;
    } else {
        result.error = systemMessage(error);
        result.tryLater = outOfHandles(error);
    }
    return result;
}

// Copies at most maxBytes from the start of `path` to a fresh temporary file, opened
// delete-on-close. The source is read and closed before the copy is made.
EntryCopy copyStart(const std::string& path, std::size_t maxBytes, const std::string& tempDir) {
    std::string bytes(maxBytes, '\0');
    DWORD total = 0;
    {
        // Shared as widely as possible: the database engine keeps its lock files open.
        const FileHandle source(CreateFileW(widePath(path).c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (source.get() == INVALID_HANDLE_VALUE) return failedCopy(GetLastError());
        while (total < bytes.size()) {
            DWORD count = 0;
            if (!ReadFile(source.get(), bytes.data() + total, static_cast<DWORD>(bytes.size() - total), &count,
                          nullptr)) {
                return failedCopy(GetLastError());
            }
            if (count == 0) break;
            total += count;
        }
    }
    bytes.resize(total);

    // GetTempFileName creates the file under a name no other file has, so the copy below
    // overwrites only a file of our own.
    std::array<wchar_t, MAX_PATH + 1> name{};
    if (GetTempFileNameW(widen(tempDir).c_str(), L"~tm", 0, name.data()) == 0) {
        const DWORD error = GetLastError();
        if (outOfHandles(error)) return failedCopy(error);
        throw Error("Cannot open file " + tempDir + "~tm*.tmp (the temporary copy of " + path +
                    "): " + systemMessage(error));
    }
    const std::string copyName = utf8Name(name.data());
    FileHandle copy(CreateFileW(name.data(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                nullptr));
    DWORD written = 0;
    if (copy.get() == INVALID_HANDLE_VALUE ||
        (!bytes.empty() && (!WriteFile(copy.get(), bytes.data(), total, &written, nullptr) || written != total))) {
        const DWORD error = GetLastError();
        const HANDLE opened = copy.release();
        if (opened != INVALID_HANDLE_VALUE) CloseHandle(opened);  // deletes it
        DeleteFileW(name.data());
        throw Error("Cannot open file " + copyName + " (the temporary copy of " + path + "): " + systemMessage(error));
    }
    EntryCopy result;
    result.copy = std::make_unique<Win32TempCopy>(copy.release(), copyName);
    return result;
}

class Win32OpenDirectory final : public OpenDirectory {
public:
    Win32OpenDirectory(Win32Platform& platform, const std::string& dir) : platform_(platform), dir_(dir) {}

    FileInfo status(std::string_view name) override { return platform_.fileInfo(dir_ + std::string(name)); }
    EntryCopy copyToTemp(std::string_view name, std::size_t maxBytes) override {
        return copyStart(dir_ + std::string(name), maxBytes, platform_.tempDirectory());
    }

private:
    Win32Platform& platform_;
    const std::string& dir_;
};

// A directory listing on the W functions: the basic information level (no short names, which
// a file system may have to make up for each entry) and large fetches, as many entries per call
// to the file system as fit.
HANDLE findFirst(const std::wstring& pattern, WIN32_FIND_DATAW& data) {
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    // Windows before 7 knows neither.
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
        h = FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data, FindExSearchNameMatch, nullptr, 0);
    }
    return h;
}

class Win32Tree : public DirectoryTree {
public:
    explicit Win32Tree(Win32Platform& platform) : platform_(platform) {}

    ReadResult read(const std::string& dir, EntrySink& sink) override {
        WIN32_FIND_DATAW data;
        FindHandle find(findFirst(widePath(dir) + L"*", data));
        if (find.get() == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            switch (error) {
            case ERROR_FILE_NOT_FOUND:  // an empty drive root has not even "." to report
                return ReadResult::Read;
            case ERROR_ACCESS_DENIED: return ReadResult::Denied;
            case ERROR_PATH_NOT_FOUND:  // gone
            case ERROR_DIRECTORY:       // no directory any more
                return ReadResult::Unreadable;
            default:
                // A name the system cannot take, a path too long even for it, an I/O error: the
                // listing names the directory and why.
                sink.failure(systemMessage(error));
                return outOfHandles(error) ? ReadResult::TryLater : ReadResult::Failed;
            }
        }
        std::string name;
        do {
            const std::wstring_view wide(data.cFileName);
            if (wide == L"." || wide == L"..") continue;
            name = utf8Name(wide);
            DirEntry entry;
            entry.name = name;
            entry.kind = kindOf(data.dwFileAttributes);
            entry.attributes = data.dwFileAttributes & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive);
            if (entry.kind == EntryKind::Directory) entry.attributes |= kAttrDirectory;
            sink.entry(entry);
        } while (FindNextFileW(find.get(), &data));
        const DWORD error = GetLastError();
        Win32OpenDirectory open(platform_, dir);
        sink.inspect(open);
        if (error != ERROR_NO_MORE_FILES) {
            sink.failure(systemMessage(error));
            return ReadResult::Failed;
        }
        return ReadResult::Read;
    }

private:
    Win32Platform& platform_;
};

// The attributes and last-write time of the entry at `path` itself (a link's own).
bool entryData(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
    return GetFileAttributesExW(widePath(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

// The last-write time in local time, packed by the system's own conversion; nullopt for a
// time it cannot pack (before 1980).
std::optional<DosDateTime> localDosTime(const FILETIME& written) {
    FILETIME local;
    WORD date = 0;
    WORD time = 0;
    if (!FileTimeToLocalFileTime(&written, &local)) return std::nullopt;
    if (!FileTimeToDosDateTime(&local, &date, &time)) return std::nullopt;
    return DosDateTime{(static_cast<std::uint32_t>(date) << 16) | time};
}

// The file's identity in what GetFileInformationByHandle read: its volume's serial number and
// its index on that volume. nullopt for the index 0 that some network servers give every file.
std::optional<FileId> identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    const std::uint64_t index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    if (index == 0) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber, index};
}

// The identity of the open file; nullopt where it cannot be read.
std::optional<FileId> idOfOpenFile(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
    return identityOf(info);
}

// Opens the entry at `path` itself (a link's own), sharing everything: for its attributes
// alone (a directory too), which no other program's sharing refuses; or, with DELETE in
// `access`, for deletion as DeleteFileW opens a file (never a directory), which Windows, or the
// file server for a file on a share, refuses while a program here or on another computer has
// the file open without sharing deletion, as the database engine opens its lock files.
HANDLE openEntry(const std::string& path, DWORD access) {
    const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | ((access & DELETE) != 0 ? 0 : FILE_FLAG_BACKUP_SEMANTICS);
    return CreateFileW(widePath(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, flags, nullptr);
}

// Whether a program keeps the file from being deleted.
enum class Use { Free, Held, Gone, Unknown };

// Opens the file for deletion (openEntry) and closes it again: the open lasts a moment, as the
// one a deletion makes. A file that is no longer `id` is Gone: the file asked about is not
// there.
Use useOf(const HolderQuery& file, std::string& error) {
    const HANDLE h = openEntry(file.path, DELETE | FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        switch (code) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return Use::Held;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return Use::Gone;
        default:
            error = code == ERROR_ACCESS_DENIED ? kReasonPermissionDenied : systemMessage(code);
            return Use::Unknown;
        }
    }
    const std::optional<FileId> id = idOfOpenFile(h);
    CloseHandle(h);
    return id && !(*id == file.id) ? Use::Gone : Use::Free;
}

}  // namespace

Win32Platform::Win32Platform() {
    // A drive without a medium answers with an error instead of a "No disk" dialog box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

bool Win32Platform::sameSpelling(std::string_view a, std::string_view b) const {
    if (a == b) return true;
    // The file system's rule: the same letters whatever their case, for every alphabet.
    const std::wstring wa = widen(a);
    const std::wstring wb = widen(b);
    return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()), TRUE) ==
           CSTR_EQUAL;
}

std::vector<Drive> Win32Platform::drives() {
    std::vector<Drive> result;
    std::array<wchar_t, 512> buffer{};
    const DWORD n = GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0 || n > buffer.size()) return result;
    for (const wchar_t* root = buffer.data(); *root != L'\0'; root += std::wstring_view(root).size() + 1) {
        Drive drive;
        drive.root = narrow(root);
        // Drive letters are shown in lower case, as the drive list has always shown them.
        if (!drive.root.empty() && drive.root[0] >= 'A' && drive.root[0] <= 'Z') drive.root[0] += 'a' - 'A';
        drive.type = static_cast<DriveType>(GetDriveTypeW(root));
        // Removable and CD-ROM drives are not asked for a label: without a medium the
        // question can take seconds.
        if (drive.type == DriveType::Fixed || drive.type == DriveType::Remote || drive.type == DriveType::Ram) {
            std::array<wchar_t, MAX_PATH + 1> label{};
            std::array<wchar_t, MAX_PATH + 1> fsName{};
            if (GetVolumeInformationW(root, label.data(), static_cast<DWORD>(label.size()), nullptr, nullptr, nullptr,
                                      fsName.data(), static_cast<DWORD>(fsName.size()))) {
                drive.label = narrow(label.data());
                drive.fsType = narrow(fsName.data());
            }
        }
        result.push_back(std::move(drive));
    }
    return result;
}

DriveType Win32Platform::driveType(const std::string& root) {
    const UINT type = GetDriveTypeW(widen(root).c_str());
    return type <= static_cast<UINT>(DriveType::Ram) ? static_cast<DriveType>(type) : DriveType::Unknown;
}

std::string Win32Platform::currentDriveRoot() {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n > buffer.size()) {
        buffer.resize(n);
        n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    if (n == 0 || n >= buffer.size()) return {};
    const std::string dir = utf8Name(std::wstring_view(buffer.data(), n));
    if (dir.size() >= 2 && dir[1] == ':') {
        std::string root = dir.substr(0, 2) + "\\";
        if (root[0] >= 'A' && root[0] <= 'Z') root[0] += 'a' - 'A';
        return root;
    }
    // \\server\share\...: the share is the drive.
    if (dir.rfind("\\\\", 0) == 0) {
        const std::size_t server = dir.find('\\', 2);
        if (server != std::string::npos) {
            const std::size_t share = dir.find('\\', server + 1);
            return share == std::string::npos ? dir + "\\" : dir.substr(0, share + 1);
        }
    }
    return {};
}

std::optional<StartFolder> Win32Platform::resolveStartFolder(const std::string& path) {
    // Not in the \\?\ form, which GetFullPathName leaves as it is: "." and ".." go here.
    const std::wstring wide = widen(path);
    std::wstring full(MAX_PATH, L'\0');
    DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n >= full.size()) {
        full.resize(n);
        n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (n == 0 || n >= full.size()) return std::nullopt;
    full.resize(n);
    // The \\?\ form, where the path was given in it, is not shown.
    if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        full = L"\\" + full.substr(7);
    } else if (full.rfind(L"\\\\?\\", 0) == 0) {
        full = full.substr(4);
    }
    const std::string folder = utf8Name(full);
    const DWORD attributes = GetFileAttributesW(widePath(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::nullopt;
    return StartFolder{folder, false};
}

std::unique_ptr<DirectoryTree> Win32Platform::openTree(const std::string& /*root*/) {
    return std::make_unique<Win32Tree>(*this);
}

std::string Win32Platform::tempDirectory() {
    std::array<wchar_t, MAX_PATH + 1> buffer{};
    const DWORD n = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0 || n > buffer.size()) return {};
    std::string dir = utf8Name(std::wstring_view(buffer.data(), n));
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    return dir;
}

namespace {

// Why Windows refused to delete a file, in the words removal reports.
std::string deleteRefusal(DWORD error) {
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return kReasonInUse;
    case ERROR_ACCESS_DENIED: return kReasonPermissionDenied;
    case ERROR_WRITE_PROTECT: return kReasonReadOnly;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return kReasonGone;
    default: return systemMessage(error);
    }
}

// Opens a regular file for deletion and for reading its bytes, sharing reading and deletion but
// not writing (see deleteFile).
HANDLE openForContentCheck(const std::string& path) {
    return CreateFileW(widePath(path).c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_READ_DATA,
                       FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

// The request's content check on the file open as `h`, read through that handle from its start:
// the result that keeps the file, or nullopt when it may go.
std::optional<DeleteResult> keptByContent(const ContentCheck* check, HANDLE h) {
    if (check == nullptr || check->keep == nullptr) return std::nullopt;
    std::vector<unsigned char> bytes(check->bytes);
    std::size_t got = 0;
    while (got < bytes.size()) {
        DWORD n = 0;
        if (!ReadFile(h, bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n, nullptr)) {
            return DeleteResult{false, kReasonCouldNotRead + systemMessage(GetLastError()), ContentKept::Unreadable};
        }
        if (n == 0) break;
        got += n;
    }
    if (!check->keep(std::span<const unsigned char>(bytes.data(), got))) return std::nullopt;
    return DeleteResult{false, std::string(check->reason), ContentKept::Failed};
}

}  // namespace

DeleteResult Win32Platform::deleteFile(const DeleteRequest& request) {
    // Windows refuses to delete a file that another program holds open without sharing
    // deletion (as the database engine holds its lock files), and never deletes a directory.
    const std::string path(request.path);
    if (!request.id && request.content == nullptr) {  // no identity, nothing to read: the name decides
        if (DeleteFileW(widePath(path).c_str())) return {true, {}};
        return {false, deleteRefusal(GetLastError())};
    }
    // Opened as DeleteFileW opens it, and deleted through this handle only while it is still
    // the listed file: one written anew under the same name (a client's directory lock where
    // a stale user lock was) is not the file the user chose. With a content check it is read
    // through the same handle, which then shares no writing: while it is open nobody can
    // change the bytes it goes with, and a program that has it open for writing refuses it.
    const HANDLE h = request.content != nullptr ? openForContentCheck(path)
                                                : openEntry(path, DELETE | FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE) return {false, deleteRefusal(GetLastError())};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    const std::optional<FileId> id = known ? identityOf(info) : std::nullopt;
    if (request.id && (!id || !(*id == *request.id))) {
        CloseHandle(h);
        return {false, kReasonChanged};
    }
    // A link has no bytes of its own to test.
    const bool link = known && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (std::optional<DeleteResult> kept = link ? std::nullopt : keptByContent(request.content, h)) {
        CloseHandle(h);
        return *kept;
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    const bool marked = SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
    const DWORD error = marked ? ERROR_SUCCESS : GetLastError();
    CloseHandle(h);  // the file goes with its last handle
    if (!marked) return {false, deleteRefusal(error)};
    return {true, {}};
}

RenameResult Win32Platform::renameListedFile(const DeleteRequest& request, std::string_view newName) {
    const std::string from(request.path);
    const std::size_t separator = from.find_last_of('\\');
    if (separator == std::string::npos || newName.empty() || newName.find_first_of("\\/:") != std::string_view::npos) {
        return {false, false, kReasonChanged};
    }
    const std::string to = from.substr(0, separator + 1) + std::string(newName);
    if (MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), 0)) return {true, false, {}};
    const DWORD error = GetLastError();
    switch (error) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return {false, true, systemMessage(error)};
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return {false, false, kReasonInUse};
    case ERROR_ACCESS_DENIED: return {false, false, kReasonPermissionDenied};
    case ERROR_WRITE_PROTECT: return {false, false, kReasonReadOnly};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return {false, false, kReasonGone};
    default: return {false, false, systemMessage(error)};
    }
}

HolderSearch Win32Platform::searchHolders(std::span<const HolderQuery> files, const HolderSearchOptions& /*options*/) {
    HolderSearch search;
    search.searched = true;
    search.complete = true;
    search.holders.resize(files.size());
    std::size_t unknown = 0;
    std::string why;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string error;
        switch (useOf(files[i], error)) {
        case Use::Held: search.holders[i].push_back(Holder{}); break;
        case Use::Unknown:
            ++unknown;
            if (why.empty()) why = error;
            break;
        case Use::Free:
        case Use::Gone: break;
        }
    }
    if (unknown > 0) {
        search.complete = false;
        search.note = "Whether " + std::to_string(unknown) + (unknown == 1 ? " file is" : " files are") +
                      " in use could not be checked: " + why + ".";
    }
    return search;
}

FileInfo Win32Platform::fileInfo(const std::string& path) {
    FileInfo status;
    // One open for the attributes, the time and the identity; where the entry cannot be opened,
    // its attributes as its directory gives them, and no identity.
    BY_HANDLE_FILE_INFORMATION info{};
    const HANDLE h = openEntry(path, FILE_READ_ATTRIBUTES);
    const bool opened = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info) != 0;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!opened) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!entryData(path, data)) {
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) status.error = systemMessage(error);
            return status;
        }
        info.dwFileAttributes = data.dwFileAttributes;
        info.ftLastWriteTime = data.ftLastWriteTime;
    }
    status.found = true;
    status.kind = kindOf(info.dwFileAttributes);
    if (status.kind != EntryKind::Directory) {
        if (opened) status.id = identityOf(info);
        status.modified = localDosTime(info.ftLastWriteTime);
        // 100-nanosecond intervals since 1601.
        const std::uint64_t ticks = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                    info.ftLastWriteTime.dwLowDateTime;
        status.modifiedSeconds = static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
    }
    return status;
}

std::string Win32Platform::dateTimeText(std::optional<DosDateTime> time) {
    FILETIME fileTime;
    SYSTEMTIME st;
    if (!time || !isValidDosDateTime(*time) ||
        !DosDateTimeToFileTime(static_cast<WORD>(time->packed >> 16), static_cast<WORD>(time->packed & 0xFFFFu),
                               &fileTime) ||
        !FileTimeToSystemTime(&fileTime, &st)) {
        throw Error("Invalid argument to date encode");
    }
    std::array<wchar_t, 128> buffer{};
    const int dateLength = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer.data(),
                                          static_cast<int>(buffer.size()));
    std::wstring text = dateLength > 0 ? std::wstring(buffer.data(), static_cast<std::size_t>(dateLength - 1)) : L"";
    if (st.wHour != 0 || st.wMinute != 0 || st.wSecond != 0) {
        const int timeLength =
            GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, buffer.data(), static_cast<int>(buffer.size()));
        if (timeLength > 0) {
            text += L' ';
            text.append(buffer.data(), static_cast<std::size_t>(timeLength - 1));
        }
    }
    return narrow(text);
}

std::string Win32Platform::ansiText(std::span<const unsigned char> bytes) {
    return ansiToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace vardentil
