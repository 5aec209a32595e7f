#pragma once
// Camera pictures say in their EXIF data how the stored pixels are to be turned to stand
// upright: orientation 1 (as stored) to 8, as in the EXIF standard.

#include <optional>

#include "picture/decoders.h"

namespace tavimo::picture {

// The orientation in an APP1 segment's payload ("Exif\0\0" and a TIFF structure); 1 when the
// payload is no EXIF data, has no orientation or holds a value outside 1..8.
int exifOrientation(Bytes app1Payload);

// Orientations 5 to 8 turn the picture by a quarter, swapping width and height.
inline bool swapsSides(int orientation)
{
    return orientation >= 5 && orientation <= 8;
}

// The upright picture; nothing when its buffer cannot be allocated.
std::optional<Picture> applyOrientation(Picture stored, int orientation);

}  // namespace tavimo::picture
