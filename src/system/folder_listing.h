#pragma once
// Listing one folder's entries, as the folder scan walks a tree. Names are bytes, as the
// file system gives them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tavimo {

enum class EntryKind { File, Folder };

// Which real folder a listing reads, whatever path led to it: links and bind mounts that
// reach the same folder give the same identity.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

// Reads every entry of a folder, "." and ".." included where the file system has them, in
// the order the file system gives them. At most one is needed at a time; closed on
// destruction.
class FolderListing {
public:
    // Links are followed. The listing is not open when the path is no folder or cannot be
    // read (missing, no permission, too long).
    explicit FolderListing(const std::string& folderPath);
    ~FolderListing();
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    bool isOpen() const { return stream_ != nullptr; }
    FolderIdentity identity() const { return identity_; }

    // Steps to the next entry; false when none is left. A read error ends the listing.
    bool next();
    // The entry stepped to last: its name without any path, and its kind. A link to a
    // folder is a folder; anything else that is not a folder, a dangling link too, is a file.
    std::string_view name() const { return name_; }
    EntryKind kind() const { return kind_; }

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
    FolderIdentity identity_;
    std::string_view name_;
    EntryKind kind_ = EntryKind::File;
};

}  // namespace tavimo
