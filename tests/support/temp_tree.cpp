/*
 * Creates a uniquely named temporary folder, fills it on request and deletes it with its contents
 * in the destructor. The methods that create something join the name to root_ and make missing
 * parents first; file contents then go through writeBytes, which throws if a file cannot be made
 * or written in full. Deletion goes down folder by folder through open descriptors.
 */
#include "temp_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace tavimo::testing {
namespace {

// For /a/b/c this makes /a and /a/b; the search starts at 1 to pass over the leading slash.
// Results are ignored, since parents often exist already.
void makeParents(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
}

// Works from folder descriptors, so depth and path length do not matter.
void removeInside(int folderFd)
{
    // On success dir owns folderFd and closedir closes it; on failure it must be closed here.
    DIR* dir = ::fdopendir(folderFd);
    if (dir == nullptr) {
        ::close(folderFd);
        return;
    }
    // Names are gathered before deleting, because removing entries while readdir is under way can
    // upset the listing.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    for (const std::string& name : names) {
        if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0)
            continue;
        // Reached when unlinkat fails, as it does for a folder; O_NOFOLLOW keeps the descent
        // inside the tree.
        const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0)
            removeInside(child);
        ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(dir);
}

std::string writeBytes(const std::string& path, std::string_view bytes)
{
    makeParents(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!written)
        throw std::runtime_error("cannot write " + path);
    return path;
}

}  // namespace

TempTree::TempTree()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tavimo-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern + "/";
}

TempTree::~TempTree()
{
    const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        removeInside(fd);
    ::rmdir(root_.c_str());
}

std::string TempTree::file(const std::string& relative, const std::string& content) const
{
    return writeBytes(path(relative), content);
}

std::string TempTree::writeFile(const std::string& relative, const std::vector<std::uint8_t>& bytes) const
{
    return writeBytes(path(relative), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string TempTree::folder(const std::string& relative) const
{
    std::string full = path(relative);
    // makeParents stops at the last slash, so the added one gets the folder itself made too.
    if (full.back() != '/')
        full += '/';
    makeParents(full);
    return full;
}

std::string TempTree::link(const std::string& relative, const std::string& target) const
{
    const std::string full = path(relative);
    makeParents(full);
    if (::symlink(target.c_str(), full.c_str()) != 0)
        throw std::runtime_error("cannot link " + full);
    return full;
}

}  // namespace tavimo::testing
