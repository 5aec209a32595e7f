#pragma once
// Building the picture list from a folder tree.

#include <string>
#include <string_view>
#include <vector>

namespace tavimo {

// The pictures in and below folder, level by level (the folder's own first, then those one level
// down in the order their folders were found, and so on), each folder in listing order. Paths are
// folder + name, folder paths end with "/". Links to folders are followed, but each real folder is
// listed once, so loops end. Folders that cannot be listed are skipped with everything below them.
// Calls stayResponsive() at every folder and entry (system/stay_responsive.h), which matters only
// inside busy work.
std::vector<std::string> walkPictureFolder(const std::string& folder);

// A file is a picture when one of imagePatterns occurs anywhere in its name, case counting.
bool isPictureName(std::string_view name);

}  // namespace tavimo
