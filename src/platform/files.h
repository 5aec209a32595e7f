#pragma once
// The file system as the program needs it. Paths are byte strings, passed to the system
// unchanged, so names that are not valid UTF-8 still open.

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

}  // namespace tavimo
