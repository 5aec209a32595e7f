/*
 * Opens a folder once and then hands out its entries one step at a time. The constructor leaves
 * the stream null at the first failure, and next() then returns false without touching the file
 * system. Each successful step replaces the stored name and kind, which the accessors only read.
 */
#include "system/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace tavimo {

struct FolderListing::Stream {
    explicit Stream(DIR* opened) : dir(opened) {}
    ~Stream() { ::closedir(dir); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    DIR* dir;
};

namespace {

// Only where the listing cannot tell (an unknown kind or a link) is the entry looked at;
// links are followed, so a link to a folder counts as one.
EntryKind entryKind(DIR* dir, const dirent& entry)
{
    switch (entry.d_type) {
    case DT_DIR: return EntryKind::Folder;
    case DT_UNKNOWN:
    case DT_LNK: {
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode))
            return EntryKind::Folder;
        return EntryKind::File;
    }
    default: return EntryKind::File;
    }
}

}  // namespace

FolderListing::FolderListing(const std::string& folderPath)
{
    if (folderPath.empty())
        return;
    const int fd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return;
    // Asks the open descriptor, not the path, so the identity belongs to the folder being read
    // even if the path is renamed meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return;
    }
    // On success the stream takes over fd and closedir() closes it; only the failure branch closes
    // it by hand.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    identity_ = FolderIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    stream_ = std::make_unique<Stream>(dir);
}

FolderListing::~FolderListing() = default;

bool FolderListing::next()
{
    if (stream_ == nullptr)
        return false;
    const dirent* entry = ::readdir(stream_->dir);
    if (entry == nullptr) {
        name_ = {};
        return false;
    }
    // A view into storage owned by the stream: the next step or the destructor can invalidate it,
    // so copy a name that must last.
    name_ = std::string_view(entry->d_name, std::strlen(entry->d_name));
    kind_ = entryKind(stream_->dir, *entry);
    return true;
}

}  // namespace tavimo
