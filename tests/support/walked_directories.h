#pragma once

// The directories a walk enters, for the tests of the walk's rules (breadth-first order, hidden,
// system, linked and unreadable directories) on any platform.

#include <memory>
#include <string>
#include <vector>

#include "discovery/walk_engine.h"
#include "platform/paths.h"
#include "testing/delayed_platform.h"

namespace vardentil::test {

// Forwards to another platform, but its trees look up the attributes of every directory they
// read, also of one that a listing keeps nothing from (where a listing spares the lookup), so
// that an empty hidden directory is recognised too.
class AttributeLookingPlatform final : public DelayedPlatform {
public:
    explicit AttributeLookingPlatform(Platform& inner) : DelayedPlatform(inner, {}), inner_(inner) {}

    std::unique_ptr<DirectoryTree> openTree(const std::string& root) override {
        return std::make_unique<Tree>(inner_.openTree(root));
    }

private:
    class Sink final : public EntrySink {
    public:
        explicit Sink(EntrySink& inner) : inner_(inner) {}
        void entry(const DirEntry& e) override { inner_.entry(e); }
        bool needsAttributes() const override { return true; }
        void inspect(OpenDirectory& dir) override { inner_.inspect(dir); }
        void failure(std::string_view message) override { inner_.failure(message); }

    private:
        EntrySink& inner_;
    };
    class Tree final : public DirectoryTree {
    public:
        explicit Tree(std::unique_ptr<DirectoryTree> inner) : inner_(std::move(inner)) {}
        ReadResult read(const std::string& dir, EntrySink& sink) override {
            Sink looking(sink);
            return inner_->read(dir, looking);
        }

    private:
        std::unique_ptr<DirectoryTree> inner_;
    };

    Platform& inner_;
};

// Every directory below `start`, at every depth, in the order a walk enters them (breadth-first,
// in listing order), as paths ending with the separator; `start` itself is not among them, and
// a missing trailing separator is added.
inline std::vector<std::string> walkedDirectories(Platform& platform, std::string start) {
    start = withTrailingSeparator(std::move(start), platform.separator());
    AttributeLookingPlatform looking(platform);
    std::vector<std::string> result;
    walkBreadthFirst(looking, start, WalkOptions{}, [&](const VisitedDirectory& dir) {
        if (dir.path != start) result.push_back(dir.path);
    });
    return result;
}

}  // namespace vardentil::test
