#pragma once
// Reading a file's bytes from start to end, for the picture list file.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavimo {

class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens an existing regular file for reading. Fails for a missing file, missing
    // permission, a folder, and anything that is no regular file (a device or FIFO could
    // block or never end).
    bool open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    // Up to capacity bytes; 0 at the end of the file, and after a read error, which ends
    // the reading as the end of the file does.
    std::size_t read(std::uint8_t* buffer, std::size_t capacity);
    void close();

private:
    int fd_ = -1;
};

}  // namespace tavimo
