#pragma once
// The file system as the program needs it. Paths are byte strings, passed to the system
// unchanged, so names that are not valid UTF-8 still open.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavimo {

// Size in bytes; negative for an empty path, a missing entry or a folder.
std::int64_t fileSize(const std::string& path);

// True when the path names something that is not a folder and opens for reading.
// The file is closed again at once.
bool canOpenForReading(const std::string& path);

// The current directory as a full path ending with "/".
std::string currentDirectory();

// Whether the current directory is now path. A folder that went away after it was searched
// leaves the current directory as it was, which is all a caller can do about it.
bool setCurrentDirectory(const std::string& path);

// A path for people to read: valid UTF-8 as is, each stray byte as U+FFFD.
std::string displayPath(const std::string& path);

// Reading a regular file's bytes from start to end: a picture, the picture list file.
class ReadOnlyFile {
public:
    enum class Opening { Opened, Failed, NotRegularFile };

    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens an existing regular file for reading. Failed for a missing file or missing
    // permission; NotRegularFile for a folder and anything else that is no regular file (a
    // device or FIFO could block or never end).
    Opening open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    // The size when it was opened.
    std::int64_t size() const { return size_; }
    // Up to capacity bytes; 0 at the end of the file, and after a read error, which ends
    // the reading as the end of the file does.
    std::size_t read(std::uint8_t* buffer, std::size_t capacity);
    void close();

private:
    int fd_ = -1;
    std::int64_t size_ = 0;
};

}  // namespace tavimo
