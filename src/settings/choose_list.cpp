/*
 * Asks the user for a folder or a list file and fills the shared image list from it. Both ways
 * clear the old list even when the user cancels, so a return of 0 goes with an empty selection.
 */
#include "settings/choose_list.h"

#include <string>
#include <utility>

#include "imagelist/order_file.h"
#include "imagelist/order_image_list.h"
#include "imagelist/scan_folder.h"
#include "platform/busy.h"
#include "platform/dialogs.h"
#include "state/shared_state.h"
#include "system/files.h"

namespace tavimo {

std::int32_t scanFolder()
{
    clearImageList();
    std::string chosen = dialogs().chooseFolder("Bilderverzeichnis", currentDirectory());
    if (chosen.empty())
        return 0;
    // The path gets a closing slash unless it has one: "/a/b" becomes "/a/b/", while "/" stays.
    if (chosen.back() != '/')
        chosen += '/';
    // Created after the chooser has closed, so it covers just the search and the ordering and ends
    // on return.
    const BusyWork busy;
    std::vector<std::string> pictures = walkPictureFolder(chosen);
    if (pictures.empty())
        return 0;
    setImageList(std::move(pictures));
    setCurrentDirectory(chosen);
    orderImageList();
    return imageList.imageCount;
}

std::int32_t loadOrderFile()
{
    const std::string chosen =
        dialogs().chooseFileToOpen("Bildreihenfolge", "Textformat (*.txt) |*.txt", currentDirectory());
    clearImageList();
    if (chosen.empty())
        return 0;
    const BusyWork busy;
    setImageList(readOrderFileEntries(chosen));
    if (imageList.imageCount > 0)
        orderImageList();
    return imageList.imageCount;
}

}  // namespace tavimo
