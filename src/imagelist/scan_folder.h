#pragma once
// Building the picture list from a folder tree.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavimo {

// Asks for a folder ("Bilderverzeichnis", opened at the current directory) and fills
// ImageList with every picture in it and below it. After a non-empty result the chosen
// folder becomes the current directory and the list is ordered. Returns imageCount; 0 when
// the chooser was cancelled or nothing was found, and then the current directory stays.
std::int32_t scanFolder();

// The walk alone: the pictures in and below folder, level by level (the folder's own
// first, then those one level down in the order their folders were found, and so on), each
// folder in listing order. Paths are folder + name, folder paths end with "/". Links to
// folders are followed, but each real folder is listed once, so loops end. Folders that
// cannot be listed are skipped with everything below them. Calls stayResponsive() at every
// folder and entry (platform/busy.h), which matters only inside a BusyWork.
std::vector<std::string> walkPictureFolder(const std::string& folder);

// A file is a picture when one of imagePatterns occurs anywhere in its name, case counting.
bool isPictureName(std::string_view name);

}  // namespace tavimo
