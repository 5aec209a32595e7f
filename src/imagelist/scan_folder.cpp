#include "imagelist/scan_folder.h"

#include <cstddef>
#include <functional>
#include <limits>
#include <unordered_set>
#include <utility>

#include "state/shared_state.h"
#include "system/folder_listing.h"
#include "system/stay_responsive.h"

namespace tavimo {

namespace {

// imageCount is 32-bit signed; a tree with more pictures is cut there.
constexpr std::size_t kMaxPictures = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

struct IdentityHash {
    std::size_t operator()(const FolderIdentity& id) const
    {
        return std::hash<std::uint64_t>{}(id.inode * 0x9E3779B97F4A7C15ULL ^ id.device);
    }
};

std::string withTrailingSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

bool isDotOrDotDot(std::string_view name)
{
    return name == "." || name == "..";
}

// Lists one folder: subfolders go to the end of folders, pictures to the end of pictures.
void listFolder(FolderListing& listing, const std::string& folderPath, std::vector<std::string>& folders,
                std::vector<std::string>& pictures)
{
    while (listing.next()) {
        stayResponsive();
        const std::string_view name = listing.name();
        if (listing.kind() == EntryKind::Folder) {
            if (isDotOrDotDot(name))
                continue;
            std::string subfolder;
            subfolder.reserve(folderPath.size() + name.size() + 1);
            subfolder.append(folderPath).append(name) += '/';
            folders.push_back(std::move(subfolder));
        } else if (isPictureName(name) && pictures.size() < kMaxPictures) {
            std::string picture;
            picture.reserve(folderPath.size() + name.size());
            picture.append(folderPath).append(name);
            pictures.push_back(std::move(picture));
        }
    }
}

}  // namespace

bool isPictureName(std::string_view name)
{
    for (const std::string_view fragment : imagePatterns) {
        // An unfilled table must not make every file a picture.
        if (!fragment.empty() && name.find(fragment) != std::string_view::npos)
            return true;
    }
    return false;
}

std::vector<std::string> walkPictureFolder(const std::string& folder)
{
    std::vector<std::string> pictures;
    if (folder.empty())
        return pictures;
    std::vector<std::string> folders{withTrailingSlash(folder)};
    std::unordered_set<FolderIdentity, IdentityHash> listed;
    std::size_t levelStart = 0;
    std::size_t levelEnd = 0;
    while (levelStart <= levelEnd && levelStart < folders.size()) {
        for (std::size_t j = levelStart; j <= levelEnd; ++j) {
            stayResponsive();
            FolderListing listing(folders[j]);
            if (!listing.isOpen() || !listed.insert(listing.identity()).second)
                continue;
            // folders may grow (and move) while its entry j is in use: list from a copy.
            const std::string folderPath = folders[j];
            listFolder(listing, folderPath, folders, pictures);
        }
        levelStart = levelEnd + 1;
        levelEnd = folders.size() - 1;
    }
    return pictures;
}

}  // namespace tavimo
