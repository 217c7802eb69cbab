/*
 * Simulates drives, directories, files and their failures in memory, as trees of nodes under
 * roots_. Paths are resolved by splitPath and find, while additions go through parentFor and need
 * an existing parent directory. Reading a directory lists its children under mutex_, then lets the
 * sink inspect them through MemoryOpenDirectory, whose copies stay registered in liveTemps_ until
 * they are destroyed. An inode number ties a listed file to later deletes, renames and holder
 * lookups, so a file replaced in between is noticed. Hooks are copied under mutex_ and run without
 * it, so they may change the tree at that moment. A pointer returned by find may be used only
 * while mutex_ is held.
 */
#include "testing/memory_platform.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/dos_time.h"
#include "platform/error.h"

namespace vardentil {

// One entry of the simulated file system together with the failures set up for it. These settings
// belong to the node, not to its path: they move with it in exchange and renameListedFile, and are
// lost when add puts a new node in its place.
struct MemoryPlatform::Node {
    std::string name;
    // Given by add from nextInode_, so a replaced file gets a new identity. Drive roots do not
    // pass through add and keep 0.
    std::uint64_t inode = 0;
    EntryKind kind = EntryKind::File;
    std::uint32_t attributes = 0;
    std::string content;
    std::optional<DosDateTime> modified;
    bool unreadable = false;
    // Makes a read end as Hidden, but only for a sink that needs attributes.
    bool hiddenWhenRead = false;
    bool inUse = false;
    // Empty means that deletion is not refused; otherwise this text is the reason deleteFile
    // returns.
    std::string deleteRefused;
    // Lets deleteFile report success while the entry stays in place.
    bool keptOnDelete = false;
    std::string useCheckRefused;
    std::string statusError;
    ReadResult readFailure = ReadResult::Read;  // Failed or TryLater while readFailures > 0
    std::string readFailureMessage;
    unsigned readFailures = 0;
    // Counted down by copyEntry and also by the content check of deleteFile, so both draw on the
    // same number of failures.
    std::string copyError;
    bool copyTryLater = false;
    unsigned copyFailures = 0;
    // Counts reads that got as far as listing the entries, including those that end as Hidden;
    // denied and failing reads are left out.
    std::size_t reads = 0;
    std::vector<std::unique_ptr<Node>> children;  // listing order

    // Names compare without regard to ASCII case, so "A.LCK" finds "a.lck". The pointer stays
    // owned by children.
    Node* child(std::string_view wanted) const {
        for (const auto& c : children) {
            if (equalsIgnoreAsciiCase(c->name, wanted)) return c.get();
        }
        return nullptr;
    }
};

namespace {

// A DOS time read as a time in UTC: the memory file system's clock has no zone.
std::int64_t secondsOfDosTime(DosDateTime time) {
    using namespace std::chrono;
    // The tm fields count years from 1900 and months from 0, hence the + 1900 and + 1 below. For
    // 1980-01-01 00:00:00, tm_year 80 and tm_mon 0 give day 3652 after 1970-01-01, which makes
    // 315532800 seconds.
    const std::tm t = unpackDosDateTime(time);
    const sys_days day{year{t.tm_year + 1900} / month{static_cast<unsigned>(t.tm_mon + 1)} /
                       std::chrono::day{static_cast<unsigned>(t.tm_mday)}};
    return day.time_since_epoch().count() * 86400LL + t.tm_hour * 3600LL + t.tm_min * 60LL + t.tm_sec;
}

// Roots are kept by their folded name; any case of "c:\" finds the same drive.
std::string folded(std::string s) {
    for (char& c : s) c = foldAsciiCase(c);
    return s;
}

// Splits "c:\A\B\" into the root "c:\" and the names A, B.
std::vector<std::string> splitPath(const std::string& path, std::string& root) {
    std::vector<std::string> parts;
    const auto firstSep = path.find('\\');
    // A path without a separator is taken as a bare drive: "C:" gives the root "c:\" and no parts.
    // Only the root is folded; the parts keep their spelling and are compared without case later.
    root = folded(firstSep == std::string::npos ? path + "\\" : path.substr(0, firstSep + 1));
    std::size_t pos = firstSep == std::string::npos ? path.size() : firstSep + 1;
    while (pos < path.size()) {
        auto next = path.find('\\', pos);
        if (next == std::string::npos) next = path.size();
        // Empty names are skipped, so "c:\A\\B\" gives A and B just as "c:\A\B" does.
        if (next > pos) parts.push_back(path.substr(pos, next - pos));
        pos = next + 1;
    }
    return parts;
}

}  // namespace

// The view of one directory that a sink gets during MemoryTree::read. Names are appended to dir_
// as they are, so the directory path must end with a separator: "c:\A\" and "x.lck" make
// "c:\A\x.lck".
class MemoryOpenDirectory final : public OpenDirectory {
public:
    MemoryOpenDirectory(MemoryPlatform& owner, const std::string& dir) : owner_(owner), dir_(dir) {}

    FileInfo status(std::string_view name) override {
        const std::string path = dir_ + std::string(name);
        // The look hook runs before the entry is looked up, so a change it makes, such as removing
        // the file, already shows in the answer.
        owner_.lookingAt(path);
        return owner_.fileInfo(path);
    }
    EntryCopy copyToTemp(std::string_view name, std::size_t maxBytes) override {
        const std::string path = dir_ + std::string(name);
        owner_.lookingAt(path);
        return owner_.copyEntry(path, maxBytes);
    }

private:
    MemoryPlatform& owner_;
    // A reference to the path given to read, not a copy, so this object must not be kept after
    // that read returns.
    const std::string& dir_;
};

// Holds no state of its own: each read looks its directory up again by full path, so changes made
// between two reads are seen.
class MemoryTree : public DirectoryTree {
public:
    explicit MemoryTree(MemoryPlatform& owner) : owner_(owner) {}

    ReadResult read(const std::string& dir, EntrySink& sink) override {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(owner_.mutex_);
            hook = owner_.readHook_;
        }
        // Called without the lock, so a hook that blocks or changes the tree does not hold up
        // other threads. The directory is looked up only afterwards.
        if (hook) hook(dir);
        {
            std::unique_lock lock(owner_.mutex_);
            MemoryPlatform::Node* node = owner_.find(dir);
            if (node == nullptr || node->kind != EntryKind::Directory) return ReadResult::Unreadable;
            // Comes before the counted failures, so a denied read does not use one up.
            if (node->unreadable) return ReadResult::Denied;
            if (node->readFailures > 0) {
                // Each failing read uses up one failure: with readFailures at 2, the next two
                // reads return readFailure and the third lists the directory.
                --node->readFailures;
                // Message and result are copied while the lock is held, because another thread may
                // replace the node as soon as it is released.
                const std::string message = node->readFailureMessage;
                const ReadResult result = node->readFailure;
                lock.unlock();
                sink.failure(message);
                return result;
            }
            ++node->reads;
            for (const auto& c : node->children) {
                DirEntry e;
                e.name = c->name;
                e.kind = c->kind;
                e.attributes = c->attributes;
                if (c->kind == EntryKind::Directory) {
                    // Set here from the kind, so addDirectory need not be given the directory bit.
                    e.attributes |= kAttrDirectory;
                } else {
                    e.attributes &= ~(kAttrHidden | kAttrSystem);  // only a directory's bits count
                }
                sink.entry(e);
            }
            // Checked after the loop, so the sink has already received the entries when the result
            // is Hidden; inspect is not called then.
            if (node->hiddenWhenRead && sink.needsAttributes()) return ReadResult::Hidden;
        }
        // Inspected without the platform's lock, as a real directory is by several threads.
        MemoryOpenDirectory open(owner_, dir);
        sink.inspect(open);
        return ReadResult::Read;
    }

private:
    MemoryPlatform& owner_;
};

// Stands for a temporary file: its name is listed in liveTemps_ from copyEntry until this object
// is destroyed. The destructor uses the platform, so the platform must outlive each copy.
class MemoryTempCopy : public TempCopy {
public:
    MemoryTempCopy(MemoryPlatform& owner, std::string name, std::string bytes)
        : owner_(owner), name_(std::move(name)), bytes_(std::move(bytes)) {}
    ~MemoryTempCopy() override {
        std::lock_guard lock(owner_.mutex_);
        owner_.liveTemps_.erase(name_);
    }
    std::size_t read(std::uint64_t offset, void* buffer, std::size_t size) override {
        // Must come before the subtraction below, which would wrap around for an offset past the
        // end. With 10 bytes, offset 8 and size 4, two bytes are copied; at offset 10 the result
        // is 0.
        if (offset >= bytes_.size()) return 0;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_.size() - offset));
        std::memcpy(buffer, bytes_.data() + offset, n);
        return n;
    }
    const std::string& name() const override { return name_; }

private:
    MemoryPlatform& owner_;
    std::string name_;
    std::string bytes_;
};

// The drive has to come first: adding "c:\TEMP" throws when its parent directory is missing.
MemoryPlatform::MemoryPlatform() {
    addDrive("c:\\", DriveType::Fixed, "SYSTEM");
    addDirectory("c:\\TEMP");
}
// Defined here, where Node is complete, because destroying the unique_ptrs in roots_ needs the
// full type.
MemoryPlatform::~MemoryPlatform() = default;

void MemoryPlatform::addDrive(const std::string& root, DriveType type, const std::string& label) {
    std::lock_guard lock(mutex_);
    const std::string key = folded(root);
    // Adding a root again, in any case, replaces its drive record and moves it to the end of the
    // list. The tree in roots_ is kept, so the files already added stay.
    drives_.erase(std::remove_if(drives_.begin(), drives_.end(), [&](const Drive& d) { return folded(d.root) == key; }),
                  drives_.end());
    drives_.push_back(Drive{root, label, {}, type, {}});
    if (!roots_.count(key)) {
        auto node = std::make_unique<Node>();
        node->kind = EntryKind::Directory;
        // Keeps the spelling with which the root was first added; pathOf begins its paths with it.
        node->name = root;
        roots_[key] = std::move(node);
    }
}

// Resolves a path one name at a time and returns null when a part is missing. It does not lock, so
// the caller must hold mutex_ for the call and for as long as it uses the node.
MemoryPlatform::Node* MemoryPlatform::find(const std::string& path) const {
    std::string root;
    const auto parts = splitPath(path, root);
    const auto it = roots_.find(root);
    if (it == roots_.end()) return nullptr;
    Node* node = it->second.get();
    for (const auto& part : parts) {
        // A path that goes on below a file or a symlink leads nowhere; links are not followed.
        if (node->kind != EntryKind::Directory) return nullptr;
        node = node->child(part);
        if (node == nullptr) return nullptr;
    }
    // A path ending with a separator names a directory.
    if (!path.empty() && path.back() == '\\' && node->kind != EntryKind::Directory) return nullptr;
    return node;
}

// Returns the parent directory of a path and puts the last name in leaf; the leaf itself need not
// exist. For "c:\A\B\" the parent is "c:\A\" and the leaf "B". It throws std::invalid_argument
// when the parent is missing and also for a drive root, since "c:\" trimmed to "c:" has no
// separator left. The caller must hold mutex_.
MemoryPlatform::Node& MemoryPlatform::parentFor(const std::string& path, std::string& leaf) {
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
    const auto sep = trimmed.rfind('\\');
    if (sep == std::string::npos) throw std::invalid_argument("no parent in " + path);
    leaf = trimmed.substr(sep + 1);
    Node* parent = find(trimmed.substr(0, sep + 1));
    if (parent == nullptr || parent->kind != EntryKind::Directory) {
        throw std::invalid_argument("parent directory missing for " + path);
    }
    return *parent;
}

void MemoryPlatform::add(const std::string& path, std::unique_ptr<Node> node) {
    std::lock_guard lock(mutex_);
    std::string leaf;
    Node& parent = parentFor(path, leaf);
    node->name = leaf;
    // A new number even when the name exists already: a FileId taken from the old entry no longer
    // matches, and deleteFile and renameListedFile then answer kReasonChanged.
    node->inode = nextInode_++;
    for (auto& c : parent.children) {
        if (equalsIgnoreAsciiCase(c->name, leaf)) {
            // The new node takes the old one's slot, which keeps the listing order. The old node
            // goes with its settings and, for a directory, with everything below it.
            c = std::move(node);
            return;
        }
    }
    parent.children.push_back(std::move(node));
}

void MemoryPlatform::addDirectory(const std::string& path, std::uint32_t attributes) {
    auto node = std::make_unique<Node>();
    node->kind = EntryKind::Directory;
    node->attributes = attributes;
    node->modified = kDefaultTime;
    add(path, std::move(node));
}

void MemoryPlatform::addFile(const std::string& path, std::string content, std::optional<DosDateTime> modified,
                             std::uint32_t attributes) {
    auto node = std::make_unique<Node>();
    node->kind = EntryKind::File;
    node->content = std::move(content);
    node->modified = modified;
    node->attributes = attributes;
    add(path, std::move(node));
}

// Changes the bytes in place and keeps inode, time and settings, so the file still passes the
// identity check of deleteFile with other content. addFile on the same path would give it a new
// identity.
void MemoryPlatform::rewriteFile(const std::string& path, std::string content) {
    std::lock_guard lock(mutex_);
    if (Node* n = find(path)) n->content = std::move(content);
}

void MemoryPlatform::addSymlink(const std::string& path, std::optional<DosDateTime> modified) {
    auto node = std::make_unique<Node>();
    node->kind = EntryKind::Symlink;
    node->modified = modified;
    add(path, std::move(node));
}

void MemoryPlatform::setUnreadable(const std::string& dirPath) {
    std::lock_guard lock(mutex_);
    if (Node* n = find(dirPath)) n->unreadable = true;
}

void MemoryPlatform::setHiddenWhenRead(const std::string& dirPath) {
    std::lock_guard lock(mutex_);
    if (Node* n = find(dirPath)) n->hiddenWhenRead = true;
}

// Like the other setters that take a path, this does nothing when the path does not exist; it does
// not throw as add does for a missing parent.
void MemoryPlatform::setInUse(const std::string& path, bool inUse) {
    std::lock_guard lock(mutex_);
    if (Node* n = find(path)) n->inUse = inUse;
}

void MemoryPlatform::setDeleteRefused(const std::string& path, std::string reason) {
    std::lock_guard lock(mutex_);
    if (Node* n = find(path)) n->deleteRefused = std::move(reason);
}

std::optional<FileId> MemoryPlatform::idOf(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const Node* n = find(path);
    if (n == nullptr) return std::nullopt;
    return FileId{0, n->inode};
}

// Lets two existing entries trade places: afterwards path a leads to what b was, inode and
// settings included, and the other way round. If a had inode 5 and b inode 6, idOf(a) now gives 6.
// A missing entry throws std::invalid_argument.
void MemoryPlatform::exchange(const std::string& a, const std::string& b) {
    std::lock_guard lock(mutex_);
    std::string leafA, leafB;
    Node& parentA = parentFor(a, leafA);
    Node& parentB = parentFor(b, leafB);
    // Returns a reference to the owning pointer, so that the swap changes ownership within the two
    // lists without resizing them.
    const auto slot = [](Node& parent, const std::string& leaf) -> std::unique_ptr<Node>& {
        for (auto& c : parent.children) {
            if (equalsIgnoreAsciiCase(c->name, leaf)) return c;
        }
        throw std::invalid_argument("no entry " + leaf);
    };
    std::unique_ptr<Node>& slotA = slot(parentA, leafA);
    std::unique_ptr<Node>& slotB = slot(parentB, leafB);
    std::swap(slotA, slotB);
    // The names moved along with the nodes; swapping them back leaves each path spelled as before.
    std::swap(slotA->name, slotB->name);
}

void MemoryPlatform::setDateTimeFormats(std::string date, std::string time) {
    std::lock_guard lock(mutex_);
    dateFormat_ = std::move(date);
    timeFormat_ = std::move(time);
}

bool MemoryPlatform::exists(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return find(path) != nullptr;
}

// Returns false when the parent has no such entry, but throws through parentFor when the parent
// itself is missing. Removing a directory removes all below it.
bool MemoryPlatform::removeEntry(const std::string& path) {
    std::lock_guard lock(mutex_);
    std::string leaf;
    Node& parent = parentFor(path, leaf);
    const auto before = parent.children.size();
    std::erase_if(parent.children, [&](const auto& c) { return equalsIgnoreAsciiCase(c->name, leaf); });
    return parent.children.size() != before;
}

std::size_t MemoryPlatform::readCount(const std::string& dirPath) const {
    std::lock_guard lock(mutex_);
    const Node* n = find(dirPath);
    return n == nullptr ? 0 : n->reads;
}

std::vector<std::string> MemoryPlatform::liveTempCopies() const {
    std::lock_guard lock(mutex_);
    return {liveTemps_.begin(), liveTemps_.end()};
}

std::vector<std::string> MemoryPlatform::deleteCalls() const {
    std::lock_guard lock(mutex_);
    return deleteCalls_;
}

std::vector<Drive> MemoryPlatform::drives() {
    std::lock_guard lock(mutex_);
    return drives_;
}

DriveType MemoryPlatform::driveType(const std::string& root) {
    std::lock_guard lock(mutex_);
    for (const auto& d : drives_) {
        if (folded(d.root) == folded(root)) return d.type;
    }
    return DriveType::NoRootDir;
}

// The root is not checked here, so a tree is returned even for a missing directory; the first read
// then reports Unreadable.
std::unique_ptr<DirectoryTree> MemoryPlatform::openTree(const std::string&) {
    return std::make_unique<MemoryTree>(*this);
}

// Runs the look hook without holding mutex_. Callers must not hold the lock either if the hook is
// to wait for other threads that use the platform.
void MemoryPlatform::lookingAt(const std::string& path) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = lookHook_;
    }
    if (hook) hook(path);
}

// Copies at most maxBytes of a file into a new temporary copy. A missing file is reported as gone,
// and a directory, a symlink or a failure set by failCopies as an error. The copy holds its own
// bytes, so a later rewriteFile does not change it.
EntryCopy MemoryPlatform::copyEntry(const std::string& path, std::size_t maxBytes) {
    std::lock_guard lock(mutex_);
    EntryCopy result;
    Node* n = find(path);
    if (n == nullptr) {
        result.gone = true;
        return result;
    }
    if (n->kind != EntryKind::File) {
        result.error = "not a regular file";
        return result;
    }
    if (n->copyFailures > 0) {
        --n->copyFailures;
        result.error = n->copyError;
        result.tryLater = n->copyTryLater;
        return result;
    }
    const std::string name = tempDirectory_ + "~temp" + std::to_string(++tempCounter_) + ".lck";
    // Thrown before the name is entered in liveTemps_, so a failed creation leaves no copy listed
    // as live. Unlike the errors above, which concern the source file, this one leaves the
    // function as an exception.
    if (copyFails_) throw Error("Cannot open file " + name + " (the temporary copy of " + path + "): disk full");
    liveTemps_.insert(name);
    result.copy = std::make_unique<MemoryTempCopy>(*this, name, n->content.substr(0, maxBytes));
    return result;
}

// A second call replaces what is left of the first, and times 0 ends the failures.
void MemoryPlatform::failReads(const std::string& dirPath, ReadResult result, std::string message, unsigned times) {
    std::lock_guard lock(mutex_);
    if (Node* n = find(dirPath)) {
        n->readFailure = result;
        n->readFailureMessage = std::move(message);
        n->readFailures = times;
    }
}

void MemoryPlatform::failCopies(const std::string& path, std::string error, bool tryLater, unsigned times) {
    std::lock_guard lock(mutex_);
    if (Node* n = find(path)) {
        n->copyError = std::move(error);
        n->copyTryLater = tryLater;
        n->copyFailures = times;
    }
}

void MemoryPlatform::setKeptOnDelete(const std::string& path, bool kept) {
    std::lock_guard lock(mutex_);
    if (Node* n = find(path)) n->keptOnDelete = kept;
}

void MemoryPlatform::setUseCheckRefused(const std::string& path, std::string reason) {
    std::lock_guard lock(mutex_);
    if (Node* n = find(path)) n->useCheckRefused = std::move(reason);
}

void MemoryPlatform::setStatusError(const std::string& path, std::string error) {
    std::lock_guard lock(mutex_);
    if (Node* n = find(path)) n->statusError = std::move(error);
}

void MemoryPlatform::onDelete(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mutex_);
    deleteHook_ = std::move(hook);
}

// Checks a request in a fixed order and returns the first reason that applies: place, existence,
// identity, kind, use, refusal, then content. The content is thus read only for a file that would
// otherwise be deleted, and a failure set by failCopies is not used up by a file that is in use.
DeleteResult MemoryPlatform::deleteFile(const DeleteRequest& request) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = deleteHook_;
    }
    // Runs before the lookup, so a hook can replace or remove the file between its listing and its
    // deletion.
    if (hook) hook(std::string(request.path));
    std::lock_guard lock(mutex_);
    const std::string path(request.path);
    // Recorded before the checks, so refused requests are listed too.
    deleteCalls_.push_back(path);
    // Only a file below the listing's start directory is ever deleted.
    if (request.path.size() <= request.root.size() ||
        !equalsIgnoreAsciiCase(request.path.substr(0, request.root.size()), request.root)) {
        return {false, kReasonChanged};
    }
    Node* n = find(path);
    if (n == nullptr) return {false, kReasonGone};
    // As on Linux: only the entry the listing saw, and nothing that was listed without an identity.
    if (!request.id || request.id->device != 0 || request.id->inode != n->inode) return {false, kReasonChanged};
    // Directories are refused even when the identity matches.
    if (n->kind == EntryKind::Directory) return {false, kReasonChanged};
    if (n->inUse) return {false, kReasonInUse};
    if (!n->deleteRefused.empty()) return {false, n->deleteRefused};
    if (request.content != nullptr && n->kind == EntryKind::File) {
        // Read again as a copy reads it: a copy that fails (failCopies) is a read that fails.
        if (n->copyFailures > 0) {
            // Uses up one copy failure and reports the file as Unreadable rather than Failed, so
            // that the caller can tell a read error from a file kept for its content.
            --n->copyFailures;
            return {false, kReasonCouldNotRead + n->copyError, ContentKept::Unreadable};
        }
        // Only the first request.content->bytes bytes are shown to keep; shorter content is passed
        // whole.
        const std::string bytes = n->content.substr(0, request.content->bytes);
        // True from keep means the file stays, with the reason supplied in the request.
        if (request.content->keep(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))) {
            return {false, std::string(request.content->reason), ContentKept::Failed};
        }
    }
    // removeEntry locks mutex_ again on this thread, so mutex_ has to be a recursive mutex. The
    // node is destroyed by this call and must not be used after it.
    if (!n->keptOnDelete) removeEntry(path);
    return {true, {}};
}

// Applies the same place and identity rules as deleteFile, but neither the in-use state nor
// deleteRefused stops a rename.
RenameResult MemoryPlatform::renameListedFile(const DeleteRequest& request, std::string_view newName) {
    std::lock_guard lock(mutex_);
    const std::string path(request.path);
    renameCalls_.push_back(path);
    if (request.path.size() <= request.root.size() ||
        !equalsIgnoreAsciiCase(request.path.substr(0, request.root.size()), request.root)) {
        return {false, false, kReasonChanged};
    }
    Node* n = find(path);
    if (n == nullptr) return {false, false, kReasonGone};
    if (!request.id || request.id->device != 0 || request.id->inode != n->inode || n->kind == EntryKind::Directory) {
        return {false, false, kReasonChanged};
    }
    std::string leaf;
    Node& parent = parentFor(path, leaf);
    // The second value is true only here, where the new name is taken. The comparison ignores case
    // and includes the file itself, so "a.lck" cannot be renamed to "A.LCK".
    if (parent.child(newName) != nullptr) return {false, true, "file exists"};
    // Only the name changes; inode and list position stay, so idOf gives the same FileId under the
    // new path and the holders still belong to it.
    n->name = std::string(newName);
    return {true, false, {}};
}

// Finds where a file lies now by searching the trees depth first for its inode, which still works
// after a rename. The result is empty when no entry has that identity or the device is not 0.
std::string MemoryPlatform::pathOf(const FileId& id) const {
    std::lock_guard lock(mutex_);
    // A std::function, because the lambda has to call itself by name.
    const std::function<std::string(const Node&, const std::string&)> search = [&](const Node& node,
                                                                                   const std::string& path) {
        for (const auto& c : node.children) {
            const std::string p = path + c->name;
            if (id.device == 0 && c->inode == id.inode) return p;
            if (c->kind == EntryKind::Directory) {
                if (std::string found = search(*c, p + "\\"); !found.empty()) return found;
            }
        }
        return std::string();
    };
    for (const auto& [key, root] : roots_) {
        if (std::string found = search(*root, root->name); !found.empty()) return found;
    }
    return {};
}

std::vector<std::string> MemoryPlatform::renameCalls() const {
    std::lock_guard lock(mutex_);
    return renameCalls_;
}

void MemoryPlatform::setHolders(const std::string& path, std::vector<Holder> holders) {
    std::lock_guard lock(mutex_);
    // Stored by inode rather than by path, so the holders follow the file through renameListedFile
    // and exchange, while a file added anew at that path starts without any.
    if (const Node* n = find(path)) holders_[n->inode] = std::move(holders);
}

void MemoryPlatform::setHolderSearch(bool complete, std::string note, bool searched) {
    std::lock_guard lock(mutex_);
    holdersComplete_ = complete;
    holderNote_ = std::move(note);
    holdersSearched_ = searched;
}

void MemoryPlatform::onSearchHolders(std::function<void(std::span<const FileId>)> hook) {
    std::lock_guard lock(mutex_);
    searchHoldersHook_ = std::move(hook);
}

std::vector<HolderSearchOptions> MemoryPlatform::holderSearches() const {
    std::lock_guard lock(mutex_);
    return holderSearches_;
}

// Returns the holders set by setHolders, one list per query in the order of the queries, and an
// empty list for a file without known holders. Two queries for the same file get a list each.
HolderSearch MemoryPlatform::searchHolders(std::span<const HolderQuery> queries, const HolderSearchOptions& options) {
    std::vector<FileId> files;
    for (const HolderQuery& query : queries) files.push_back(query.id);
    std::function<void(std::span<const FileId>)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = searchHoldersHook_;
    }
    if (hook) hook(files);
    std::lock_guard lock(mutex_);
    // Recorded even when the search is set to not take place, so holderSearches counts attempts.
    holderSearches_.push_back(options);
    HolderSearch search;
    if (!holdersSearched_) return search;
    search.searched = true;
    search.complete = holdersComplete_;
    search.note = holderNote_;
    for (const FileId& id : files) {
        const auto it = id.device == 0 ? holders_.find(id.inode) : holders_.end();
        search.holders.push_back(it != holders_.end() ? it->second : std::vector<Holder>{});
        // Without the clients option the client details are cleared, but only in the result: the
        // list was copied, and holders_ keeps them for a later search that asks for them.
        if (options.clients) continue;
        for (Holder& holder : search.holders.back()) {
            holder.client.reset();
            holder.clientUser.reset();
            holder.since.reset();
            holder.sinceText.clear();
        }
    }
    return search;
}

UseCheck MemoryPlatform::checkUse(std::span<const HolderQuery> files) {
    // The base class answers first and before the lock is taken; the loop below then overrides
    // single answers with Unknown.
    UseCheck check = Platform::checkUse(files);
    if (!check.checked) return check;
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Node* n = find(files[i].path);
        // The path may lead to another file by now; the answer is changed only if it still has the
        // queried inode. Index i pairs each answer with its query.
        if (n == nullptr || n->inode != files[i].id.inode) continue;
        if (!n->useCheckRefused.empty()) {
            check.answers[i] = UseAnswer{FileUse::Unknown, n->useCheckRefused};
        } else if (n->deleteRefused.rfind("cannot check", 0) == 0) {
            check.answers[i] = UseAnswer{FileUse::Unknown, n->deleteRefused};
        }
    }
    return check;
}

std::optional<StartFolder> MemoryPlatform::resolveStartFolder(const std::string& path) {
    std::lock_guard lock(mutex_);
    const Node* n = find(path);
    // A file or a symlink is no start folder, just like a missing path. The path is returned as it
    // was given, without taking on the stored spelling.
    if (n == nullptr || n->kind != EntryKind::Directory) return std::nullopt;
    return StartFolder{path, false};
}

void MemoryPlatform::setSharedFolders(std::vector<SharedFolder> folders) {
    std::lock_guard lock(mutex_);
    sharedFolders_ = std::move(folders);
}

int MemoryPlatform::sharedFolderReads() const {
    std::lock_guard lock(mutex_);
    return sharedFolderReads_;
}

std::vector<SharedFolder> MemoryPlatform::sharedFolders() {
    std::lock_guard lock(mutex_);
    // Counted so that sharedFolderReads can show how often the list was asked for.
    ++sharedFolderReads_;
    return sharedFolders_;
}

FileInfo MemoryPlatform::fileInfo(const std::string& path) {
    std::lock_guard lock(mutex_);
    const Node* n = find(path);
    FileInfo status;
    // A missing path comes back as a default FileInfo with no error text, which sets it apart from
    // a failed lookup, where error is filled in.
    if (n == nullptr) return status;
    if (!n->statusError.empty()) {
        status.error = n->statusError;
        return status;
    }
    status.found = true;
    status.kind = n->kind;
    status.modified = n->modified;
    // Without a modification time, both modified and modifiedSeconds stay unset by this function.
    if (n->modified) status.modifiedSeconds = secondsOfDosTime(*n->modified);
    status.id = FileId{0, n->inode};
    return status;
}

std::string MemoryPlatform::dateTimeText(std::optional<DosDateTime> time) {
    std::string date, clock;
    {
        // Both formats are copied under one lock, so a setDateTimeFormats on another thread cannot
        // mix an old date format with a new time format.
        std::lock_guard lock(mutex_);
        date = dateFormat_;
        clock = timeFormat_;
    }
    return formatDosDateTime(time, date, clock);
}

}  // namespace vardentil
