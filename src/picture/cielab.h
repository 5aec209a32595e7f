#pragma once
// CIELab pictures (a JPEG 2000 file's CIELab space) brought to sRGB. Plain C++.

#include <cstddef>
#include <cstdint>

namespace tavimo {

// CIELab under D50 to sRGB, as Little CMS's perceptual transform from its Lab profile to its
// sRGB profile has it (both are matrix and curves, so this is colorimetric; colours outside sRGB
// are clipped). `lab` holds `count` pixels of three values in the ICC's 16-bit encoding (L* ×
// 655.35, (a* + 128) × 257, (b* + 128) × 257), fine enough that a picture's own samples are not
// rounded twice; the sRGB bytes go to the first three of every `channels` (3 or 4) bytes of
// `rgb`, the fourth stays as it is.
void labToSrgb(const std::uint16_t* lab, std::uint8_t* rgb, std::size_t count, int channels);

}  // namespace tavimo
