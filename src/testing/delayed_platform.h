#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/platform.h"

namespace vardentil {

// Wraps another platform and holds every directory read for a fixed time before it runs,
// the way a round trip to a file server would. Everything else is forwarded unchanged.
// Concurrent reads wait at the same time rather than one after another, so a benchmark
// on a local machine shows what reads in flight gain on a network share.
// The wrapped platform must outlive this one and every tree it opens.
class DelayedPlatform : public Platform {
public:
    // How a read waits; std::this_thread::sleep_for unless a test supplies another.
    using Wait = std::function<void(std::chrono::microseconds)>;

    DelayedPlatform(Platform& inner, std::chrono::microseconds readDelay, Wait wait = {});

    std::chrono::microseconds readDelay() const { return readDelay_; }

    char separator() const override;
    bool sameSpelling(std::string_view a, std::string_view b) const override;
    std::vector<Drive> drives() override;
    DriveType driveType(const std::string& root) override;
    std::string currentDriveRoot() override;
    std::optional<StartFolder> resolveStartFolder(const std::string& path) override;
    std::vector<SharedFolder> sharedFolders() override;
    std::unique_ptr<DirectoryTree> openTree(const std::string& root) override;
    std::string tempDirectory() override;
    DeleteResult deleteFile(const DeleteRequest& request) override;
    RenameResult renameListedFile(const DeleteRequest& request, std::string_view newName) override;
    HolderSearch searchHolders(std::span<const HolderQuery> files, const HolderSearchOptions& options) override;
    UseCheck checkUse(std::span<const HolderQuery> files) override;
    std::string removalNotice() override;
    FileInfo fileInfo(const std::string& path) override;
    std::string dateTimeText(std::optional<DosDateTime> time) override;
    std::string ansiText(std::span<const unsigned char> bytes) override;

private:
    Platform& inner_;
    const std::chrono::microseconds readDelay_;
    Wait wait_;
};

}  // namespace vardentil
