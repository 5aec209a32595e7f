/*
 * Reads a regular file through a POSIX descriptor: open acquires it, read hands out successive
 * chunks, and close or the destructor gives it back.
 */
#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavimo {

ReadOnlyFile::~ReadOnlyFile()
{
    close();
}

bool ReadOnlyFile::open(const std::string& path)
{
    // Releasing the earlier descriptor first means that a failed open leaves the object closed,
    // not still on its previous file.
    close();
    if (path.empty())
        return false;
    // O_NONBLOCK: a FIFO must not hold up the open; it is refused just below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

std::size_t ReadOnlyFile::read(std::uint8_t* buffer, std::size_t capacity)
{
    if (fd_ < 0 || capacity == 0)
        return 0;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, capacity);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        // A signal that interrupts the read is no end of file, so the read is tried again.
        if (errno != EINTR)
            return 0;
    }
}

void ReadOnlyFile::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace tavimo
