#include "platform/posix/posix_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/error.h"
#include "platform/posix/posix_file_info.h"
#include "platform/posix/posix_paths.h"
#include "platform/posix/posix_use.h"

namespace vardentil {

std::string temporaryDirectory() {
    const char* env = std::getenv("TMPDIR");
    if (env != nullptr && env[0] == '/') {
        struct stat st {};
        if (::stat(env, &st) == 0 && S_ISDIR(st.st_mode) && ::access(env, W_OK | X_OK) == 0) {
            return withTrailingSlash(env);
        }
    }
    return "/tmp/";
}

namespace {

class PosixTempCopy final : public TempCopy {
public:
    PosixTempCopy(Fd fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {}

    std::size_t read(std::uint64_t offset, void* buffer, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n =
                ::pread(fd_.get(), static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }
    const std::string& name() const override { return name_; }

    int fd() const { return fd_.get(); }

private:
    Fd fd_;  // the copy has no name any more: closing it is all the cleaning up there is
    std::string name_;
};

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

Error copyError(const std::string& copyName, const std::string& file, int error) {
    return Error("Cannot open file " + copyName + " (the temporary copy of " + file + "): " + std::strerror(error));
}

// A fresh, empty temporary file that no other process can reach by name: O_TMPFILE gives it
// no name at all, so not even SIGKILL can leave it behind; where the file system lacks
// O_TMPFILE, a mkostemps name that is removed at once. nullptr with `error` set when the
// process is out of descriptors; raises when the file cannot be made for another reason.
std::unique_ptr<PosixTempCopy> makeTempFile(bool unnamed, const std::string& file, int& error) {
    const std::string dir = temporaryDirectory();
    std::string name = dir + "~tempXXXXXX.lck";
    if (unnamed) {
        Fd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
        if (fd.valid()) return std::make_unique<PosixTempCopy>(std::move(fd), name);
        error = errno;
        // EISDIR, EINVAL: a kernel without O_TMPFILE; EOPNOTSUPP: a file system without it.
        if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) {
            if (outOfDescriptors(error)) return nullptr;
            throw copyError(name, file, error);
        }
    }
    Fd fd(::mkostemps(name.data(), 4, O_CLOEXEC));  // O_EXCL, mode 0600
    if (!fd.valid()) {
        error = errno;
        if (outOfDescriptors(error)) return nullptr;
        throw copyError(dir + "~tempXXXXXX.lck", file, error);
    }
    ::unlink(name.c_str());
    return std::make_unique<PosixTempCopy>(std::move(fd), name);
}

EntryCopy failedCopy(int error) {
    EntryCopy result;
    if (error == ENOENT || error == ENOTDIR) {
        result.gone = true;
    } else {
        result.error = error == ELOOP ? "not a regular file" : std::strerror(error);
        result.tryLater = outOfDescriptors(error);
    }
    return result;
}

}  // namespace

EntryCopy copyEntry(int dirFd, const std::string& name, const std::string& file, std::size_t maxBytes, bool unnamed) {
    std::string bytes;
    {
        // O_NONBLOCK: opening a FIFO must not wait for a writer (it is refused below anyway),
        // and a file under another process's lease answers at once, not after the break time.
        // Such a lease is most often another Vardentil's, held for a moment to check the file
        // or remove it: it is waited out for as long as removal waits out a brief open.
        Fd source(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        for (int attempt = 1; !source.valid() && errno == EWOULDBLOCK && attempt < kQuickAttempts; ++attempt) {
            std::this_thread::sleep_for(pauseBefore(attempt));
            source.reset(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        }
        if (!source.valid()) return failedCopy(errno);
        struct stat st {};
        if (::fstat(source.get(), &st) != 0) return failedCopy(errno);
        if (!S_ISREG(st.st_mode)) {
            EntryCopy result;
            result.error = "not a regular file";
            return result;
        }
        // No more than the file held when it was opened, should it grow meanwhile (a size of
        // 0 may also mean a file system that does not know: then up to the end).
        const std::size_t known = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
        bytes.resize(known > 0 ? std::min(maxBytes, known) : maxBytes);
        std::size_t total = 0;
        while (total < bytes.size()) {
            const ssize_t n =
                ::pread(source.get(), bytes.data() + total, bytes.size() - total, static_cast<off_t>(total));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return failedCopy(errno);  // the file could not be read, not the copy made
            if (n == 0) break;
            total += static_cast<std::size_t>(n);
        }
        bytes.resize(total);
    }

    int error = 0;
    std::unique_ptr<PosixTempCopy> copy = makeTempFile(unnamed, file, error);
    if (!copy) return failedCopy(error);
    if (!writeAll(copy->fd(), bytes.data(), bytes.size())) throw copyError(copy->name(), file, errno);
    EntryCopy result;
    result.copy = std::move(copy);
    return result;
}

}  // namespace vardentil
