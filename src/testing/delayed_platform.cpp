/*
 * Adds a fixed wait in front of directory reads and passes the other calls straight to the wrapped
 * platform. The behaviour is added in openTree, which puts the inner tree inside a DelayedTree
 * holding its own copy of the delay and the wait function. A read on that tree waits first and
 * then runs the inner read with the caller's sink, so entries, failures and results come back just
 * as the inner tree gives them.
 */
#include "testing/delayed_platform.h"

#include <thread>

namespace vardentil {

namespace {

class DelayedTree : public DirectoryTree {
public:
    DelayedTree(std::unique_ptr<DirectoryTree> inner, std::chrono::microseconds delay, DelayedPlatform::Wait wait)
        : inner_(std::move(inner)), delay_(delay), wait_(std::move(wait)) {}

    ReadResult read(const std::string& dir, EntrySink& sink) override {
        // No lock is held while waiting: each caller waits on its own thread, so reads in
        // flight overlap.
        if (delay_.count() > 0) wait_(delay_);
        // The sink is passed on unwrapped, so status lookups and copies made while it inspects the
        // directory add no further delay: the wait is paid once per read, not per entry.
        return inner_->read(dir, sink);
    }

private:
    std::unique_ptr<DirectoryTree> inner_;
    std::chrono::microseconds delay_;
    DelayedPlatform::Wait wait_;
};

}  // namespace

DelayedPlatform::DelayedPlatform(Platform& inner, std::chrono::microseconds readDelay, Wait wait)
    : inner_(inner), readDelay_(readDelay), wait_(std::move(wait)) {
    // Calling an empty std::function throws std::bad_function_call, so the default is put in here,
    // before openTree can copy wait_ into a tree.
    if (!wait_) wait_ = [](std::chrono::microseconds d) { std::this_thread::sleep_for(d); };
}

char DelayedPlatform::separator() const { return inner_.separator(); }
bool DelayedPlatform::sameSpelling(std::string_view a, std::string_view b) const { return inner_.sameSpelling(a, b); }

std::vector<Drive> DelayedPlatform::drives() { return inner_.drives(); }

DriveType DelayedPlatform::driveType(const std::string& root) { return inner_.driveType(root); }

std::string DelayedPlatform::currentDriveRoot() { return inner_.currentDriveRoot(); }

std::optional<StartFolder> DelayedPlatform::resolveStartFolder(const std::string& path) {
    return inner_.resolveStartFolder(path);
}

std::vector<SharedFolder> DelayedPlatform::sharedFolders() { return inner_.sharedFolders(); }

std::unique_ptr<DirectoryTree> DelayedPlatform::openTree(const std::string& root) {
    auto inner = inner_.openTree(root);
    // A null tree is handed on as null; wrapped, it would look opened and its first read would
    // dereference null.
    if (!inner) return inner;
    // Each tree copies wait_, but state that a supplied function refers to stays shared, so it
    // must bear calls from several threads at once.
    return std::make_unique<DelayedTree>(std::move(inner), readDelay_, wait_);
}

std::string DelayedPlatform::tempDirectory() { return inner_.tempDirectory(); }

DeleteResult DelayedPlatform::deleteFile(const DeleteRequest& request) { return inner_.deleteFile(request); }

RenameResult DelayedPlatform::renameListedFile(const DeleteRequest& request, std::string_view newName) {
    return inner_.renameListedFile(request, newName);
}

HolderSearch DelayedPlatform::searchHolders(std::span<const HolderQuery> files, const HolderSearchOptions& options) {
    return inner_.searchHolders(files, options);
}

UseCheck DelayedPlatform::checkUse(std::span<const HolderQuery> files) { return inner_.checkUse(files); }

std::string DelayedPlatform::removalNotice() { return inner_.removalNotice(); }

FileInfo DelayedPlatform::fileInfo(const std::string& path) { return inner_.fileInfo(path); }

std::string DelayedPlatform::dateTimeText(std::optional<DosDateTime> time) { return inner_.dateTimeText(time); }

std::string DelayedPlatform::ansiText(std::span<const unsigned char> bytes) { return inner_.ansiText(bytes); }

}  // namespace vardentil
