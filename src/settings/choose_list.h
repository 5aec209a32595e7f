#pragma once
// The two ways the user picks the picture list from the options window: a folder to search and a
// list file to read. They ask with the platform's choosers under its busy cursor; the walk and
// the reader themselves (imagelist/) need no windowing toolkit.

#include <cstdint>

namespace tavimo {

// Asks for a folder ("Bilderverzeichnis", opened at the current directory) and fills
// ImageList with every picture in it and below it. After a non-empty result the chosen
// folder becomes the current directory and the list is ordered. Returns imageCount; 0 when
// the chooser was cancelled or nothing was found, and then the current directory stays.
std::int32_t scanFolder();

// Asks for a list file ("Bildreihenfolge", *.txt, opened in the current directory) and fills
// ImageList with every line that names a file which opens, then orders the list. Returns
// imageCount: 0 when cancelled, when the file does not open, or when no line was taken.
// The current directory is read, never changed; relative lines are opened against it.
std::int32_t loadOrderFile();

}  // namespace tavimo
