#include "system/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "system/utf8.h"

namespace tavimo {
namespace {

// O_NONBLOCK keeps a FIFO without a writer from holding up the open; what was opened is
// looked at afterwards.
int openWithoutWaiting(const std::string& path)
{
    if (path.empty())
        return -1;
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

}  // namespace

std::int64_t fileSize(const std::string& path)
{
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

bool canOpenForReading(const std::string& path)
{
    const int fd = openWithoutWaiting(path);
    if (fd < 0)
        return false;
    // A folder opens on Linux too. Reading zero bytes from one fails with EISDIR on every
    // file system, while a file answers 0 without touching its data; whatever else fails
    // is settled by looking at what was opened. One call cheaper than fstat, which counts
    // when a list file names thousands of pictures.
    char unused = 0;
    bool isFile = ::read(fd, &unused, 0) == 0;
    if (!isFile && errno != EISDIR) {
        struct stat info {};
        isFile = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    }
    ::close(fd);
    return isFile;
}

std::string currentDirectory()
{
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (std::size_t{1} << 24))
            return "/";
        buffer.resize(buffer.size() * 2);
    }
    std::string path(buffer.data());
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

bool setCurrentDirectory(const std::string& path)
{
    return !path.empty() && ::chdir(path.c_str()) == 0;
}

std::string displayPath(const std::string& path)
{
    std::string shown;
    shown.reserve(path.size());
    for (std::size_t i = 0; i < path.size();) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(path.data()) + i;
        std::size_t length = utf8LengthFromLead(bytes[0]);
        if (length > 1 && (i + length > path.size() || !isValidUtf8Sequence(bytes, length)))
            length = 0;
        if (length == 0) {
            shown += "\xEF\xBF\xBD";
            ++i;
        } else {
            shown.append(path, i, length);
            i += length;
        }
    }
    return shown;
}

ReadOnlyFile::~ReadOnlyFile()
{
    close();
}

ReadOnlyFile::Opening ReadOnlyFile::open(const std::string& path)
{
    close();
    const int fd = openWithoutWaiting(path);
    if (fd < 0)
        return Opening::Failed;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Opening::NotRegularFile;
    }
    fd_ = fd;
    size_ = static_cast<std::int64_t>(info.st_size);
    return Opening::Opened;
}

std::size_t ReadOnlyFile::read(std::uint8_t* buffer, std::size_t capacity)
{
    if (fd_ < 0 || capacity == 0)
        return 0;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, capacity);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            return 0;
    }
}

void ReadOnlyFile::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        size_ = 0;
    }
}

}  // namespace tavimo
