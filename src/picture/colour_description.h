#pragma once
// How a file says its colour values are meant, read by each decoder from its own container
// (JPEG markers, PNG chunks, the TIFF tag, the JPEG 2000 colour box), and the conversion of the
// fitted picture from there to the destination's colours. Every byte of a description comes
// from the file: a description that cannot be used leaves the picture as decoded.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/colour_conversion.h"
#include "picture/picture.h"

namespace tavimo::picture {

using Bytes = std::span<const std::uint8_t>;

// No real profile comes near this; anything larger is taken as no profile at all.
inline constexpr std::size_t kMaxIccProfileBytes = kMaxIccBytes;

// What the decoded values stood for in the file, which decides which profiles fit them.
enum class ColourModel {
    Rgb,    // RGB, YCbCr, palette: an RGB profile applies
    Grey,   // delivered as R = G = B: a grey profile applies
    Other,  // CMYK (kept to its fixed formula) and the like: no profile applies
};

struct ColourDescription {
    ColourModel model = ColourModel::Rgb;
    std::vector<std::uint8_t> iccProfile;  // empty: sRGB, or nothing usable said
};

// The profile when its header is sane and its colour space fits the model, else empty. Checks
// only what is cheap to see; the colour engine judges the rest.
std::vector<std::uint8_t> profileFor(ColourModel model, std::span<const std::uint8_t> icc);

// Converts the picture in place from the description to the destination profile (empty:
// sRGB); alpha stays as it is. Leaves the pixels untouched when there is nothing to do or the
// profiles cannot be used.
void convertColours(Picture& picture, const ColourDescription& source, std::span<const std::uint8_t> destination);

// JPEG: the payloads of the file's APP2 markers in file order. The profile of the
// "ICC_PROFILE" markers among them, joined by their sequence numbers; empty when a piece is
// missing, repeated, out of order or inconsistent, or when the whole exceeds the cap.
std::vector<std::uint8_t> joinIccMarkers(std::span<const Bytes> app2Payloads);

// JPEG: whether an APP1 payload is Exif data whose interoperability index reads "R03", the
// camera's mark for Adobe RGB.
bool exifMarksAdobeRgb(Bytes app1Payload);

}  // namespace tavimo::picture
